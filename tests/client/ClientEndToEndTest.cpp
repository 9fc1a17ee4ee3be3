// orvo-doorlock-client run as a script runs it: against orvo-doorlockd with the simulated
// encoder (each command, each exit status, what reaches the encoder's journal and the log),
// and against fake services that answer badly or not at all.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/client/ClientRunSupport.h"
#include "tests/support/DaemonUnit.h"
#include "tests/support/TestClientUnit.h"
#include "tests/support/TestFileUnit.h"
#include "tests/support/DoorProtocolUnit.h"

namespace {

// The journal's lines for one encoder function, each split at its TABs.
std::vector<std::vector<std::string>> JournalCalls(const std::string& Journal,
                                                   const std::string& Function) {
  // Splits the journal into lines at '\n' (a last line without one still counts) and each line at
  // TABs, keeping lines whose first field equals Function; "NewKey\t0203\tx\n" gives {"NewKey",
  // "0203", "x"}. A trailing newline ends the loop without adding an empty line.
  std::vector<std::vector<std::string>> Calls;
  std::size_t Start = 0;
  while (Start < Journal.size()) {
    std::size_t End = Journal.find('\n', Start);
    if (End == std::string::npos) {
      End = Journal.size();
    }
    std::vector<std::string> Fields;
    std::size_t From = Start;
    // find returns npos past the last TAB, and npos or a TAB on a later line is never below End,
    // so only this line's TABs split it.
    for (std::size_t Tab; (Tab = Journal.find('\t', From)) < End; From = Tab + 1) {
      Fields.push_back(Journal.substr(From, Tab - From));
    }
    // The field after the last TAB, or the whole line when it has none, so Fields is never empty
    // and front() is defined.
    Fields.push_back(Journal.substr(From, End - From));
    if (Fields.front() == Function) {
      Calls.push_back(Fields);
    }
    Start = End + 1;
  }
  return Calls;
}

// These dates give the validity 202612121400202612141200 the journal checks: check-in then
// check-out, each as YYYYMMDDhhmm.
const std::vector<std::string> Stay{"--check-in", "2026-12-12 14:00", "--check-out",
                                    "2026-12-14 12:00"};

// More goes after the stay, so options such as --copy or --port follow the command.
std::vector<std::string> IssueArgs(const std::string& Room, std::vector<std::string> More = {}) {
  std::vector<std::string> Args{"issue", "--room", Room};
  Args.insert(Args.end(), Stay.begin(), Stay.end());
  Args.insert(Args.end(), More.begin(), More.end());
  return Args;
}

class ClientEndToEnd : public testing::Test {
 protected:
  // Every test on this fixture also checks that the daemon stops with status 0.
  void SetUp() override { ASSERT_TRUE(Daemon.Start()) << Daemon.Stderr(); }
  void TearDown() override { EXPECT_EQ(Daemon.Stop(), 0) << Daemon.Stderr(); }

  // The client against the daemon's port, with a time-out short enough for a test and long
  // enough for a slow sanitizer build.
  TClientRun Run(std::vector<std::string> Args, const std::string& Stdin = "") {
    // Port and time-out go before the caller's arguments as global options.
    Args.insert(Args.begin(), {"--port", std::to_string(Daemon.Port()), "--timeout", "20"});
    return Client.Run(Args, Stdin);
  }

  // Returns the full path so the file can be named to send.
  std::string WriteFile(const std::string& Name, const std::string& Bytes) {
    Daemon.WriteFile(Name, Bytes);
    return (Daemon.Dir() / Name).string();
  }

  TDaemon Daemon;
  // Daemon is declared before Client, so it is constructed first and Dir() is ready here.
  TClientProgram Client{Daemon.Dir()};
};

struct TStep {
  const char* Name;
  const char* SimControl;  // MainDllSim.ini before the command
  std::vector<std::string> Args;
  std::string Stdin;
  int ExitCode;
  std::string Stdout;
  std::string StderrPart;  // empty: nothing on standard error
};

// A card's life on the simulated encoder, which starts with a blank card and numbers the
// cards it writes from 1000001.
TEST_F(ClientEndToEnd, EachCommandAndItsExitStatus) {
  // An unclosed DoorRequest; TooLong is one byte past the 16384 that the client checks on issue,
  // but send forwards a file without that check, so the service closes the connection.
  const std::string Malformed = WriteFile("malformed.xml", "<DoorRequest type=\"ReadCard\">\n");
  const std::string TooLong = WriteFile("long.xml", Simple("ReadCard") + std::string(16385, ' '));
  const std::string NoCard = "[MainDllSim]\nCardPresent=0\n";
  // The steps share one daemon and one simulated card and must run in order: the first issue
  // writes 1000001, the duplicate 1000002, and erase clears the card for the steps that follow.
  const TStep Steps[] = {
      {"ping",
       "",
       {"ping"},
       "",
       0,
       "127.0.0.1:" + std::to_string(Daemon.Port()) + " accepts connections\n",
       ""},
      {"read a blank card", "", {"read"}, "", 1, "500 读卡失败, card number 0\n", ""},
      {"issue a new card", "", IssueArgs("0203"), "", 0, "200 发卡成功, card number 1000001\n", ""},
      {"read it", "", {"read"}, "", 0, "200 读卡成功, card number 1000001\n", ""},
      {"issue a duplicate", "", IssueArgs("0203", {"--copy"}), "", 0,
       "200 发卡成功, card number 1000002\n", ""},
      {"send a well-formed request from standard input",
       "",
       {"send"},
       Simple("ReadCard"),
       0,
       "200 读卡成功, card number 1000002\n",
       ""},
      {"send from standard input named -",
       "",
       {"send", "-"},
       Simple("ReadCard") + "\r\n",
       0,
       "200 读卡成功, card number 1000002\n",
       ""},
      {"erase it", "", {"erase"}, "", 0, "200 注销卡成功, card number 0\n", ""},
      {"issue without a card", NoCard.c_str(), IssueArgs("0203"), "", 1,
       "500 发卡失败, card number 0\n", ""},
      {"erase without a card",
       NoCard.c_str(),
       {"erase"},
       "",
       1,
       "500 注销卡失败, card number 0\n",
       ""},
      {"send malformed XML",
       "",
       {"send", Malformed},
       "",
       2,
       "",
       "closed the connection without an answer"},
      {"send an unknown type",
       "",
       {"send"},
       Simple("readcard"),
       2,
       "",
       "closed the connection without an answer"},
      {"send more than the service reads",
       "",
       {"send", TooLong},
       "",
       2,
       "",
       "closed the connection without an answer"},
  };
  for (const TStep& Step : Steps) {
    SCOPED_TRACE(Step.Name);
    // Written before every step, so an empty control undoes the NoCard of the step before.
    Daemon.WriteFile("MainDllSim.ini", Step.SimControl);
    const TClientRun Result = Run(Step.Args, Step.Stdin);
    EXPECT_EQ(Result.ExitCode, Step.ExitCode) << Result.Stderr;
    EXPECT_EQ(Result.Stdout, Step.Stdout);
    // An empty StderrPart demands a standard error with nothing on it at all.
    if (Step.StderrPart.empty()) {
      EXPECT_EQ(Result.Stderr, "");
    } else {
      EXPECT_NE(Result.Stderr.find(Step.StderrPart), std::string::npos) << Result.Stderr;
    }
  }
  // The duplicate was written as one.
  const std::string Journal = Daemon.SimJournal();
  // Only the --copy step may call DupKey; the plain issues go through NewKey.
  EXPECT_EQ(JournalCalls(Journal, "DupKey").size(), 1u) << Journal;
}

TEST_F(ClientEndToEnd, TextsReachTheEncoderAsTyped) {
  // Every markup character, entity look-alikes, Chinese and a character outside the Basic
  // Multilingual Plane, which GBK cannot hold: the encoder's library gets "?" for it.
  const std::string Guest = "&<>\"' 张三 😀 &amp; &#65;";
  const TClientRun Result = Run(IssueArgs(
      "0203", {"--guest", Guest, "--building", " A", "--floor", "&", "--register", "R<1>"}));
  ASSERT_EQ(Result.ExitCode, 0) << Result.Stderr;

  // One issue on a fresh daemon, so exactly one NewKey line; field 1 is the room and field 4 the
  // guest.
  const auto Calls = JournalCalls(Daemon.SimJournal(), "NewKey");
  ASSERT_EQ(Calls.size(), 1u) << Daemon.SimJournal();
  const std::vector<std::string>& Call = Calls.front();
  ASSERT_GE(Call.size(), 5u);
  EXPECT_EQ(Call[1], "0203");
  EXPECT_EQ(Call[3], "202612121400202612141200");  // the stay, from the dates as sent
  // The character outside the Basic Multilingual Plane arrives as "?", while entity look-alikes
  // stay literal text.
  EXPECT_EQ(Call[4], "&<>\"' 张三 ? &amp; &#65;");
  // The log (GBK as well) keeps the request as received, with the values escaped.
  EXPECT_NE(Daemon.Log().find("<GuestName>&amp;&lt;&gt;&quot;&apos; 张三 ? &amp;amp; &amp;#65;"
                              "</GuestName>"),
            std::string::npos)
      << Daemon.Log();
  // The leading blank of the building code survives, and the lone ampersand is escaped in the log.
  EXPECT_NE(Daemon.Log().find("<BuildingCode> A</BuildingCode><FloorCode>&amp;</FloorCode>"),
            std::string::npos);
}

TEST_F(ClientEndToEnd, DatesInEveryFormTheServiceTakes) {
  struct TCase {
    std::string CheckIn;
    std::string CheckOut;
    std::string Validity;
  };
  // Seconds are dropped (12:00:59 gives 1200), single digits are padded (2026-1-6 9:5 gives
  // 202601060905), a date without a time means 00:00, and extra blanks around and inside are
  // accepted.
  const TCase Cases[] = {
      {"2026-12-12 14:00:00", "2026-12-14 12:00:59", "202612121400202612141200"},
      {"2026-1-5 9:05", "2026-1-6 9:5", "202601050905202601060905"},
      {"2026-12-12", " 2026-12-13  23:59 ", "202612120000202612132359"},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.CheckIn);
    const TClientRun Result =
        Run({"issue", "--room", "0203", "--check-in", Case.CheckIn, "--check-out", Case.CheckOut});
    EXPECT_EQ(Result.ExitCode, 0) << Result.Stderr;
    const auto Calls = JournalCalls(Daemon.SimJournal(), "NewKey");
    ASSERT_FALSE(Calls.empty());
    // The journal grows across cases in the same daemon, so the last NewKey line belongs to this
    // case.
    EXPECT_EQ(Calls.back().at(3), Case.Validity);
  }
}

TEST_F(ClientEndToEnd, JsonAndXmlOutput) {
  // The issue writes card 1000001, which the first read reports; the erase then clears it, so the
  // last read answers 500 with card 0 and exit status 1.
  ASSERT_EQ(Run(IssueArgs("0203")).ExitCode, 0);
  struct TCase {
    std::vector<std::string> Args;
    std::string Code;
    std::string Message;
    int64_t CardNo;
  };
  const TCase Cases[] = {
      {{"--json", "read"}, "200", "读卡成功", 1000001},
      {{"erase", "--json"}, "200", "注销卡成功 ", 0},  // the global option after the command
      {{"--json", "read"}, "500", "读卡失败", 0},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Message);
    const TClientRun Result = Run(Case.Args);
    EXPECT_EQ(Result.ExitCode, Case.Code == "200" ? 0 : 1);
    ASSERT_TRUE(Result.Stdout.ends_with("\n"));
    const nlohmann::json Object = nlohmann::json::parse(Result.Stdout);
    ASSERT_TRUE(Object.is_object());
    // Exactly four keys, with CardNo an integer rather than a string.
    EXPECT_EQ(Object.size(), 4u);
    EXPECT_EQ(Object.at("RequestID"), "");
    EXPECT_EQ(Object.at("ResultCode"), Case.Code);
    EXPECT_EQ(Object.at("ResultMessage"), Case.Message);
    ASSERT_TRUE(Object.at("CardNo").is_number_integer());
    EXPECT_EQ(Object.at("CardNo").get<int64_t>(), Case.CardNo);
  }
  const TClientRun Ping = Run({"--json", "ping"});
  EXPECT_EQ(Ping.ExitCode, 0);
  // Ping's JSON reports the port as a number and whether a connection was accepted.
  EXPECT_EQ(nlohmann::json::parse(Ping.Stdout),
            nlohmann::json({{"Host", "127.0.0.1"}, {"Port", Daemon.Port()}, {"Listening", true}}));
  // The XML as the service sent it, without its NUL, on a line of its own.
  const TClientRun Xml = Run({"--xml", "erase"});
  EXPECT_EQ(Xml.ExitCode, 0);
  std::string Expected = Answer("200", "注销卡成功 ", "0");
  // The last byte of the service's answer gives way to a newline.
  Expected.back() = '\n';
  EXPECT_EQ(Xml.Stdout, Expected);
}

// Nothing reaches the service when the command line or the input is at fault.
TEST_F(ClientEndToEnd, UsageErrorsSendNothing) {
  // The NUL sits right after the first request, so the expected offset is that request's length.
  const std::string WithNul =
      WriteFile("nul.xml", Simple("ReadCard") + Nul() + Simple("EraseCard"));
  const std::string EndsInNul = WriteFile("ends.xml", Simple("ReadCard") + Nul());
  struct TCase {
    const char* Name;
    std::vector<std::string> Args;
    std::string StderrPart;
  };
  // Every case must end with status 64, print nothing on standard output, and start its error with
  // the program's name.
  const TCase Cases[] = {
      {"bad date",
       {"issue", "--room", "1", "--check-in", "2026-02-30 14:00", "--check-out",
        "2026-03-01 12:00"},
       "--check-in '2026-02-30 14:00' is not a date and time"},
      {"time without date",
       {"issue", "--room", "1", "--check-in", "2026-02-20 14:00", "--check-out", "12:00"},
       "--check-out '12:00'"},
      {"control character", IssueArgs("1", {"--guest", "a\nb"}), "--guest holds the control"},
      {"not UTF-8", IssueArgs("1", {"--guest", "caf\xE9"}), "--guest is not UTF-8"},
      {"request too long", IssueArgs("1", {"--guest", std::string(16384, 'x')}),
       "the service reads at most 16384"},
      {"missing option", {"issue", "--room", "1"}, "--check-in is required"},
      {"unknown command", {"status"}, "unknown command 'status'"},
      {"no command", {}, "no command given"},
      {"unexpected argument", {"read", "now"}, "now"},
      {"xml and json", {"--xml", "--json", "read"}, "--xml excludes --json"},
      {"port out of range", {"read", "--port", "65536"}, "--port"},
      {"time-out of zero", {"read", "--timeout", "0"}, "--timeout"},
      {"NUL inside the file",
       {"send", WithNul},
       "NUL byte at offset " + std::to_string(Simple("ReadCard").size())},
      {"missing file",
       {"send", (Daemon.Dir() / "absent.xml").string()},
       "absent.xml: No such file or directory"},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    // Port and time-out given here once, so that a case may give them again.
    std::vector<std::string> Args = Case.Args;
    // These two cases skip the inserted port: the first gives its own, and the second must fail on
    // its time-out before connecting anywhere.
    if (Case.Name != std::string("port out of range") &&
        Case.Name != std::string("time-out of zero")) {
      Args.insert(Args.begin(), {"--port", std::to_string(Daemon.Port())});
    }
    // Client.Run is called directly so no --timeout 20 is added next to the case's own.
    const TClientRun Result = Client.Run(Args);
    EXPECT_EQ(Result.ExitCode, 64);
    EXPECT_EQ(Result.Stdout, "");
    EXPECT_TRUE(Result.Stderr.starts_with("orvo-doorlock-client: ")) << Result.Stderr;
    EXPECT_NE(Result.Stderr.find(Case.StderrPart), std::string::npos) << Result.Stderr;
  }
  // No receipt in the log and no key function in the journal show that no case reached the service
  // or the encoder.
  EXPECT_EQ(CountOf(Daemon.Log(), Receipt), 0u) << Daemon.Log();
  EXPECT_EQ(Daemon.SimJournal().find("Key"), std::string::npos);

  // A file that ends in its NUL is sent as it is.
  EXPECT_EQ(Run({"send", EndsInNul}).Stdout, "500 读卡失败, card number 0\n");
  EXPECT_EQ(CountOf(Daemon.Log(), Receipt), 1u);
}

TEST(ClientHelpTest, HelpTellsTheCommandsOptionsAndExitStatuses) {
  TClientProgram Client;
  const TClientRun Help = Client.Run({"--help"});
  EXPECT_EQ(Help.ExitCode, 0);
  EXPECT_EQ(Help.Stderr, "");
  // Defaults appear as "=8886" and "=60", and each exit status shows as a number between blanks.
  for (const char* Part :
       {"issue --room ROOM", "read", "erase", "send [FILE]", "ping", "--host HOST=127.0.0.1",
        "=8886", "=60", "--xml", "--json", "YYYY-MM-DD hh:mm", "Exit status:", "  0 ", "  1 ",
        "  2 ", "  3 ", "  64 "}) {
    EXPECT_NE(Help.Stdout.find(Part), std::string::npos) << Part;
  }
  const TClientRun IssueHelp = Client.Run({"issue", "--help"});
  EXPECT_EQ(IssueHelp.ExitCode, 0);
  EXPECT_NE(IssueHelp.Stdout.find("--check-out DATETIME REQUIRED"), std::string::npos)
      << IssueHelp.Stdout;
  EXPECT_EQ(Client.Run({"--version"}).Stdout, "orvo-doorlock-client 1.1.0.0\n");
}

// Services that answer badly or not at all: the client reports no answer as the service's.
TEST(ClientFakeServiceTest, OnlyAWholeAnswerOfTheServiceCounts) {
  const std::string Good = Answer("200", "读卡成功", "7");
  struct TCase {
    const char* Name;
    std::string Reply;
    bool HoldOpen;
    std::vector<std::string> Args;
    int ExitCode;
    std::string Stdout;
    std::string StderrPart;
  };
  // Exit 2 means the service closed without an answer; exit 3 covers answers cut short, malformed,
  // too long or late. The expected output of each escape case fixes exactly what the client prints
  // for such bytes.
  const TCase Cases[] = {
      {"whole answer, more after its NUL",
       Good + "junk",
       false,
       {"read"},
       0,
       "200 读卡成功, card number 7\n",
       ""},
      {"a name for the host",
       Good,
       false,
       {"--host", "localhost", "read"},
       0,
       "200 读卡成功, card number 7\n",
       ""},
      {"closed without a word",
       "",
       false,
       {"read"},
       2,
       "",
       "closed the connection without an answer"},
      {"never answers", "", true, {"read"}, 3, "", "no answer from 127.0.0.1:"},
      {"answer cut off",
       Good.substr(0, 50),
       false,
       {"read"},
       3,
       "",
       "ended after 50 bytes of an answer"},
      {"answer without its NUL, held",
       Good.substr(0, Good.size() - 1),
       true,
       {"read"},
       3,
       "",
       "no answer from"},
      {"not a DoorResponse",
       "<Hello/>" + Nul(),
       false,
       {"--xml", "read"},
       3,
       "",
       "did not answer as the door-lock service does"},
      {"endless bytes",
       std::string(70000, 'x'),
       true,
       {"read"},
       3,
       "",
       "more than 65536 bytes without a NUL"},
      {"ping a service that never answers", "", true, {"ping"}, 0, "", ""},
      // What a hostile peer sends never drives the terminal or turns a line around, in an
      // error message either.
      {"escape sequences in the answer",
       Answer("200", "\x1B]0;owned\x07\x1B[2J\xE2\x80\xAE", "7") + Nul(),
       false,
       {"read"},
       0,
       "200  ]0;owned  [2J, card number 7\n",
       ""},
      {"escape sequences in a field the error quotes",
       Answer("\x1B[31m\xC2\x9B" "1m", "x", "7") + Nul(),
       false,
       {"read"},
       3,
       "",
       "the answer's ResultCode ' [31m 1m' is neither 200 nor 500"},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TFakeService Service(Case.Reply, Case.HoldOpen);
    TClientProgram Client;
    // A half-second time-out keeps the cases whose service holds the connection open short.
    std::vector<std::string> Args{"--port", std::to_string(Service.Port()), "--timeout", "0.5"};
    Args.insert(Args.end(), Case.Args.begin(), Case.Args.end());
    const TClientRun Result = Client.Run(Args);
    EXPECT_EQ(Result.ExitCode, Case.ExitCode) << Result.Stderr;
    if (Case.Args.back() != "ping") {
      EXPECT_EQ(Result.Stdout, Case.Stdout);
      EXPECT_NE(Result.Stderr.find(Case.StderrPart), std::string::npos) << Result.Stderr;
      // Each non-ping case must have sent exactly one ReadCard request ending in one NUL, whatever
      // came back.
      EXPECT_EQ(Service.Requests(), std::vector<std::string>{Simple("ReadCard") + Nul()});
    } else {
      // ping connects and sends nothing.
      EXPECT_EQ(Service.Requests(1), std::vector<std::string>{""});
    }
  }
}

// An answer that cannot be printed is not reported as success: the card was issued, but
// the script never learns its number.
TEST(ClientFakeServiceTest, AnAnswerThatCannotBePrintedIsNoAnswer) {
  TFakeService Service(Answer("200", "发卡成功", "1"), false);
  TClientProgram Client;
  const TClientRun Result =
      Client.Run(IssueArgs("0203", {"--port", std::to_string(Service.Port())}), "", "/dev/full");
  EXPECT_EQ(Result.ExitCode, 3);
  EXPECT_NE(Result.Stderr.find("could not write the answer (200, card number 1)"),
            std::string::npos)
      << Result.Stderr;
}

TEST(ClientFakeServiceTest, SendsTheElevenChildrenAndOneNul) {
  TFakeService Service(Answer("200", "发卡成功", "1"), false);
  TClientProgram Client;
  const TClientRun Result =
      Client.Run({"--port", std::to_string(Service.Port()), "issue", "--room", "0203", "--building",
                  "01", "--floor", "02", "--guest", "张三", "--register", "R20261212001",
                  "--check-in", "2026-12-12 14:00", "--check-out", "2026-12-14 12:00", "--copy"});
  EXPECT_EQ(Result.ExitCode, 0) << Result.Stderr;
  // The request's children come in this fixed order, with seconds added to both times, IsCopy as 1
  // for --copy, and one NUL at the end.
  EXPECT_EQ(Service.Requests(),
            std::vector<std::string>{
                "<DoorRequest type=\"IssueCard\"><RequestID></RequestID>"
                "<RegisterId>R20261212001</RegisterId><BuildingCode>01</BuildingCode>"
                "<FloorCode>02</FloorCode><RoomNo>0203</RoomNo><GuestName>张三</GuestName>"
                "<CheckInDate>2026-12-12</CheckInDate><CheckInTime>14:00:00</CheckInTime>"
                "<CheckOutDate>2026-12-14</CheckOutDate><CheckOutTime>12:00:00</CheckOutTime>"
                "<IsCopy>1</IsCopy></DoorRequest>" +
                Nul()});
}

TEST(ClientFakeServiceTest, NothingListening) {
  TClientProgram Client;
  // No service listens on this port, so ping fails with status 3 too, unlike ping against a
  // service that accepts and stays silent.
  const std::string Port = std::to_string(FreePort());
  for (const char* Command : {"read", "ping"}) {
    SCOPED_TRACE(Command);
    const TClientRun Result = Client.Run({"--port", Port, Command});
    EXPECT_EQ(Result.ExitCode, 3);
    EXPECT_EQ(Result.Stdout, "");
    EXPECT_NE(Result.Stderr.find("could not connect to 127.0.0.1:" + Port), std::string::npos)
        << Result.Stderr;
  }
}

}  // namespace
