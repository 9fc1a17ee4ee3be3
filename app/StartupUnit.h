// The start-up and shutdown order that both programs share, as one visible sequence.
//
//   TSystemModules():  file creation mask 007, open-file limit raised to the hard limit,
//                      Option (loaded), LogFile, SysOption (loaded), DoorlockRecordManager
//                      (Client.db or the shared database of RecordDatabase, opened; a
//                      failure is logged and start-up goes on), the encoder's queue
//   (entry)            driver created, OpenPort; running phase; ClosePort; driver destroyed
//   ~TSystemModules(): the encoder's queue, DoorlockRecordManager, SysOption, LogFile, Option
//                      (the log after the database)
//
// The modules own the system's shared objects; everything else reaches them through
// Context(), handed down by reference. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "log/LogFileUnit.h"
#include "records/DoorlockRecordManagerUnit.h"
#include "service/EncoderQueueUnit.h"
#include "service/SystemContextUnit.h"
#include "settings/OptionUnit.h"
#include "settings/SysOptionUnit.h"

class TBaseDoorlock;

class TSystemModules {
 public:
  // Brings the objects up in the start-up order, their files in Dir (with its trailing '/').
  explicit TSystemModules(const std::string& Dir);
  // Takes them down in the shutdown order. Nothing may use the context afterwards.
  ~TSystemModules();
  TSystemModules(const TSystemModules&) = delete;
  TSystemModules& operator=(const TSystemModules&) = delete;

  TSystemContext& Context() { return *FContext; }

 private:
  std::optional<TOption> FOption;
  std::optional<TLogFile> FLogFile;
  std::optional<TSysOption> FSysOption;
  std::optional<TDoorlockRecordManager> FDoorlockRecordManager;
  std::optional<TEncoderQueue> FEncoderQueue;
  std::optional<TSystemContext> FContext;
};

// The encoder driver the programs use: the vendor library's driver, on the context's lock
// options and log. ShowOptionsHook is its settings dialog (none without a window).
std::unique_ptr<TBaseDoorlock> CreateDriver(TSystemContext& Context,
                                            std::function<void()> ShowOptionsHook);
