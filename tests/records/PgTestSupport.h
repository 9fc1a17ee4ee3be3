// The PostgreSQL servers of the card-record tests: the shared one that the CTest fixture
// started (tests/records/postgres-server setup), a fresh database on it for each test, and
// servers of a test's own that it may stop and start again.
#pragma once

#include <string>
#include <vector>

#include "platform/PostgresUnit.h"
#include "tests/support/NamedCaseUnit.h"

// The password of the desks' role, which must never show in a message.
inline const std::string DeskPassword = "desk-secret";

// A new database on the fixture's server (or on the instance on Port), owned by the desks'
// role; its URI with the password.
std::string NewDatabase(int Port = 0);
// The fixture's server's port.
int SharedServerPort();
// The URI of Database on the server on Port, as the desks' role with Password.
std::string DatabaseUri(int Port, const std::string& Database,
                        const std::string& Password = DeskPassword);

using TRows = std::vector<std::vector<std::string>>;

// Runs one statement on the database of Uri; every value as text ("NULL" for none).
TRows Select(const std::string& Uri, const std::string& Sql);
// Waits until the statement gives Expected (what the desks write later, when the server is
// back); false after 30 s.
bool WaitForRows(const std::string& Uri, const std::string& Sql, const TRows& Expected);

// A server of the test's own, a copy of the fixture's template, started at once and stopped
// at the end; the fixture's cleanup removes its folder (and stops it, should the test die).
class TPgInstance {
 public:
  explicit TPgInstance(std::string Name);
  ~TPgInstance();
  TPgInstance(const TPgInstance&) = delete;
  TPgInstance& operator=(const TPgInstance&) = delete;

  // Starts it again on the same port; stops it, ending every connection.
  void Start();
  void Stop();
  int Port() const { return FPort; }

 private:
  std::string FName;
  int FPort = 0;
};

// Whether a line of the log holds the desks' password.
bool ShowsPassword(const std::string& Text);

// RecordDatabase settings that cannot be used, and what the one line about each says after
// the key.
struct TBadSettingCase : TNamedCase {
  std::string (*Uri)(int SilentPort);
  const char* Says;
};
extern const TBadSettingCase BadSettingCases[4];
