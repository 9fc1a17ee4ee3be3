// orvo-sqlitebench DIR SECONDS: bare durable single-row inserts into a fresh database in DIR,
// with the settings the card records use (WAL, synchronous=FULL), one transaction per row.
// What the disk allows: the ceiling for IssueCard with both card-record switches on.
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("Usage: orvo-sqlitebench DIR SECONDS\n", stderr);
    return 2;
  }
  const std::string File = std::string(argv[1]) + "/bench-inserts.db";
  const double Seconds = std::atof(argv[2]);
  std::remove(File.c_str());
  sqlite3* Db = nullptr;
  if (sqlite3_open(File.c_str(), &Db) != SQLITE_OK ||
      sqlite3_exec(Db,
                   "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;"
                   "CREATE TABLE T(RegisterId TEXT, CardNo TEXT, RoomNo TEXT, CardType INTEGER,"
                   " OpratingTime TEXT);",
                   nullptr, nullptr, nullptr) != SQLITE_OK) {
    std::fprintf(stderr, "orvo-sqlitebench: %s\n", sqlite3_errmsg(Db));
    return 1;
  }
  sqlite3_stmt* Insert = nullptr;
  sqlite3_prepare_v2(Db, "INSERT INTO T VALUES(?, ?, '010203', 1, '2024-05-01 14:00:00')", -1,
                     &Insert, nullptr);
  using TClock = std::chrono::steady_clock;
  const auto Start = TClock::now();
  long Rows = 0;
  double Elapsed = 0;
  while (Elapsed < Seconds) {
    const std::string Number = std::to_string(1000000 + Rows);
    sqlite3_bind_text(Insert, 1, Number.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(Insert, 2, Number.c_str(), -1, SQLITE_TRANSIENT);
    if (sqlite3_step(Insert) != SQLITE_DONE) {
      std::fprintf(stderr, "orvo-sqlitebench: %s\n", sqlite3_errmsg(Db));
      return 1;
    }
    sqlite3_reset(Insert);
    ++Rows;
    Elapsed = std::chrono::duration<double>(TClock::now() - Start).count();
  }
  sqlite3_finalize(Insert);
  sqlite3_close(Db);
  std::remove(File.c_str());
  std::printf("inserts=%ld inserts_per_s=%.0f\n", Rows, static_cast<double>(Rows) / Elapsed);
  return 0;
}
