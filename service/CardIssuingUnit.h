// The card issuing procedure that a request's IssueCard and the test dialog's Write card
// share: the start time chosen with the rooms' last check-in times, the card written
// through the driver, the room's time and the issue record kept in the card records.
//
// Runs on the encoder thread, in the operation's turn (the look-up-then-insert for a room
// must not interleave with another operation). Never throws for a failed card or a failing
// database: the driver and the database manager log those.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/DateTimeUnit.h"
#include "service/SystemContextUnit.h"

struct TIssueCardValues {
  std::string RegisterId;
  std::string BuildingCode;
  std::string FloorCode;
  std::string RoomNo;
  std::string GuestName;
  TDateTime CheckInTime = 0;   // as the caller moved it (a request: by DelayMinutes)
  TDateTime CheckOutTime = 0;  // the card's end
  bool IsCopy = false;

  // Building code, floor code and room number joined, blanks kept: the room in the records.
  std::string RoomKey() const { return BuildingCode + FloorCode + RoomNo; }
};

// Writes the card and keeps the records as the system options say; whether a card was
// written. CardNo (0 on entry) receives the written card's number. Clock gives "now".
bool IssueCard(TSystemContext& Context, const TIssueCardValues& Values, int64_t& CardNo,
               const std::function<TDateTime()>& Clock);
