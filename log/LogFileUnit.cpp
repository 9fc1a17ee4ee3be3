#include "log/LogFileUnit.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/EncodingUnit.h"

TLogFile* LogFile = nullptr;

TLogFile::TLogFile(std::string FileName, TClock Clock)
    : FileName(std::move(FileName)), FClock(std::move(Clock)) {}

void TLogFile::WriteLog(const std::string& Message) {
  // Formatting and conversion happen before the lock, so the lock covers only the I/O.
  std::string Line = Utf8ToGbk(FormatDateTime("yyyy-mm-dd hh:nn:ss ", FClock()) + Message);
  Line += "\r\n";

  std::lock_guard<std::mutex> Guard(FLock);
  // Opened for every line so an operator may read, move or delete the file meanwhile; a
  // deleted file is simply created again. Every failure below loses the line silently.
  // The file creation mask decides who else may read and append (0666 as for any file).
  const int Fd = ::open(FileName.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (Fd < 0) {
    return;
  }
  const char* Data = Line.data();
  std::size_t Left = Line.size();
  while (Left > 0) {
    const ssize_t Written = ::write(Fd, Data, Left);
    if (Written < 0) {
      if (errno == EINTR) {
        continue;
      }
      break;
    }
    Data += Written;
    Left -= static_cast<std::size_t>(Written);
  }
  ::close(Fd);
}

std::string LogFileNameFor(const std::string& ExeDir, TDateTime Day) {
  return ExeDir + FormatDateTime("yyyymmdd", Day) + ".LOG";
}

void LogFileUnitStartup(const std::string& ExeDir) {
  // The name is fixed by the day of start-up; a run past midnight keeps its file.
  LogFile = new TLogFile(LogFileNameFor(ExeDir, Now()));
}

void LogFileUnitShutdown() {
  delete LogFile;
  LogFile = nullptr;
}
