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

#include <concepts>
#include <functional>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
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

// Each(Name, Field) for each name and field that follow, in their order.
template <class TEach>
void ForEachNamed(TEach&) {}
template <class TEach, class TField, class... TRest>
void ForEachNamed(TEach& Each, const char* Name, TField& Field, TRest&&... Rest) {
  Each(Name, Field);
  ForEachNamed(Each, std::forward<TRest>(Rest)...);
}

// The columns of T_IssueCardRecord in their order, each with its field: Each(Name, Field)
// for every one. The stores' statements, parameters and row readers all follow this one
// list; a field's type (text, integer, time, flag) says how it is stored. Record may be
// const.
template <class TRecord, class TEach>
requires std::same_as<std::remove_const_t<TRecord>, TIssueCardRecord>
void ForEachRecordColumn(TRecord& R, TEach&& Each) {
  ForEachNamed(Each, "RegisterId", R.RegisterId, "CardNo", R.CardNo, "RoomNo", R.RoomNo, "CardType",
               R.CardType, "LastCheckInTime", R.LastCheckInTime, "CheckInTime", R.CheckInTime,
               "CheckOutTime", R.CheckOutTime, "IsCopy", R.IsCopy, "GuestName", R.GuestName,
               "OpratingTime", R.OpratingTime, "Desk", R.Desk, "RecordId", R.RecordId);
}

// The column names joined by ", ", each as Column(Name, Field) gives it (the bare name by
// default): for a statement's column list.
template <class TColumn>
std::string RecordColumnList(TColumn&& Column) {
  std::string List;
  const TIssueCardRecord Shape;
  ForEachRecordColumn(Shape, [&](const char* Name, const auto& Field) {
    List += (List.empty() ? "" : ", ") + std::string(Column(Name, Field));
  });
  return List;
}
inline std::string RecordColumnList() {
  return RecordColumnList([](const char* Name, const auto&) { return Name; });
}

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
