#include "app/StartupUnit.h"

#include "doorlock/QuintaroUnit.h"
#include "log/LogFileUnit.h"
#include "platform/ExePathUnit.h"
#include "records/DoorlockRecordManagerUnit.h"
#include "settings/OptionUnit.h"
#include "settings/SysOptionUnit.h"

void StartModules() {
  const std::string Dir = ExeDir();
  OptionUnitStartup(Dir);
  LogFileUnitStartup(Dir);
  SysOptionUnitStartup(Dir);
  // A database that cannot be opened is logged and start-up goes on.
  DoorlockRecordManagerUnitStartup(Dir);
}

void StopModules() {
  DoorlockRecordManagerUnitShutdown();
  SysOptionUnitShutdown();
  LogFileUnitShutdown();
  OptionUnitShutdown();
}

std::unique_ptr<TBaseDoorlock> CreateDriver() {
  return std::make_unique<TQuintaro>(*Option, *LogFile);
}
