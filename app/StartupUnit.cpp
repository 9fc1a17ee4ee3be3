#include "app/StartupUnit.h"

#include <sys/resource.h>
#include <sys/stat.h>

#include <exception>

#include "doorlock/QuintaroUnit.h"

namespace {

// Option.ini holds the administrator password and the log and Client.db the hotel's card
// trail: what the programs create is for their user and group only. The group is write
// enabled on purpose: the installed folder is shared by the service and the operators. Set
// here, not only in the service's unit, because operators start the window from the desktop
// menu with their session's mask.
void RestrictNewFiles() {
  umask(S_IRWXO);
}

// Every open connection is a descriptor, and the listener holds thousands of idle ones
// cheaply; the soft limit a session hands out (1024) would refuse them long before memory
// does. Asio uses epoll, so descriptors above 1024 are safe.
void RaiseOpenFileLimit() {
  rlimit Files{};
  if (getrlimit(RLIMIT_NOFILE, &Files) == 0 && Files.rlim_cur < Files.rlim_max) {
    Files.rlim_cur = Files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &Files);
  }
}

}  // namespace

TSystemModules::TSystemModules(const std::string& Dir) {
  RestrictNewFiles();
  RaiseOpenFileLimit();
  FOption.emplace(Dir + "Option.ini");
  FOption->Load();
  // The name is fixed by the day of start-up; a run past midnight keeps its file.
  FLogFile.emplace(LogFileNameFor(Dir, Now()));
  FSysOption.emplace(Dir + "Option.ini");
  FSysOption->Load();
  FDoorlockRecordManager.emplace(*FLogFile);
  FDoorlockRecordManager->Configure(FSysOption->RecordDatabase, Dir);
  try {
    FDoorlockRecordManager->Open();
  } catch (const std::exception& Error) {
    // Start-up goes on; each later statement tries to open the database again.
    FLogFile->WriteLog(Error.what());
  }
  FEncoderQueue.emplace();
  FContext.emplace(TSystemContext{.Option = *FOption,
                                  .LogFile = *FLogFile,
                                  .SysOption = *FSysOption,
                                  .DoorlockRecordManager = *FDoorlockRecordManager,
                                  .EncoderQueue = *FEncoderQueue});
}

TSystemModules::~TSystemModules() {
  FContext.reset();
  FEncoderQueue.reset();
  FDoorlockRecordManager.reset();
  FSysOption.reset();
  FLogFile.reset();
  FOption.reset();
}

std::unique_ptr<TBaseDoorlock> CreateDriver(TSystemContext& Context,
                                            std::function<void()> ShowOptionsHook) {
  return std::make_unique<TQuintaro>(Context.Option, Context.LogFile, LinkedMainDllTable(),
                                     std::move(ShowOptionsHook));
}
