#include "settings/SysOptionUnit.h"

#include <utility>

#include "platform/IniFileUnit.h"

namespace {
const char* const SysSection = "SysOption";
const char* const DoorlockSection = "DoorlockOption";
}  // namespace

TSysOption::TSysOption(std::string FileName) : FileName(std::move(FileName)) {}

void TSysOption::Load() {
  const TIniFile Ini(FileName);
  Password = Ini.ReadString(SysSection, "Password", "tamzel");
  DoorlockPortNo = Ini.ReadInteger(SysSection, "DoorlockPortNo", 8886);
  PolicePortNo = Ini.ReadInteger(SysSection, "PolicePortNo", 8885);
  MemberPortNo = Ini.ReadInteger(SysSection, "MemberPortNo", 8883);
  ScanPortNo = Ini.ReadInteger(SysSection, "ScanPortNo", 8881);
  DelayMinutes = Ini.ReadInteger(DoorlockSection, "DelayMinutes", 0);
  DelayMinutes2 = Ini.ReadInteger(DoorlockSection, "DelayMinutes2", 0);
  UseNativeDoorlockDb = Ini.ReadBool(DoorlockSection, "UseNativeDoorlockDb", false);
  SaveDoorlockRecord = Ini.ReadBool(DoorlockSection, "SaveDoorlockRecord", false);
  AllowedClients = Ini.ReadString(SysSection, "AllowedClients", "");
  RequestTimeout = Ini.ReadInteger(SysSection, "RequestTimeout", 60);
  if (RequestTimeout < 0) {
    RequestTimeout = 60;  // a time limit below zero means nothing; never "no limit"
  }
}

void TSysOption::Save() const {
  // Every key on every save, whether it changed or not; AllowedClients is never written.
  TIniFile Ini(FileName);
  Ini.WriteString(SysSection, "Password", Password);
  Ini.WriteInteger(SysSection, "DoorlockPortNo", DoorlockPortNo);
  Ini.WriteInteger(SysSection, "PolicePortNo", PolicePortNo);
  Ini.WriteInteger(SysSection, "MemberPortNo", MemberPortNo);
  Ini.WriteInteger(SysSection, "ScanPortNo", ScanPortNo);
  Ini.WriteInteger(DoorlockSection, "DelayMinutes", DelayMinutes);
  Ini.WriteInteger(DoorlockSection, "DelayMinutes2", DelayMinutes2);
  Ini.WriteBool(DoorlockSection, "UseNativeDoorlockDb", UseNativeDoorlockDb);
  Ini.WriteBool(DoorlockSection, "SaveDoorlockRecord", SaveDoorlockRecord);
}
