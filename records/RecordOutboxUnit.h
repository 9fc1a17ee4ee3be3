// The desk's own file beside Client.db while the records are kept in the shared database
// (ClientOutbox.db, SQLite, in Client.db's form): what the server has not got yet, and the
// desk's copy of the rooms' times.
//
//   T_IssueCardRecord  the issue records waiting for the server, in the order they were made
//   T_Room             every room time this desk has seen or written: what a duplicate
//                      starts with while the server cannot be reached
//   T_PendingRoom      the room times written while the server could not be reached
//
// Written durably (WAL, synchronous=FULL) like Client.db, so a record that waits here
// survives a restart of the program. The owner serialises all use; every failure throws
// with SQLite's message.
#pragma once

#include <string>
#include <vector>

#include "records/SqliteRecordStoreUnit.h"

class TRecordOutbox : public TSqliteRecordStore {
 public:
  explicit TRecordOutbox(std::string FileName);

  // Keeps the later of the copy's time and Time; with Pending, the server is still to get
  // it. Whether the room was new to the copy.
  bool KeepRoomTime(const std::string& RoomNo, TDateTime Time, bool Pending);
  // The time still to reach the server for the room; 0 when there is none.
  TDateTime PendingRoomTime(const std::string& RoomNo);
  std::vector<TRoomTime> PendingRooms();
  // The server has the times: they are no longer pending unless a later one came since.
  void RoomsSent(const std::vector<TRoomTime>& Rooms);

  // The first Count waiting records, in the order they were put.
  std::vector<TIssueCardRecord> Waiting(int Count);
  // The server has the records: they no longer wait.
  void Sent(const std::vector<TIssueCardRecord>& Records);
  // Whether a room time or a record waits.
  bool HasWork();

  // Whether the commits that follow are on disk when they return (the default) or only
  // safe from the program ending (for what the server has anyway). Outside a transaction.
  void SetDurable(bool Durable);
};
