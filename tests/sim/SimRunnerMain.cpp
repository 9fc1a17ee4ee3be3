// Drives libMainDll.so for the simulator's tests, from a copy of this program in a fresh
// directory (the simulator keeps its control file and journal beside the executable).
//
// Each argument is one command, its fields separated by '|'; each command prints one
// TAB-separated line. Through the driver (lock options from Option.ini, log run.LOG):
//   open, close, beep, erase          -> <name> <1|0>
//   read                              -> read <1|0> <card number>
//   write|<0 new, 1 copy>|room|guest  -> write <1|0> <card number>  (2008-03-05 14:07:45
//                                        to 2008-03-07 12:00)
// Straight at the library:
//   init|sys|port|encoder|tm          -> init <status>
//   newkey                            -> newkey <status> <card number>  (variable preset to -1)
//   threads|n|m                       -> threads <distinct numbers> <min> <max>  (n threads,
//                                        m NewKey calls each)
// And:
//   set|key|value                     -> writes the key into MainDllSim.ini; prints nothing
//   rewrite|key|value                 -> MainDllSim.ini becomes that one key, rewritten in
//                                        place with its times kept; prints nothing
//   unlink|file                       -> deletes the file beside the executable; prints nothing
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "doorlock/MainDll.h"
#include "doorlock/QuintaroUnit.h"
#include "log/LogFileUnit.h"
#include "platform/ExePathUnit.h"
#include "platform/IniFileUnit.h"
#include "settings/OptionUnit.h"

namespace {

std::vector<std::string> Split(const std::string& Command) {
  std::vector<std::string> Fields;
  size_t Start = 0;
  for (size_t Bar; (Bar = Command.find('|', Start)) != std::string::npos; Start = Bar + 1) {
    Fields.push_back(Command.substr(Start, Bar - Start));
  }
  Fields.push_back(Command.substr(Start));
  return Fields;
}

std::string Run(TQuintaro& Driver, const std::vector<std::string>& F) {
  const std::string& Name = F.at(0);
  if (Name == "open") {
    return "open\t" + std::to_string(Driver.OpenPort());
  }
  if (Name == "close") {
    return "close\t" + std::to_string(Driver.ClosePort());
  }
  if (Name == "beep") {
    Driver.Beep();
    return "beep";
  }
  if (Name == "erase") {
    return "erase\t" + std::to_string(Driver.EraseCard());
  }
  if (Name == "read") {
    int64_t CardNo = 0;
    const bool Ok = Driver.ReadCard(CardNo);
    return "read\t" + std::to_string(Ok) + "\t" + std::to_string(CardNo);
  }
  if (Name == "write") {
    const TDateTime Start = EncodeDateTime({2008, 3, 5, 14, 7, 45, 0});
    const TDateTime End = EncodeDateTime({2008, 3, 7, 12, 0, 0, 0});
    int64_t CardNo = 0;
    const bool Ok = Driver.WriteCard("", "", "", F.at(2), F.at(3), Start, Start, End, End,
                                     F.at(1) == "1", CardNo);
    return "write\t" + std::to_string(Ok) + "\t" + std::to_string(CardNo);
  }
  if (Name == "init") {
    return "init\t" + std::to_string(Init(std::stoi(F.at(1)), "(local)", "Sys", std::stoi(F.at(2)),
                                          std::stoi(F.at(3)), std::stoi(F.at(4))));
  }
  if (Name == "newkey") {
    int64_t CardNo = -1;
    const int32_t Status = NewKey("101", "00", "200803051407200803071200", "", 0, 1, &CardNo, 0, 0);
    return "newkey\t" + std::to_string(Status) + "\t" + std::to_string(CardNo);
  }
  if (Name == "threads") {
    std::mutex Lock;
    std::set<int64_t> Numbers;
    std::vector<std::thread> Threads;
    const int PerThread = std::stoi(F.at(2));
    for (int T = 0; T < std::stoi(F.at(1)); ++T) {
      Threads.emplace_back([&] {
        for (int I = 0; I < PerThread; ++I) {
          int64_t CardNo = 0;
          if (NewKey("101", "00", "200803051407200803071200", "", 0, 1, &CardNo, 0, 0) == 0) {
            std::lock_guard Guard(Lock);
            Numbers.insert(CardNo);
          }
        }
      });
    }
    for (std::thread& Thread : Threads) {
      Thread.join();
    }
    if (Numbers.empty()) {
      return "threads\t0";
    }
    return "threads\t" + std::to_string(Numbers.size()) + "\t" + std::to_string(*Numbers.begin()) +
           "\t" + std::to_string(*Numbers.rbegin());
  }
  if (Name == "set") {
    TIniFile(ExeDir() + "MainDllSim.ini").WriteString("MainDllSim", F.at(1), F.at(2));
    return "";
  }
  if (Name == "rewrite") {
    // As an editor that writes in place and keeps the times: only the contents change.
    const std::string FileName = ExeDir() + "MainDllSim.ini";
    struct stat Before {};
    const bool Existed = ::stat(FileName.c_str(), &Before) == 0;
    std::ofstream(FileName, std::ios::binary | std::ios::trunc)
        << "[MainDllSim]\n"
        << F.at(1) << '=' << F.at(2) << '\n';
    if (Existed) {
      const timespec Times[2] = {Before.st_atim, Before.st_mtim};
      ::utimensat(AT_FDCWD, FileName.c_str(), Times, 0);
    }
    return "";
  }
  if (Name == "unlink") {
    ::unlink((ExeDir() + F.at(1)).c_str());
    return "";
  }
  throw std::invalid_argument("unknown command " + Name);
}

}  // namespace

int main(int Argc, char** Argv) {
  try {
    TOption Option(ExeDir() + "Option.ini");
    Option.Load();
    TLogFile Log(ExeDir() + "run.LOG");
    TQuintaro Driver(Option, Log);
    for (int I = 1; I < Argc; ++I) {
      if (const std::string Line = Run(Driver, Split(Argv[I])); !Line.empty()) {
        std::cout << Line << '\n';
      }
    }
    return 0;
  } catch (const std::exception& E) {
    std::cerr << E.what() << '\n';
    return 2;
  }
}
