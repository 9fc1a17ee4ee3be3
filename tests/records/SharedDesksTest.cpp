// Front desks on one shared PostgreSQL database, end to end: copies of orvo-doorlockd with the
// simulated encoder and RecordDatabase set, the records tool, and servers that stop.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/records/PgTestSupport.h"
#include "tests/support/DaemonUnit.h"
#include "tests/support/DoorProtocolUnit.h"
#include "tests/support/NamedCaseUnit.h"
#include "tests/support/ProgramRunUnit.h"
#include "tests/support/TempDirUnit.h"
#include "tests/support/TestClientUnit.h"
#include "tests/support/TestFileUnit.h"

using testing::HasSubstr;

namespace {

const std::string Switches = "[DoorlockOption]\nUseNativeDoorlockDb=1\nSaveDoorlockRecord=1\n";

// Option.ini's lines after the port (in [SysOption]) for a desk on the shared database.
std::string DeskOptions(const std::string& Uri) {
  return "RecordDatabase=" + Uri + "\n" + Switches;
}

// The validity the simulator was given for the card calls of its journal ("NewKey" or
// "DupKey"), in order.
std::vector<std::string> Validities(const std::string& Journal, const std::string& Call) {
  std::vector<std::string> Result;
  std::istringstream Lines(Journal);
  for (std::string Line; std::getline(Lines, Line);) {
    std::vector<std::string> Fields;
    std::istringstream Parts(Line);
    for (std::string Field; std::getline(Parts, Field, '\t');) {
      Fields.push_back(Field);
    }
    if (Fields.size() > 3 && Fields[0] == Call) {
      Result.push_back(Fields[3]);
    }
  }
  return Result;
}

// The card number of an answer 200, or "" for any other answer.
std::string CardOf(const std::string& Answered) {
  const std::string Begin = "<CardNo>";
  if (Answered.find("<ResultCode>200</ResultCode>") == std::string::npos) {
    return "";
  }
  const std::size_t From = Answered.find(Begin) + Begin.size();
  return Answered.substr(From, Answered.find('<', From) - From);
}

TProgramRun RunRecordsTool(const std::vector<std::string>& Arguments) {
  const TTempDir Dir;
  return RunProgram(std::filesystem::path(ORVO_BIN_DIR) / "orvo-doorlock-records", Arguments,
                    Dir.Dir());
}

// A new card at one desk, then a duplicate at the other: the duplicate starts with the
// room's card. Then both issue new cards for one room at once: one row, no error. The
// records tool lists what both issued.
TEST(SharedDesksTest, TwoDesksShareTheRoomsAndTheRecords) {
  const std::string Uri = NewDatabase();
  // A's new cards start half an hour before now: a duplicate at B that started now would
  // show.
  TDaemon A(DeskOptions(Uri) + "DelayMinutes=30\n");
  TDaemon B(DeskOptions(Uri));
  ASSERT_TRUE(A.Start());
  ASSERT_TRUE(B.Start());

  EXPECT_EQ(CardOf(Exchange(A.Port(), Issue("0203", "0") + Nul())), "1000001");
  EXPECT_EQ(CardOf(Exchange(B.Port(), Issue("0203", "1") + Nul())), "1000001");
  ASSERT_EQ(Validities(A.SimJournal(), "NewKey").size(), 1u);
  EXPECT_EQ(Validities(B.SimJournal(), "DupKey"), Validities(A.SimJournal(), "NewKey"))
      << "the duplicate at B starts when the card made at A does";

  std::vector<std::thread> Desks;
  std::atomic<int> Answered = 0;
  for (const TDaemon* Desk : {&A, &B}) {
    Desks.emplace_back([Desk, &Answered] {
      for (int I = 0; I < 10; ++I) {
        Answered += CardOf(Exchange(Desk->Port(), Issue("0305", "0") + Nul())).empty() ? 0 : 1;
      }
    });
  }
  for (std::thread& Desk : Desks) {
    Desk.join();
  }
  EXPECT_EQ(Answered, 20);
  EXPECT_EQ(Select(Uri, "select count(*) from T_Room where RoomNo='01020305'"), TRows{{"1"}});
  for (TDaemon* Desk : {&A, &B}) {
    for (const std::string& Line : Desk->LogMessages()) {
      for (const char* Failure : {"ERROR", "FATAL", "RecordDatabase"}) {
        EXPECT_THAT(Line, testing::Not(HasSubstr(Failure))) << "no failure of the database";
      }
    }
  }

  const TProgramRun Listed = RunRecordsTool({"list", Uri, "--csv"});
  EXPECT_EQ(Listed.ExitCode, 0) << Listed.Stderr;
  EXPECT_EQ(CountOf(Listed.Stdout, "\r\n"), 1u + 22u) << "a header and both desks' 22 cards";
  EXPECT_EQ(CountOf(Listed.Stdout, ",01020203,1000001,1,"), 2u) << "A's new card, B's duplicate";
  EXPECT_EQ(CountOf(Listed.Stdout, ",01020305,"), 20u);
}

// The server stops in the middle of a burst of issues and starts again; later it stops
// while the service is restarted with records waiting. Every answered card is recorded once.
TEST(SharedDesksTest, EveryAnsweredCardIsRecordedOnceAcrossOutagesAndRestarts) {
  TPgInstance Server("burst");
  const std::string Uri = NewDatabase(Server.Port());
  TDaemon Desk(DeskOptions(Uri));
  ASSERT_TRUE(Desk.Start());
  std::multiset<std::string> Cards;
  for (int I = 0; I < 30; ++I) {
    if (I == 10) {
      Server.Stop();
    }
    if (I == 20) {
      Server.Start();
    }
    Cards.insert(CardOf(Exchange(Desk.Port(), Issue(I % 4 == 3 ? "0101" : "0102", "0") + Nul())));
  }
  Server.Stop();
  for (int I = 0; I < 3; ++I) {
    Cards.insert(CardOf(Exchange(Desk.Port(), Issue("0101", "1") + Nul())));
  }
  ASSERT_EQ(Desk.Stop(), 0);
  Server.Start();
  ASSERT_TRUE(Desk.Start());  // the same folder: the records that waited are written

  ASSERT_TRUE(WaitForRows(Uri, "select count(*) from T_IssueCardRecord", TRows{{"33"}}));
  std::multiset<std::string> Recorded;
  for (const auto& Row : Select(Uri, "select CardNo from T_IssueCardRecord")) {
    Recorded.insert(Row[0]);
  }
  EXPECT_EQ(Recorded, Cards);
  EXPECT_EQ(Cards.count(""), 0u) << "every card was answered 200";
  EXPECT_EQ(Cards.size(), std::set<std::string>(Cards.begin(), Cards.end()).size());
}

class BadDatabaseSettingTest : public testing::TestWithParam<TBadSettingCase> {};

// A setting that cannot be used: one line naming the key at start-up, no password anywhere,
// and the service starts and issues cards.
TEST_P(BadDatabaseSettingTest, IsOneLineAndTheServiceIssuesCards) {
  TSilentListener Silent;  // the server's host as seen through a dead network
  TDaemon Desk(DeskOptions(GetParam().Uri(Silent.Port())));
  ASSERT_TRUE(Desk.Start());
  const std::vector<std::string> AtStart = Desk.LogMessages();
  EXPECT_EQ(std::count_if(AtStart.begin(), AtStart.end(),
                          [](const std::string& Line) {
                            return Line.find("RecordDatabase") != std::string::npos;
                          }),
            1)
      << testing::PrintToString(AtStart);
  EXPECT_EQ(CardOf(Exchange(Desk.Port(), Issue("0203", "0") + Nul())), "1000001");
  EXPECT_FALSE(ShowsPassword(Desk.Log()));
  EXPECT_FALSE(ShowsPassword(Desk.Stderr()));
}

INSTANTIATE_TEST_SUITE_P(Cases, BadDatabaseSettingTest, testing::ValuesIn(BadSettingCases),
                         CaseName);

// A desk's history moves into the shared database and back, each record once however often
// the copy runs.
TEST(SharedDesksTest, CopyFromClientDbIntoTheSharedDatabaseAndBack) {
  const std::string Uri = NewDatabase();
  TDaemon Desk(Switches);  // Client.db
  ASSERT_TRUE(Desk.Start());
  for (const char* IsCopy : {"0", "1", "0"}) {
    ASSERT_FALSE(CardOf(Exchange(Desk.Port(), Issue("0203", IsCopy) + Nul())).empty());
  }
  ASSERT_EQ(Desk.Stop(), 0);
  const std::string ClientDb = (Desk.Dir() / "Client.db").string();

  for (const char* Expected : {" 3 of 3 issue records", " 0 of 3 issue records"}) {
    const TProgramRun Copied = RunRecordsTool({"copy", ClientDb, Uri});
    EXPECT_EQ(Copied.ExitCode, 0) << Copied.Stderr;
    EXPECT_THAT(Copied.Stdout, HasSubstr(Expected));
  }
  EXPECT_EQ(Select(Uri, "select count(*), count(distinct RecordId) from T_IssueCardRecord"),
            (TRows{{"3", "3"}}));
  EXPECT_EQ(Select(Uri, "select RoomNo from T_Room"), TRows{{"01020203"}});

  const TTempDir Back;
  for (const char* Expected : {" 3 of 3 issue records", " 0 of 3 issue records"}) {
    const TProgramRun Copied = RunRecordsTool({"copy", Uri, Back.Path("Client.db")});
    EXPECT_EQ(Copied.ExitCode, 0) << Copied.Stderr;
    EXPECT_THAT(Copied.Stdout, HasSubstr(Expected));
  }
  EXPECT_EQ(RunRecordsTool({"list", Back.Path("Client.db"), "--csv"}).Stdout,
            RunRecordsTool({"list", ClientDb, "--csv"}).Stdout);
}

}  // namespace
