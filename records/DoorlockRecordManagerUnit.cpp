/*
 * Sends each record operation either to Client.db, through a SQLite store made on first use, or,
 * when RecordDatabase is set, to a shared-records object, all under one recursive lock. Each
 * public operation takes FLock and checks IsShared. It then either forwards to Shared() or runs
 * the SQLite call inside RunLogged, which logs and swallows exceptions. TBatch raises FBatchDepth
 * and holds FLock for its whole life; each write calls JoinBatch, so a write inside a batch begins
 * a SQLite transaction, and the outermost batch's destructor commits through EndBatch. Configure
 * has to run before the first operation, because both stores are built from the names it sets.
 */
#include "records/DoorlockRecordManagerUnit.h"

#include <unistd.h>

#include <exception>

#include "log/LogFileUnit.h"
#include "records/RecordDatabaseUnit.h"
#include "records/SharedRecordsUnit.h"
#include "records/SqliteRecordStoreUnit.h"

namespace {

// One byte less than the buffer is passed, so the zero-initialised last byte ends the string even
// if the name is cut short; on failure the desk name is empty.
std::string HostName() {
  char Name[256] = {};
  return gethostname(Name, sizeof Name - 1) == 0 ? std::string(Name) : std::string();
}

}  // namespace

TDoorlockRecordManager::TDoorlockRecordManager(TLogFile& Log) : Desk(HostName()), FLog(Log) {}

TDoorlockRecordManager::~TDoorlockRecordManager() {
  FShared.reset();  // its thread stops before anything it uses goes
  FStore.reset();
}

void TDoorlockRecordManager::Configure(const std::string& Database, const std::string& Dir) {
  // An empty setting makes RecordDatabaseFor give Dir + "Client.db", so DbFileName is the file
  // path whichever store is chosen: Dir "/opt/desk/" gives "/opt/desk/Client.db" and
  // "/opt/desk/ClientOutbox.db".
  DbFileName = RecordDatabaseFor("", Dir);
  RecordDatabase = Database;
  OutboxFileName = Dir + "ClientOutbox.db";
}

TSqliteRecordStore& TDoorlockRecordManager::Embedded() {
  if (FStore == nullptr) {
    // Built from DbFileName as it is at first use; a later change of DbFileName does not reach a
    // store already made.
    FStore = std::make_unique<TSqliteRecordStore>(DbFileName);
  }
  return *FStore;
}

TSharedRecords& TDoorlockRecordManager::Shared() {
  if (FShared == nullptr) {
    // The shared object is given this manager's own FLock together with the log, the URI, the
    // outbox path and the retry interval.
    FShared = std::make_unique<TSharedRecords>(FLog, FLock, RecordDatabase, OutboxFileName,
                                               RetryInterval);
  }
  return *FShared;
}

// Runs one operation on Client.db: any error ends it, is logged as its message text alone
// and goes no further. Gives whether the body ran through.
template <class TBody>
bool TDoorlockRecordManager::RunLogged(TBody&& Body) {
  try {
    Body();
    return true;
  } catch (const std::exception& E) {
    Embedded().EndStatement();  // drop a half-run statement so it holds no lock on the file
    FLog.WriteLog(E.what());
    return false;
  }
}

TDoorlockRecordManager::TBatch::TBatch(TDoorlockRecordManager& Manager) : TBatch(&Manager) {}

// The lock is taken before FBatchDepth is touched, so only the holding thread changes it. The
// post-increment tests the old value, so only the outermost batch (depth 0 to 1) begins a shared
// batch; for SQLite nothing begins here, JoinBatch does it at a write.
TDoorlockRecordManager::TBatch::TBatch(TDoorlockRecordManager* Manager) : FManager(Manager) {
  if (FManager != nullptr) {
    FManager->FLock.lock();
    if (FManager->FBatchDepth++ == 0 && FManager->IsShared()) {
      FManager->Shared().BeginBatch();
    }
  }
}

TDoorlockRecordManager::TBatch::~TBatch() {
  if (FManager == nullptr) {
    return;
  }
  // The outermost batch commits while FLock is still held, so no other thread's statement runs
  // between its last write and the commit.
  if (--FManager->FBatchDepth == 0) {
    FManager->EndBatch();
  }
  FManager->FLock.unlock();
}

void TDoorlockRecordManager::JoinBatch() {
  // Inside a batch Begin is called on every write, not only the first; outside one the statement
  // runs as the store runs it alone.
  if (FBatchDepth > 0) {
    Embedded().Begin();
  }
}

void TDoorlockRecordManager::EndBatch() {
  if (IsShared()) {
    Shared().EndBatch();
    return;
  }
  // A batch that never made the SQLite store has nothing to commit; testing FStore rather than
  // calling Embedded avoids opening the file here.
  if (FStore == nullptr) {
    return;
  }
  // A failed commit is logged, not thrown, because this runs from TBatch's destructor.
  try {
    FStore->Commit();
  } catch (const std::exception& E) {
    FLog.WriteLog(E.what());
  }
}

void TDoorlockRecordManager::Open() {
  std::lock_guard Lock(FLock);
  if (IsShared()) {
    Shared().Open();
    return;
  }
  Embedded().Open();
}

TDateTime TDoorlockRecordManager::GetLastCheckInTime(const std::string& RoomNo) {
  std::lock_guard Lock(FLock);
  if (IsShared()) {
    return Shared().GetLastCheckInTime(RoomNo);
  }
  // Result keeps 0 when RunLogged catches an error, which is how a failed look-up gives 0.
  TDateTime Result = 0;
  RunLogged([&] { Result = Embedded().GetLastCheckInTime(RoomNo); });
  return Result;
}

void TDoorlockRecordManager::UpdateLastCheckInTime(const std::string& RoomNo,
                                                   TDateTime LastCheckInTime) {
  std::lock_guard Lock(FLock);
  if (IsShared()) {
    Shared().UpdateLastCheckInTime(RoomNo, LastCheckInTime);
    return;
  }
  TRoomChange Change = TRoomChange::Unchanged;
  // An update that fails does not go on to add the room.
  if (RunLogged([&] {
        JoinBatch();
        Change = Embedded().UpdateLastCheckInTime(RoomNo, LastCheckInTime);
      }) &&
      Change == TRoomChange::Added) {
    FLog.WriteLog("新建房间" + RoomNo);
  }
}

void TDoorlockRecordManager::AddRoom(const std::string& RoomNo, TDateTime LastCheckInTime) {
  std::lock_guard Lock(FLock);
  if (IsShared()) {
    Shared().AddRoom(RoomNo, LastCheckInTime);
    return;
  }
  if (RunLogged([&] {
        JoinBatch();
        Embedded().AddRoom(RoomNo, LastCheckInTime);
      })) {
    FLog.WriteLog("新建房间" + RoomNo);
  }
}

void TDoorlockRecordManager::AddIssueCardRecord(
    const std::string& RegisterId, const std::string& CardNo, const std::string& RoomNo,
    int CardType, TDateTime LastCheckInTime, TDateTime CheckInTime, TDateTime CheckOutTime,
    bool IsCopy, const std::string& GuestName, TDateTime OpratingTime) {
  // The record is built before the lock is taken, with this desk's name and a new id, and the same
  // value goes to either store.
  const TIssueCardRecord Record{RegisterId,      CardNo,       RoomNo,       CardType,
                                LastCheckInTime, CheckInTime,  CheckOutTime, IsCopy,
                                GuestName,       OpratingTime, Desk,         NewRecordId()};
  std::lock_guard Lock(FLock);
  if (IsShared()) {
    Shared().AddIssueCardRecord(Record);
    return;
  }
  RunLogged([&] {
    JoinBatch();
    Embedded().AddIssueCardRecord(Record);
  });
}
