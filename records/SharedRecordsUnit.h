// The card records kept in the shared database of several desks (RecordDatabase), with the
// desk's own file beside Client.db for when the server cannot be reached.
//
// While the server answers, every operation goes to it. When it does not (down, unreachable,
// refusing the login, a statement failing), the failure is logged as its message text and
// the operation goes on locally: an issue record waits in the outbox and a room's time is
// kept as pending, both written to the server later, in order and once; a duplicate's start
// time comes from the desk's copy of the times it has seen, with a log line saying so. While
// records wait, new ones queue behind them, so the server gets them in the order they were
// made.
//
// Threads: the owner (TDoorlockRecordManager) calls every operation with Lock held. One
// thread of this object's own reconnects to the server (outside the lock: the encoder never
// waits for a connection attempt) at most once per RetryInterval after a failure, and writes
// what waits, a chunk at a time under Lock. Lock order: Lock, then the log.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "records/PgRecordStoreUnit.h"
#include "records/RecordOutboxUnit.h"

class TLogFile;

class TSharedRecords {
 public:
  // A URI that does not parse is noted here and thrown by Open; the desk's file is used all
  // the same.
  TSharedRecords(TLogFile& Log, std::recursive_mutex& Lock, const std::string& Uri,
                 std::string OutboxFileName, std::chrono::milliseconds RetryInterval);
  // Stops the retry thread. Call without Lock held.
  ~TSharedRecords();
  TSharedRecords(const TSharedRecords&) = delete;
  TSharedRecords& operator=(const TSharedRecords&) = delete;

  // Opens the desk's file (a failure is logged), starts the retry thread, connects to the
  // server and writes what waits. Throws when the server cannot be used, with a message
  // that names RecordDatabase and hides the password.
  void Open();

  TDateTime GetLastCheckInTime(const std::string& RoomNo);
  void UpdateLastCheckInTime(const std::string& RoomNo, TDateTime Time);
  void AddRoom(const std::string& RoomNo, TDateTime Time);
  void AddIssueCardRecord(const TIssueCardRecord& Record);

  // The writes from BeginBatch to EndBatch make one transaction on the server and one in the
  // desk's file; if the server's fails, its writes wait in the outbox instead.
  void BeginBatch() { FInBatch = true; }
  void EndBatch();

 private:
  bool ServerReady() const;
  template <class TBody>
  bool OnServer(TBody&& Body);
  template <class TBody>
  bool Locally(TBody&& Body);
  template <class TBody>
  bool LocalTransaction(TBody&& Body);
  void WriteRoom(const std::string& RoomNo, TDateTime Time);
  void MoveBatchToOutbox();
  void See(TRoomTime Room);
  void KeepSeen();
  void Adopted();
  void SyncRooms();
  void Flush(std::unique_lock<std::recursive_mutex>& Held);
  bool FlushChunk();
  void RetryLoop();

  TLogFile& FLog;
  std::recursive_mutex& FLock;              // the owner's; guards every field below
  std::unique_ptr<TPgRecordStore> FServer;  // none when the URI does not parse
  TRecordOutbox FOutbox;
  const std::chrono::milliseconds FRetryInterval;
  std::string FFailure;   // why the server cannot be used, as logged
  bool FWaiting = false;  // the outbox holds records or pending room times
  bool FInBatch = false;
  bool FBatchFailed = false;           // the batch's transaction on the server ended in a failure
  std::vector<TRoomTime> FBatchRooms;  // written in the open transaction on the server
  std::vector<TIssueCardRecord> FBatchRecords;
  std::vector<TRoomTime> FSeen;  // the server's times, for the desk's copy after the batch
  bool FStop = false;
  bool FFlushNow = false;
  std::condition_variable_any FWake;  // FStop or FFlushNow
  std::thread FRetry;
};
