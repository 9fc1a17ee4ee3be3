// The daily log: one file per start day beside the executable, one line per event.
//
// WriteLog may be called from any thread. Lines are serialised by one lock so overlapping
// calls lose nothing; the file is opened and closed for every line, so an operator may
// read, move or delete it while the system runs. I/O failures are swallowed.
#pragma once

#include <functional>
#include <mutex>
#include <string>

#include "platform/DateTimeUnit.h"

class TLogFile {
 public:
  using TClock = std::function<TDateTime()>;

  // Stores the name; opens nothing. The clock gives the time of each line.
  explicit TLogFile(std::string FileName, TClock Clock = Now);

  // Appends "yyyy-mm-dd hh:nn:ss " + Message + CR LF, in GBK. Message is UTF-8.
  void WriteLog(const std::string& Message);

  const std::string FileName;

 private:
  TClock FClock;
  std::mutex FLock;  // guards the write of one line, so lines never interleave
};

// ExeDir + the day of Day as "yyyymmdd" + ".LOG".
std::string LogFileNameFor(const std::string& ExeDir, TDateTime Day);
