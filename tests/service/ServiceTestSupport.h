// What the request service's tests share: a driver and a connection that record what they
// were asked and can be told to fail, the log read back, and the card-record tables read
// straight from SQLite.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "doorlock/BaseDoorlockUnit.h"
#include "log/LogFileUnit.h"
#include "platform/ConnectionUnit.h"
#include "records/DoorlockRecordManagerUnit.h"
#include "settings/SysOptionUnit.h"
#include "tests/support/TestSystemUnit.h"

struct TWriteCardCall {
  std::string RegisterId, RoomBuildingCode, RoomFloorCode, RoomNo, GuestName;
  TDateTime StartTime = 0, StartTime2 = 0, EndTime = 0, EndTime2 = 0;
  bool IsCopy = false;
  int64_t CardNoIn = 0;
};

// Writes one marker line per operation to the log, so tests see where the driver's lines
// fall among the handler's. Thread-safe; counts operations that overlap.
class TFakeDoorlock : public TBaseDoorlock {
 public:
  explicit TFakeDoorlock(TLogFile& Log) : FLog(Log) {}

  bool WriteCard(const std::string& RegisterId, const std::string& RoomBuildingCode,
                 const std::string& RoomFloorCode, const std::string& RoomNo,
                 const std::string& GuestName, TDateTime StartTime, TDateTime StartTime2,
                 TDateTime EndTime, TDateTime EndTime2, bool IsCopy, int64_t& CardNo) override;
  bool ReadCard(int64_t& CardNo) override;
  bool EraseCard() override;

  // What the next operations do. WriteCardNo is stored into CardNo when WriteResult is true,
  // or also on failure when WriteSetsNumberOnFailure.
  bool WriteResult = true;
  int64_t WriteCardNo = 0;
  bool WriteSetsNumberOnFailure = false;
  bool ReadResult = true;
  int64_t ReadCardNo = 0;
  bool EraseResult = true;
  // How long each operation holds the encoder, so that overlapping calls would show.
  std::chrono::milliseconds Busy{0};

  std::vector<TWriteCardCall> Writes() const;
  int Reads() const;
  int Erases() const;
  int MaxOverlap() const { return FMaxOverlap; }

 private:
  struct TOverlap;
  TLogFile& FLog;
  mutable std::mutex FLock;  // guards the call records
  std::vector<TWriteCardCall> FWrites;
  int FReads = 0;
  int FErases = 0;
  std::atomic<int> FInside{0};
  std::atomic<int> FMaxOverlap{0};
};

class TFakeConnection : public TConnection {
 public:
  void Write(std::string_view Bytes) override;

  bool Fail = false;                // throw EConnectionError instead of taking the bytes
  std::vector<std::string> Writes;  // one entry per Write call that succeeded
  int Attempts = 0;
};

// The whole log file as UTF-8.
std::string ReadLog(const TLogFile& Log);
// The log text that the messages give when every line is stamped Stamp.
std::string LogLines(TDateTime Stamp, const std::vector<std::string>& Messages);

// Rows of the card-record tables, read with SQLite directly.
struct TRoomRow {
  std::string RoomNo, LastCheckInTime;
};
struct TIssueRecordRow {
  std::string RegisterId, CardNo, RoomNo;
  int CardType = 0;
  std::string LastCheckInTime, CheckInTime, CheckOutTime;
  bool IsCopy = false;
  std::string GuestName, OpratingTime;
};
std::vector<TRoomRow> ReadRooms(const std::string& DbFileName);
std::vector<TIssueRecordRow> ReadIssueRecords(const std::string& DbFileName);
