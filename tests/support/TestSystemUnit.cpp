/*
 * Builds one test's settings, log, card-record manager and encoder queue on files in a fresh
 * temporary folder, and binds them into a TSystemContext.
 */
#include "tests/support/TestSystemUnit.h"

#include <utility>

// Members are built in declaration order, so Dir exists before the others take paths in it, and
// the context's fields bind to members that are already built.
TTestSystem::TTestSystem(TLogFile::TClock Clock, const std::string& LogName)
    : Option(Dir.Path("Option.ini")),
      LogFile(Dir.Path(LogName), std::move(Clock)),
      SysOption(Dir.Path("Option.ini")),
      DoorlockRecordManager(LogFile),
      Context{.Option = Option,
              .LogFile = LogFile,
              .SysOption = SysOption,
              .DoorlockRecordManager = DoorlockRecordManager,
              .EncoderQueue = EncoderQueue} {
  Option.Load();
  SysOption.Load();
  DoorlockRecordManager.DbFileName = Dir.Path("Client.db");
}

void TTestSystem::OpenRecords() {
  DoorlockRecordManager.Open();
}
