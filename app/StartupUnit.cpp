#include "app/StartupUnit.h"

#include <sys/resource.h>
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
  // Every open connection is a descriptor, and the listener holds thousands of idle ones
  // cheaply; the soft limit a session hands out (1024) would refuse them long before
  // memory does. Asio uses epoll, so descriptors above 1024 are safe.
  rlimit Files{};
  if (getrlimit(RLIMIT_NOFILE, &Files) == 0 && Files.rlim_cur < Files.rlim_max) {
    Files.rlim_cur = Files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &Files);
  }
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
