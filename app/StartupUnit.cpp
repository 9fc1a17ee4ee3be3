#include "app/StartupUnit.h"

#include <sys/stat.h>

#include "doorlock/QuintaroUnit.h"
#include "log/LogFileUnit.h"
#include "platform/ExePathUnit.h"
#include "records/DoorlockRecordManagerUnit.h"
#include "settings/OptionUnit.h"
#include "settings/SysOptionUnit.h"

void StartModules() {
  // Option.ini holds the administrator password and the log and Client.db the hotel's card
  // trail: what the programs create is for their user and group only. The group is write
  // enabled on purpose: the installed folder is shared by the service and the operators.
  // Set here, not only in the service's unit, because operators start the window from the
  // desktop menu with their session's mask.
  umask(S_IRWXO);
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
