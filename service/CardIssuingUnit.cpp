#include "service/CardIssuingUnit.h"

#include "doorlock/BaseDoorlockUnit.h"
#include "records/DoorlockRecordManagerUnit.h"
#include "settings/SysOptionUnit.h"

namespace {

// The card's start: the check-in as given, or, where the rooms' times are kept, now for a
// new card and the room's current card's start for a duplicate (a duplicate for a room
// without a time stores now, before the card is written).
TDateTime StartTimeOf(TSystemContext& Context, const TIssueCardValues& Values,
                      const std::function<TDateTime()>& Clock) {
  const TSysOption& Options = Context.SysOption;
  if (!Options.UseNativeDoorlockDb) {
    return Values.CheckInTime;
  }
  const auto NowLessDelay = [&] { return IncMinute(Clock(), -int64_t{Options.DelayMinutes}); };
  if (!Values.IsCopy) {
    return NowLessDelay();
  }
  TDateTime Start = Context.DoorlockRecordManager.GetLastCheckInTime(Values.RoomKey());
  if (Start == 0) {
    Start = NowLessDelay();
    Context.DoorlockRecordManager.AddRoom(Values.RoomKey(), Start);
  }
  return Start;
}

}  // namespace

bool IssueCard(TSystemContext& Context, const TIssueCardValues& Values, int64_t& CardNo,
               const std::function<TDateTime()>& Clock) {
  const TSysOption& Options = Context.SysOption;
  TDoorlockRecordManager& Records = Context.DoorlockRecordManager;
  // The card's records commit together when this procedure ends, before the answer goes
  // out: one disk flush per card instead of one per statement.
  const TDoorlockRecordManager::TBatch Batch(Records);

  const TDateTime StartTime = StartTimeOf(Context, Values, Clock);
  bool Written = false;
  if (Context.Doorlock != nullptr) {
    Written = Context.Doorlock->WriteCard(
        Values.RegisterId, Values.BuildingCode, Values.FloorCode, Values.RoomNo, Values.GuestName,
        StartTime, StartTime, Values.CheckOutTime, Values.CheckOutTime, Values.IsCopy, CardNo);
  }
  if (Written && Options.UseNativeDoorlockDb && !Values.IsCopy) {
    Records.UpdateLastCheckInTime(Values.RoomKey(), StartTime);
  }
  if (Options.SaveDoorlockRecord) {
    Records.AddIssueCardRecord(Values.RegisterId, std::to_string(CardNo), Values.RoomKey(), 1,
                               StartTime, Values.CheckInTime, Values.CheckOutTime, Values.IsCopy,
                               Values.GuestName, Clock());
  }
  return Written;
}
