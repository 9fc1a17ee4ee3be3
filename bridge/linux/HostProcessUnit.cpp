#include "bridge/linux/HostProcessUnit.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <utility>

#include "bridge/protocol/BridgeProtocolUnit.h"

namespace {

// How often a wait for the host also checks that it still runs: Wine's own processes may
// inherit the host's pipes and keep them open after the host has gone, so the end of its
// output alone does not tell.
constexpr int CheckIntervalMs = 50;

int MsUntil(TDeadline Deadline) {
  const auto Left = std::chrono::duration_cast<std::chrono::milliseconds>(
      Deadline - std::chrono::steady_clock::now());
  return Left.count() <= 0 ? 0 : static_cast<int>(std::min<int64_t>(Left.count(), CheckIntervalMs));
}

// A write that never raises SIGPIPE in the program: the signal is blocked in this thread for
// the write, and one that the write raised is taken back before it is unblocked.
ssize_t WriteQuietly(int Fd, const char* Data, std::size_t Size) {
  sigset_t Pipe;
  sigset_t Old;
  sigemptyset(&Pipe);
  sigaddset(&Pipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &Pipe, &Old);
  const ssize_t Written = ::write(Fd, Data, Size);
  const int Error = errno;
  if (Written < 0 && Error == EPIPE && !sigismember(&Old, SIGPIPE)) {
    const timespec Zero{};
    while (sigtimedwait(&Pipe, nullptr, &Zero) > 0) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &Old, nullptr);
  errno = Error;
  return Written;
}

void CloseFd(int& Fd) {
  if (Fd >= 0) {
    ::close(Fd);
    Fd = -1;
  }
}

// A pipe (both ends close-on-exec); the ends not taken are closed with it.
class TPipe {
 public:
  TPipe() {
    if (::pipe2(FEnds, O_CLOEXEC) != 0) {
      throw std::system_error(errno, std::generic_category(), "pipe");
    }
  }
  ~TPipe() {
    CloseFd(FEnds[0]);
    CloseFd(FEnds[1]);
  }
  TPipe(const TPipe&) = delete;
  TPipe& operator=(const TPipe&) = delete;

  int ReadEnd() const { return FEnds[0]; }
  int WriteEnd() const { return FEnds[1]; }
  void CloseWriteEnd() { CloseFd(FEnds[1]); }
  int TakeReadEnd() { return std::exchange(FEnds[0], -1); }
  int TakeWriteEnd() { return std::exchange(FEnds[1], -1); }

 private:
  int FEnds[2] = {-1, -1};
};

// The texts as exec takes them: pointers, then a null one.
std::vector<char*> ExecList(const std::vector<std::string>& Texts) {
  std::vector<char*> List;
  for (const std::string& Text : Texts) {
    List.push_back(const_cast<char*>(Text.c_str()));
  }
  List.push_back(nullptr);
  return List;
}

// The forked child up to the exec of Program, with In and Out as its standard input and
// output, in a process group of its own, killed when the thread that forked it ends. Only
// calls that are safe in a child of a threaded program. An exec that fails writes its error
// to ExecError.
[[noreturn]] void ExecChild(pid_t Parent, int In, int Out, int ExecError, const char* Program,
                            char* const* Argv, char* const* Env) {
  ::setpgid(0, 0);
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != Parent) {
    ::_exit(127);  // the program ended in between
  }
  // Above 2 first, so that the two never overwrite each other on the way to 0 and 1.
  const int InCopy = ::fcntl(In, F_DUPFD_CLOEXEC, 3);
  const int OutCopy = ::fcntl(Out, F_DUPFD_CLOEXEC, 3);
  ::dup2(InCopy, STDIN_FILENO);
  ::dup2(OutCopy, STDOUT_FILENO);
  // The host gets its standard input, output and error and nothing else: no listening socket,
  // no client's connection, no database, whatever the program holds open without
  // close-on-exec. ExecError stays open up to the exec, which closes it.
  if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
    const long Last = ::sysconf(_SC_OPEN_MAX);
    for (int Fd = 3; Fd < Last; ++Fd) {
      ::fcntl(Fd, F_SETFD, FD_CLOEXEC);  // kernels before 5.11: one at a time
    }
  }
  sigset_t None;
  sigemptyset(&None);
  ::sigprocmask(SIG_SETMASK, &None, nullptr);
  struct sigaction Default {};
  Default.sa_handler = SIG_DFL;
  ::sigaction(SIGPIPE, &Default, nullptr);
  ::execve(Program, Argv, Env);
  const int Error = errno;
  [[maybe_unused]] const ssize_t Ignored = ::write(ExecError, &Error, sizeof Error);
  ::_exit(127);
}

// The error of the child's exec from Fd, the pipe's read end; 0 when the exec closed the
// pipe: the program runs.
int ExecResult(int Fd) {
  int Error = 0;
  ssize_t Got;
  do {
    Got = ::read(Fd, &Error, sizeof Error);
  } while (Got < 0 && errno == EINTR);
  return Got == sizeof Error ? Error : 0;
}

}  // namespace

THostProcess::THostProcess(pid_t Pid, int ToHost, int FromHost)
    : FPid(Pid), FToHost(ToHost), FFromHost(FromHost) {}

THostProcess::~THostProcess() {
  Kill();
  CloseFd(FToHost);
  CloseFd(FFromHost);
}

bool THostProcess::Reaped(bool Wait) {
  if (FReaped) {
    return true;
  }
  int Status = 0;
  pid_t Got;
  do {
    Got = ::waitpid(FPid, &Status, Wait ? 0 : WNOHANG);
  } while (Got < 0 && errno == EINTR);
  if (Got == FPid || (Got < 0 && errno == ECHILD)) {
    FReaped = true;
    FWaitStatus = Got == FPid ? Status : 0;
  }
  return FReaped;
}

THostIo THostProcess::Send(std::string_view Frame, TDeadline Deadline) {
  while (!Frame.empty()) {
    if (FToHost < 0) {
      return THostIo::Ended;
    }
    pollfd Poll{FToHost, POLLOUT, 0};
    const int Ready = ::poll(&Poll, 1, MsUntil(Deadline));
    if (Ready < 0 && errno != EINTR) {
      return THostIo::Ended;
    }
    if (Ready > 0) {
      const ssize_t Written = WriteQuietly(FToHost, Frame.data(), Frame.size());
      if (Written > 0) {
        Frame.remove_prefix(static_cast<std::size_t>(Written));
        continue;
      }
      if (Written < 0 && errno != EAGAIN && errno != EINTR) {
        return THostIo::Ended;  // EPIPE: nobody reads its input any more
      }
    }
    if (Reaped(false)) {
      return THostIo::Ended;
    }
    if (std::chrono::steady_clock::now() >= Deadline) {
      return THostIo::TimedOut;
    }
  }
  return THostIo::Done;
}

THostIo THostProcess::ReadExactly(char* Data, std::size_t Size, TDeadline Deadline) {
  while (Size > 0) {
    pollfd Poll{FFromHost, POLLIN, 0};
    const int Ready = ::poll(&Poll, 1, MsUntil(Deadline));
    if (Ready < 0 && errno != EINTR) {
      return THostIo::Ended;
    }
    if (Ready > 0) {
      const ssize_t Got = ::read(FFromHost, Data, Size);
      if (Got > 0) {
        Data += Got;
        Size -= static_cast<std::size_t>(Got);
        continue;
      }
      if (Got == 0 || (errno != EAGAIN && errno != EINTR)) {
        return THostIo::Ended;
      }
    }
    // Whatever the host wrote before it ended is read first (the poll above sees it).
    if (Reaped(false)) {
      pollfd Last{FFromHost, POLLIN, 0};
      if (::poll(&Last, 1, 0) > 0 && (Last.revents & POLLIN) != 0) {
        continue;
      }
      return THostIo::Ended;
    }
    if (std::chrono::steady_clock::now() >= Deadline) {
      return THostIo::TimedOut;
    }
  }
  return THostIo::Done;
}

THostIo THostProcess::Receive(std::string& Body, TDeadline Deadline) {
  std::string Header(BridgeHeaderBytes, '\0');
  if (const THostIo Io = ReadExactly(Header.data(), Header.size(), Deadline); Io != THostIo::Done) {
    return Io;
  }
  const std::optional<uint32_t> Size = BridgeBodyLength(Header);
  if (!Size) {
    return THostIo::Malformed;
  }
  Body.assign(*Size, '\0');
  return ReadExactly(Body.data(), Body.size(), Deadline);
}

bool THostProcess::Idle() {
  pollfd Poll{FFromHost, POLLIN, 0};
  if (::poll(&Poll, 1, 0) != 0) {
    return false;  // unasked output, or its end
  }
  return !Reaped(false);
}

void THostProcess::Stop(std::chrono::milliseconds Grace) {
  CloseFd(FToHost);
  const TDeadline Deadline = std::chrono::steady_clock::now() + Grace;
  while (!Reaped(false) && std::chrono::steady_clock::now() < Deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  Kill();
}

void THostProcess::Kill() {
  // The group may hold more than the host (Wine starts helpers in it), whether or not the
  // host itself has ended; its id stays ours until the host is reaped.
  if (!FReaped && FPid > 0) {
    ::kill(-FPid, SIGKILL);
    ::kill(FPid, SIGKILL);  // in case it has not yet made its own group
  }
  Reaped(true);
}

std::string THostProcess::EndText() const {
  if (!FReaped) {
    return "still running";
  }
  if (WIFSIGNALED(FWaitStatus)) {
    return "killed by signal " + std::to_string(WTERMSIG(FWaitStatus));
  }
  return "exit code " + std::to_string(WEXITSTATUS(FWaitStatus));
}

TLauncher::~TLauncher() {
  {
    std::lock_guard Guard(FLock);
    FQuit = true;
  }
  FWake.notify_all();
  if (FThread.joinable()) {
    FThread.join();
  }
}

void TLauncher::Run() {
  std::unique_lock Guard(FLock);
  for (;;) {
    FWake.wait(Guard, [this] { return FQuit || FJob; });
    if (FQuit) {
      return;
    }
    FJob();
    FJob = nullptr;
    FWake.notify_all();
  }
}

void TLauncher::RunOnThread(const std::function<void()>& Job) {
  std::unique_lock Guard(FLock);
  if (!FThread.joinable()) {
    FThread = std::thread([this] { Run(); });
  }
  FWake.wait(Guard, [this] { return !FJob; });  // another caller's job first
  FJob = Job;
  FWake.notify_all();
  // Empty again once the thread has run it (or a later caller's job after it).
  FWake.wait(Guard, [this] { return !FJob; });
}

std::unique_ptr<THostProcess> TLauncher::Launch(const std::string& Program,
                                                const std::vector<std::string>& Argv,
                                                const std::vector<std::string>& Env) {
  // Everything the child needs is prepared here, before the fork.
  const std::vector<char*> ArgvList = ExecList(Argv);
  const std::vector<char*> EnvList = ExecList(Env);
  TPipe ToHost;
  TPipe FromHost;
  TPipe ExecError;
  pid_t Pid = -1;
  int Error = 0;
  RunOnThread([&] {
    const pid_t Parent = ::getpid();
    Pid = ::fork();
    if (Pid == 0) {
      ExecChild(Parent, ToHost.ReadEnd(), FromHost.WriteEnd(), ExecError.WriteEnd(),
                Program.c_str(), ArgvList.data(), EnvList.data());
    }
    Error = Pid < 0 ? errno : 0;
  });
  ExecError.CloseWriteEnd();
  if (Pid > 0) {
    ::setpgid(Pid, Pid);  // also here, so the group exists before any kill
    Error = ExecResult(ExecError.ReadEnd());
    if (Error != 0) {
      ::waitpid(Pid, nullptr, 0);
    }
  }
  if (Error != 0) {
    throw std::system_error(Error, std::generic_category(), Program);
  }
  ::fcntl(ToHost.WriteEnd(), F_SETFL, O_NONBLOCK);
  return std::make_unique<THostProcess>(Pid, ToHost.TakeWriteEnd(), FromHost.TakeReadEnd());
}
