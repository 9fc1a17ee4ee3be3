// The card records: each room's last check-in time (T_Room) and one record per card issuing
// attempt (T_IssueCardRecord), kept in Client.db (SQLite, the default), or, with
// RecordDatabase, in the PostgreSQL database several desks share (see SharedRecordsUnit for
// what happens while it cannot be reached). The one object the rest of the system talks to
// about records, whichever store is behind it.
//
// Every operation logs a failure's message text alone and returns normally; a look-up that
// fails gives 0. Statements are serialised by one lock, so any thread may call. Each write
// is durable when it returns, or, inside a TBatch, when the batch ends. Lock order: the
// manager, then the log.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <string>

#include "platform/DateTimeUnit.h"
#include "records/RecordStoreUnit.h"

class TLogFile;
class TSharedRecords;
class TSqliteRecordStore;

class TDoorlockRecordManager {
 public:
  explicit TDoorlockRecordManager(TLogFile& Log);
  ~TDoorlockRecordManager();

  // Where the records are kept, from the RecordDatabase setting and the folder of the
  // program's files (with its trailing '/'): Client.db there when the setting is empty,
  // otherwise the shared database it names, with ClientOutbox.db beside Client.db.
  void Configure(const std::string& RecordDatabase, const std::string& Dir);

  // Opens Client.db (DbFileName), creating the file and both tables when missing; or, with
  // RecordDatabase, the desk's file and the shared database (tables made when missing),
  // writing what waited there. Throws std::runtime_error with the database's message on
  // failure (for the shared database naming RecordDatabase, the password hidden); each
  // later statement tries again (the shared database: a thread of its own, see there).
  void Open();

  // The stored time for the room key; 0 when there is no row, no value, or an error.
  TDateTime GetLastCheckInTime(const std::string& RoomNo);
  // Sets the time of every row with the key; adds the row when none changed (the shared
  // database: one row per room, the later time kept).
  void UpdateLastCheckInTime(const std::string& RoomNo, TDateTime LastCheckInTime);
  // Adds a row and logs "新建房间" + the key (the shared database: unless the room has one).
  void AddRoom(const std::string& RoomNo, TDateTime LastCheckInTime);
  // Adds the record, naming this desk (Desk) and with a new RecordId.
  void AddIssueCardRecord(const std::string& RegisterId, const std::string& CardNo,
                          const std::string& RoomNo, int CardType, TDateTime LastCheckInTime,
                          TDateTime CheckInTime, TDateTime CheckOutTime, bool IsCopy,
                          const std::string& GuestName, TDateTime OpratingTime);

  // The writes of one procedure (one card issued) as one transaction: one durable commit
  // at the end instead of one per statement, which costs a disk flush each.
  //
  // For its lifetime the batch holds the manager for its thread: other threads' statements
  // wait until it ends. The first write inside begins the transaction (a batch that only
  // reads or does nothing touches no transaction); the end commits it, so the rows are on
  // disk when the destructor returns. Each operation inside keeps its own logging and
  // swallowing of failures, and a failed statement does not undo the others: they commit
  // all the same. Only where SQLite itself ends the whole transaction on an error (a full
  // disk, an I/O error) are the batch's earlier writes lost with it; the writes after it
  // then begin a new transaction. A failed commit is logged as its message text and rolled
  // back. (The shared database: a failure moves the batch's writes to the outbox, from
  // where they reach the server later.) Batches nest; the outermost one commits. Construct
  // it from the thread that then makes the calls; a null manager makes a batch that does
  // nothing.
  class TBatch {
   public:
    explicit TBatch(TDoorlockRecordManager& Manager);
    explicit TBatch(TDoorlockRecordManager* Manager);
    ~TBatch();
    TBatch(const TBatch&) = delete;
    TBatch& operator=(const TBatch&) = delete;

   private:
    TDoorlockRecordManager* FManager;
  };

  // Set before Open (Configure sets the first three).
  std::string DbFileName;      // Client.db
  std::string RecordDatabase;  // empty: Client.db; otherwise the shared database's URI
  std::string OutboxFileName;  // with RecordDatabase: what waits for the server
  std::string Desk;            // names this desk in its issue records: the host name
  // With RecordDatabase: how long after a failure the server is tried again.
  std::chrono::milliseconds RetryInterval = std::chrono::seconds(10);

 private:
  TLogFile& FLog;
  // One statement (or one batch) at a time. Recursive so that a batch's own thread runs its
  // statements while the batch holds it.
  std::recursive_mutex FLock;
  std::unique_ptr<TSqliteRecordStore> FStore;  // Client.db, made at first use; guarded by FLock
  std::unique_ptr<TSharedRecords> FShared;     // with RecordDatabase, made at first use; FLock
  int FBatchDepth = 0;                         // batches open on the holding thread; FLock

  // The parts below expect FLock held.
  bool IsShared() const { return !RecordDatabase.empty(); }
  TSqliteRecordStore& Embedded();
  TSharedRecords& Shared();
  template <class TBody>
  bool RunLogged(TBody&& Body);
  void JoinBatch();
  void EndBatch();
};
