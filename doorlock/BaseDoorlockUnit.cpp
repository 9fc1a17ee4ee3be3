#include "doorlock/BaseDoorlockUnit.h"

bool TBaseDoorlock::WriteCard(const std::string& /*RegisterId*/,
                              const std::string& /*RoomBuildingCode*/,
                              const std::string& /*RoomFloorCode*/, const std::string& /*RoomNo*/,
                              const std::string& /*GuestName*/, TDateTime /*StartTime*/,
                              TDateTime /*StartTime2*/, TDateTime /*EndTime*/,
                              TDateTime /*EndTime2*/, bool /*IsCopy*/, int64_t& /*CardNo*/) {
  return false;
}

bool TBaseDoorlock::ReadCard(int64_t& /*CardNo*/) {
  return false;
}
