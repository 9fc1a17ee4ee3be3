// What the bridge promises (bridge/linux/WineBridgeUnit.h), against the stand-in host
// orvo-host-standin instead of MainDllHost.exe under Wine: the same protocol over the same
// pipes, with our simulator linked in, told to die, hang, answer garbage or end where a test
// needs it. Each case runs in a directory of its own, in milliseconds (a hang: the limit of
// 1 s).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "bridge/linux/WineBridgeUnit.h"
#include "tests/bridge/BridgeSupport.h"

namespace {

namespace fs = std::filesystem;

const std::string InitLine = "Init\t1\t(local)\tSys\t1\t0\t5\n";
const std::string Malformed =
    "MainDllWine: MainDllHost.exe answered ReadCard with a malformed message; it was stopped "
    "and starts again at the next call";

TBridgeCall InitCall() {
  TBridgeCall Call;
  Call.Function = BridgeFunction<&::Init>;
  Call.Init = {1, "(local)", "Sys", 1, 0, 5};
  return Call;
}

TBridgeCall NewKeyCall() {
  TBridgeCall Call;
  Call.Function = BridgeFunction<&::NewKey>;
  Call.Key = {"101", "00", "200803051407200803071200", "", 0, 1, -1, 0, 0};
  return Call;
}

TBridgeCall ReadCardCall() {
  TBridgeCall Call;
  Call.Function = BridgeFunction<&::ReadCard>;
  Call.Read.Buffers.fill(TReadCardBuffer{});
  Call.Read.Text6 = "";
  Call.Read.Text7 = "";
  Call.Read.CardNo = 0;
  Call.Read.Other = -1;
  return Call;
}

TBridgeCall EndSessionCall() {
  TBridgeCall Call;
  Call.Function = BridgeFunction<&::EndSession>;
  return Call;
}

bool Running(pid_t Pid) {
  return fs::exists("/proc/" + std::to_string(Pid));
}

// A TWineBridge with the stand-in as its host, in a directory of its own; the lines the
// bridge reports are kept in Lines.
class TStandIn {
 public:
  explicit TStandIn(const std::string& WineOptions = "") : FDir(FTemp.Dir()) {
    InstallStandIn(FDir, FDir, WineOptions);
    FBridge = std::make_unique<TWineBridge>(
        FTemp.Path(), [this](const std::string& Line) { Lines.push_back(Line); });
  }

  int32_t Call(TBridgeCall& Call) { return FBridge->Call(Call); }
  int32_t Call(TBridgeCall&& Call) { return FBridge->Call(Call); }
  // Ends the bridge as the program's end does.
  void EndBridge() { FBridge.reset(); }

  // MainDllWine.ini's extra lines, read at the next start of a host.
  void Settings(const std::string& WineOptions) { WriteStandInSettings(FDir, WineOptions); }
  // HostStandIn.ini: what the host is to do wrong.
  void Control(const std::string& Lines) {
    std::ofstream(FDir / "HostStandIn.ini", std::ios::binary) << "[HostStandIn]\n" << Lines;
  }
  // The hosts started so far, in order.
  std::vector<pid_t> Hosts() const {
    std::vector<pid_t> Pids;
    std::istringstream Log(ReadWholeFile(FDir / "HostStandIn.log"));
    for (std::string Word; Log >> Word;) {
      if (Word == "started" && Log >> Word) {
        Pids.push_back(static_cast<pid_t>(std::stoi(Word)));
      }
    }
    return Pids;
  }
  std::string HostLog() const { return ReadWholeFile(FDir / "HostStandIn.log"); }
  // The descriptors the last host was started with.
  std::string HostDescriptors() const { return ReadWholeFile(FDir / "HostStandIn.fds"); }
  // The simulator's journal: the calls the host made.
  std::string Journal() const { return ReadWholeFile(FDir / "MainDllSim.log"); }
  // The directory with its trailing '/', as the bridge names it.
  const std::string& Path() const { return FTemp.Path(); }

  std::vector<std::string> Lines;

 private:
  const TTempDir FTemp;
  const fs::path FDir;
  std::unique_ptr<TWineBridge> FBridge;
};

TEST(BridgeStandInTest, CarriesCallsAndEndSessionEndsTheHost) {
  TStandIn Host;
  EXPECT_EQ(Host.Call(InitCall()), 0);
  TBridgeCall Key = NewKeyCall();
  EXPECT_EQ(Host.Call(Key), 0);
  EXPECT_EQ(Key.Key.CardNo, 1000001);
  TBridgeCall Read = ReadCardCall();
  EXPECT_EQ(Host.Call(Read), 0);
  EXPECT_EQ(Read.Read.CardNo, 1000001);
  EXPECT_EQ(Read.Read.Other, 0);
  EXPECT_EQ(std::string(Read.Read.Buffers[0]->data()), "101");
  const std::vector<pid_t> Hosts = Host.Hosts();
  ASSERT_EQ(Hosts.size(), 1u);
  EXPECT_TRUE(Running(Hosts[0]));

  // EndSession reaches the library, then the host ends by itself at the end of its input.
  EXPECT_EQ(Host.Call(EndSessionCall()), 0);
  EXPECT_FALSE(Running(Hosts[0]));
  EXPECT_EQ(Host.HostLog(), "started " + std::to_string(Hosts[0]) + "\nended\n");
  EXPECT_TRUE(Host.Journal().ends_with("ReadCard\nEndSession\n")) << Host.Journal();
  EXPECT_EQ(Host.Lines, std::vector<std::string>{});
}

// The vendor's library gets nothing of the program's: the host starts with its standard
// input, output and error only, whatever the program holds open without close-on-exec (a
// client's connection, a file).
TEST(BridgeStandInTest, TheHostInheritsOnlyItsStandardDescriptors) {
  const int File = ::open("/dev/null", O_RDONLY);  // deliberately not close-on-exec
  const int Socket = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(File, 0);
  ASSERT_GE(Socket, 0);
  TStandIn Host;
  EXPECT_EQ(Host.Call(InitCall()), 0);
  EXPECT_EQ(Host.HostDescriptors(), "0 1 2");
  ::close(File);
  ::close(Socket);
}

struct TCallFault {
  const char* Fault;
  int32_t Status;
  std::string Line;
};

// The call fails with the fault's status and one line, its host is stopped, and the next
// call starts a new host that first repeats the session's Init: its card is blank (3), not
// its encoder closed (1).
TEST(BridgeStandInTest, AFailedCallStopsTheHostAndTheNextStartsOneWithTheSessionsInit) {
  const TCallFault Faults[] = {
      {"die-during-call", BridgeStatusHostEnded,
       "MainDllWine: MainDllHost.exe ended during ReadCard (killed by signal 9); it starts again "
       "at the next call"},
      {"hang-during-call", BridgeStatusTimedOut,
       "MainDllWine: ReadCard did not return within 1 s; MainDllHost.exe was stopped and starts "
       "again at the next call"},
      {"garbage", BridgeStatusBadAnswer, Malformed},
      {"oversized", BridgeStatusBadAnswer, Malformed},
      {"other-function", BridgeStatusBadAnswer, Malformed},
  };
  for (const TCallFault& Fault : Faults) {
    SCOPED_TRACE(Fault.Fault);
    TStandIn Host("CallTimeLimit=1\n");
    ASSERT_EQ(Host.Call(InitCall()), 0);
    Host.Control(std::string("Fault=") + Fault.Fault + "\nFunction=ReadCard\n");
    TBridgeCall Read = ReadCardCall();
    EXPECT_EQ(Host.Call(Read), Fault.Status);
    EXPECT_EQ(Read, ReadCardCall());  // the caller's variables untouched
    EXPECT_EQ(Host.Lines, std::vector<std::string>{Fault.Line});
    ASSERT_EQ(Host.Hosts().size(), 1u);
    EXPECT_FALSE(Running(Host.Hosts()[0]));

    Host.Control("");
    Host.Settings("");  // no time limit of 1 s for a host that has to start
    EXPECT_EQ(Host.Call(Read), 3);
    EXPECT_EQ(Host.Hosts().size(), 2u);
    EXPECT_TRUE(Host.Journal().ends_with(InitLine + "ReadCard\n")) << Host.Journal();
    EXPECT_EQ(CountOf(Host.Journal(), InitLine), 2u);
    EXPECT_EQ(Host.Lines.size(), 1u);
  }
}

// A host that ended after its last answer is replaced at the next call, with the session's
// Init; EndSession without a host starts none only to end it.
TEST(BridgeStandInTest, AHostEndedBetweenCallsIsReplacedAtTheNextCall) {
  const std::string Line =
      "MainDllWine: MainDllHost.exe ended between calls (exit code 0); it starts again at this "
      "call";
  for (const bool EndSession : {false, true}) {
    SCOPED_TRACE(EndSession ? "EndSession" : "ReadCard");
    TStandIn Host;
    Host.Control("Fault=exit-after-reply\nFunction=Init\n");
    ASSERT_EQ(Host.Call(InitCall()), 0);
    const pid_t First = Host.Hosts().at(0);
    ASSERT_TRUE(WaitUntil([&] { return HostEnded(First); }));
    Host.Control("");
    if (EndSession) {
      EXPECT_EQ(Host.Call(EndSessionCall()), 0);
      EXPECT_EQ(Host.Hosts().size(), 1u);
      EXPECT_EQ(CountOf(Host.Journal(), "EndSession"), 0u);
    } else {
      EXPECT_EQ(Host.Call(ReadCardCall()), 3);
      EXPECT_EQ(Host.Hosts().size(), 2u);
      EXPECT_EQ(Host.Journal(), InitLine + InitLine + "ReadCard\n");
    }
    EXPECT_EQ(Host.Lines, std::vector<std::string>{Line});
  }
}

struct TStartFault {
  const char* Name;
  std::string Fault;   // HostStandIn.ini, or empty: MainDllHost.exe removed
  std::string Line;    // the bridge's line, after "MainDllWine: " and the directory
  std::size_t Starts;  // hosts started per failed call
};

// A host that does not get ready fails every call with 9002 and one line for them all; once
// it gets ready the calls go through, and a later failure is reported again.
TEST(BridgeStandInTest, AStartFailureFailsEveryCallAndIsReportedOnce) {
  const TStartFault Faults[] = {
      {"ended before its hello", "exit-before-hello",
       "MainDllHost.exe ended before it was ready (exit code 3); run \"{dir}orvo-host-standin "
       "{dir}MainDllHost.exe\" to see why",
       2},
      {"never ready", "hang-before-hello",
       "MainDllHost.exe was not ready within 1 s (creating a new Wine prefix takes about 20 s); "
       "raise StartTimeLimit in {dir}MainDllWine.ini",
       1},
      {"no hello", "garbage-hello",
       "{dir}MainDllHost.exe did not answer as the host of this library; put the "
       "MainDllHost.exe built with it beside the program",
       1},
      {"missing", "",
       "{dir}MainDllHost.exe is missing; put MainDllHost.exe, built with this library, beside the "
       "program",
       0},
  };
  for (const TStartFault& Fault : Faults) {
    SCOPED_TRACE(Fault.Name);
    TStandIn Host;
    const std::string Dir = Host.Path();
    std::string Line = "MainDllWine: " + Fault.Line;
    for (std::size_t At; (At = Line.find("{dir}")) != std::string::npos;) {
      Line.replace(At, 5, Dir);
    }
    auto Break = [&] {
      Host.Settings("StartTimeLimit=1\n");
      if (Fault.Fault.empty()) {
        fs::rename(Dir + "MainDllHost.exe", Dir + "MainDllHost.away");
      } else {
        Host.Control("Fault=" + Fault.Fault + "\n");
      }
    };
    auto Mend = [&] {
      Host.Settings("");
      if (Fault.Fault.empty()) {
        fs::rename(Dir + "MainDllHost.away", Dir + "MainDllHost.exe");
      } else {
        Host.Control("");
      }
    };

    Break();
    EXPECT_EQ(Host.Call(InitCall()), BridgeStatusNoHost);
    EXPECT_EQ(Host.Call(ReadCardCall()), BridgeStatusNoHost);
    EXPECT_EQ(Host.Lines, std::vector<std::string>{Line});
    EXPECT_EQ(Host.Hosts().size(), 2 * Fault.Starts);
    for (const pid_t Pid : Host.Hosts()) {
      EXPECT_FALSE(Running(Pid));
    }

    Mend();
    EXPECT_EQ(Host.Call(ReadCardCall()), 1);  // the failed Init opened no session
    EXPECT_EQ(Host.Call(EndSessionCall()), 0);
    Break();
    EXPECT_EQ(Host.Call(InitCall()), BridgeStatusNoHost);
    EXPECT_EQ(Host.Lines, (std::vector<std::string>{Line, Line}));
  }
}

// Wine's client fails when the prefix's server goes away just as it connects: the bridge
// starts a host that ended before its hello once more, and says nothing of it.
TEST(BridgeStandInTest, AHostEndingBeforeItsHelloIsStartedOnceMore) {
  TStandIn Host;
  Host.Control("Fault=exit-before-hello-once\n");
  EXPECT_EQ(Host.Call(InitCall()), 0);
  EXPECT_EQ(Host.Hosts().size(), 2u);
  EXPECT_EQ(Host.Lines, std::vector<std::string>{});
}

TEST(BridgeStandInTest, TheBridgesEndLeavesNoHost) {
  TStandIn Host;
  ASSERT_EQ(Host.Call(InitCall()), 0);
  const pid_t Pid = Host.Hosts().at(0);
  EXPECT_TRUE(Running(Pid));
  Host.EndBridge();
  EXPECT_FALSE(Running(Pid));
}

// Calls from several threads at once take turns at the host; every caller gets its card.
TEST(BridgeStandInTest, ConcurrentCallersThroughTheLibraryGetACardEach) {
  ExpectConcurrentCallersGetACardEach(
      [](const fs::path& Dir, const fs::path& Library) { InstallStandIn(Dir, Library); });
}

// Hosts launched from several threads at once are each a process of their own.
TEST(BridgeStandInTest, LaunchesFromSeveralThreadsAtOnce) {
  TLauncher Launcher;
  std::vector<std::unique_ptr<THostProcess>> Hosts(4);
  std::vector<std::thread> Threads;
  for (auto& Host : Hosts) {
    Threads.emplace_back([&] { Host = Launcher.Launch("/bin/cat", {"cat"}, {}); });
  }
  for (std::thread& Thread : Threads) {
    Thread.join();
  }
  std::set<pid_t> Pids;
  for (const auto& Host : Hosts) {
    ASSERT_NE(Host, nullptr);
    EXPECT_GT(Host->Pid(), 0);
    Pids.insert(Host->Pid());
    Host->Stop(std::chrono::seconds(5));
    EXPECT_EQ(Host->EndText(), "exit code 0");
  }
  EXPECT_EQ(Pids.size(), Hosts.size());
}

}  // namespace
