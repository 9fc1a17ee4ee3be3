/*
 * Implements the shared test doubles and readers. The fake driver's three operations record their
 * calls under FLock, return the preset results and write one marker line each to the log. The fake
 * connection counts attempts and can be made to throw. The helpers read the log and the SQLite
 * card tables back so tests can compare them. Each driver operation first builds a TOverlap guard,
 * which counts the calls running at once, keeps the highest count seen and holds the call for Busy
 * before leaving.
 */
#include "ServiceTestSupport.h"

#include <sqlite3.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "platform/EncodingUnit.h"

// Raises FMaxOverlap to the new inside count without a lock. On a lost race, compare_exchange_weak
// reloads Max, and the loop stops once Max is at least Now. For example, if two threads both reach
// 2 while Max is 1, one stores 2 and the other sees 2 and stops.
struct TFakeDoorlock::TOverlap {
  explicit TOverlap(TFakeDoorlock& Owner) : FOwner(Owner) {
    const int Now = ++FOwner.FInside;
    int Max = FOwner.FMaxOverlap;
    while (Now > Max && !FOwner.FMaxOverlap.compare_exchange_weak(Max, Now)) {
    }
  }
  // Sleeps before decrementing, so a second call that starts during Busy sees FInside at 2 and
  // shows up in MaxOverlap.
  ~TOverlap() {
    std::this_thread::sleep_for(FOwner.Busy);
    --FOwner.FInside;
  }
  TFakeDoorlock& FOwner;
};

bool TFakeDoorlock::WriteCard(const std::string& RegisterId, const std::string& RoomBuildingCode,
                              const std::string& RoomFloorCode, const std::string& RoomNo,
                              const std::string& GuestName, TDateTime StartTime,
                              TDateTime StartTime2, TDateTime EndTime, TDateTime EndTime2,
                              bool IsCopy, int64_t& CardNo) {
  // Built first and destroyed after the return value and the log line, so the whole operation
  // counts as inside.
  TOverlap Inside(*this);
  {
    std::lock_guard Guard(FLock);
    // CardNoIn records the CardNo value the caller passed in, before it is overwritten below.
    FWrites.push_back({RegisterId, RoomBuildingCode, RoomFloorCode, RoomNo, GuestName, StartTime,
                       StartTime2, EndTime, EndTime2, IsCopy, CardNo});
  }
  // On failure, CardNo keeps the caller's value unless WriteSetsNumberOnFailure is set.
  if (WriteResult || WriteSetsNumberOnFailure) {
    CardNo = WriteCardNo;
  }
  FLog.WriteLog(WriteResult ? "[driver] WriteCard ok" : "[driver] WriteCard failed");
  return WriteResult;
}

bool TFakeDoorlock::ReadCard(int64_t& CardNo) {
  TOverlap Inside(*this);
  {
    std::lock_guard Guard(FLock);
    ++FReads;
  }
  // A failed read leaves CardNo as the caller gave it.
  if (ReadResult) {
    CardNo = ReadCardNo;
  }
  FLog.WriteLog(ReadResult ? "[driver] ReadCard ok" : "[driver] ReadCard failed");
  return ReadResult;
}

bool TFakeDoorlock::EraseCard() {
  TOverlap Inside(*this);
  {
    std::lock_guard Guard(FLock);
    ++FErases;
  }
  FLog.WriteLog(EraseResult ? "[driver] EraseCard ok" : "[driver] EraseCard failed");
  return EraseResult;
}

std::vector<TWriteCardCall> TFakeDoorlock::Writes() const {
  std::lock_guard Guard(FLock);
  return FWrites;
}

int TFakeDoorlock::Reads() const {
  std::lock_guard Guard(FLock);
  return FReads;
}

int TFakeDoorlock::Erases() const {
  std::lock_guard Guard(FLock);
  return FErases;
}

void TFakeConnection::Write(std::string_view Bytes) {
  // Counted before the Fail check, so Attempts includes the writes that threw, while Writes holds
  // only the successful ones.
  ++Attempts;
  if (Fail) {
    throw EConnectionError("Connection reset by peer");
  }
  Writes.emplace_back(Bytes);
}

// Reads the raw bytes in binary mode so CR LF is kept, then converts the whole text from GBK to
// UTF-8.
std::string ReadLog(const TLogFile& Log) {
  std::ifstream In(Log.FileName, std::ios::binary);
  std::stringstream Bytes;
  Bytes << In.rdbuf();
  return GbkToUtf8(Bytes.str());
}

// Every message gets the same "yyyy-mm-dd hh:nn:ss " stamp and a CR LF ending. An empty list gives
// the empty text.
std::string LogLines(TDateTime Stamp, const std::vector<std::string>& Messages) {
  std::string Text;
  for (const std::string& Message : Messages) {
    Text += FormatDateTime("yyyy-mm-dd hh:nn:ss ", Stamp) + Message + "\r\n";
  }
  return Text;
}

namespace {

// Runs a select and gives every row as texts (NULL as the empty text).
std::vector<std::vector<std::string>> Select(const std::string& DbFileName, const char* Sql) {
  sqlite3* Db = nullptr;
  // sqlite3_close also runs on a failed open, because sqlite3_open_v2 can still hand back a
  // connection that must be freed.
  if (sqlite3_open_v2(DbFileName.c_str(), &Db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    sqlite3_close(Db);
    throw std::runtime_error("cannot open " + DbFileName);
  }
  sqlite3_stmt* Stmt = nullptr;
  if (sqlite3_prepare_v2(Db, Sql, -1, &Stmt, nullptr) != SQLITE_OK) {
    // The message is copied before the close, because sqlite3_errmsg's text belongs to the
    // connection.
    const std::string Message = sqlite3_errmsg(Db);
    sqlite3_close(Db);
    throw std::runtime_error(Message);
  }
  std::vector<std::vector<std::string>> Rows;
  // Rows are collected until sqlite3_step stops returning SQLITE_ROW.
  while (sqlite3_step(Stmt) == SQLITE_ROW) {
    std::vector<std::string> Row;
    for (int I = 0; I < sqlite3_column_count(Stmt); ++I) {
      const unsigned char* Text = sqlite3_column_text(Stmt, I);
      // A NULL column gives a null pointer here, stored as the empty text.
      Row.emplace_back(Text ? reinterpret_cast<const char*>(Text) : "");
    }
    Rows.push_back(std::move(Row));
  }
  sqlite3_finalize(Stmt);
  sqlite3_close(Db);
  return Rows;
}

}  // namespace

std::vector<TRoomRow> ReadRooms(const std::string& DbFileName) {
  std::vector<TRoomRow> Rooms;
  for (auto& Row :
       Select(DbFileName, "select RoomNo, LastCheckInTime from T_Room order by rowid")) {
    Rooms.push_back({Row[0], Row[1]});
  }
  return Rooms;
}

std::vector<TIssueRecordRow> ReadIssueRecords(const std::string& DbFileName) {
  std::vector<TIssueRecordRow> Records;
  for (auto& Row : Select(DbFileName,
                          "select RegisterId, CardNo, RoomNo, CardType, LastCheckInTime, "
                          "CheckInTime, CheckOutTime, IsCopy, GuestName, OpratingTime "
                          "from T_IssueCardRecord order by rowid")) {
    // CardType goes through std::stoi, which throws on empty or non-numeric text. IsCopy is true
    // for any text other than "0" and the empty text.
    Records.push_back({Row[0], Row[1], Row[2], std::stoi(Row[3]), Row[4], Row[5], Row[6],
                       Row[7] != "0" && !Row[7].empty(), Row[8], Row[9]});
  }
  return Records;
}
