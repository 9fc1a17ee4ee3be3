// The Wine bridge in a temporary copy of build/bin: libMainDllWine.so in place of
// libMainDll.so, and beside the program either MainDllHost.exe with our simulator's
// MainDll.dll under Wine, in the Wine prefix the test run shares, or the stand-in host
// orvo-host-standin, which needs no Wine.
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

#include "tests/sim/SimRunnerSupport.h"
#include "tests/support/DaemonUnit.h"
#include "tests/support/TempDirUnit.h"
#include "tests/support/TestFileUnit.h"

// Installs the bridge into Dir, the program's directory, for Wine; Library is where
// libMainDll.so goes. WineOptions are extra lines of the section [MainDllWine].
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

// MainDllWine.ini in Dir naming the stand-in host in Dir as the Wine command; WineOptions
// are extra lines of its section.
inline void WriteStandInSettings(const std::filesystem::path& Dir,
                                 const std::string& WineOptions = "") {
  std::ofstream(Dir / "MainDllWine.ini", std::ios::binary)
      << "[MainDllWine]\nWineCommand=" << (Dir / "orvo-host-standin").string() << "\n"
      << WineOptions;
}

// Installs the bridge into Dir as InstallBridge does, with the stand-in host as the Wine
// command and an empty MainDllHost.exe (the bridge only looks that it is there). The
// stand-in keeps the simulator's files and its own in Dir.
inline void InstallStandIn(const std::filesystem::path& Dir, const std::filesystem::path& Library,
                           const std::string& WineOptions = "") {
  namespace fs = std::filesystem;
  fs::copy_file(fs::path(ORVO_BIN_DIR) / "libMainDllWine.so", Library / "libMainDll.so",
                fs::copy_options::overwrite_existing);
  fs::copy_file(STANDIN_HOST, Dir / "orvo-host-standin", fs::copy_options::overwrite_existing);
  std::ofstream(Dir / "MainDllHost.exe", std::ios::binary);
  WriteStandInSettings(Dir, WineOptions);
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

// The bridge as Install puts it beside a copy of orvo-sim-runner (in its first directory, the
// library in its second), called from four threads at once straight at the library, then
// once more with NewKey into a variable preset to -1, which gets the DLL's 8 bytes back
// whole. The runner ends without EndSession: its host ends with it.
inline void ExpectConcurrentCallersGetACardEach(
    const std::function<void(const std::filesystem::path&, const std::filesystem::path&)>&
        Install) {
  namespace fs = std::filesystem;
  const TTempDir Temp;
  const fs::path Dir = Temp.Dir();
  fs::create_directories(Dir / "tests");
  fs::create_directories(Dir / "bin");
  Install(Dir / "tests", Dir / "bin");
  fs::copy_file(SIM_RUNNER, Dir / "tests" / "orvo-sim-runner");
  EXPECT_EQ(RunSimRunner((Dir / "tests" / "orvo-sim-runner").string(),
                         {"init|1|1|0|5", "threads|4|25", "newkey"}),
            "init\t0\nthreads\t100\t1000001\t1000100\nnewkey\t0\t1000101\n");
  const std::string Journal = ReadWholeFile(Dir / "tests" / "MainDllSim.log");
  EXPECT_EQ(CountOf(Journal, "\nNewKey\t101\t00\t200803051407200803071200\t\t0\t1\t0\t0\n"), 101u);
  EXPECT_TRUE(WaitUntil([&] { return HostPids(Dir / "tests").empty(); }));
}
