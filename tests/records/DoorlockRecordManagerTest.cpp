// The card-record database against a real SQLite file in a temporary directory, with a real
// log file whose lines are read back.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "log/LogFileUnit.h"
#include "platform/DateTimeUnit.h"
#include "platform/EncodingUnit.h"
#include "records/DoorlockRecordManagerUnit.h"
#include "tests/support/NamedCaseUnit.h"

namespace fs = std::filesystem;
using testing::ElementsAre;
using testing::IsEmpty;

namespace {

using TRows = std::vector<std::vector<std::string>>;

// 2024-05-01 10:00:00 and later times, each a whole number of milliseconds.
constexpr TDateTime T1 = 45413.0 + 10.0 / 24;
constexpr TDateTime T2 = 45414.0 + 8.5 / 24;
constexpr TDateTime T3 = 45416.0 + 12.0 / 24;
constexpr TDateTime T4 = 45413.0 + 10.0 / 24 + 1234.0 / 86400000;
constexpr TDateTime OneMs = 1.0 / 86400000;

class RecordManagerTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string Template = (fs::temp_directory_path() / "orvo-records-XXXXXX").string();
    ASSERT_NE(mkdtemp(Template.data()), nullptr);
    Dir = Template;
    Log = std::make_unique<TLogFile>((Dir / "test.LOG").string(), [] { return T1; });
    Manager = MakeManager((Dir / "Client.db").string());
  }
  void TearDown() override {
    Manager.reset();
    fs::remove_all(Dir);
  }

  std::unique_ptr<TDoorlockRecordManager> MakeManager(const std::string& DbFileName) {
    auto Result = std::make_unique<TDoorlockRecordManager>(*Log);
    Result->DbFileName = DbFileName;
    return Result;
  }

  // The messages logged so far, time stamps taken off.
  std::vector<std::string> LogLines() const {
    std::ifstream In(Log->FileName, std::ios::binary);
    std::stringstream Text;
    Text << In.rdbuf();
    std::vector<std::string> Lines;
    const std::string All = GbkToUtf8(Text.str());
    for (std::size_t Pos = 0; Pos < All.size();) {
      const std::size_t End = All.find("\r\n", Pos);
      Lines.push_back(All.substr(Pos + 20, End - Pos - 20));  // "yyyy-mm-dd hh:nn:ss "
      Pos = End + 2;
    }
    return Lines;
  }

  // Reads the file directly, bypassing the code under test; every value as text.
  TRows Query(const std::string& Sql) const {
    sqlite3* Db = nullptr;
    EXPECT_EQ(sqlite3_open_v2((Dir / "Client.db").c_str(), &Db, SQLITE_OPEN_READONLY, nullptr),
              SQLITE_OK);
    TRows Rows;
    char* Error = nullptr;
    sqlite3_exec(
        Db, Sql.c_str(),
        [](void* Out, int Count, char** Values, char**) {
          auto& R = static_cast<TRows*>(Out)->emplace_back();
          for (int I = 0; I < Count; ++I) {
            R.push_back(Values[I] != nullptr ? Values[I] : "NULL");
          }
          return 0;
        },
        &Rows, &Error);
    EXPECT_EQ(Error, nullptr) << Error;
    sqlite3_free(Error);
    sqlite3_close(Db);
    return Rows;
  }

  fs::path Dir;
  std::unique_ptr<TLogFile> Log;
  std::unique_ptr<TDoorlockRecordManager> Manager;
};

TEST_F(RecordManagerTest, OpenCreatesTheFileAndBothTables) {
  Manager->Open();
  EXPECT_TRUE(fs::exists(Dir / "Client.db"));
  EXPECT_EQ(Query("select count(*) from T_Room"), TRows{{"0"}});
  EXPECT_EQ(Query("select count(*) from T_IssueCardRecord"), TRows{{"0"}});
  EXPECT_EQ(Query("pragma journal_mode"), TRows{{"wal"}});
  Manager->Open();  // again on an existing file: nothing changes, nothing logged
  EXPECT_THAT(LogLines(), IsEmpty());
}

TEST_F(RecordManagerTest, LookUpGivesZeroWithoutRowAndTheStoredTimeAfterAddRoom) {
  Manager->Open();
  EXPECT_EQ(Manager->GetLastCheckInTime("A0101"), 0);
  Manager->AddRoom("A0101", T4);
  EXPECT_NEAR(Manager->GetLastCheckInTime("A0101"), T4, OneMs / 2);
  EXPECT_EQ(Manager->GetLastCheckInTime("A01"), 0);  // no prefix match
  EXPECT_EQ(Query("select RoomNo, LastCheckInTime from T_Room"),
            (TRows{{"A0101", "2024-05-01 10:00:01.234"}}));
  EXPECT_THAT(LogLines(), ElementsAre("新建房间A0101"));
}

TEST_F(RecordManagerTest, EmptyOrNullStoredTimeReadsAsZeroAndZeroRoundTrips) {
  Manager->AddRoom("Zero", 0);
  EXPECT_EQ(Manager->GetLastCheckInTime("Zero"), 0);
  sqlite3* Db = nullptr;
  ASSERT_EQ(sqlite3_open((Dir / "Client.db").c_str(), &Db), SQLITE_OK);
  sqlite3_exec(Db, "insert into T_Room values('Null', NULL), ('Empty', '')", nullptr, nullptr,
               nullptr);
  sqlite3_close(Db);
  EXPECT_EQ(Manager->GetLastCheckInTime("Null"), 0);
  EXPECT_EQ(Manager->GetLastCheckInTime("Empty"), 0);
  EXPECT_THAT(LogLines(), ElementsAre("新建房间Zero"));
}

TEST_F(RecordManagerTest, UpdateAddsAMissingRoomOnceThenChangesIt) {
  Manager->Open();
  Manager->UpdateLastCheckInTime("B0203", T1);
  EXPECT_THAT(LogLines(), ElementsAre("新建房间B0203"));
  Manager->UpdateLastCheckInTime("B0203", T2);
  EXPECT_THAT(LogLines(), ElementsAre("新建房间B0203"));  // an existing row logs nothing
  EXPECT_NEAR(Manager->GetLastCheckInTime("B0203"), T2, OneMs / 2);
  EXPECT_EQ(Query("select count(*) from T_Room"), TRows{{"1"}});
}

TEST_F(RecordManagerTest, TwoRowsForOneKeyAreBothUpdatedAndTheFirstIsLookedUp) {
  Manager->AddRoom("C1", T1);
  Manager->AddRoom("C1", T2);
  Manager->AddRoom("C2", T1);
  EXPECT_NEAR(Manager->GetLastCheckInTime("C1"), T1, OneMs / 2);
  Manager->UpdateLastCheckInTime("C1", T3);
  EXPECT_EQ(Query("select RoomNo, LastCheckInTime from T_Room order by rowid"),
            (TRows{{"C1", "2024-05-04 12:00:00.000"},
                   {"C1", "2024-05-04 12:00:00.000"},
                   {"C2", "2024-05-01 10:00:00.000"}}));
  EXPECT_THAT(LogLines(), ElementsAre("新建房间C1", "新建房间C1", "新建房间C2"));
}

TEST_F(RecordManagerTest, KeysWithQuotesAreValuesNotStatementText) {
  const std::vector<std::string> Keys = {"O'Neil", "1' or '1'='1", "x'); drop table T_Room; --"};
  Manager->AddRoom("other", T3);
  for (const std::string& Key : Keys) {
    SCOPED_TRACE(Key);
    EXPECT_EQ(Manager->GetLastCheckInTime(Key), 0);
    Manager->UpdateLastCheckInTime(Key, T1);
    EXPECT_NEAR(Manager->GetLastCheckInTime(Key), T1, OneMs / 2);
    Manager->UpdateLastCheckInTime(Key, T2);
    EXPECT_NEAR(Manager->GetLastCheckInTime(Key), T2, OneMs / 2);
    Manager->AddIssueCardRecord("", "7", Key, 1, T1, T1, T2, false, "", T1);
  }
  EXPECT_NEAR(Manager->GetLastCheckInTime("other"), T3, OneMs / 2);
  EXPECT_EQ(Query("select count(*) from T_Room"), TRows{{"4"}});
  EXPECT_EQ(Query("select RoomNo from T_IssueCardRecord order by rowid"),
            (TRows{{Keys[0]}, {Keys[1]}, {Keys[2]}}));
  EXPECT_EQ(LogLines().size(), 4u);  // the four rooms added, no error
}

TEST_F(RecordManagerTest, IssueRecordStoresTheTenValues) {
  Manager->Desk = "desk-1";
  Manager->Open();
  Manager->AddIssueCardRecord("REG-1", "123456", "A0101", 1, T1, T2, T3, true, "张三", T4);
  Manager->AddIssueCardRecord("", "0", "A0102", 1, 0, T2, T3, false, "", T4);
  Manager->AddIssueCardRecord("REG-3", "-42", "A0103", 1, T1, T2, T3, false, "李四", T4);
  EXPECT_EQ(
      Query("select RegisterId, CardNo, typeof(CardNo), RoomNo, CardType, LastCheckInTime,"
            " CheckInTime, CheckOutTime, IsCopy, GuestName, OpratingTime"
            " from T_IssueCardRecord order by rowid"),
      (TRows{{"REG-1", "123456", "text", "A0101", "1", "2024-05-01 10:00:00.000",
              "2024-05-02 08:30:00.000", "2024-05-04 12:00:00.000", "1", "张三",
              "2024-05-01 10:00:01.234"},
             {"", "0", "text", "A0102", "1", "1899-12-30 00:00:00.000", "2024-05-02 08:30:00.000",
              "2024-05-04 12:00:00.000", "0", "", "2024-05-01 10:00:01.234"},
             {"REG-3", "-42", "text", "A0103", "1", "2024-05-01 10:00:00.000",
              "2024-05-02 08:30:00.000", "2024-05-04 12:00:00.000", "0", "李四",
              "2024-05-01 10:00:01.234"}}));
  // Each names the desk and has an identifier of its own.
  EXPECT_EQ(Query("select Desk, length(RecordId), count(distinct RecordId) from T_IssueCardRecord"
                  " group by Desk"),
            (TRows{{"desk-1", "32", "3"}}));
  EXPECT_THAT(LogLines(), IsEmpty());
}

// A Client.db made before records named their desk: opening it adds the two columns and
// gives each old record an identifier of its own, identical records included.
TEST_F(RecordManagerTest, AnOlderFileGetsADeskColumnAndAnIdentifierPerRecord) {
  sqlite3* Db = nullptr;
  ASSERT_EQ(sqlite3_open((Dir / "Client.db").c_str(), &Db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(Db,
                         "create table T_IssueCardRecord(RegisterId TEXT, CardNo TEXT,"
                         " RoomNo TEXT, CardType INTEGER, LastCheckInTime TEXT, CheckInTime TEXT,"
                         " CheckOutTime TEXT, IsCopy INTEGER, GuestName TEXT, OpratingTime TEXT);"
                         "insert into T_IssueCardRecord values('R', '1', 'A1', 1, '', '', '', 0,"
                         " 'G', '2024-05-01 10:00:00.000');"
                         "insert into T_IssueCardRecord select * from T_IssueCardRecord;",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(Db);
  Manager->Desk = "desk-9";
  Manager->Open();
  Manager->AddIssueCardRecord("R", "2", "A1", 1, T1, T1, T2, false, "G", T1);
  EXPECT_EQ(
      Query("select CardNo, GuestName, ifnull(Desk, 'NULL'), length(RecordId)"
            " from T_IssueCardRecord order by rowid"),
      (TRows{{"1", "G", "NULL", "32"}, {"1", "G", "NULL", "32"}, {"2", "G", "desk-9", "32"}}));
  EXPECT_EQ(Query("select count(distinct RecordId) from T_IssueCardRecord"), TRows{{"3"}});
  Manager->Open();  // again: the identifiers stay
  EXPECT_EQ(Query("select count(distinct RecordId) from T_IssueCardRecord"), TRows{{"3"}});
  EXPECT_THAT(LogLines(), IsEmpty());
}

// A database that cannot be opened: start-up logs the message and goes on, each statement
// tries again and logs its own failure, and nothing is added; once the fault is gone the
// next statement opens the file and works.
struct TBadDatabaseCase : TNamedCase {
  const char* Message;
  void (*Damage)(const fs::path& Db);
  void (*Repair)(const fs::path& Db);
};

const TBadDatabaseCase BadDatabaseCases[] = {
    {"DirectoryMissing", "unable to open database file",
     [](const fs::path& Db) { fs::remove(Db.parent_path()); },
     [](const fs::path& Db) { fs::create_directory(Db.parent_path()); }},
    {"NotADatabase", "file is not a database",
     [](const fs::path& Db) { std::ofstream(Db) << std::string(4096, 'x'); },
     [](const fs::path& Db) { fs::remove(Db); }},
};

class BadDatabaseTest : public RecordManagerTest,
                        public testing::WithParamInterface<TBadDatabaseCase> {};

TEST_P(BadDatabaseTest, IsLoggedPerStatementAndSurvived) {
  const fs::path Db = Dir / "sub" / "Client.db";
  fs::create_directory(Db.parent_path());
  GetParam().Damage(Db);
  Manager = MakeManager(Db.string());
  const std::string Message = GetParam().Message;

  try {
    Manager->Open();
    ADD_FAILURE() << "Open succeeded";
  } catch (const std::runtime_error& E) {
    EXPECT_EQ(E.what(), Message);
  }
  EXPECT_EQ(Manager->GetLastCheckInTime("A1"), 0);
  Manager->UpdateLastCheckInTime("A1", T1);  // fails: must not go on to the insert
  Manager->AddRoom("A1", T1);
  Manager->AddIssueCardRecord("R", "1", "A1", 1, T1, T1, T2, false, "", T1);
  EXPECT_THAT(LogLines(), ElementsAre(Message, Message, Message, Message));

  GetParam().Repair(Db);
  Manager->AddRoom("A1", T2);
  EXPECT_NEAR(Manager->GetLastCheckInTime("A1"), T2, OneMs / 2);
  EXPECT_THAT(LogLines(), ElementsAre(Message, Message, Message, Message, "新建房间A1"));
}

INSTANTIATE_TEST_SUITE_P(Cases, BadDatabaseTest, testing::ValuesIn(BadDatabaseCases), CaseName);

TEST_F(RecordManagerTest, ATableGoneIsLoggedAsSQLiteReportsIt) {
  Manager->Open();
  sqlite3* Db = nullptr;
  ASSERT_EQ(sqlite3_open((Dir / "Client.db").c_str(), &Db), SQLITE_OK);
  sqlite3_exec(Db, "drop table T_Room", nullptr, nullptr, nullptr);
  sqlite3_close(Db);
  EXPECT_EQ(Manager->GetLastCheckInTime("A1"), 0);
  Manager->UpdateLastCheckInTime("A1", T1);
  EXPECT_THAT(LogLines(), ElementsAre("no such table: T_Room", "no such table: T_Room"));
}

// Statements are compiled once and kept: a table another program drops, or rebuilds with
// its columns in another order, is still met as it now is.
TEST_F(RecordManagerTest, KeptStatementsFollowTablesChangedByOthers) {
  Manager->AddRoom("H1", T1);
  EXPECT_NEAR(Manager->GetLastCheckInTime("H1"), T1, OneMs / 2);
  auto Exec = [this](const char* Sql) {
    sqlite3* Db = nullptr;
    ASSERT_EQ(sqlite3_open((Dir / "Client.db").c_str(), &Db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(Db, Sql, nullptr, nullptr, nullptr), SQLITE_OK) << Sql;
    sqlite3_close(Db);
  };
  Exec("drop table T_Room");
  EXPECT_EQ(Manager->GetLastCheckInTime("H1"), 0);
  Manager->AddRoom("H1", T2);
  Exec("create table T_Room(LastCheckInTime TEXT, Extra TEXT, RoomNo TEXT)");
  Manager->AddRoom("H1", T2);
  Manager->UpdateLastCheckInTime("H1", T3);
  EXPECT_NEAR(Manager->GetLastCheckInTime("H1"), T3, OneMs / 2);
  EXPECT_EQ(Query("select RoomNo, LastCheckInTime, Extra from T_Room"),
            (TRows{{"H1", "2024-05-04 12:00:00.000", "NULL"}}));
  EXPECT_THAT(LogLines(), ElementsAre("新建房间H1", "no such table: T_Room",
                                      "no such table: T_Room", "新建房间H1"));
}

TEST_F(RecordManagerTest, WrittenRecordsSurviveTheProcessEndingAbruptly) {
  // The default death-test style forks, so the child writes to this test's directory.
  EXPECT_EXIT(
      {
        Manager->Open();
        Manager->UpdateLastCheckInTime("D1", T1);
        Manager->AddIssueCardRecord("R", "99", "D1", 1, T1, T1, T2, true, "王五", T2);
        std::_Exit(7);  // no destructor, no close
      },
      testing::ExitedWithCode(7), "");
  Manager = MakeManager((Dir / "Client.db").string());
  Manager->Open();
  EXPECT_NEAR(Manager->GetLastCheckInTime("D1"), T1, OneMs / 2);
  EXPECT_EQ(Query("select CardNo, GuestName from T_IssueCardRecord"), (TRows{{"99", "王五"}}));
}

// A batch is one transaction: a process that ends abruptly inside it leaves none of its
// rows, one that ends after it leaves all of them.
TEST_F(RecordManagerTest, ABatchCommitsAllItsWritesAtItsEnd) {
  for (const bool EndBatchFirst : {false, true}) {
    SCOPED_TRACE(EndBatchFirst ? "ended after the batch" : "ended inside the batch");
    fs::remove(Dir / "Client.db");
    Manager = MakeManager((Dir / "Client.db").string());
    Manager->Open();
    EXPECT_EXIT(
        {
          {
            const TDoorlockRecordManager::TBatch Batch(*Manager);
            Manager->UpdateLastCheckInTime("D1", T1);
            Manager->AddIssueCardRecord("R", "99", "D1", 1, T1, T1, T2, false, "王五", T2);
            if (!EndBatchFirst) {
              std::_Exit(7);  // no destructor, no commit
            }
          }
          std::_Exit(7);
        },
        testing::ExitedWithCode(7), "");
    const std::string Rows = EndBatchFirst ? "1" : "0";
    EXPECT_EQ(Query("select count(*) from T_Room"), TRows{{Rows}});
    EXPECT_EQ(Query("select count(*) from T_IssueCardRecord"), TRows{{Rows}});
  }
}

TEST_F(RecordManagerTest, ABatchIsInvisibleToOthersUntilItEndsAndNests) {
  Manager->Open();
  {
    const TDoorlockRecordManager::TBatch Batch(*Manager);
    EXPECT_EQ(Manager->GetLastCheckInTime("E1"), 0);
    Manager->AddRoom("E1", T1);
    {
      const TDoorlockRecordManager::TBatch Inner(*Manager);
      Manager->AddIssueCardRecord("", "1", "E1", 1, T1, T1, T2, false, "", T1);
    }
    EXPECT_EQ(Query("select count(*) from T_IssueCardRecord"), TRows{{"0"}}) << "inner ends";
    EXPECT_NEAR(Manager->GetLastCheckInTime("E1"), T1, OneMs / 2) << "its own rows it sees";
    EXPECT_EQ(Query("select count(*) from T_Room"), TRows{{"0"}});
  }
  EXPECT_EQ(Query("select count(*) from T_Room"), TRows{{"1"}});
  EXPECT_EQ(Query("select count(*) from T_IssueCardRecord"), TRows{{"1"}});
  const TDoorlockRecordManager::TBatch Empty(nullptr);  // no manager: nothing at all
  EXPECT_THAT(LogLines(), ElementsAre("新建房间E1"));
}

// A statement that fails inside a batch is logged as ever and the others commit. A trigger
// refuses one record: with ABORT SQLite undoes that statement only; with ROLLBACK it ends
// the whole transaction itself, taking the earlier room row with it, and the record after
// it is written on its own. Neither leaves more in the log than the refusal.
struct TFailingStatementCase : TNamedCase {
  const char* Action;
  TRows Rooms;
};

class FailingStatementInBatchTest : public RecordManagerTest,
                                    public testing::WithParamInterface<TFailingStatementCase> {};

TEST_P(FailingStatementInBatchTest, IsLoggedAndTheOthersCommit) {
  Manager->Open();
  sqlite3* Db = nullptr;
  ASSERT_EQ(sqlite3_open((Dir / "Client.db").c_str(), &Db), SQLITE_OK);
  const std::string Trigger = std::string(
                                  "create trigger Refuse before insert on T_IssueCardRecord"
                                  " when NEW.CardNo='bad' begin select raise(") +
                              GetParam().Action + ", 'refused'); end";
  ASSERT_EQ(sqlite3_exec(Db, Trigger.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(Db);

  {
    const TDoorlockRecordManager::TBatch Batch(*Manager);
    Manager->AddRoom("F1", T1);
    Manager->AddIssueCardRecord("", "bad", "F1", 1, T1, T1, T2, false, "", T1);
    Manager->AddIssueCardRecord("", "good", "F1", 1, T1, T1, T2, false, "", T1);
  }
  EXPECT_EQ(Query("select RoomNo from T_Room"), GetParam().Rooms);
  EXPECT_EQ(Query("select CardNo from T_IssueCardRecord"), TRows{{"good"}});
  EXPECT_THAT(LogLines(), ElementsAre("新建房间F1", "refused"));

  // The connection is out of any transaction: a write without a batch is durable at once.
  Manager->AddIssueCardRecord("", "after", "F1", 1, T1, T1, T2, false, "", T1);
  EXPECT_EQ(Query("select count(*) from T_IssueCardRecord"), TRows{{"2"}});
}

const TFailingStatementCase FailingStatementCases[] = {
    {"StatementUndone", "abort", {{"F1"}}},
    {"TransactionEndedBySQLite", "rollback", {}},
};

INSTANTIATE_TEST_SUITE_P(Cases, FailingStatementInBatchTest,
                         testing::ValuesIn(FailingStatementCases), CaseName);

// Inside a batch a failing update still does not go on to add the room, and a database
// that cannot be opened is logged per statement, with nothing from the batch itself.
TEST_F(RecordManagerTest, ABatchOnAMissingDirectoryLogsEachStatementOnly) {
  Manager = MakeManager((Dir / "missing" / "Client.db").string());
  {
    const TDoorlockRecordManager::TBatch Batch(*Manager);
    Manager->GetLastCheckInTime("G1");
    Manager->UpdateLastCheckInTime("G1", T1);
    Manager->AddIssueCardRecord("", "1", "G1", 1, T1, T1, T2, false, "", T1);
  }
  const std::string Message = "unable to open database file";
  EXPECT_THAT(LogLines(), ElementsAre(Message, Message, Message));
}

// Four threads, each updating, reading and recording for a room of its own, 20 times; with
// BatchEvenThreads the even threads wrap each round in a batch, which must keep the other
// threads' statements out of its transaction. Every row lands once, and nothing fails.
void RunFromManyThreads(TDoorlockRecordManager& Manager, bool BatchEvenThreads) {
  std::vector<std::thread> Threads;
  for (int T = 0; T < 4; ++T) {
    Threads.emplace_back([&Manager, BatchEvenThreads, T] {
      const std::string Room = "R" + std::to_string(T);
      for (int I = 0; I < 20; ++I) {
        std::optional<TDoorlockRecordManager::TBatch> Batch;
        if (BatchEvenThreads && T % 2 == 0) {
          Batch.emplace(Manager);
        }
        Manager.GetLastCheckInTime(Room);
        Manager.UpdateLastCheckInTime(Room, T1 + I);
        Manager.AddIssueCardRecord("", std::to_string(I), Room, 1, T1, T1, T2, false, "", T1);
      }
    });
  }
  for (std::thread& Thread : Threads) {
    Thread.join();
  }
}

TEST_F(RecordManagerTest, StatementsFromManyThreadsAllLand) {
  for (const bool BatchEvenThreads : {false, true}) {
    SCOPED_TRACE(BatchEvenThreads ? "batches on even threads" : "single statements only");
    // A new database and log for each round.
    Manager.reset();
    for (const char* Name : {"Client.db", "Client.db-wal", "Client.db-shm", "test.LOG"}) {
      fs::remove(Dir / Name);
    }
    Manager = MakeManager((Dir / "Client.db").string());
    Manager->Open();
    RunFromManyThreads(*Manager, BatchEvenThreads);
    EXPECT_EQ(Query("select count(*), count(distinct RoomNo) from T_Room"), (TRows{{"4", "4"}}));
    EXPECT_EQ(Query("select count(*) from T_IssueCardRecord"), TRows{{"80"}});
    EXPECT_EQ(LogLines().size(), 4u);  // one "新建房间" per room, no error
  }
}

}  // namespace
