/*
 * Reads all of the source's rooms and issue records into memory, then merges them into the target
 * inside one transaction. The transaction commits only when every merge succeeded and is rolled
 * back on any exception. The counts come from what MergeRoom and AddIssueCardRecord report.
 */
#include "recordtool/RecordCopyUnit.h"

#include <vector>

TCopyCounts CopyRecords(TRecordStore& Source, TRecordStore& Target) {
  TCopyCounts Counts;
  // Read first: a source that is the target's own file must not be read while written.
  const std::vector<TRoomTime> Rooms = Source.Rooms();
  std::vector<TIssueCardRecord> Records;
  Source.ListIssueCardRecords({},
                              [&](const TIssueCardRecord& Record) { Records.push_back(Record); });
  Target.Begin();
  try {
    for (const TRoomTime& Room : Rooms) {
      const TRoomChange Change = Target.MergeRoom(Room.RoomNo, Room.LastCheckInTime);
      // A change that is neither Added nor Updated counts in neither field, only in the Rooms
      // total.
      Counts.RoomsAdded += Change == TRoomChange::Added ? 1 : 0;
      Counts.RoomsUpdated += Change == TRoomChange::Updated ? 1 : 0;
    }
    for (const TIssueCardRecord& Record : Records) {
      Counts.RecordsAdded += Target.AddIssueCardRecord(Record) ? 1 : 0;
    }
    Target.Commit();
  } catch (...) {
    Target.Rollback();
    throw;
  }
  // The totals are what was read from the source, filled in only once the commit has gone through.
  Counts.Rooms = static_cast<int>(Rooms.size());
  Counts.Records = static_cast<int>(Records.size());
  return Counts;
}
