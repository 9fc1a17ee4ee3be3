// orvo-doorlockd end to end through the Wine bridge and our simulator built as MainDll.dll:
// the same answers, log and journal as with the Linux simulator, and the faults the bridge
// must survive (a killed or hung host, missing pieces, the program's own end).
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "tests/bridge/BridgeSupport.h"
#include "tests/support/DaemonUnit.h"
#include "tests/support/DoorProtocolUnit.h"
#include "tests/support/TestClientUnit.h"
#include "tests/support/TestFileUnit.h"

namespace {

namespace fs = std::filesystem;

const std::string ReadFailed = Answer("500", "读卡失败", "0");
const std::string InitLine = "Init\t1\t(local)\tSys\t1\t0\t5\n";

struct TStep {
  const char* Name;
  const char* SimControl;  // MainDllSim.ini before the request
  std::string Request;
};

// Runs the steps on Daemon, started with StartControl as MainDllSim.ini, then stops it.
std::vector<std::string> Serve(TDaemon& Daemon, const std::string& StartControl,
                               const std::vector<TStep>& Steps) {
  Daemon.WriteFile("MainDllSim.ini", StartControl);
  EXPECT_TRUE(Daemon.Start()) << Daemon.Stderr();
  std::vector<std::string> Answers;
  for (const TStep& Step : Steps) {
    Daemon.WriteFile("MainDllSim.ini", Step.SimControl);
    Answers.push_back(Exchange(Daemon.Port(), Step.Request + Nul()));
  }
  EXPECT_EQ(Daemon.Stop(), 0) << Daemon.Stderr();
  return Answers;
}

// The bridge and the Linux simulator serve the steps alike, byte for byte: answers, log
// messages, the simulator's journal and the program's output; no host is left behind.
void ExpectSameAsLinuxSimulator(TDaemon& Bridged, const std::string& StartControl,
                                const std::vector<TStep>& Steps) {
  TDaemon Simulator;
  InstallBridge(Bridged);
  const std::vector<std::string> Expected = Serve(Simulator, StartControl, Steps);
  const std::vector<std::string> Answers = Serve(Bridged, StartControl, Steps);
  ASSERT_EQ(Answers.size(), Steps.size());
  for (std::size_t I = 0; I < Steps.size(); ++I) {
    EXPECT_EQ(Answers[I], Expected[I]) << Steps[I].Name;
  }
  EXPECT_EQ(Bridged.LogMessages(), Simulator.LogMessages());
  EXPECT_EQ(Bridged.SimJournal(), Simulator.SimJournal());
  EXPECT_EQ(Bridged.Stdout(), StartLine + StopLine);
  EXPECT_EQ(Bridged.Stderr(), "");
  EXPECT_EQ(HostPids(Bridged.Dir()), std::vector<pid_t>{});
}

TEST(BridgeWineTest, ServesEveryRequestTypeAsTheLinuxSimulator) {
  const std::vector<TStep> Steps = {
      {"read a blank card", "", Simple("ReadCard")},
      {"issue a new card", "", Issue("03", "0")},
      {"read it", "", Simple("ReadCard")},
      {"issue a duplicate", "", Issue("03", "1")},
      {"erase it", "", Simple("EraseCard")},
      {"read the erased card", "", Simple("ReadCard")},
      {"NewKey fails with 0xFFFF", "[MainDllSim]\nNewKeyResult=0xFFFF\n", Issue("03", "0")},
      {"NewKey succeeds with 0x10000", "[MainDllSim]\nNewKeyResult=0x10000\n", Issue("04", "0")},
      {"a negative card number", "[MainDllSim]\nCardNo=-5\n", Issue("05", "0")},
      {"read it back", "", Simple("ReadCard")},
      {"ReadCard fails with 0xFFFF", "[MainDllSim]\nReadCardResult=0xFFFF\n", Simple("ReadCard")},
      {"erase without a card", "[MainDllSim]\nCardPresent=0\n", Simple("EraseCard")},
  };
  TDaemon Bridged;
  ExpectSameAsLinuxSimulator(Bridged, "", Steps);
  // What the comparison rests on, seen through the bridge itself.
  const std::vector<std::string> Log = Bridged.LogMessages();
  for (const char* Line : {"串口打开成功: COM1", "发卡成功,卡号为:1000001", "发卡失败-1",
                           "发卡成功,卡号为:1000003", "读卡成功,卡号为:-5", "读卡失败-1"}) {
    EXPECT_NE(std::find(Log.begin(), Log.end(), Line), Log.end()) << Line;
  }
  // The guest's name crossed as GBK and reached the journal intact.
  EXPECT_EQ(CountOf(Bridged.SimJournal(), "\t张三\t"), 5u) << Bridged.SimJournal();
}

TEST(BridgeWineTest, InitFailingAsWithTheLinuxSimulator) {
  TDaemon Bridged;
  ExpectSameAsLinuxSimulator(Bridged, "[MainDllSim]\nInitResult=1\n",
                             {{"read", "", Simple("ReadCard")}, {"issue", "", Issue("03", "0")}});
  const std::vector<std::string> Log = Bridged.LogMessages();
  for (const char* Line : {"串口打开失败: COM1", "读卡失败1", "发卡失败1"}) {
    EXPECT_NE(std::find(Log.begin(), Log.end(), Line), Log.end()) << Line;
  }
}

class BridgeRecoveryTest : public testing::Test {
 protected:
  void Start(const std::string& WineOptions = "") {
    InstallBridge(Daemon, WineOptions);
    ASSERT_TRUE(Daemon.Start()) << Daemon.Stderr();
    ASSERT_EQ(Exchange(Daemon.Port(), Issue("03", "0") + Nul()),
              Answer("200", "发卡成功", "1000001"));
    Hosts = HostPids(Daemon.Dir());
    ASSERT_EQ(Hosts.size(), 1u);
  }

  // Sends a request that the simulator holds for a minute; returns once the DLL has it.
  std::thread SendHeldRequest(std::string& Received) {
    Daemon.WriteFile("MainDllSim.ini", "[MainDllSim]\nDelayMs=60000\n");
    const std::size_t Before = CountOf(Daemon.SimJournal(), "ReadCard\n");
    std::thread Client(
        [this, &Received] { Received = Exchange(Daemon.Port(), Simple("ReadCard") + Nul()); });
    EXPECT_TRUE(WaitUntil([&] { return CountOf(Daemon.SimJournal(), "ReadCard\n") > Before; }));
    return Client;
  }

  // The host that recovers the service repeats Init first: its encoder is open (a card call
  // before Init would fail with 1), its card blank (the old card lived in the old host).
  void ExpectRecoveredWithInitRepeated() {
    Daemon.WriteFile("MainDllSim.ini", "");
    const std::size_t Inits = CountOf(Daemon.SimJournal(), InitLine);
    EXPECT_EQ(Exchange(Daemon.Port(), Simple("ReadCard") + Nul()), ReadFailed);
    EXPECT_EQ(CountOf(Daemon.SimJournal(), InitLine + "ReadCard\n"), 1u) << Daemon.SimJournal();
    EXPECT_EQ(CountOf(Daemon.SimJournal(), InitLine), Inits + 1);
    EXPECT_EQ(CountOf(Daemon.Log(), "读卡失败3\r\n"), 1u);
    EXPECT_EQ(Exchange(Daemon.Port(), Issue("03", "0") + Nul()),
              Answer("200", "发卡成功", "1000001"));
    const std::vector<pid_t> Now = HostPids(Daemon.Dir());
    ASSERT_EQ(Now.size(), 1u);
    EXPECT_NE(Now, Hosts);
  }

  void TearDown() override {
    EXPECT_EQ(Daemon.Stop(), 0) << Daemon.Stderr();
    EXPECT_EQ(HostPids(Daemon.Dir()), std::vector<pid_t>{});
  }

  TDaemon Daemon;
  std::vector<pid_t> Hosts;
};

TEST_F(BridgeRecoveryTest, HostKilledBetweenCalls) {
  Start();
  kill(Hosts[0], SIGKILL);
  ASSERT_TRUE(WaitUntil([&] { return HostEnded(Hosts[0]); }));
  ExpectRecoveredWithInitRepeated();
  EXPECT_EQ(Daemon.Stderr(),
            "MainDllWine: MainDllHost.exe ended between calls (killed by signal 9); it starts "
            "again at this call\n");
}

TEST_F(BridgeRecoveryTest, HostKilledDuringACall) {
  Start();
  std::string Received;
  std::thread Client = SendHeldRequest(Received);
  kill(Hosts[0], SIGKILL);
  Client.join();
  EXPECT_EQ(Received, ReadFailed);
  EXPECT_EQ(CountOf(Daemon.Log(), "读卡失败9004\r\n"), 1u) << Daemon.Log();
  ExpectRecoveredWithInitRepeated();
  EXPECT_EQ(Daemon.Stderr(),
            "MainDllWine: MainDllHost.exe ended during ReadCard (killed by signal 9); it starts "
            "again at the next call\n");
}

TEST_F(BridgeRecoveryTest, CallPastTheTimeLimit) {
  Start("CallTimeLimit=3\n");
  std::string Received;
  SendHeldRequest(Received).join();
  EXPECT_EQ(Received, ReadFailed);
  EXPECT_EQ(CountOf(Daemon.Log(), "读卡失败9005\r\n"), 1u) << Daemon.Log();
  EXPECT_EQ(HostPids(Daemon.Dir()), std::vector<pid_t>{});  // killed, not left hanging
  ExpectRecoveredWithInitRepeated();
  EXPECT_EQ(Daemon.Stderr(),
            "MainDllWine: ReadCard did not return within 3 s; MainDllHost.exe was stopped and "
            "starts again at the next call\n");
}

// ClosePort after the host died ends nothing: no host is started only to be ended.
TEST(BridgeWineTest, StopAfterTheHostDied) {
  TDaemon Daemon;
  InstallBridge(Daemon);
  ASSERT_TRUE(Daemon.Start()) << Daemon.Stderr();
  const std::vector<pid_t> Hosts = HostPids(Daemon.Dir());
  ASSERT_EQ(Hosts.size(), 1u);
  kill(Hosts[0], SIGKILL);
  ASSERT_TRUE(WaitUntil([&] { return HostEnded(Hosts[0]); }));
  EXPECT_EQ(Daemon.Stop(), 0) << Daemon.Stderr();
  EXPECT_EQ(Daemon.SimJournal(), InitLine + "Reader_Beep\t11\n");
  EXPECT_EQ(CountOf(Daemon.Stderr(), "ended between calls (killed by signal 9)"), 1u);
  EXPECT_EQ(HostPids(Daemon.Dir()), std::vector<pid_t>{});
}

// However the program ends, its host ends with it.
TEST(BridgeWineTest, NoHostOutlivesTheProgram) {
  TDaemon Daemon;
  InstallBridge(Daemon);
  ASSERT_TRUE(Daemon.Start()) << Daemon.Stderr();
  Daemon.WriteFile("MainDllSim.ini", "[MainDllSim]\nDelayMs=60000\n");
  std::thread Client([&] { Exchange(Daemon.Port(), Simple("ReadCard") + Nul()); });
  ASSERT_TRUE(WaitUntil([&] { return CountOf(Daemon.SimJournal(), "ReadCard\n") == 1; }));
  ASSERT_EQ(HostPids(Daemon.Dir()).size(), 1u);
  Daemon.Stop(SIGKILL);
  Client.join();
  EXPECT_TRUE(WaitUntil([&] { return HostPids(Daemon.Dir()).empty(); }));
}

// An executable script beside the program, standing in for the Wine command.
void WriteScript(TDaemon& Daemon, const std::string& Name, const std::string& Body) {
  Daemon.WriteFile(Name, "#!/bin/sh\n" + Body);
  fs::permissions(Daemon.Dir() / Name, fs::perms::owner_all);
}

// Wine's client fails when the prefix's server goes away just as it connects: the bridge
// starts a host that ended before its hello once more.
TEST(BridgeWineTest, AHostEndingBeforeItsHelloIsStartedOnceMore) {
  TDaemon Daemon;
  InstallBridge(Daemon, "WineCommand=./wine-once-failing\n");
  WriteScript(Daemon, "wine-once-failing",
              "if [ ! -e \"$0.failed\" ]; then touch \"$0.failed\"; exit 1; fi\n"
              "exec wine \"$@\"\n");
  ASSERT_TRUE(Daemon.Start()) << Daemon.Stderr();
  EXPECT_EQ(Daemon.Stop(), 0);
  EXPECT_TRUE(fs::exists(Daemon.Dir() / "wine-once-failing.failed"));
  EXPECT_EQ(Daemon.LogMessages().front(), "串口打开成功: COM1");
  EXPECT_EQ(Daemon.Stderr(), "");
}

struct TMissing {
  const char* Name;
  std::function<void(TDaemon&)> Damage;
  int Status;
  std::string Says;  // what the standard-error line says, among other things
};

TEST(BridgeWineTest, MissingPiecesFailEveryCallWithOneClearLine) {
  const fs::path Bin = ORVO_BIN_DIR;
  const TMissing Cases[] = {
      {"Wine",
       [](TDaemon& D) {
         D.WriteFile("MainDllWine.ini", "[MainDllWine]\nWineCommand=/nonexistent/wine\n");
       },
       9001, "the Wine command \"/nonexistent/wine\" was not found; install Wine"},
      {"the host", [](TDaemon& D) { fs::remove(D.Dir() / "MainDllHost.exe"); }, 9002,
       "MainDllHost.exe is missing"},
      {"a host that never gets ready",
       [](TDaemon& D) {
         WriteScript(D, "wine-failing", "exit 1\n");
         D.WriteFile("MainDllWine.ini", "[MainDllWine]\nWineCommand=./wine-failing\n");
       },
       9002, "MainDllHost.exe ended before it was ready (exit code 1); run \""},
      {"the DLL", [](TDaemon& D) { fs::remove(D.Dir() / "MainDll.dll"); }, 9003,
       "MainDll.dll could not be loaded from "},
      {"a function of the DLL",
       [](TDaemon& D) {
         fs::copy_file(ORVO_PARTIAL_DLL, D.Dir() / "MainDll.dll",
                       fs::copy_options::overwrite_existing);
       },
       9003, "MainDll.dll lacks the function ReadCard"},
  };
  for (const TMissing& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TDaemon Daemon;
    InstallBridge(Daemon);
    Case.Damage(Daemon);
    ASSERT_TRUE(Daemon.Start()) << Daemon.Stderr();
    EXPECT_EQ(Exchange(Daemon.Port(), Simple("ReadCard") + Nul()), ReadFailed);
    EXPECT_EQ(Exchange(Daemon.Port(), Simple("EraseCard") + Nul()),
              Answer("500", "注销卡失败 ", "0"));
    EXPECT_EQ(Daemon.Stop(), 0);
    const std::vector<std::string> Log = Daemon.LogMessages();
    for (const std::string& Line :
         {std::string("串口打开失败: COM1"), "读卡失败" + std::to_string(Case.Status)}) {
      EXPECT_NE(std::find(Log.begin(), Log.end(), Line), Log.end()) << Line;
    }
    // One line for the whole run, however many calls failed for the same reason.
    const std::string Stderr = Daemon.Stderr();
    EXPECT_TRUE(Stderr.starts_with("MainDllWine: ")) << Stderr;
    EXPECT_EQ(CountOf(Stderr, "\n"), 1u) << Stderr;
    EXPECT_NE(Stderr.find(Case.Says), std::string::npos) << Stderr;
    EXPECT_EQ(HostPids(Daemon.Dir()), std::vector<pid_t>{});
  }
}

// Stopping the service while a call hangs: the request gets its answer at the time limit,
// and ClosePort does not start a host only to end it.
TEST(BridgeWineTest, StopDuringAHungCall) {
  TDaemon Daemon;
  InstallBridge(Daemon, "CallTimeLimit=3\n");
  ASSERT_TRUE(Daemon.Start()) << Daemon.Stderr();
  Daemon.WriteFile("MainDllSim.ini", "[MainDllSim]\nDelayMs=60000\n");
  std::string Received;
  std::thread Client([&] { Received = Exchange(Daemon.Port(), Simple("ReadCard") + Nul()); });
  ASSERT_TRUE(WaitUntil([&] { return CountOf(Daemon.SimJournal(), "ReadCard\n") == 1; }));
  EXPECT_EQ(Daemon.Stop(), 0) << Daemon.Stderr();
  Client.join();
  EXPECT_EQ(Received, ReadFailed);
  EXPECT_EQ(Daemon.Stdout(), StartLine + StopLine);
  EXPECT_EQ(CountOf(Daemon.SimJournal(), "EndSession"), 0u);
  EXPECT_EQ(HostPids(Daemon.Dir()), std::vector<pid_t>{});
}

}  // namespace
