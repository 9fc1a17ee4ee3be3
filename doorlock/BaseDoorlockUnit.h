// The abstract door-lock driver: the seven operations through which everything reaches
// the card encoder, in their slot order. The base class does nothing and fails every
// operation.
#pragma once

#include <cstdint>
#include <string>

#include "platform/DateTimeUnit.h"

class TBaseDoorlock {
 public:
  virtual ~TBaseDoorlock() = default;

  virtual void ShowOptions() {}
  virtual bool OpenPort() { return false; }
  virtual void Beep() {}
  virtual bool ClosePort() { return false; }
  // CardNo is in and out: every caller sets it to 0; a driver stores the written card's
  // number in it.
  virtual bool WriteCard(const std::string& RegisterId, const std::string& RoomBuildingCode,
                         const std::string& RoomFloorCode, const std::string& RoomNo,
                         const std::string& GuestName, TDateTime StartTime, TDateTime StartTime2,
                         TDateTime EndTime, TDateTime EndTime2, bool IsCopy, int64_t& CardNo);
  // On failure CardNo is left untouched.
  virtual bool ReadCard(int64_t& CardNo);
  virtual bool EraseCard() { return false; }
};
