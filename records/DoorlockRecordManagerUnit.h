// The card-record database Client.db: each room's last check-in time (T_Room) and one
// record per card issuing attempt (T_IssueCardRecord).
//
// Every operation logs a failure's message text alone and returns normally; a look-up that
// fails gives 0. Statements are serialised by one lock, so any thread may call. Each write
// is durable when it returns, or, inside a TBatch, when the batch ends.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "platform/DateTimeUnit.h"

class TLogFile;
class TSqlConnection;
class TSqlQuery;

class TDoorlockRecordManager {
 public:
  explicit TDoorlockRecordManager(TLogFile& Log);
  ~TDoorlockRecordManager();

  // Opens the connection to DbFileName, creating the file and both tables when missing.
  // Throws std::runtime_error with the database's message on failure; each later statement
  // tries to open it again.
  void Open();

  // The stored time for the room key; 0 when there is no row, no value, or an error.
  TDateTime GetLastCheckInTime(const std::string& RoomNo);
  // Sets the time of every row with the key; adds the row when none changed.
  void UpdateLastCheckInTime(const std::string& RoomNo, TDateTime LastCheckInTime);
  // Adds a row and logs "新建房间" + the key.
  void AddRoom(const std::string& RoomNo, TDateTime LastCheckInTime);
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
  // back. Batches nest; the outermost one commits. Construct it from the thread that then
  // makes the calls; a null manager makes a batch that does nothing.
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

  std::string DbFileName;

 private:
  TLogFile& FLog;
  // One statement (or one batch) at a time on the one connection. Recursive so that a
  // batch's own thread runs its statements while the batch holds it.
  std::recursive_mutex FLock;
  std::unique_ptr<TSqlConnection> FConnection;  // guarded by FLock
  std::unique_ptr<TSqlQuery> FQuery;            // the one statement object; guarded by FLock
  int FBatchDepth = 0;                          // batches open on the holding thread; FLock

  // The parts below expect FLock held.
  void OpenConnection();
  void JoinBatch();
  void EndBatch();
  void AddRoomRow(const std::string& RoomNo, TDateTime LastCheckInTime);
};
