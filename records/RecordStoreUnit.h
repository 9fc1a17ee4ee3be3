// Where the card records are kept: the embedded Client.db (SQLite) or the shared PostgreSQL
// database of several desks. Both hold T_Room (each room's last check-in time) and
// T_IssueCardRecord (one row per card issuing attempt) with the same columns; each record
// also names the desk that wrote it and carries an identifier of its own, so that copying it
// again, or writing it again after an outage, never makes a second row.
//
// A store neither logs nor falls back: every failure throws (std::runtime_error or a
// subclass) with the database's message text, and Connected() afterwards tells whether the
// connection survived it. The owner serialises all use of one store.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/DateTimeUnit.h"

struct TIssueCardRecord {
  std::string RegisterId;
  std::string CardNo;
  std::string RoomNo;
  int CardType = 1;
  TDateTime LastCheckInTime = 0;
  TDateTime CheckInTime = 0;
  TDateTime CheckOutTime = 0;
  bool IsCopy = false;
  std::string GuestName;
  TDateTime OpratingTime = 0;
  std::string Desk;      // the host name of the desk that made the record
  std::string RecordId;  // 32 hexadecimal digits, unique to the record

  bool operator==(const TIssueCardRecord&) const = default;
};

struct TRoomTime {
  std::string RoomNo;
  TDateTime LastCheckInTime = 0;
};

// Which issue records a listing gives: those of one room key (all when empty) made from
// Since on and before Until (unbounded where not given), in the order they were made.
struct TRecordFilter {
  std::string RoomNo;
  std::optional<TDateTime> Since;
  std::optional<TDateTime> Until;
};

enum class TRoomChange {
  Unchanged,  // the stored time was later and stays
  Updated,
  Added,  // a row for the room was added
};

// 32 random hexadecimal digits for a new record's RecordId.
std::string NewRecordId();

class TRecordStore {
 public:
  virtual ~TRecordStore() = default;

  // Connects (or opens the file) and creates the tables when missing.
  virtual void Open() = 0;
  virtual void Close() = 0;
  virtual bool Connected() const = 0;

  // One transaction around the writes that follow, until Commit or Rollback. Commit throws
  // when the writes may not have been kept; the store is then out of the transaction.
  virtual void Begin() = 0;
  virtual void Commit() = 0;
  virtual void Rollback() = 0;
  virtual bool InTransaction() const = 0;

  // The room key's stored time; 0 for no row or no value.
  virtual TDateTime GetLastCheckInTime(const std::string& RoomNo) = 0;
  // Sets the room's time, adding its row when there is none. The shared database keeps one
  // row per room and the later of the two times.
  virtual TRoomChange UpdateLastCheckInTime(const std::string& RoomNo, TDateTime Time) = 0;
  // Adds a row for the room (the shared database: keeps its one row, and the later time).
  virtual TRoomChange AddRoom(const std::string& RoomNo, TDateTime Time) = 0;
  // Keeps the later of the stored time and Time, adding the row when there is none.
  virtual TRoomChange MergeRoom(const std::string& RoomNo, TDateTime Time) = 0;
  // Adds the record unless one with its RecordId is there; whether it was added.
  virtual bool AddIssueCardRecord(const TIssueCardRecord& Record) = 0;

  // Every room with its time, by room key.
  virtual std::vector<TRoomTime> Rooms() = 0;
  // The issue records the filter selects, each handed to Each in the order they were made.
  virtual void ListIssueCardRecords(const TRecordFilter& Filter,
                                    const std::function<void(const TIssueCardRecord&)>& Each) = 0;
};
