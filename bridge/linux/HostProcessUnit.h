// MainDllHost.exe under Wine as a child process of the program: started in a process group
// of its own with its standard input and output on pipes (its standard error is the
// program's), spoken to in frames with a deadline, and killed with its whole group.
//
// The children are forked by the launcher's own thread, which lives as long as the
// launcher: the kernel kills a child (PR_SET_PDEATHSIG) when the thread that forked it ends,
// so a child forked by a caller's thread (a request's worker) would die with that thread.
// Forked by the launcher's thread, the host dies with the program however it ends.
//
// Threads: Launch may be called from any thread. A THostProcess is used by one thread at a
// time; its owner serialises the calls.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

using TDeadline = std::chrono::steady_clock::time_point;

// How an exchange with the host went.
enum class THostIo {
  Done,
  Ended,      // the host has ended (or closed its pipes)
  TimedOut,   // the deadline passed first
  Malformed,  // the host sent something that is not a frame
};

class THostProcess {
 public:
  THostProcess(pid_t Pid, int ToHost, int FromHost);
  // Kills the host if it still runs.
  ~THostProcess();
  THostProcess(const THostProcess&) = delete;
  THostProcess& operator=(const THostProcess&) = delete;

  pid_t Pid() const { return FPid; }

  // Writes one whole frame to the host's input.
  THostIo Send(std::string_view Frame, TDeadline Deadline);
  // Reads one frame from the host's output and gives its body.
  THostIo Receive(std::string& Body, TDeadline Deadline);
  // Whether the host waits as it should between calls: still running, nothing unread.
  bool Idle();

  // Closes the host's input, so that it ends by itself, and gives it Grace to do so; then
  // kills its process group and reaps it.
  void Stop(std::chrono::milliseconds Grace);
  // Kills the host's process group at once and reaps the host.
  void Kill();
  // How the host ended ("exit code 3", "killed by signal 9"), once reaped.
  std::string EndText() const;

 private:
  bool Reaped(bool Wait);
  THostIo ReadExactly(char* Data, std::size_t Size, TDeadline Deadline);

  pid_t FPid;
  int FToHost;    // our end of its standard input; -1 once closed
  int FFromHost;  // our end of its standard output
  bool FReaped = false;
  int FWaitStatus = 0;
};

class TLauncher {
 public:
  TLauncher() = default;
  // Ends the launcher's thread. Hosts already started keep running until their owners end
  // them.
  ~TLauncher();
  TLauncher(const TLauncher&) = delete;
  TLauncher& operator=(const TLauncher&) = delete;

  // Starts Program (a path) with Argv and the environment Env ("NAME=value"). Throws
  // std::system_error when the program could not be started (the error of the exec).
  std::unique_ptr<THostProcess> Launch(const std::string& Program,
                                       const std::vector<std::string>& Argv,
                                       const std::vector<std::string>& Env);

 private:
  void Run();
  // Runs Job on the launcher's thread and returns when it has run.
  void RunOnThread(const std::function<void()>& Job);

  std::mutex FLock;  // guards FJob, FQuit and the start of FThread
  std::condition_variable FWake;
  std::function<void()> FJob;  // the fork to run on the thread; empty once it ran
  bool FQuit = false;
  std::thread FThread;  // started at the first Launch
};
