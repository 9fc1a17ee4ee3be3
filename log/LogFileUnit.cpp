#include "log/LogFileUnit.h"

#include <cmath>
#include <cstdint>
#include <utility>

#include "platform/EncodingUnit.h"
#include "platform/FileSystemUnit.h"

namespace {

// "yyyy-mm-dd hh:nn:ss " for T in GBK, formatted again only when the second (or the time
// separator) differs from the thread's previous line: the lines of one request fall in
// one second, and formatting costs more than the rest of a line.
const std::string& StampOf(TDateTime T) {
  thread_local int64_t Second = -1;  // of the stamp held; -1 for none
  thread_local char Separator = 0;
  thread_local std::string Stamp;
  // Whole seconds since 1899-12-30, rounded as DecodeDateTime rounds; a time outside the
  // calendar's plain range is formatted every time.
  constexpr double MaxDays = 2958465.0;
  const int64_t ThisSecond = T >= 0 && T <= MaxDays ? std::llround(T * 86'400'000.0) / 1000 : -1;
  const char ThisSeparator = FormatSettings().TimeSeparator;
  if (ThisSecond < 0 || ThisSecond != Second || ThisSeparator != Separator) {
    Stamp = Utf8ToGbk(FormatDateTime("yyyy-mm-dd hh:nn:ss ", T));
    Second = ThisSecond;
    Separator = ThisSeparator;
  }
  return Stamp;
}

}  // namespace

TLogFile::TLogFile(std::string FileName, TClock Clock)
    : FileName(std::move(FileName)), FClock(std::move(Clock)) {}

void TLogFile::WriteLog(const std::string& Message) {
  // Formatting and conversion happen before the lock, so the lock covers only the I/O.
  const std::string& Stamp = StampOf(FClock());
  std::string Line;
  Line.reserve(Stamp.size() + Message.size() + 2);
  Line = Stamp;
  AppendUtf8AsGbk(Line, Message);
  Line += "\r\n";

  // Opened for every line so an operator may read, move or delete the file meanwhile; a
  // deleted file is simply created again, with 0666 less the file creation mask as any
  // file. A file that cannot be opened or written loses the line silently. The lock covers
  // the one write that puts the line at the file's end: the opens and closes of several
  // threads' lines run side by side.
  TAppendFile File(FileName);
  std::lock_guard<std::mutex> Guard(FLock);
  File.Append(Line);
}

std::string LogFileNameFor(const std::string& ExeDir, TDateTime Day) {
  return ExeDir + FormatDateTime("yyyymmdd", Day) + ".LOG";
}
