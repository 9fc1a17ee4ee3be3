// A thin wrapper over libpq: one connection to a PostgreSQL server and statements with
// positional parameters ($1, $2, ...) passed as texts, each bounded in time.
//
// Connecting is bounded by a short time-out per address (libpq's connect_timeout), a
// statement by the limit its caller gives: a server that stops answering costs a caller that
// long at most, and the connection is then closed. Texts travel as UTF-8.
//
// Every failure throws EPgError with libpq's message on one line (its line breaks and tabs
// made blanks). Neither class takes a lock: the owner serialises the use of one connection.
#pragma once

#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

struct pg_conn;

class EPgError : public std::runtime_error {
 public:
  EPgError(const std::string& Message, std::string SqlState, bool ConnectionLost)
      : std::runtime_error(Message),
        SqlState(std::move(SqlState)),
        ConnectionLost(ConnectionLost) {}

  // The server's five-character SQLSTATE; empty where the failure is the client's own.
  std::string SqlState;
  // The connection is gone, or was never made: nothing more can run on it.
  bool ConnectionLost;
};

// One result: the rows as texts (nullopt for NULL) and, for a command, the rows it changed.
struct TPgResult {
  std::vector<std::vector<std::optional<std::string>>> Rows;
  int Changed = 0;
};

using TPgParams = std::vector<std::optional<std::string>>;

class TPgConnection {
 public:
  TPgConnection() = default;
  ~TPgConnection();
  TPgConnection(const TPgConnection&) = delete;
  TPgConnection& operator=(const TPgConnection&) = delete;

  // Whether ConnInfo parses as a libpq connection string or URI, without connecting; throws
  // EPgError with libpq's message when it does not.
  static void CheckConnInfo(const std::string& ConnInfo);
  // The value ConnInfo gives the key (e.g. "password"), decoded; empty when none or when
  // ConnInfo does not parse.
  static std::string ConnInfoValue(const std::string& ConnInfo, const char* Key);

  // Connects with ConnInfo (a URI or key=value string). ConnectTimeoutSeconds bounds the
  // attempt on each address unless ConnInfo sets connect_timeout itself. A connection
  // already open is closed first. Throws EPgError (ConnectionLost) on failure.
  void Open(const std::string& ConnInfo, int ConnectTimeoutSeconds);
  void Close();
  bool Connected() const;

  // Runs one statement and waits at most Limit for its whole result. A failed statement
  // throws EPgError; a time-out, or a connection found broken, also closes the connection
  // (ConnectionLost).
  TPgResult Exec(const std::string& Sql, const TPgParams& Params = {},
                 std::chrono::milliseconds Limit = std::chrono::seconds(5));

  // A setting the server reported at connection start (server_encoding, server_version).
  std::string ServerSetting(const char* Name) const;

 private:
  [[noreturn]] void FailFromConnection();
  void WaitForSocket(bool Write, std::chrono::steady_clock::time_point Deadline);

  pg_conn* FHandle = nullptr;
};

// libpq's message on one line: line breaks and tabs become single blanks, the ends trimmed.
std::string OneLine(const std::string& Message);
