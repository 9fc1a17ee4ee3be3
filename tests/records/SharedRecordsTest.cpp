// The card records in the shared PostgreSQL database of several desks: the four operations
// keep their meaning there, two desks writing one room at once leave one row, a setting that
// cannot be used is one line naming the key (never the password), and what is issued while
// the server is gone waits in the desk's outbox and reaches the server once, in order.
// Against real PostgreSQL 15 servers (the CTest fixture's, and one of the test's own).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "log/LogFileUnit.h"
#include "platform/EncodingUnit.h"
#include "records/DoorlockRecordManagerUnit.h"
#include "tests/records/PgTestSupport.h"
#include "tests/support/NamedCaseUnit.h"
#include "tests/support/TempDirUnit.h"
#include "tests/support/TestClientUnit.h"
#include "tests/support/TestFileUnit.h"

using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;

namespace {

constexpr TDateTime T1 = 45413.0 + 10.0 / 24;  // 2024-05-01 10:00:00
constexpr TDateTime T2 = 45414.0 + 8.5 / 24;   // 2024-05-02 08:30:00
constexpr TDateTime T3 = 45416.0 + 12.0 / 24;  // 2024-05-04 12:00:00
constexpr TDateTime OneMs = 1.0 / 86400000;

const std::string LocalCopyLine(const std::string& Room) {
  return "共享数据库不可用,房间" + Room + "的入住时间取自本机副本";
}

// One desk: its manager on the shared database, with its files and log in Dir.
struct TDesk {
  TDesk(const std::string& Uri, const TTempDir& Dir, const std::string& Name = "desk-a")
      : Log(Dir.Path("test.LOG"), [] { return T1; }), Manager(Log) {
    Manager.Configure(Uri, Dir.Path());
    Manager.Desk = Name;
    Manager.RetryInterval = std::chrono::milliseconds(200);
  }

  // The messages logged so far, time stamps taken off.
  std::vector<std::string> LogLines() const {
    std::vector<std::string> Lines;
    const std::string All = GbkToUtf8(ReadWholeFile(Log.FileName));
    for (std::size_t Pos = 0; Pos < All.size();) {
      const std::size_t End = All.find("\r\n", Pos);
      Lines.push_back(All.substr(Pos + 20, End - Pos - 20));
      Pos = End + 2;
    }
    return Lines;
  }

  TLogFile Log;
  TDoorlockRecordManager Manager;
};

TEST(SharedRecordsTest, TheOperationsKeepTheirMeaning) {
  const std::string Uri = NewDatabase();
  TTempDir Dir;
  TDesk Desk(Uri, Dir);
  TDoorlockRecordManager& M = Desk.Manager;
  M.Open();
  EXPECT_EQ(Select(Uri, "select count(*) from T_Room"), TRows{{"0"}}) << "tables made";

  EXPECT_EQ(M.GetLastCheckInTime("A0101"), 0);
  M.AddRoom("A0101", T1);
  EXPECT_NEAR(M.GetLastCheckInTime("A0101"), T1, OneMs / 2);
  M.UpdateLastCheckInTime("A0101", T3);  // an existing row: changed, nothing logged
  M.UpdateLastCheckInTime("B0203", T2);  // none: added and logged
  M.UpdateLastCheckInTime("A0101", T2);  // earlier than the stored time: the later stays
  EXPECT_EQ(Select(Uri, "select RoomNo, LastCheckInTime::text from T_Room order by RoomNo"),
            (TRows{{"A0101", "2024-05-04 12:00:00"}, {"B0203", "2024-05-02 08:30:00"}}));

  const std::string Quoted = "x'); drop table T_Room; --";
  M.UpdateLastCheckInTime(Quoted, T1);
  EXPECT_NEAR(M.GetLastCheckInTime(Quoted), T1, OneMs / 2);

  M.AddIssueCardRecord("REG-1", "-42", "A0101", 1, T1, T2, T3, true, "张三, \"甲\"", T1);
  M.AddIssueCardRecord("", "0", "A0102", 1, 0, T2, T3, false, "", T2);
  EXPECT_EQ(
      Select(Uri,
             "select RegisterId, CardNo, RoomNo, CardType, LastCheckInTime::text,"
             " CheckInTime::text, CheckOutTime::text, IsCopy::text, GuestName,"
             " OpratingTime::text, Desk, length(RecordId)"
             " from T_IssueCardRecord order by OpratingTime"),
      (TRows{{"REG-1", "-42", "A0101", "1", "2024-05-01 10:00:00", "2024-05-02 08:30:00",
              "2024-05-04 12:00:00", "true", "张三, \"甲\"", "2024-05-01 10:00:00", "desk-a", "32"},
             {"", "0", "A0102", "1", "1899-12-30 00:00:00", "2024-05-02 08:30:00",
              "2024-05-04 12:00:00", "false", "", "2024-05-02 08:30:00", "desk-a", "32"}}));
  EXPECT_THAT(Desk.LogLines(), ElementsAre("新建房间A0101", "新建房间B0203", "新建房间" + Quoted));
}

// Two desks, each with four threads, write one room's time at the same moment, new cards
// and duplicates for a room without a time alike: one row, the latest time, no error.
TEST(SharedRecordsTest, TwoDesksWritingOneRoomAtOnceLeaveOneRowAndTheLaterTime) {
  const std::string Uri = NewDatabase();
  TTempDir DirA;
  TTempDir DirB;
  TDesk A(Uri, DirA, "desk-a");
  TDesk B(Uri, DirB, "desk-b");
  A.Manager.Open();
  B.Manager.Open();
  std::vector<std::thread> Threads;
  for (int T = 0; T < 8; ++T) {
    TDoorlockRecordManager& M = (T % 2 == 0 ? A : B).Manager;
    Threads.emplace_back([&M, T] {
      for (int I = 0; I < 20; ++I) {
        const TDateTime Time = T1 + (I * 8 + T) / 1440.0;  // a minute apart, all different
        if (I % 2 == 0) {
          M.AddRoom("0203", Time);
        } else {
          M.UpdateLastCheckInTime("0203", Time);
        }
      }
    });
  }
  for (std::thread& Thread : Threads) {
    Thread.join();
  }
  EXPECT_EQ(Select(Uri, "select RoomNo, LastCheckInTime::text from T_Room"),
            (TRows{{"0203", "2024-05-01 12:39:00"}}));
  for (const TDesk* Desk : {&A, &B}) {
    for (const std::string& Line : Desk->LogLines()) {
      EXPECT_EQ(Line, "新建房间0203") << "only the one row's creation, no error";
    }
  }
  EXPECT_EQ(A.LogLines().size() + B.LogLines().size(), 1u);
}

class BadSettingTest : public testing::TestWithParam<TBadSettingCase> {};

// The setting is logged as one line naming the key, the password hidden; the desk goes on
// with its own copy and outbox.
TEST_P(BadSettingTest, IsOneLineNamingTheKeyAndTheDeskGoesOn) {
  TSilentListener Silent;  // the server's host as seen through a dead network
  TTempDir Dir;
  TDesk Desk(GetParam().Uri(Silent.Port()), Dir);
  std::string Message;
  try {
    Desk.Manager.Open();
    ADD_FAILURE() << "opened";
  } catch (const std::runtime_error& Error) {
    Message = Error.what();
  }
  EXPECT_THAT(Message, HasSubstr("RecordDatabase"));
  EXPECT_THAT(Message, HasSubstr(GetParam().Says));
  EXPECT_FALSE(ShowsPassword(Message)) << Message;
  EXPECT_EQ(Message.find('\n'), std::string::npos);

  Desk.Manager.UpdateLastCheckInTime("0203", T1);
  EXPECT_NEAR(Desk.Manager.GetLastCheckInTime("0203"), T1, OneMs / 2) << "the desk's copy";
  Desk.Manager.AddIssueCardRecord("R", "1000001", "0203", 1, T1, T1, T2, false, "", T1);
  for (const std::string& Line : Desk.LogLines()) {
    EXPECT_FALSE(ShowsPassword(Line)) << Line;
  }
  EXPECT_THAT(Desk.LogLines(), testing::Contains(LocalCopyLine("0203")));
  EXPECT_FALSE(std::filesystem::exists(Dir.Path("Client.db"))) << "no Client.db on the side";
}

INSTANTIATE_TEST_SUITE_P(Cases, BadSettingTest, testing::ValuesIn(BadSettingCases), CaseName);

// One card's records as the issuing procedure writes them: in a batch.
void IssueOne(TDoorlockRecordManager& M, int Number, bool IsCopy) {
  const TDoorlockRecordManager::TBatch Batch(M);
  const std::string Room = "R" + std::to_string(Number % 3);
  TDateTime Start = T1 + Number / 1440.0;
  if (IsCopy) {
    Start = M.GetLastCheckInTime(Room);
  } else {
    M.UpdateLastCheckInTime(Room, Start);
  }
  M.AddIssueCardRecord("", std::to_string(1000000 + Number), Room, 1, Start, T1, T3, IsCopy, "",
                       T1 + Number / 86400.0);
}

// The server is stopped in the middle of a burst and started again; then stopped while
// records wait and the desk restarted. Every record reaches the server once, in the order
// made, every room its latest time; a duplicate made meanwhile starts from the desk's copy.
TEST(SharedRecordsOutageTest, NothingIsLostAndNothingWrittenTwice) {
  TPgInstance Server("outage");
  const std::string Uri = NewDatabase(Server.Port());
  TTempDir Dir;
  auto Desk = std::make_unique<TDesk>(Uri, Dir);
  Desk->Manager.Open();
  for (int I = 0; I < 30; ++I) {
    if (I == 10) {
      Server.Stop();
    }
    if (I == 20) {
      Server.Start();
    }
    IssueOne(Desk->Manager, I, I % 5 == 4);
  }
  EXPECT_THAT(Desk->LogLines(), testing::Contains(LocalCopyLine("R2")));
  ASSERT_TRUE(WaitForRows(Uri, "select count(*) from T_IssueCardRecord", TRows{{"30"}}));

  Server.Stop();
  for (int I = 30; I < 35; ++I) {
    IssueOne(Desk->Manager, I, false);
  }
  Desk.reset();  // the service ends while records wait
  Server.Start();
  TDesk Again(Uri, Dir);
  Again.Manager.Open();  // writes what waited

  // What each card's records must say: a duplicate starts as the room's last new card.
  TRows Expected;
  std::map<std::string, std::string> Latest;
  for (int I = 0; I < 35; ++I) {
    const std::string Room = "R" + std::to_string(I % 3);
    const bool IsCopy = I < 30 && I % 5 == 4;
    if (!IsCopy) {
      Latest[Room] = FormatDateTime("yyyy-mm-dd hh:nn:ss", T1 + I / 1440.0);
    }
    Expected.push_back({std::to_string(1000000 + I), Room, Latest[Room]});
  }
  EXPECT_EQ(Select(Uri,
                   "select CardNo, RoomNo, to_char(LastCheckInTime, 'YYYY-MM-DD HH24:MI:SS')"
                   " from T_IssueCardRecord order by ctid"),
            Expected);
  EXPECT_EQ(Select(Uri,
                   "select RoomNo, to_char(LastCheckInTime, 'YYYY-MM-DD HH24:MI:SS')"
                   " from T_Room order by RoomNo"),
            (TRows{{"R0", Latest["R0"]}, {"R1", Latest["R1"]}, {"R2", Latest["R2"]}}));
}

}  // namespace
