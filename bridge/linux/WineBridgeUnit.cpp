/*
 * The Linux side of the bridge: it reads its settings from MainDllWine.ini in the program's
 * directory, finds the Wine command, starts MainDllHost.exe through the launcher, waits for its
 * hello, and then sends each call as a frame and decodes the reply into it. TWineBridge::Call
 * holds FLock through the whole exchange, so calls reach the host one at a time. A host that
 * ended, timed out or answered badly is killed and dropped, and the next call starts a new one;
 * that call first repeats the last Init that succeeded. Problems at start are reported through
 * Problem, once for each new line.
 */
#include "bridge/linux/WineBridgeUnit.h"

#include <sys/stat.h>
#include <unistd.h>

#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/FileSystemUnit.h"
#include "platform/IniFileUnit.h"

// HostEnvironment copies the program's environment from here.
extern char** environ;

namespace {

// The section of MainDllWine.ini that holds every setting read here.
const char* const Section = "MainDllWine";
// How long a host told to end (EndSession, unloading) may take before it is killed.
constexpr std::chrono::milliseconds EndGrace{2000};

// Dir is joined by plain concatenation, as elsewhere in this file, so it ends with its slash:
// "/opt/app/" and "wine/wine" give "/opt/app/wine/wine".
std::string FromDir(const std::string& Dir, const std::string& Path) {
  return Path.starts_with('/') ? Path : Dir + Path;
}

// A directory with its execute bit set fails here, because S_ISREG is checked first.
bool IsExecutableFile(const std::string& Path) {
  struct stat Info {};
  return ::stat(Path.c_str(), &Info) == 0 && S_ISREG(Info.st_mode) &&
         ::access(Path.c_str(), X_OK) == 0;
}

// The program the Wine command names: a path (relative ones from Dir), or a name looked up
// in PATH as a shell would.
std::optional<std::string> FindProgram(const std::string& Command, const std::string& Dir) {
  // As in a shell, a slash anywhere in the command makes it a path, and PATH is not searched.
  if (Command.find('/') != std::string::npos) {
    const std::string Path = FromDir(Dir, Command);
    return IsExecutableFile(Path) ? std::optional(Path) : std::nullopt;
  }
  const char* Path = std::getenv("PATH");
  // Without PATH, a fixed default list is searched.
  std::string_view Rest = Path != nullptr ? Path : "/usr/local/bin:/usr/bin:/bin";
  for (;;) {
    const std::size_t Colon = Rest.find(':');
    std::string Entry(Rest.substr(0, Colon));
    // An empty entry stands for the current directory: "/usr/bin::/bin" tries "/usr/bin/wine",
    // "./wine" and then "/bin/wine".
    const std::string Candidate = (Entry.empty() ? "." : Entry) + "/" + Command;
    if (IsExecutableFile(Candidate)) {
      return Candidate;
    }
    // The entry just tried was the last one.
    if (Colon == std::string_view::npos) {
      return std::nullopt;
    }
    Rest.remove_prefix(Colon + 1);
  }
}

// The program's environment with what Wine needs here: its debug chatter off unless the user
// asked for it, no installer dialogs for .NET or HTML support when a prefix is created (the
// encoder library needs neither), and the prefix of the settings where they name one.
std::vector<std::string> HostEnvironment(const TWineSettings& Settings, const std::string& Dir) {
  std::vector<std::string> Env;
  bool Debug = false;
  bool Overrides = false;
  // environ may be null in a program with an empty environment.
  for (char** Variable = environ; Variable != nullptr && *Variable != nullptr; ++Variable) {
    const std::string_view Text = *Variable;
    // The user's WINEPREFIX is dropped only when the settings name a prefix, which is added
    // further down.
    if (Text.starts_with("WINEPREFIX=") && !Settings.WinePrefix.empty()) {
      continue;
    }
    // A WINEDEBUG or WINEDLLOVERRIDES the user set is kept, and the default for it is then left
    // out.
    Debug = Debug || Text.starts_with("WINEDEBUG=");
    Overrides = Overrides || Text.starts_with("WINEDLLOVERRIDES=");
    Env.emplace_back(Text);
  }
  if (!Debug) {
    Env.emplace_back("WINEDEBUG=-all");
  }
  if (!Overrides) {
    Env.emplace_back("WINEDLLOVERRIDES=mscoree,mshtml=");
  }
  if (!Settings.WinePrefix.empty()) {
    // A relative prefix is taken from the program's directory.
    Env.push_back("WINEPREFIX=" + FromDir(Dir, Settings.WinePrefix));
  }
  return Env;
}

// "Init, NewKey, ... and EndSession".
std::string FunctionList() {
  std::string List;
  // Three names A, B and C give "A, B and C": ", " comes before every name but the first and the
  // last, " and " before the last.
  for (std::size_t I = 0; I < MainDllFunctionNames.size(); ++I) {
    if (I > 0) {
      List += I + 1 < MainDllFunctionNames.size() ? ", " : " and ";
    }
    List += MainDllFunctionNames[I];
  }
  return List;
}

std::string WindowsErrorText(uint32_t Error) {
  // These are the error codes of LoadLibraryExA that the host sends in its hello.
  switch (Error) {
    case 2:
    case 3:
    case 126:
      return "not found (the file, or a library it needs)";
    case 193:
      return "not a 32-bit Windows library";
    default:
      return "Windows error " + std::to_string(Error);
  }
}

}  // namespace

TWineSettings LoadWineSettings(const std::string& Dir) {
  const TIniFile File(Dir + "MainDllWine.ini");
  TWineSettings Settings;
  // An empty WineCommand keeps the default from TWineSettings.
  if (std::string Command = File.ReadString(Section, "WineCommand", ""); !Command.empty()) {
    Settings.WineCommand = std::move(Command);
  }
  Settings.WinePrefix = File.ReadString(Section, "WinePrefix", "");
  // Values below 1 fall back to the default, so CallTimeLimit=0 gives the default limit and never
  // a deadline that has already passed.
  auto Limit = [&](const char* Key, int Default) {
    const int Value = File.ReadInteger(Section, Key, Default);
    return Value >= 1 ? Value : Default;
  };
  Settings.CallTimeLimit = Limit("CallTimeLimit", Settings.CallTimeLimit);
  Settings.StartTimeLimit = Limit("StartTimeLimit", Settings.StartTimeLimit);
  return Settings;
}

TWineBridge::TWineBridge(std::string Dir, TReport Report)
    : FDir(std::move(Dir)), FReport(std::move(Report)) {}

// The lock makes destruction wait for a call that is running. The host is then given EndGrace to
// end by itself.
TWineBridge::~TWineBridge() {
  std::lock_guard Guard(FLock);
  EndHost(true);
}

int32_t TWineBridge::Call(TBridgeCall& Call) {
  std::lock_guard Guard(FLock);
  const bool IsInit = Call.Function == BridgeFunction<&::Init>;
  // A host that has ended or has sent output nobody asked for is killed before it is used. Kill
  // comes before EndText so that the report carries the reaped status.
  if (FHost && !FHost->Idle()) {
    FHost->Kill();
    FReport("MainDllWine: MainDllHost.exe ended between calls (" + FHost->EndText() +
            "); it starts again at this call");
    FHost.reset();
  }
  // EndSession with no host running succeeds without starting one.
  if (Call.Function == BridgeFunction<&::EndSession> && !FHost) {
    FSessionInit.reset();  // no host, no session: nothing to end, and no host to start for it
    return 0;
  }
  if (!FHost) {
    if (const int32_t Status = StartHost(); Status != 0) {
      // Only a failed Init forgets the remembered Init. Other calls keep it, so the next host that
      // starts still repeats it.
      if (IsInit) {
        FSessionInit.reset();
      }
      return Status;
    }
    // A new host has none of the old one's session, so the last successful Init is made again
    // first. If that Init fails, the failure is only reported and the call still goes ahead.
    if (FSessionInit && !IsInit) {
      TBridgeCall Repeat;
      Repeat.Function = BridgeFunction<&::Init>;
      Repeat.Init = *FSessionInit;
      int32_t Result = 0;
      if (const int32_t Status = Exchange(Repeat, Result); Status != 0) {
        return Status;
      }
      if (Result != 0) {
        FReport("MainDllWine: Init, repeated for the new MainDllHost.exe, failed with status " +
                std::to_string(Result));
      }
    }
  }
  int32_t Result = 0;
  // A failed exchange gives the bridge's own status in place of the library's result.
  if (const int32_t Status = Exchange(Call, Result); Status != 0) {
    Result = Status;
  }
  if (IsInit) {
    // Only an Init that returned 0 is remembered; a failed Init forgets any earlier one.
    FSessionInit = Result == 0 ? std::optional(Call.Init) : std::nullopt;
  } else if (Call.Function == BridgeFunction<&::EndSession>) {
    FSessionInit.reset();
    // After EndSession the host is also ended; the next call starts a new host without repeating
    // Init.
    EndHost(true);
  }
  return Result;
}

// A line that equals the last one reported is not reported again, so repeated calls against the
// same fault report it once. A successful start clears FLastProblem.
int32_t TWineBridge::Problem(int32_t Status, const std::string& Line) {
  if (Line != FLastProblem) {
    FReport(Line);
    FLastProblem = Line;
  }
  return Status;
}

int32_t TWineBridge::StartHost() {
  // The settings are read again at every start, so changes to the ini file take effect at the next
  // host.
  FSettings = LoadWineSettings(FDir);
  const std::string Settings = FDir + "MainDllWine.ini";
  const std::string HostPath = FDir + "MainDllHost.exe";
  if (!FileStatus(HostPath).Exists) {
    return Problem(BridgeStatusNoHost,
                   "MainDllWine: " + HostPath +
                       " is missing; put MainDllHost.exe, built with this library, beside the "
                       "program");
  }
  const std::optional<std::string> Wine = FindProgram(FSettings.WineCommand, FDir);
  if (!Wine) {
    return Problem(BridgeStatusNoWine,
                   "MainDllWine: the Wine command \"" + FSettings.WineCommand +
                       "\" was not found; install Wine with 32-bit support (dpkg "
                       "--add-architecture i386; apt-get install wine wine32:i386) or set "
                       "WineCommand in " +
                       Settings);
  }
  const TDeadline Deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(FSettings.StartTimeLimit);
  THostIo Io = THostIo::Ended;
  std::string Body;
  // A host that ends before its hello is started once more: Wine's server of the prefix
  // may have been ending just as the host connected to it, and the next one starts it anew.
  for (int Attempt = 0; Attempt < 2 && Io == THostIo::Ended; ++Attempt) {
    if (FHost) {
      FHost->Kill();
    }
    try {
      FHost = FLauncher.Launch(*Wine, {*Wine, HostPath}, HostEnvironment(FSettings, FDir));
    } catch (const std::system_error& Error) {
      // Launch throws when the fork or the exec fails. No host is kept afterwards.
      FHost.reset();
      return Problem(BridgeStatusNoWine, "MainDllWine: the Wine command \"" + *Wine +
                                             "\" cannot be run (" + Error.code().message() +
                                             "); check WineCommand in " + Settings);
    }
    Io = FHost->Receive(Body, Deadline);
  }
  // A frame that arrived but does not decode as a hello leads to the last of the three messages
  // below.
  const std::optional<THostHello> Hello = Io == THostIo::Done ? DecodeHello(Body) : std::nullopt;
  if (!Hello) {
    // Kill reaps the host, so EndText can tell how it ended.
    FHost->Kill();
    std::string Line;
    if (Io == THostIo::TimedOut) {
      Line = "MainDllWine: MainDllHost.exe was not ready within " +
             std::to_string(FSettings.StartTimeLimit) +
             " s (creating a new Wine prefix takes about 20 s); raise StartTimeLimit in " +
             Settings;
    } else if (Io == THostIo::Ended) {
      Line = "MainDllWine: MainDllHost.exe ended before it was ready (" + FHost->EndText() +
             "); run \"" + *Wine + " " + HostPath + "\" to see why";
    } else {
      Line = "MainDllWine: " + HostPath +
             " did not answer as the host of this library; put the MainDllHost.exe built with "
             "it beside the program";
    }
    FHost.reset();
    return Problem(BridgeStatusNoHost, Line);
  }
  if (Hello->State != THostState::Ready) {
    // A host that is not Ready ends by itself once its input closes, so it is given EndGrace
    // before it is killed.
    EndHost(true);
    if (Hello->State == THostState::LibraryNotLoaded) {
      return Problem(BridgeStatusNoLibrary,
                     "MainDllWine: MainDll.dll could not be loaded from " + FDir + " (" +
                         WindowsErrorText(Hello->Error) +
                         "); put the encoder vendor's 32-bit MainDll.dll there");
    }
    return Problem(BridgeStatusNoLibrary,
                   "MainDllWine: " + FDir + "MainDll.dll lacks the function " + Hello->Detail +
                       "; it is not the encoder library (it needs " + FunctionList() + ")");
  }
  // Clearing the last problem means the same fault is reported again if it returns after this
  // success.
  FLastProblem.clear();
  return 0;
}

int32_t TWineBridge::Exchange(TBridgeCall& Call, int32_t& Result) {
  // One deadline covers both the send and the receive.
  const TDeadline Deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(FSettings.CallTimeLimit);
  THostIo Io = FHost->Send(BridgeFrame(EncodeCall(Call)), Deadline);
  std::string Body;
  if (Io == THostIo::Done) {
    Io = FHost->Receive(Body, Deadline);
  }
  if (Io == THostIo::Done) {
    // DecodeReply also writes the library's out-values into Call.
    if (const std::optional<int32_t> Reply = DecodeReply(Body, Call)) {
      Result = *Reply;
      return 0;
    }
    Io = THostIo::Malformed;
  }
  // Any failure kills the host, and the next call sees no FHost and starts a new one. Kill comes
  // before EndText so that the status is reaped.
  FHost->Kill();
  const std::string Name(BridgeFunctionName(Call.Function));
  int32_t Status = BridgeStatusHostEnded;
  switch (Io) {
    case THostIo::Ended:
      FReport("MainDllWine: MainDllHost.exe ended during " + Name + " (" + FHost->EndText() +
              "); it starts again at the next call");
      break;
    case THostIo::TimedOut:
      Status = BridgeStatusTimedOut;
      FReport("MainDllWine: " + Name + " did not return within " +
              std::to_string(FSettings.CallTimeLimit) +
              " s; MainDllHost.exe was stopped and starts again at the next call");
      break;
    default:
      Status = BridgeStatusBadAnswer;
      FReport("MainDllWine: MainDllHost.exe answered " + Name +
              " with a malformed message; it was stopped and starts again at the next call");
      break;
  }
  FHost.reset();
  return Status;
}

void TWineBridge::EndHost(bool Gracefully) {
  if (!FHost) {
    return;
  }
  // Stop closes the host's input and waits up to the grace before it kills the host; Kill ends it
  // at once.
  if (Gracefully) {
    FHost->Stop(EndGrace);
  } else {
    FHost->Kill();
  }
  FHost.reset();
}
