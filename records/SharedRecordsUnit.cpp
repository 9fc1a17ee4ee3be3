#include "records/SharedRecordsUnit.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <stdexcept>
#include <utility>

#include "log/LogFileUnit.h"

namespace {

// Records written to the server per transaction when the outbox is emptied: the encoder
// waits for one chunk at most.
constexpr int ChunkSize = 100;

std::string LocalCopyLine(const std::string& RoomNo) {
  return "共享数据库不可用,房间" + RoomNo + "的入住时间取自本机副本";
}

}  // namespace

TSharedRecords::TSharedRecords(TLogFile& Log, std::recursive_mutex& Lock, const std::string& Uri,
                               std::string OutboxFileName, std::chrono::milliseconds RetryInterval)
    : FLog(Log), FLock(Lock), FOutbox(std::move(OutboxFileName)), FRetryInterval(RetryInterval) {
  try {
    FServer = std::make_unique<TPgRecordStore>(Uri);
    FFailure = "RecordDatabase " + FServer->ShownUri() + ": not connected";
  } catch (const std::exception& Error) {
    FFailure = Error.what();
  }
}

TSharedRecords::~TSharedRecords() {
  {
    std::lock_guard Held(FLock);
    FStop = true;
  }
  FWake.notify_all();
  if (FRetry.joinable()) {
    FRetry.join();
  }
}

bool TSharedRecords::ServerReady() const {
  return FServer != nullptr && FServer->Connected() && !FBatchFailed;
}

// Runs Body on the server. A failure is logged and becomes the reason the server is not
// used; inside a batch it ends the transaction there, and what it had written waits in the
// outbox with the rest of the batch.
template <class TBody>
bool TSharedRecords::OnServer(TBody&& Body) {
  if (!ServerReady()) {
    FLog.WriteLog(FFailure);
    return false;
  }
  try {
    if (FInBatch) {
      FServer->Begin();
    }
    Body();
    return true;
  } catch (const std::exception& Error) {
    FFailure = Error.what();
    FLog.WriteLog(FFailure);
    if (FInBatch) {
      FServer->Rollback();
      FBatchFailed = true;
      MoveBatchToOutbox();
    }
    return false;
  }
}

// Runs Body on the desk's file, inside the batch's transaction there; a failure is logged.
template <class TBody>
bool TSharedRecords::Locally(TBody&& Body) {
  try {
    if (FInBatch) {
      FOutbox.Begin();
    }
    Body();
    return true;
  } catch (const std::exception& Error) {
    FOutbox.EndStatement();
    FLog.WriteLog(Error.what());
    return false;
  }
}

// Runs Body on the desk's file as one transaction of its own; a failure is logged and undoes
// it.
template <class TBody>
bool TSharedRecords::LocalTransaction(TBody&& Body) {
  const bool Done = Locally([&] {
    FOutbox.Begin();
    Body();
    FOutbox.Commit();
  });
  if (!Done) {
    FOutbox.Rollback();
  }
  return Done;
}

void TSharedRecords::Open() {
  Locally([&] {
    FOutbox.Open();
    FWaiting = FOutbox.HasWork();
  });
  if (FServer == nullptr) {
    throw std::runtime_error(FFailure);
  }
  if (!FRetry.joinable()) {
    FRetry = std::thread([this] { RetryLoop(); });
  }
  try {
    FServer->Open();
  } catch (const std::exception& Error) {
    FFailure = Error.what();
    throw;
  }
  Adopted();
  std::unique_lock Held(FLock);
  Flush(Held);
}

TDateTime TSharedRecords::GetLastCheckInTime(const std::string& RoomNo) {
  std::optional<TDateTime> FromServer;
  OnServer([&] { FromServer = FServer->GetLastCheckInTime(RoomNo); });
  if (FromServer) {
    TDateTime Result = *FromServer;
    // A time of this desk's that the server is still to get is the later one.
    Locally([&] { Result = std::max(Result, FOutbox.PendingRoomTime(RoomNo)); });
    if (*FromServer != 0) {
      See({RoomNo, *FromServer});
    }
    return Result;
  }
  TDateTime Result = 0;
  Locally([&] { Result = FOutbox.GetLastCheckInTime(RoomNo); });
  FLog.WriteLog(LocalCopyLine(RoomNo));
  return Result;
}

void TSharedRecords::UpdateLastCheckInTime(const std::string& RoomNo, TDateTime Time) {
  WriteRoom(RoomNo, Time);
}

void TSharedRecords::AddRoom(const std::string& RoomNo, TDateTime Time) {
  WriteRoom(RoomNo, Time);
}

void TSharedRecords::WriteRoom(const std::string& RoomNo, TDateTime Time) {
  TRoomChange Change = TRoomChange::Unchanged;
  const bool Written = OnServer([&] {
    Change = FServer->MergeRoom(RoomNo, Time);
    if (FInBatch) {
      FBatchRooms.push_back({RoomNo, Time});
    }
  });
  if (Written) {
    See({RoomNo, Time});
  } else {
    Locally([&] {
      if (FOutbox.KeepRoomTime(RoomNo, Time, true)) {
        Change = TRoomChange::Added;
      }
      FWaiting = true;
    });
  }
  if (Change == TRoomChange::Added) {
    FLog.WriteLog("新建房间" + RoomNo);
  }
}

void TSharedRecords::AddIssueCardRecord(const TIssueCardRecord& Record) {
  if (FWaiting && ServerReady()) {
    FFlushNow = true;  // behind the records that wait, in the order they were made
    FWake.notify_one();
  } else if (OnServer([&] {
               FServer->AddIssueCardRecord(Record);
               if (FInBatch) {
                 FBatchRecords.push_back(Record);
               }
             })) {
    return;
  }
  Locally([&] {
    FOutbox.AddIssueCardRecord(Record);
    FWaiting = true;
  });
}

void TSharedRecords::MoveBatchToOutbox() {
  // The server may not have them after all: pending, not seen.
  std::erase_if(FSeen, [&](const TRoomTime& Seen) {
    return std::any_of(FBatchRooms.begin(), FBatchRooms.end(),
                       [&](const TRoomTime& Room) { return Room.RoomNo == Seen.RoomNo; });
  });
  Locally([&] {
    for (const TRoomTime& Room : FBatchRooms) {
      FOutbox.KeepRoomTime(Room.RoomNo, Room.LastCheckInTime, true);
    }
    for (const TIssueCardRecord& Record : FBatchRecords) {
      FOutbox.AddIssueCardRecord(Record);
    }
    FWaiting = FWaiting || !FBatchRooms.empty() || !FBatchRecords.empty();
  });
  FBatchRooms.clear();
  FBatchRecords.clear();
}

void TSharedRecords::EndBatch() {
  if (FServer != nullptr && FServer->InTransaction()) {
    try {
      FServer->Commit();
    } catch (const std::exception& Error) {
      // Whether the server kept them is unknown: they wait, and writing them again later
      // adds nothing that is there.
      FFailure = Error.what();
      FLog.WriteLog(FFailure);
      MoveBatchToOutbox();
    }
  }
  FBatchRooms.clear();
  FBatchRecords.clear();
  FBatchFailed = false;
  FInBatch = false;
  try {
    FOutbox.Commit();
  } catch (const std::exception& Error) {
    FLog.WriteLog(Error.what());
  }
  KeepSeen();
}

void TSharedRecords::See(TRoomTime Room) {
  FSeen.push_back(std::move(Room));
  if (!FInBatch) {
    KeepSeen();
  }
}

// The times the server has go into the desk's copy without a disk flush of their own: they
// are the server's, and a copy that lost its last few to a power cut is only a little older.
void TSharedRecords::KeepSeen() {
  if (FSeen.empty()) {
    return;
  }
  Locally([&] { FOutbox.SetDurable(false); });
  LocalTransaction([&] {
    for (const TRoomTime& Room : FSeen) {
      FOutbox.KeepRoomTime(Room.RoomNo, Room.LastCheckInTime, false);
    }
  });
  Locally([&] { FOutbox.SetDurable(true); });
  FSeen.clear();
}

// A new connection: the desk's copy takes every room time the server has, so that a
// duplicate made while the server is gone starts as the room's current card does, even for
// a room checked in at another desk.
void TSharedRecords::Adopted() {
  SyncRooms();
}

void TSharedRecords::SyncRooms() {
  std::vector<TRoomTime> Rooms;
  try {
    Rooms = FServer->Rooms();
  } catch (const std::exception& Error) {
    FFailure = Error.what();
    FLog.WriteLog(FFailure);
    return;
  }
  FSeen.insert(FSeen.end(), Rooms.begin(), Rooms.end());
  KeepSeen();
}

// Writes what waits, a chunk per transaction, letting others in between the chunks.
void TSharedRecords::Flush(std::unique_lock<std::recursive_mutex>& Held) {
  while (!FStop && FWaiting && ServerReady() && FlushChunk()) {
    Held.unlock();
    Held.lock();
  }
}

// One chunk: the pending room times and the first waiting records, on the server and then
// out of the outbox. False when nothing more can be written now.
bool TSharedRecords::FlushChunk() {
  std::vector<TRoomTime> Rooms;
  std::vector<TIssueCardRecord> Records;
  if (!Locally([&] {
        Rooms = FOutbox.PendingRooms();
        Records = FOutbox.Waiting(ChunkSize);
      })) {
    return false;
  }
  if (Rooms.empty() && Records.empty()) {
    FWaiting = false;
    return false;
  }
  try {
    FServer->Begin();
    for (const TRoomTime& Room : Rooms) {
      FServer->MergeRoom(Room.RoomNo, Room.LastCheckInTime);
    }
    for (const TIssueCardRecord& Record : Records) {
      FServer->AddIssueCardRecord(Record);
    }
    FServer->Commit();
  } catch (const std::exception& Error) {
    FServer->Rollback();
    // Tried again after the interval; the same failure is not logged again and again.
    if (FFailure != Error.what()) {
      FFailure = Error.what();
      FLog.WriteLog(FFailure);
    }
    return false;
  }
  // Taken out only now: a failure before this point leaves them to be written again, which
  // adds nothing the server already has.
  return LocalTransaction([&] {
    FOutbox.RoomsSent(Rooms);
    FOutbox.Sent(Records);
  });
}

void TSharedRecords::RetryLoop() {
  std::unique_lock Held(FLock);
  while (!FStop) {
    FWake.wait_for(Held, FRetryInterval, [&] { return FStop || FFlushNow; });
    FFlushNow = false;
    if (FStop) {
      break;
    }
    if (!FServer->Connected()) {
      // Connecting may take seconds: the encoder goes on meanwhile.
      Held.unlock();
      std::unique_ptr<TPgConnection> Connection;
      std::string Error;
      try {
        Connection = FServer->Connect();
      } catch (const std::exception& Failure) {
        Error = Failure.what();
      }
      Held.lock();
      if (Connection == nullptr) {
        FFailure = Error;
        continue;
      }
      FServer->Adopt(std::move(Connection));
      Adopted();
    }
    Flush(Held);
  }
}
