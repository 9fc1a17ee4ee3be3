/*
 * Extends the SQLite record store with a T_PendingRoom table, made by the extra set-up SQL when
 * the file opens. Room times go to the copy's T_Room through MergeRoom and, while pending, to
 * T_PendingRoom, always keeping the later time; RoomsSent removes only entries no later than the
 * times sent. Waiting and Sent take issue records out of T_IssueCardRecord by RecordId once the
 * server has them.
 */
#include "records/RecordOutboxUnit.h"

#include <utility>

#include "platform/SqliteUnit.h"

TRecordOutbox::TRecordOutbox(std::string FileName)
    : TSqliteRecordStore(std::move(FileName), true,
                         "CREATE TABLE IF NOT EXISTS T_PendingRoom(RoomNo TEXT PRIMARY KEY,"
                         " LastCheckInTime TEXT);") {}

// When not pending, the server already has Time, so any pending entry no later than it is cleared
// at once.
bool TRecordOutbox::KeepRoomTime(const std::string& RoomNo, TDateTime Time, bool Pending) {
  const bool Added = MergeRoom(RoomNo, Time) == TRoomChange::Added;
  if (!Pending) {
    RoomsSent({{RoomNo, Time}});
    return Added;
  }
  TSqlQuery& Q = Statement();
  // The storage form sorts as the times do.
  Q.AddSql("insert into T_PendingRoom(RoomNo, LastCheckInTime) values(:RoomNo, :Time)");
  Q.AddSql(" on conflict(RoomNo) do update set LastCheckInTime=excluded.LastCheckInTime");
  // A pending time only ever rises; the text comparison is valid because the stored form sorts as
  // the times do.
  Q.AddSql(" where excluded.LastCheckInTime>T_PendingRoom.LastCheckInTime");
  Q.SetTextParam("RoomNo", RoomNo);
  Q.SetDateTimeParam("Time", Time);
  Q.ExecSql();
  return Added;
}

TDateTime TRecordOutbox::PendingRoomTime(const std::string& RoomNo) {
  return RoomTime("select LastCheckInTime from T_PendingRoom where RoomNo=:RoomNo", RoomNo);
}

std::vector<TRoomTime> TRecordOutbox::PendingRooms() {
  return RoomTimes("select RoomNo, LastCheckInTime from T_PendingRoom order by RoomNo");
}

void TRecordOutbox::RoomsSent(const std::vector<TRoomTime>& Rooms) {
  for (const TRoomTime& Room : Rooms) {
    TSqlQuery& Q = Statement();
    // The <= keeps a time that came later than the one sent: sending T1 while T2 > T1 is pending
    // leaves T2 in place.
    Q.AddSql("delete from T_PendingRoom where RoomNo=:RoomNo and LastCheckInTime<=:Time");
    Q.SetTextParam("RoomNo", Room.RoomNo);
    Q.SetDateTimeParam("Time", Room.LastCheckInTime);
    Q.ExecSql();
  }
}

std::vector<TIssueCardRecord> TRecordOutbox::Waiting(int Count) {
  TSqlQuery& Q = Statement();
  Q.AddSql("select " + RecordColumnList() + " from T_IssueCardRecord order by rowid limit :Count");
  Q.SetIntegerParam("Count", Count);
  std::vector<TIssueCardRecord> Result;
  for (Q.Open(); !Q.Eof(); Q.Next()) {
    Result.push_back(RecordAt(Q));
  }
  Q.Close();
  return Result;
}

void TRecordOutbox::Sent(const std::vector<TIssueCardRecord>& Records) {
  for (const TIssueCardRecord& Record : Records) {
    TSqlQuery& Q = Statement();
    Q.AddSql("delete from T_IssueCardRecord where RecordId=:RecordId");
    Q.SetTextParam("RecordId", Record.RecordId);
    Q.ExecSql();
  }
}

bool TRecordOutbox::HasWork() {
  TSqlQuery& Q = Statement();
  Q.AddSql(
      "select exists(select 1 from T_PendingRoom) or exists(select 1 from T_IssueCardRecord)"
      " as Work");
  Q.Open();
  // In SQLite exists gives 0 or 1, so a waiting row in either table makes Work 1.
  const bool Result = Q.FieldAsInteger("Work") != 0;
  Q.Close();
  return Result;
}

void TRecordOutbox::SetDurable(bool Durable) {
  TSqlQuery& Q = Statement();
  // In WAL mode NORMAL can lose the last commits on a power loss, but not when the program ends.
  Q.AddSql(Durable ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=NORMAL");
  Q.ExecSql();
}
