// The Wine bridge in a temporary copy of build/bin: libMainDllWine.so in place of
// libMainDll.so, MainDllHost.exe and our simulator's MainDll.dll beside the program, and a
// MainDllWine.ini that puts the host into the Wine prefix the test run shares.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "tests/support/DaemonUnit.h"
#include "tests/support/TestFileUnit.h"

// Installs the bridge into Dir, the program's directory; Library is where libMainDll.so
// goes. WineOptions are extra lines of the section [MainDllWine].
inline void InstallBridge(const std::filesystem::path& Dir, const std::filesystem::path& Library,
                          const std::string& WineOptions = "") {
  namespace fs = std::filesystem;
  const fs::path Bin = ORVO_BIN_DIR;
  fs::copy_file(Bin / "libMainDllWine.so", Library / "libMainDll.so",
                fs::copy_options::overwrite_existing);
  for (const char* File : {"MainDllHost.exe", "MainDll.dll"}) {
    fs::copy_file(Bin / File, Dir / File, fs::copy_options::overwrite_existing);
  }
  std::ofstream(Dir / "MainDllWine.ini", std::ios::binary)
      << "[MainDllWine]\nWinePrefix=" << ORVO_WINE_PREFIX << "\n"
      << WineOptions;
}

inline void InstallBridge(TDaemon& Daemon, const std::string& WineOptions = "") {
  InstallBridge(Daemon.Dir(), Daemon.Dir(), WineOptions);
}

// The running hosts started from Dir: the processes whose command line names its
// MainDllHost.exe (a zombie's is empty).
inline std::vector<pid_t> HostPids(const std::filesystem::path& Dir) {
  const std::string Host = (Dir / "MainDllHost.exe").string();
  std::vector<pid_t> Pids;
  std::error_code Error;
  for (std::filesystem::directory_iterator It("/proc", Error), End; !Error && It != End;
       It.increment(Error)) {
    const std::string Name = It->path().filename().string();
    if (Name.find_first_not_of("0123456789") != std::string::npos) {
      continue;
    }
    if (ReadWholeFile(It->path() / "cmdline").find(Host) != std::string::npos) {
      Pids.push_back(static_cast<pid_t>(std::stoi(Name)));
    }
  }
  return Pids;
}

// Whether a host killed by a test has ended for good, so that its parent's next waitpid
// reports it: gone, or a zombie with no thread left. A killed multi-threaded process loses
// its command line before its last thread has gone, and until then the parent cannot reap it.
inline bool HostEnded(pid_t Pid) {
  const std::string Status = ReadWholeFile("/proc/" + std::to_string(Pid) + "/status");
  return Status.empty() || (Status.find("\nState:\tZ") != std::string::npos &&
                            Status.find("\nThreads:\t1\n") != std::string::npos);
}

// Waits (at most 30 s) until Done holds; whether it did.
inline bool WaitUntil(const std::function<bool()>& Done) {
  for (int I = 0; I < 1500; ++I) {
    if (Done()) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return Done();
}
