// The headless service: the door-lock interface without a window, for machines without a
// display and for systemd.
//
// The start-up order is the operator program's: the modules, the driver and OpenPort, the
// running phase (here: the listener until SIGINT or SIGTERM), ClosePort, the driver, the
// modules' shutdown with the log last. The listener's start and stop lines go to standard
// output, errors to standard error.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "app/StartupUnit.h"
#include "doorlock/BaseDoorlockUnit.h"
#include "platform/DateTimeUnit.h"
#include "platform/ExePathUnit.h"
#include "platform/VersionUnit.h"
#include "service/DoorlockListenerUnit.h"

namespace {

const char* const ProgramName = "orvo-doorlockd";

const char* const Usage =
    "Usage: orvo-doorlockd [--help | --version]\n"
    "\n"
    "Runs the door-lock interface without a window until SIGINT or SIGTERM: listens on the\n"
    "DoorlockPortNo of Option.ini (8886 unless set) and drives the card encoder through\n"
    "libMainDll.so, beside the executable. Option.ini, the daily log and Client.db (or the\n"
    "shared database's outbox, ClientOutbox.db) are kept in %s\n";

// The usage text, with the data folder this program uses (the installed one, or its own).
void PrintUsage(FILE* Out) {
  std::fprintf(Out, Usage, DataDir().c_str());
}

void PrintLine(const std::string& Line) {
  std::printf("%s\n", Line.c_str());
  std::fflush(stdout);
}

void PrintError(const char* Text) {
  std::fprintf(stderr, "%s: %s\n", ProgramName, Text);
}

// SIGINT and SIGTERM are blocked in every thread and taken here: the main thread waits for
// them, so no handler and no global flag is needed.
sigset_t StopSignals() {
  sigset_t Set;
  sigemptyset(&Set);
  sigaddset(&Set, SIGINT);
  sigaddset(&Set, SIGTERM);
  return Set;
}

void WaitForStopSignal() {
  const sigset_t Set = StopSignals();
  int Signal = 0;
  while (sigwait(&Set, &Signal) != 0) {
  }
}

enum class TRunResult { Stopped, NotStarted };

// The running phase: the listener from its start to its stop. Returns once no request is in
// flight any more, so the driver, the database and the log may be taken down.
TRunResult RunListener(TSystemContext& Context) {
  TDoorlockListener Listener(Context);
  try {
    Listener.StartServer(PrintLine);
  } catch (const std::exception& Error) {
    PrintError(Error.what());
    return TRunResult::NotStarted;
  }
  WaitForStopSignal();
  try {
    Listener.StopServer(PrintLine);
  } catch (const std::exception& Error) {
    // A card write is never cut short: the one at the encoder finishes and is answered
    // before the driver, the database and the log go.
    const std::string Text = std::string(Error.what()) +
                             ". A card operation is still at the encoder; waiting for it to finish";
    PrintError(Text.c_str());
    Listener.FinishStop(PrintLine);
  }
  return TRunResult::Stopped;
}

}  // namespace

int main(int argc, char** argv) {
  for (int I = 1; I < argc; ++I) {
    if (std::strcmp(argv[I], "--help") == 0) {
      PrintUsage(stdout);
      return 0;
    }
    if (std::strcmp(argv[I], "--version") == 0) {
      std::printf("%s %s\n", ProgramName, ProgramVersion);
      return 0;
    }
    std::fprintf(stderr, "%s: unknown argument '%s'\n", ProgramName, argv[I]);
    PrintUsage(stderr);
    return 2;
  }

  // Before any thread exists, so that every thread inherits the mask.
  const sigset_t Set = StopSignals();
  pthread_sigmask(SIG_BLOCK, &Set, nullptr);
  // A closed standard output must not end the service in the middle of a request.
  std::signal(SIGPIPE, SIG_IGN);

  std::optional<TSystemModules> Modules;
  try {
    Modules.emplace(DataDir());
  } catch (const std::exception& Error) {
    PrintError(Error.what());
    return 1;
  }
  TSystemContext& Context = Modules->Context();
  int ExitCode = 0;
  {
    std::unique_ptr<TBaseDoorlock> Driver = CreateDriver(Context, {});
    try {
      Driver->OpenPort();  // its outcome is logged; requests then fail at the driver
      Context.Doorlock = Driver.get();
      FixFormatSettings();
      const TRunResult Result = RunListener(Context);
      if (Result == TRunResult::NotStarted) {
        // A service without its listener is of no use: shut down, ClosePort skipped.
        ExitCode = 1;
      } else {
        Driver->ClosePort();
        ExitCode = 0;
      }
    } catch (const std::exception& Error) {
      PrintError(Error.what());
      ExitCode = 1;
    }
    // Nothing may reach the driver once it is gone.
    Context.Doorlock = nullptr;
  }
  Modules.reset();
  return ExitCode;
}
