/*
 * Runs the door-lock daemon as a child from a private temporary directory holding copies of the
 * program and libMainDll.so and a generated Option.ini. Start forks and execs it with its outputs
 * sent to files there. Exited reaps it without blocking and caches the exit code; Stop,
 * WaitForExit and Running all rely on it, and FPid becomes -1 once reaped. The destructor kills
 * whatever still runs and removes the directory.
 */
#include "tests/support/DaemonUnit.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <thread>

#include "platform/EncodingUnit.h"
#include "tests/support/TestClientUnit.h"
#include "tests/support/TestFileUnit.h"

TDaemon::TDaemon(std::string ExtraOptions, std::optional<int> PortNo)
    : FPort(PortNo.value_or(FreePort())) {
  // mkdtemp replaces the XXXXXX in place, so Template then names the created directory.
  std::string Template = (std::filesystem::temp_directory_path() / "orvo-daemon-XXXXXX");
  if (mkdtemp(Template.data()) == nullptr) {
    throw std::runtime_error("mkdtemp failed");
  }
  FDir = Template;
  const std::filesystem::path Bin = ORVO_BIN_DIR;
  for (const char* File : {"orvo-doorlockd", "libMainDll.so"}) {
    std::filesystem::copy_file(Bin / File, FDir / File);
  }
  // Only this machine's clients, as on an installed service, unless the test says otherwise:
  // the service then has nothing to warn of.
  const std::string Clients = ExtraOptions.find("AllowedClients") == std::string::npos
                                  ? "AllowedClients=127.0.0.0/8\n"
                                  : "";
  WriteFile("Option.ini",
            "[SysOption]\nDoorlockPortNo=" + std::to_string(FPort) + "\n" + Clients + ExtraOptions);
}

TDaemon::~TDaemon() {
  if (FPid > 0) {
    kill(FPid, SIGKILL);
    waitpid(FPid, nullptr, 0);
  }
  std::error_code Ignored;
  std::filesystem::remove_all(FDir, Ignored);
}

void TDaemon::WriteFile(const std::string& Name, const std::string& Text) {
  WriteWholeFile(FDir / Name, Text);
}

bool TDaemon::Start(std::vector<std::string> Arguments, bool WaitForPort) {
  const std::string Program = (FDir / "orvo-doorlockd").string();
  const std::string Out = (FDir / "stdout.txt").string();
  const std::string Err = (FDir / "stderr.txt").string();
  std::vector<char*> Argv{const_cast<char*>(Program.c_str())};
  for (std::string& Argument : Arguments) {
    Argv.push_back(Argument.data());
  }
  Argv.push_back(nullptr);
  FExitCode.reset();  // started again after a stop
  FPid = fork();
  // In the child, stdout and stderr go to files truncated at each start and the optional limit is
  // applied; if execv fails, 127 is the exit code that Exited later reports.
  if (FPid == 0) {
    const int OutFd = open(Out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int ErrFd = open(Err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(OutFd, 1);
    dup2(ErrFd, 2);
    if (OpenFileLimit) {
      const rlimit Files{*OpenFileLimit, *OpenFileLimit};
      setrlimit(RLIMIT_NOFILE, &Files);
    }
    execv(Program.c_str(), Argv.data());
    _exit(127);
  }
  if (!WaitForPort) {
    return true;
  }
  // Polls every 10 ms for at most 2000 tries, about 20 s, and gives up early once the child has
  // been reaped.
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

int TDaemon::Stop(int Signal) {
  if (FPid > 0) {  // after the program has been reaped, kill(-1, ...) would hit everything
    kill(FPid, Signal);
  }
  return WaitForExit();
}

int TDaemon::WaitForExit() {
  // 3000 tries of 10 ms, about 30 s; if the program still runs after that, -1 is returned.
  for (int I = 0; I < 3000 && !Exited(); ++I) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return FExitCode.value_or(-1);
}

bool TDaemon::Running() {
  return FPid > 0 && !Exited();
}

std::string TDaemon::Stdout() const {
  return ReadWholeFile(FDir / "stdout.txt");
}

std::string TDaemon::Stderr() const {
  return ReadWholeFile(FDir / "stderr.txt");
}

std::string TDaemon::SimJournal() const {
  return ReadWholeFile(FDir / "MainDllSim.log");
}

// Returns the first .LOG file the directory iteration yields; with several, which one comes first
// is unspecified.
std::string TDaemon::Log() const {
  for (const auto& Entry : std::filesystem::directory_iterator(FDir)) {
    if (Entry.path().extension() == ".LOG") {
      return GbkToUtf8(ReadWholeFile(Entry.path()));
    }
  }
  return "";
}

std::vector<std::string> TDaemon::LogMessages() const {
  std::vector<std::string> Messages;
  const std::string Text = Log();
  std::size_t Start = 0;
  while (Start < Text.size()) {
    std::size_t End = Text.find("\r\n", Start);
    if (End == std::string::npos) {
      End = Text.size();
    }
    std::string Line = Text.substr(Start, End - Start);
    // A stamp is recognised by its shape alone, e.g. "2024-05-01 14:00:00 x" gives "x"; shorter or
    // differently shaped lines are kept whole.
    const bool Stamped = Line.size() >= 20 && Line[4] == '-' && Line[13] == ':' && Line[19] == ' ';
    Messages.push_back(Stamped ? Line.substr(20) : Line);
    // Skips the CRLF; at the last line End equals the size, so Start passes it and the loop ends.
    Start = End + 2;
  }
  return Messages;
}

bool TDaemon::Exited() {
  if (FExitCode) {
    return true;
  }
  int Status = 0;
  if (FPid > 0 && waitpid(FPid, &Status, WNOHANG) == FPid) {
    FPid = -1;
    // Death by a signal is reported as 128 plus its number, e.g. SIGKILL gives 137.
    FExitCode = WIFEXITED(Status) ? WEXITSTATUS(Status) : 128 + WTERMSIG(Status);
    return true;
  }
  return false;
}
