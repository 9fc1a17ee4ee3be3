#include "records/DoorlockRecordManagerUnit.h"

#include <sqlite3.h>

#include <exception>

#include "log/LogFileUnit.h"
#include "platform/SqliteUnit.h"

namespace {

// WAL with synchronous=FULL: a record is on disk when its statement returns, and a durable
// insert costs a fraction of what the rollback journal costs. The tables are made here
// because a new installation has no database file yet.
constexpr const char* SetUpSql =
    "PRAGMA journal_mode=WAL;"
    "PRAGMA synchronous=FULL;"
    "CREATE TABLE IF NOT EXISTS T_Room(RoomNo TEXT, LastCheckInTime TEXT);"
    "CREATE INDEX IF NOT EXISTS IX_Room_RoomNo ON T_Room(RoomNo);"
    "CREATE TABLE IF NOT EXISTS T_IssueCardRecord(RegisterId TEXT, CardNo TEXT, RoomNo TEXT,"
    " CardType INTEGER, LastCheckInTime TEXT, CheckInTime TEXT, CheckOutTime TEXT,"
    " IsCopy INTEGER, GuestName TEXT, OpratingTime TEXT);";

// Runs one operation's statement: any error ends it, is logged as its message text alone
// and goes no further. Gives whether the body ran through.
template <class TBody>
bool RunLogged(TLogFile& Log, TSqlQuery& Query, TBody&& Body) {
  try {
    Body();
    return true;
  } catch (const std::exception& E) {
    Query.Close();  // drop a half-run statement so it holds no lock on the file
    Log.WriteLog(E.what());
    return false;
  }
}

}  // namespace

TDoorlockRecordManager::TDoorlockRecordManager(TLogFile& Log)
    : FLog(Log),
      FConnection(std::make_unique<TSqlConnection>()),
      FQuery(std::make_unique<TSqlQuery>(*FConnection)) {}

TDoorlockRecordManager::~TDoorlockRecordManager() {
  FQuery.reset();
  FConnection.reset();
}

TDoorlockRecordManager::TBatch::TBatch(TDoorlockRecordManager& Manager) : TBatch(&Manager) {}

TDoorlockRecordManager::TBatch::TBatch(TDoorlockRecordManager* Manager) : FManager(Manager) {
  if (FManager != nullptr) {
    FManager->FLock.lock();
    ++FManager->FBatchDepth;
  }
}

TDoorlockRecordManager::TBatch::~TBatch() {
  if (FManager == nullptr) {
    return;
  }
  if (--FManager->FBatchDepth == 0) {
    FManager->EndBatch();
  }
  FManager->FLock.unlock();
}

void TDoorlockRecordManager::JoinBatch() {
  if (FBatchDepth > 0 && sqlite3_get_autocommit(FConnection->Handle()) != 0) {
    // IMMEDIATE takes the write lock at once, waiting out another writer as a single write
    // would; a deferred transaction could find the file changed under its reads and fail.
    FConnection->ExecDirect("BEGIN IMMEDIATE");
  }
}

void TDoorlockRecordManager::EndBatch() {
  FQuery->Close();
  sqlite3* Db = FConnection->Handle();
  // Nothing was written, or SQLite ended the transaction itself on an error that has been
  // logged by its statement: there is nothing to commit.
  if (Db == nullptr || sqlite3_get_autocommit(Db) != 0) {
    return;
  }
  try {
    FConnection->ExecDirect("COMMIT");
  } catch (const std::exception& E) {
    FLog.WriteLog(E.what());
    if (sqlite3_get_autocommit(Db) == 0 &&
        sqlite3_exec(Db, "ROLLBACK", nullptr, nullptr, nullptr) != SQLITE_OK) {
      // Never leave the connection inside a transaction that nobody will end: closing it
      // rolls back, and the next statement opens it again.
      FConnection->Close();
    }
  }
}

void TDoorlockRecordManager::Open() {
  std::lock_guard Lock(FLock);
  FQuery->Close();
  FConnection->Close();
  OpenConnection();
}

void TDoorlockRecordManager::OpenConnection() {
  if (FConnection->Connected()) {
    return;
  }
  FConnection->Open(DbFileName);
  try {
    FConnection->ExecDirect(SetUpSql);
  } catch (...) {
    // A file that is not a database opens fine and fails here: stay closed so the next
    // statement tries again.
    FConnection->Close();
    throw;
  }
}

TDateTime TDoorlockRecordManager::GetLastCheckInTime(const std::string& RoomNo) {
  std::lock_guard Lock(FLock);
  TDateTime Result = 0;
  RunLogged(FLog, *FQuery, [&] {
    OpenConnection();
    TSqlQuery& Q = *FQuery;
    Q.Close();
    Q.ClearSql();
    // The key is a parameter, never part of the text: a quote in it must not break the
    // statement or change what it does.
    Q.AddSql("select LastCheckInTime from T_Room where RoomNo=:RoomNo");
    Q.SetTextParam("RoomNo", RoomNo);
    Q.Open();
    Result = Q.FieldAsDateTime("LastCheckInTime");
    Q.Close();
  });
  return Result;
}

void TDoorlockRecordManager::UpdateLastCheckInTime(const std::string& RoomNo,
                                                   TDateTime LastCheckInTime) {
  std::lock_guard Lock(FLock);
  int Changed = 0;
  const bool Ran = RunLogged(FLog, *FQuery, [&] {
    OpenConnection();
    JoinBatch();
    TSqlQuery& Q = *FQuery;
    Q.Close();
    Q.ClearSql();
    Q.AddSql("update T_Room set LastCheckInTime=:LastCheckInTime where RoomNo=:RoomNo");
    Q.SetDateTimeParam("LastCheckInTime", LastCheckInTime);
    Q.SetTextParam("RoomNo", RoomNo);
    Changed = Q.ExecSql();
    Q.Close();
  });
  if (Ran && Changed == 0) {
    AddRoomRow(RoomNo, LastCheckInTime);
  }
}

void TDoorlockRecordManager::AddRoom(const std::string& RoomNo, TDateTime LastCheckInTime) {
  std::lock_guard Lock(FLock);
  AddRoomRow(RoomNo, LastCheckInTime);
}

void TDoorlockRecordManager::AddRoomRow(const std::string& RoomNo, TDateTime LastCheckInTime) {
  const bool Ran = RunLogged(FLog, *FQuery, [&] {
    OpenConnection();
    JoinBatch();
    TSqlQuery& Q = *FQuery;
    Q.Close();
    Q.ClearSql();
    Q.AddSql("insert into T_Room(RoomNo, LastCheckInTime) Values(:RoomNo, :LastCheckInTime)");
    Q.SetTextParam("RoomNo", RoomNo);
    Q.SetDateTimeParam("LastCheckInTime", LastCheckInTime);
    Q.ExecSql();
    Q.Close();
  });
  if (Ran) {
    FLog.WriteLog("新建房间" + RoomNo);
  }
}

void TDoorlockRecordManager::AddIssueCardRecord(
    const std::string& RegisterId, const std::string& CardNo, const std::string& RoomNo,
    int CardType, TDateTime LastCheckInTime, TDateTime CheckInTime, TDateTime CheckOutTime,
    bool IsCopy, const std::string& GuestName, TDateTime OpratingTime) {
  std::lock_guard Lock(FLock);
  RunLogged(FLog, *FQuery, [&] {
    OpenConnection();
    JoinBatch();
    TSqlQuery& Q = *FQuery;
    Q.Close();
    Q.ClearSql();
    Q.AddSql(
        "insert into T_IssueCardRecord(RegisterId, CardNo, RoomNo, CardType, LastCheckInTime, "
        "CheckInTime, CheckOutTime, IsCopy, GuestName, OpratingTime)");
    Q.AddSql(
        " Values(:RegisterId, :CardNo, :RoomNo, :CardType, :LastCheckInTime, :CheckInTime, "
        ":CheckOutTime, :IsCopy, :GuestName, :OpratingTime)");
    Q.SetTextParam("RegisterId", RegisterId);
    Q.SetTextParam("CardNo", CardNo);
    Q.SetTextParam("RoomNo", RoomNo);
    Q.SetIntegerParam("CardType", CardType);
    Q.SetDateTimeParam("LastCheckInTime", LastCheckInTime);
    Q.SetDateTimeParam("CheckInTime", CheckInTime);
    Q.SetDateTimeParam("CheckOutTime", CheckOutTime);
    Q.SetBooleanParam("IsCopy", IsCopy);
    Q.SetTextParam("GuestName", GuestName);
    Q.SetDateTimeParam("OpratingTime", OpratingTime);
    Q.ExecSql();
    Q.Close();
  });
}
