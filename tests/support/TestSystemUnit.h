// The system's shared objects for one test, on files of their own in a fresh temporary
// folder, with the context that hands them down: what a test of the request handler, the
// listener or a form works on in place of the programs' start-up.
//
// The settings are loaded from the folder's Option.ini (none at first: the defaults); the
// card-record database Client.db is opened only when a test asks for it. There is no driver
// until a test sets Context.Doorlock.
#pragma once

#include <string>

#include "log/LogFileUnit.h"
#include "records/DoorlockRecordManagerUnit.h"
#include "service/EncoderQueueUnit.h"
#include "service/SystemContextUnit.h"
#include "settings/OptionUnit.h"
#include "settings/SysOptionUnit.h"
#include "tests/support/TempDirUnit.h"

class TTestSystem {
 public:
  // Clock stamps the log's lines; LogName is the log file's name in the folder.
  explicit TTestSystem(TLogFile::TClock Clock = Now, const std::string& LogName = "test.LOG");
  TTestSystem(const TTestSystem&) = delete;
  TTestSystem& operator=(const TTestSystem&) = delete;

  // The file Name in the folder.
  std::string Path(const std::string& Name) const { return Dir.Path(Name); }
  std::string IniFileName() const { return Path("Option.ini"); }
  // Opens Client.db in the folder, creating it; throws as TDoorlockRecordManager::Open.
  void OpenRecords();

  TTempDir Dir;
  TOption Option;
  TLogFile LogFile;
  TSysOption SysOption;
  TDoorlockRecordManager DoorlockRecordManager;
  TEncoderQueue EncoderQueue;
  TSystemContext Context;
};
