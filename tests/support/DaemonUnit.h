// orvo-doorlockd run from a temporary copy of build/bin: the program and the simulated
// encoder library in a directory of its own, with an Option.ini that puts the listener on
// a free port and, where a test asks, a MainDllSim.ini that steers the simulator.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

class TDaemon {
 public:
  // Copies the program and libMainDll.so; writes Option.ini with the port, AllowedClients
  // 127.0.0.0/8 (unless the extra lines set it) and the extra lines (keys of [SysOption],
  // then whole sections, e.g. "[DoorlockOption]\nSaveDoorlockRecord=1\n").
  explicit TDaemon(std::string ExtraOptions = "", std::optional<int> PortNo = std::nullopt);
  // Kills the program if it still runs and removes its directory.
  ~TDaemon();
  TDaemon(const TDaemon&) = delete;
  TDaemon& operator=(const TDaemon&) = delete;

  void WriteFile(const std::string& Name, const std::string& Text);

  // Starts the program with Arguments (again after a stop, in the same directory); with
  // WaitForPort, returns once the port accepts a connection (false if the program ended or
  // did not listen within 20 s).
  bool Start(std::vector<std::string> Arguments = {}, bool WaitForPort = true);
  // Sends Signal and waits (at most 30 s) for the program to end; its exit code, or -1.
  int Stop(int Signal = 15);
  int WaitForExit();
  bool Running();

  int Port() const { return FPort; }
  pid_t Pid() const { return FPid; }
  std::filesystem::path Dir() const { return FDir; }
  std::string Stdout() const;
  std::string Stderr() const;
  std::string SimJournal() const;
  // The day's log in UTF-8 (the file is GBK), empty when there is none.
  std::string Log() const;
  // The log's messages: each line without its time stamp "yyyy-mm-dd hh:nn:ss ". A message
  // with line breaks spans several lines; those lines are kept as they stand.
  std::vector<std::string> LogMessages() const;

  // The open-file limit (soft and hard) the program starts with; unset, it inherits ours.
  std::optional<rlim_t> OpenFileLimit;

 private:
  bool Exited();

  int FPort;
  std::filesystem::path FDir;
  pid_t FPid = -1;
  std::optional<int> FExitCode;
};
