#include "settings/SysOptionUnit.h"

#include <utility>

#include "platform/IniFileUnit.h"

namespace {
const char* const SysSection = "SysOption";
const char* const DoorlockSection = "DoorlockOption";
}  // namespace

TSysOption::TSysOption(std::string FileName) : FileName(std::move(FileName)) {}

std::span<const TSettingKey<TSysOption>> TSysOption::Keys() {
  // Every saved key on every save, whether it changed or not.
  static const TSettingKey<TSysOption> Table[] = {
      {SysSection, "Password", &TSysOption::Password, "tamzel"},
      {SysSection, "DoorlockPortNo", &TSysOption::DoorlockPortNo, 8886},
      {SysSection, "PolicePortNo", &TSysOption::PolicePortNo, 8885},
      {SysSection, "MemberPortNo", &TSysOption::MemberPortNo, 8883},
      {SysSection, "ScanPortNo", &TSysOption::ScanPortNo, 8881},
      {DoorlockSection, "DelayMinutes", &TSysOption::DelayMinutes, 0},
      {DoorlockSection, "DelayMinutes2", &TSysOption::DelayMinutes2, 0},
      {DoorlockSection, "UseNativeDoorlockDb", &TSysOption::UseNativeDoorlockDb, false},
      {DoorlockSection, "SaveDoorlockRecord", &TSysOption::SaveDoorlockRecord, false},
      {SysSection, "AllowedClients", &TSysOption::AllowedClients, "", TKeyUse::LoadOnlyWhole},
      {SysSection, "RequestTimeout", &TSysOption::RequestTimeout, 60, TKeyUse::LoadOnly},
      {SysSection, "RecordDatabase", &TSysOption::RecordDatabase, "", TKeyUse::LoadOnly},
  };
  return Table;
}

void TSysOption::Load() {
  TooLong = LoadKeys(Keys(), FileName, *this);
  if (RequestTimeout < 0) {
    RequestTimeout = 60;  // a time limit below zero means nothing; never "no limit"
  }
}

void TSysOption::Save() const {
  SaveKeys(Keys(), FileName, *this);
}
