// orvo-doorlockd run from a temporary copy of build/bin: the program and the simulated
// encoder library in a directory of their own, with an Option.ini that puts the listener on
// a free port and, where a test asks, a MainDllSim.ini that steers the simulator.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/EncodingUnit.h"
#include "tests/listener/ClientSupport.h"

inline std::string ReadWholeFile(const std::filesystem::path& Path) {
  std::ifstream In(Path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
}

// How often Part occurs in Text.
inline std::size_t CountOf(const std::string& Text, const std::string& Part) {
  std::size_t Found = 0;
  for (std::size_t At = Text.find(Part); At != std::string::npos; At = Text.find(Part, At + 1)) {
    ++Found;
  }
  return Found;
}

class TDaemon {
 public:
  // Copies the program and libMainDll.so; writes Option.ini with the port and the extra
  // lines (whole sections, e.g. "[DoorlockOption]\nSaveDoorlockRecord=1\n").
  explicit TDaemon(std::string ExtraOptions = "", std::optional<int> PortNo = std::nullopt)
      : FPort(PortNo.value_or(FreePort())) {
    std::string Template = (std::filesystem::temp_directory_path() / "orvo-listener-XXXXXX");
    if (mkdtemp(Template.data()) == nullptr) {
      throw std::runtime_error("mkdtemp failed");
    }
    FDir = Template;
    const std::filesystem::path Bin = ORVO_BIN_DIR;
    for (const char* File : {"orvo-doorlockd", "libMainDll.so"}) {
      std::filesystem::copy_file(Bin / File, FDir / File);
    }
    WriteFile("Option.ini",
              "[SysOption]\nDoorlockPortNo=" + std::to_string(FPort) + "\n" + ExtraOptions);
  }
  ~TDaemon() {
    if (FPid > 0) {
      kill(FPid, SIGKILL);
      waitpid(FPid, nullptr, 0);
    }
    std::error_code Ignored;
    std::filesystem::remove_all(FDir, Ignored);
  }
  TDaemon(const TDaemon&) = delete;
  TDaemon& operator=(const TDaemon&) = delete;

  void WriteFile(const std::string& Name, const std::string& Text) {
    std::ofstream(FDir / Name, std::ios::binary) << Text;
  }

  // Starts the program with Arguments; with WaitForPort, returns once the port accepts a
  // connection (false if the program ended or did not listen within 20 s).
  bool Start(std::vector<std::string> Arguments = {}, bool WaitForPort = true) {
    const std::string Program = (FDir / "orvo-doorlockd").string();
    const std::string Out = (FDir / "stdout.txt").string();
    const std::string Err = (FDir / "stderr.txt").string();
    std::vector<char*> Argv{const_cast<char*>(Program.c_str())};
    for (std::string& Argument : Arguments) {
      Argv.push_back(Argument.data());
    }
    Argv.push_back(nullptr);
    FPid = fork();
    if (FPid == 0) {
      const int OutFd = open(Out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int ErrFd = open(Err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(OutFd, 1);
      dup2(ErrFd, 2);
      execv(Program.c_str(), Argv.data());
      _exit(127);
    }
    if (!WaitForPort) {
      return true;
    }
    for (int I = 0; I < 2000; ++I) {
      if (Exited()) {
        return false;
      }
      try {
        TTestClient Probe(FPort);
        return true;  // the probe closes without a NUL: the daemon drops it unanswered
      } catch (const std::exception&) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    }
    return false;
  }

  // Sends Signal and waits (at most 30 s) for the program to end; its exit code, or -1.
  int Stop(int Signal = SIGTERM) {
    if (FPid > 0) {  // after the program has been reaped, kill(-1, ...) would hit everything
      kill(FPid, Signal);
    }
    return WaitForExit();
  }
  int WaitForExit() {
    for (int I = 0; I < 3000 && !Exited(); ++I) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return FExitCode.value_or(-1);
  }

  int Port() const { return FPort; }
  std::filesystem::path Dir() const { return FDir; }
  std::string Stdout() const { return ReadWholeFile(FDir / "stdout.txt"); }
  std::string Stderr() const { return ReadWholeFile(FDir / "stderr.txt"); }
  std::string SimJournal() const { return ReadWholeFile(FDir / "MainDllSim.log"); }

  // The day's log in UTF-8 (the file is GBK), empty when there is none.
  std::string Log() const {
    for (const auto& Entry : std::filesystem::directory_iterator(FDir)) {
      if (Entry.path().extension() == ".LOG") {
        return GbkToUtf8(ReadWholeFile(Entry.path()));
      }
    }
    return "";
  }
  // The log's messages: each line without its time stamp "yyyy-mm-dd hh:nn:ss ". A message
  // with line breaks spans several lines; those lines are kept as they stand.
  std::vector<std::string> LogMessages() const {
    std::vector<std::string> Messages;
    const std::string Text = Log();
    std::size_t Start = 0;
    while (Start < Text.size()) {
      std::size_t End = Text.find("\r\n", Start);
      if (End == std::string::npos) {
        End = Text.size();
      }
      std::string Line = Text.substr(Start, End - Start);
      const bool Stamped =
          Line.size() >= 20 && Line[4] == '-' && Line[13] == ':' && Line[19] == ' ';
      Messages.push_back(Stamped ? Line.substr(20) : Line);
      Start = End + 2;
    }
    return Messages;
  }

 private:
  bool Exited() {
    if (FExitCode) {
      return true;
    }
    int Status = 0;
    if (FPid > 0 && waitpid(FPid, &Status, WNOHANG) == FPid) {
      FPid = -1;
      FExitCode = WIFEXITED(Status) ? WEXITSTATUS(Status) : 128 + WTERMSIG(Status);
      return true;
    }
    return false;
  }

  int FPort;
  std::filesystem::path FDir;
  pid_t FPid = -1;
  std::optional<int> FExitCode;
};
