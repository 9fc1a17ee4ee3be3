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
  if (!FReaped) {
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

std::unique_ptr<THostProcess> TLauncher::Launch(const std::string& Program,
                                                const std::vector<std::string>& Argv,
                                                const std::vector<std::string>& Env) {
  // Everything the child needs is prepared here: between fork and exec only calls that are
  // safe in a child of a threaded program.
  std::vector<char*> ArgvPointers;
  for (const std::string& Argument : Argv) {
    ArgvPointers.push_back(const_cast<char*>(Argument.c_str()));
  }
  ArgvPointers.push_back(nullptr);
  std::vector<char*> EnvPointers;
  for (const std::string& Variable : Env) {
    EnvPointers.push_back(const_cast<char*>(Variable.c_str()));
  }
  EnvPointers.push_back(nullptr);

  int ToHost[2] = {-1, -1};
  int FromHost[2] = {-1, -1};
  int ExecError[2] = {-1, -1};
  if (::pipe2(ToHost, O_CLOEXEC) != 0 || ::pipe2(FromHost, O_CLOEXEC) != 0 ||
      ::pipe2(ExecError, O_CLOEXEC) != 0) {
    const int Error = errno;
    for (int* Pair : {ToHost, FromHost, ExecError}) {
      CloseFd(Pair[0]);
      CloseFd(Pair[1]);
    }
    throw std::system_error(Error, std::generic_category(), "pipe");
  }
  pid_t Pid = -1;
  int ForkError = 0;
  auto Fork = [&] {
    const pid_t Parent = ::getpid();
    Pid = ::fork();
    if (Pid == 0) {
      ::setpgid(0, 0);
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (::getppid() != Parent) {
        ::_exit(127);  // the program ended in between
      }
      // Above 2 first, so that the two never overwrite each other on the way to 0 and 1.
      const int In = ::fcntl(ToHost[0], F_DUPFD_CLOEXEC, 3);
      const int Out = ::fcntl(FromHost[1], F_DUPFD_CLOEXEC, 3);
      ::dup2(In, STDIN_FILENO);
      ::dup2(Out, STDOUT_FILENO);
      sigset_t None;
      sigemptyset(&None);
      ::sigprocmask(SIG_SETMASK, &None, nullptr);
      struct sigaction Default {};
      Default.sa_handler = SIG_DFL;
      ::sigaction(SIGPIPE, &Default, nullptr);
      ::execve(Program.c_str(), ArgvPointers.data(), EnvPointers.data());
      const int Error = errno;
      [[maybe_unused]] const ssize_t Ignored = ::write(ExecError[1], &Error, sizeof Error);
      ::_exit(127);
    }
    ForkError = Pid < 0 ? errno : 0;
  };
  {
    std::unique_lock Guard(FLock);
    if (!FThread.joinable()) {
      FThread = std::thread([this] { Run(); });
    }
    FJob = Fork;
    FWake.notify_all();
    FWake.wait(Guard, [this] { return !FJob; });
  }
  CloseFd(ToHost[0]);
  CloseFd(FromHost[1]);
  CloseFd(ExecError[1]);
  int Error = ForkError;
  if (Pid > 0) {
    ::setpgid(Pid, Pid);  // also here, so the group exists before any kill
    ssize_t Got;
    do {
      Got = ::read(ExecError[0], &Error, sizeof Error);
    } while (Got < 0 && errno == EINTR);
    if (Got != sizeof Error) {
      Error = 0;  // the exec closed the pipe: the program runs
    }
  }
  CloseFd(ExecError[0]);
  if (Error != 0) {
    if (Pid > 0) {
      ::waitpid(Pid, nullptr, 0);
    }
    CloseFd(ToHost[1]);
    CloseFd(FromHost[0]);
    throw std::system_error(Error, std::generic_category(), Program);
  }
  ::fcntl(ToHost[1], F_SETFL, O_NONBLOCK);
  return std::make_unique<THostProcess>(Pid, ToHost[1], FromHost[0]);
}
