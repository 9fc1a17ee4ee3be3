// orvo-doorlockd end to end over loopback, with the simulated encoder: answers, framing,
// the log of a request, idle clients, start-up failures and stopping.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/DaemonUnit.h"
#include "tests/support/DoorProtocolUnit.h"
#include "tests/support/TestClientUnit.h"
#include "tests/support/TestFileUnit.h"

namespace {

// Whether Wanted appear in Messages in this order (others may stand between them).
bool InOrder(const std::vector<std::string>& Messages, const std::vector<std::string>& Wanted) {
  auto At = Messages.begin();
  for (const std::string& Message : Wanted) {
    At = std::find(At, Messages.end(), Message);
    if (At == Messages.end()) {
      return false;
    }
    ++At;
  }
  return true;
}

class ListenerEndToEnd : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(Daemon.Start()) << Daemon.Stderr(); }
  void TearDown() override {
    EXPECT_EQ(Daemon.Stop(), 0) << Daemon.Stderr();
    EXPECT_EQ(Daemon.Stdout(), StartLine + StopLine);
    EXPECT_EQ(Daemon.Stderr(), "");
  }

  TDaemon Daemon;
};

struct TStep {
  const char* Name;
  const char* SimControl;  // MainDllSim.ini before the request (the simulator reads it per call)
  std::string Request;
  std::string Expected;
};

// One card's life on the simulated encoder, which starts with a blank card and numbers the
// cards it writes from 1000001.
TEST_F(ListenerEndToEnd, AnswersEveryRequestTypeByteForByte) {
  const TStep Steps[] = {
      {"read a blank card", "", Simple("ReadCard"), Answer("500", "读卡失败", "0")},
      {"issue a new card", "", Issue("03", "0"), Answer("200", "发卡成功", "1000001")},
      {"read it", "", Simple("ReadCard"), Answer("200", "读卡成功", "1000001")},
      {"issue a duplicate", "", Issue("03", "1"), Answer("200", "发卡成功", "1000002")},
      {"erase it", "", Simple("EraseCard"), Answer("200", "注销卡成功 ", "0")},
      {"read the erased card", "", Simple("ReadCard"), Answer("500", "读卡失败", "0")},
      {"issue without a card", "[MainDllSim]\nCardPresent=0\n", Issue("03", "0"),
       Answer("500", "发卡失败", "0")},
      {"erase without a card", "[MainDllSim]\nCardPresent=0\n", Simple("EraseCard"),
       Answer("500", "注销卡失败 ", "0")},
      {"type in the wrong case", "", Simple("readcard"), ""},
      {"malformed markup", "", "<DoorRequest type=\"ReadCard\">", ""},
      {"IssueCard with too few children", "", "<DoorRequest type=\"IssueCard\"><a/></DoorRequest>",
       ""},
      {"not UTF-8", "", "<DoorRequest type=\"ReadCard\"/>\xC3\x28", ""},
  };
  for (const TStep& Step : Steps) {
    SCOPED_TRACE(Step.Name);
    Daemon.WriteFile("MainDllSim.ini", Step.SimControl);
    EXPECT_EQ(Exchange(Daemon.Port(), Step.Request + Nul()), Step.Expected);
  }
  // Every request was received, whether or not it was answered.
  EXPECT_EQ(CountOf(Daemon.Log(), Receipt), std::size(Steps));
}

TEST_F(ListenerEndToEnd, LogsARequestFromReceiptToCompletion) {
  ASSERT_EQ(Exchange(Daemon.Port(), Simple("ReadCard") + Nul()), Answer("500", "读卡失败", "0"));
  const std::vector<std::string> Messages = Daemon.LogMessages();
  // The receipt line ends with a line break, then the request as received.
  EXPECT_TRUE(
      InOrder(Messages, {Receipt, Simple("ReadCard"), "执行操作->", "读卡失败", "完成一次操作"}))
      << Daemon.Log();
}

TEST_F(ListenerEndToEnd, FramingLimits) {
  std::string AtLimit = Simple("ReadCard");
  AtLimit.resize(16384, ' ');
  const std::string Failed = Answer("500", "读卡失败", "0");

  struct TCase {
    const char* Name;
    std::string Sent;
    std::string Expected;
    int Receipts;  // log receipts the request leaves
  };
  const TCase Cases[] = {
      {"16384 bytes", AtLimit + Nul(), Failed, 1},
      {"16385 bytes", AtLimit + " " + Nul(), "", 0},
      {"16385 bytes and no NUL, connection held open", AtLimit + " ", "", 0},
      {"empty request", Nul(), "", 1},
      {"two requests on one connection", Simple("ReadCard") + Nul() + Simple("EraseCard") + Nul(),
       Failed, 1},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    const std::size_t Before = CountOf(Daemon.Log(), Receipt);
    TTestClient Client(Daemon.Port());
    Client.Send(Case.Sent);
    EXPECT_EQ(Client.ReadAll(), Case.Expected);
    EXPECT_FALSE(Client.TimedOut) << "the connection was not closed";
    EXPECT_EQ(CountOf(Daemon.Log(), Receipt), Before + Case.Receipts);
  }
  // The second request of a connection was never read: no erase reached the encoder.
  EXPECT_EQ(CountOf(Daemon.SimJournal(), "EraseCard"), 0u);
}

TEST_F(ListenerEndToEnd, KeepsCrLfInTheRequest) {
  const std::string Request = Simple("ReadCard") + "\r\n";
  EXPECT_EQ(Exchange(Daemon.Port(), Request + Nul()), Answer("500", "读卡失败", "0"));
  // The receipt's own line break, the request with its CR LF, then the log line's end.
  EXPECT_NE(Daemon.Log().find(Receipt + "\r\n" + Request + "\r\n"), std::string::npos)
      << Daemon.Log();
}

TEST_F(ListenerEndToEnd, AnIdleClientBlocksNoOther) {
  TTestClient Idle(Daemon.Port());
  EXPECT_EQ(Exchange(Daemon.Port(), Simple("EraseCard") + Nul()),
            Answer("200", "注销卡成功 ", "0"));
  // The idle connection is still served once it sends.
  Idle.Send(Simple("ReadCard") + Nul());
  EXPECT_EQ(Idle.ReadAll(), Answer("500", "读卡失败", "0"));
}

TEST(ListenerStopTest, StoppingClosesAnIdleClient) {
  TDaemon Daemon;
  ASSERT_TRUE(Daemon.Start());
  TTestClient Idle(Daemon.Port());
  ASSERT_EQ(Exchange(Daemon.Port(), Simple("EraseCard") + Nul()),
            Answer("200", "注销卡成功 ", "0"));
  // No "Terminate Thread Timeout": the idle connection is closed, not waited for.
  EXPECT_EQ(Daemon.Stop(), 0);
  EXPECT_EQ(Daemon.Stdout(), StartLine + StopLine);
  EXPECT_EQ(Daemon.Stderr(), "");
  EXPECT_EQ(Idle.ReadAll(), "");
  EXPECT_FALSE(Idle.TimedOut);
}

// A request already at the encoder when the stop comes finishes and is answered: the card
// may have been written, and the client must learn its number.
TEST(ListenerStopTest, ARequestAtTheEncoderFinishesAndIsAnswered) {
  struct TCase {
    const char* Name;
    int DelayMs;
    int ExitCode;
    std::string Stdout;
    std::string Stderr;
  };
  const TCase Cases[] = {
      {"within the wait", 1000, 0, StartLine + StopLine, ""},
      // Past the 5 s wait: the time-out is reported, and shutdown still waits for the
      // request before the driver, the database and the log go; every request was
      // answered, so the stop is a success.
      {"past the wait", 6000, 0, StartLine + StopLine,
       "orvo-doorlockd: Terminate Thread Timeout. A card operation is still at the encoder; "
       "waiting for it to finish\n"},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TDaemon Daemon;
    Daemon.WriteFile("MainDllSim.ini", "[MainDllSim]\nDelayMs=" + std::to_string(Case.DelayMs));
    ASSERT_TRUE(Daemon.Start());
    TTestClient Client(Daemon.Port());
    Client.Send(Issue("05", "0") + Nul());
    // The simulator journals a call before its delay.
    for (int I = 0; I < 1000 && CountOf(Daemon.SimJournal(), "NewKey") == 0; ++I) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(CountOf(Daemon.SimJournal(), "NewKey"), 1u);
    EXPECT_EQ(Daemon.Stop(), Case.ExitCode);
    EXPECT_EQ(Client.ReadAll(), Answer("200", "发卡成功", "1000001"));
    EXPECT_EQ(Daemon.Stdout(), Case.Stdout);
    EXPECT_EQ(Daemon.Stderr(), Case.Stderr);
    const std::vector<std::string> Messages = Daemon.LogMessages();
    EXPECT_TRUE(InOrder(Messages, {"房间(05)发卡成功", "完成一次操作"})) << Daemon.Log();
    // The driver was closed only after the request had ended.
    const std::string Journal = Daemon.SimJournal();
    EXPECT_LT(Journal.find("NewKey"), Journal.find("EndSession"));
  }
}

TEST(ListenerStartTest, PortInUseEndsTheSecondDaemon) {
  TDaemon First;
  ASSERT_TRUE(First.Start());
  TDaemon Second("", First.Port());
  ASSERT_TRUE(Second.Start({}, false));
  EXPECT_EQ(Second.WaitForExit(), 1);
  EXPECT_EQ(Second.Stdout(), StartLine);
  EXPECT_EQ(Second.Stderr(),
            "orvo-doorlockd: Could not bind socket. Address and port are already in use.\n");
  // The second daemon went down in order: the driver was opened and not closed (ClosePort
  // is skipped after an error), and nothing of it is left running.
  EXPECT_NE(Second.SimJournal().find("Init"), std::string::npos);
  EXPECT_EQ(Second.SimJournal().find("EndSession"), std::string::npos);
  EXPECT_EQ(Exchange(First.Port(), Simple("EraseCard") + Nul()), Answer("200", "注销卡成功 ", "0"));
  EXPECT_EQ(First.Stop(), 0);
}

TEST(ListenerStartTest, PortNumberOutsideTheRangeIsAConfigurationError) {
  for (const int PortNo : {0, -1, 65536}) {
    SCOPED_TRACE(PortNo);
    TDaemon Daemon("", PortNo);
    ASSERT_TRUE(Daemon.Start({}, false));
    EXPECT_EQ(Daemon.WaitForExit(), 1);
    EXPECT_EQ(Daemon.Stderr(), "orvo-doorlockd: DoorlockPortNo=" + std::to_string(PortNo) +
                                   " in Option.ini is not a port number (1-65535)\n");
  }
}

TEST(ListenerStartTest, AllowedClientsThatDoNotParseAreAConfigurationError) {
  const struct {
    const char* List;
    const char* Fault;
  } Cases[] = {
      {"127.0.0.1;127.0.0.2", "'127.0.0.1;127.0.0.2' is not an IPv4 address or network"},
      {"127.0.0.1, localhost", "'localhost' is not an IPv4 address or network"},
      {"127.0.0.1,", "an entry is empty"},
      {"192.168.10.5/0",
       "'192.168.10.5/0' has address bits below its prefix length: for the network write "
       "0.0.0.0/0, for one address leave the prefix out"},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.List);
    TDaemon Daemon(std::string("AllowedClients=") + Case.List + "\n");
    ASSERT_TRUE(Daemon.Start({}, false));
    EXPECT_EQ(Daemon.WaitForExit(), 1);
    EXPECT_EQ(Daemon.Stdout(), StartLine);
    EXPECT_EQ(Daemon.Stderr(), std::string("orvo-doorlockd: AllowedClients=") + Case.List +
                                   " in Option.ini is not a list of IPv4 addresses and "
                                   "networks: " +
                                   Case.Fault + "\n");
    EXPECT_THROW(TTestClient(Daemon.Port()), std::runtime_error) << "the port was opened";
  }
}

// A list too long to be read whole would be cut where the reader stops: never a shorter
// list, an error naming the key. One just within the limit is taken whole.
TEST(ListenerStartTest, AllowedClientsTooLongToBeReadWholeIsAConfigurationError) {
  for (const std::size_t Length : {std::size_t{2047}, std::size_t{2048}, std::size_t{4000}}) {
    SCOPED_TRACE(Length);
    std::string List = "127.0.0.1";
    while (List.size() + 10 <= Length) {
      List += ",127.0.0.1";
    }
    List.insert(10, Length - List.size(), ' ');  // blanks around an entry are ignored
    ASSERT_EQ(List.size(), Length);
    TDaemon Daemon("AllowedClients=" + List + "\n");
    if (Length <= 2047) {
      ASSERT_TRUE(Daemon.Start()) << Daemon.Stderr();
      EXPECT_EQ(Exchange(Daemon.Port(), Simple("EraseCard") + Nul()),
                Answer("200", "注销卡成功 ", "0"));
      EXPECT_EQ(Daemon.Stop(), 0);
      continue;
    }
    ASSERT_TRUE(Daemon.Start({}, false));
    EXPECT_EQ(Daemon.WaitForExit(), 1);
    EXPECT_EQ(Daemon.Stderr(), "orvo-doorlockd: AllowedClients in " +
                                   (Daemon.Dir() / "Option.ini").string() +
                                   " is longer than the 2047 bytes a value may have: it is not "
                                   "used\n");
  }
}

// A refused client has sent a whole request: the connection is closed unanswered, the daily
// log never hears of it, and standard error names the address once however often it knocks
// (the start-up probe from 127.0.0.1 may be the first knock). A port open to every host is
// warned of once, at the start.
TEST(ListenerAllowedClientsTest, OnlyTheListedClientsAreServed) {
  const struct {
    const char* List;
    bool FromOne;
    bool FromTwo;
    const char* OpenBecause;  // the warning's reason; none when not open to every host
  } Cases[] = {
      {"", true, true, "AllowedClients is empty"},
      {"0.0.0.0/0", true, true, "AllowedClients holds 0.0.0.0/0"},
      {"127.0.0.1", true, false, nullptr},
      {"127.0.0.0/24", true, true, nullptr},
      {"192.168.10.0/24, 127.0.0.2", false, true, nullptr},
  };
  const std::string Erased = Answer("200", "注销卡成功 ", "0");
  for (const auto& Case : Cases) {
    SCOPED_TRACE(std::string("AllowedClients=") + Case.List);
    TDaemon Daemon(std::string("AllowedClients=") + Case.List + "\n");
    ASSERT_TRUE(Daemon.Start()) << Daemon.Stderr();
    std::size_t Served = 0;
    std::string Refusals;
    if (Case.OpenBecause != nullptr) {
      Refusals = "orvo-doorlockd: Warning: the door-lock port " + std::to_string(Daemon.Port()) +
                 " is open to every host (" + Case.OpenBecause +
                 "): put the hotel management system's address into AllowedClients in " +
                 (Daemon.Dir() / "Option.ini").string() + "\n";
    }
    for (const auto& [Source, Allowed] :
         {std::pair{"127.0.0.1", Case.FromOne}, std::pair{"127.0.0.2", Case.FromTwo}}) {
      for (int Knock = 0; Knock < 3; ++Knock) {
        EXPECT_EQ(ExchangeFrom(Source, Daemon.Port(), Simple("EraseCard") + Nul()),
                  Allowed ? Erased : "")
            << Source;
      }
      Served += Allowed ? 3 : 0;
      if (!Allowed) {
        Refusals += std::string("orvo-doorlockd: Refused a connection from ") + Source +
                    " (not in AllowedClients)\n";
      }
    }
    EXPECT_EQ(Daemon.Stop(), 0);
    EXPECT_EQ(Daemon.Stderr(), Refusals);
    EXPECT_EQ(CountOf(Daemon.Log(), Receipt), Served) << Daemon.Log();
    EXPECT_EQ(CountOf(Daemon.SimJournal(), "EraseCard"), Served);
  }
}

// What the service creates is for its user and group: Option.ini holds the administrator
// password, the log and Client.db the card trail. The test's own mask (022) would leave them
// readable by everyone and not writable by the group that shares the installed folder.
TEST(ListenerFilesTest, FilesTheServiceCreatesAreForItsUserAndGroupOnly) {
  const mode_t Before = umask(022);
  TDaemon Daemon("[DoorlockOption]\nSaveDoorlockRecord=1\n");
  ASSERT_TRUE(Daemon.Start()) << Daemon.Stderr();
  umask(Before);
  ASSERT_EQ(Exchange(Daemon.Port(), Issue("03", "0") + Nul()),
            Answer("200", "发卡成功", "1000001"));
  namespace fs = std::filesystem;
  const auto Mode = [](fs::perms Perms) {
    char Text[8];
    std::snprintf(Text, sizeof Text, "%03o", static_cast<unsigned>(Perms));
    return std::string(Text);
  };
  std::vector<std::string> Created;
  for (const auto& Entry : fs::directory_iterator(Daemon.Dir())) {
    const std::string Name = Entry.path().filename().string();
    if (Name.ends_with(".LOG") || Name.starts_with("Client.db") || Name == "MainDllSim.log") {
      Created.push_back(Name);
      EXPECT_EQ(Mode(Entry.status().permissions()), "660") << Name;
    }
  }
  std::sort(Created.begin(), Created.end());
  // The database is open: its write-ahead log and shared memory file are there too.
  ASSERT_EQ(Created.size(), 5u) << testing::PrintToString(Created);
  EXPECT_EQ(Created[1], "Client.db");
  EXPECT_EQ(Created[2], "Client.db-shm");
  EXPECT_EQ(Created[3], "Client.db-wal");
  EXPECT_EQ(Created[4], "MainDllSim.log");
  EXPECT_EQ(Daemon.Stop(), 0);
}

TEST(ListenerStartTest, ReadsOnlyHelpAndVersion) {
  struct TCase {
    std::vector<std::string> Arguments;
    int ExitCode;
    bool UsageOnStdout;
    bool UsageOnStderr;
    std::string Stdout;
  };
  const TCase Cases[] = {
      {{"--version"}, 0, false, false, "orvo-doorlockd 1.1.0.0\n"},
      {{"--help"}, 0, true, false, ""},
      {{"--port=1"}, 2, false, true, ""},
      {{"extra"}, 2, false, true, ""},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Arguments.front());
    TDaemon Daemon;
    ASSERT_TRUE(Daemon.Start(Case.Arguments, false));
    EXPECT_EQ(Daemon.WaitForExit(), Case.ExitCode);
    EXPECT_EQ(Daemon.Stdout().starts_with("Usage: orvo-doorlockd"), Case.UsageOnStdout);
    EXPECT_EQ(Daemon.Stderr().find("Usage: orvo-doorlockd") != std::string::npos,
              Case.UsageOnStderr);
    if (!Case.Stdout.empty()) {
      EXPECT_EQ(Daemon.Stdout(), Case.Stdout);
    }
    // Nothing was started: no log, no encoder call.
    EXPECT_EQ(Daemon.Log(), "");
    EXPECT_EQ(Daemon.SimJournal(), "");
  }
}

}  // namespace
