// orvo-doorlock-records on Client.db files, as the hotel's IT runs it: copy between two desks'
// files, list with filters as a table and as CSV, the database of the programs beside it,
// and the exit statuses.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "records/SqliteRecordStoreUnit.h"
#include "tests/support/ProgramRunUnit.h"
#include "tests/support/TempDirUnit.h"
#include "tests/support/TestFileUnit.h"

using testing::HasSubstr;

namespace {

constexpr TDateTime T1 = 45413.0 + 10.0 / 24;  // 2024-05-01 10:00:00
constexpr TDateTime T2 = 45414.0 + 8.5 / 24;   // 2024-05-02 08:30:00
constexpr TDateTime T3 = 45416.0 + 12.0 / 24;  // 2024-05-04 12:00:00

TIssueCardRecord Record(const std::string& Id, const std::string& Room, TDateTime Made,
                        const std::string& Guest = "张三") {
  return {
      "REG-" + Id, "100000" + Id, Room,  1,    T1,       T1,
      T3,          false,         Guest, Made, "desk-a", "0000000000000000000000000000000" + Id};
}

class RecordToolTest : public testing::Test {
 protected:
  TProgramRun Run(const std::vector<std::string>& Arguments,
                  const std::filesystem::path& Program = ORVO_BIN_DIR "/orvo-doorlock-records") {
    return RunProgram(Program, Arguments, Dir.Dir());
  }
  // A Client.db in the folder with the rooms and records given.
  std::string MakeDb(const std::string& Name, const std::vector<TRoomTime>& Rooms,
                     const std::vector<TIssueCardRecord>& Records) {
    TSqliteRecordStore Store(Dir.Path(Name));
    Store.Open();
    for (const TRoomTime& Room : Rooms) {
      Store.AddRoom(Room.RoomNo, Room.LastCheckInTime);
    }
    for (const TIssueCardRecord& R : Records) {
      Store.AddIssueCardRecord(R);
    }
    return Dir.Path(Name);
  }
  std::vector<std::string> RoomsOf(const std::string& File) {
    TSqliteRecordStore Store(File, false);
    std::vector<std::string> Result;
    for (const TRoomTime& Room : Store.Rooms()) {
      Result.push_back(Room.RoomNo + " " + DateTimeToIsoText(Room.LastCheckInTime));
    }
    return Result;
  }
  std::vector<std::string> CardsOf(const std::string& File) {
    TSqliteRecordStore Store(File, false);
    std::vector<std::string> Result;
    Store.ListIssueCardRecords({}, [&](const TIssueCardRecord& R) { Result.push_back(R.CardNo); });
    return Result;
  }

  TTempDir Dir;
};

// Each room keeps the later check-in; each record is copied once, however often.
TEST_F(RecordToolTest, CopyKeepsTheLaterCheckInAndEachRecordOnce) {
  const std::string A =
      MakeDb("A.db", {{"R1", T2}, {"R2", T1}}, {Record("1", "R1", T1), Record("2", "R2", T2)});
  const std::string B =
      MakeDb("B.db", {{"R1", T1}, {"R3", T3}}, {Record("1", "R1", T1), Record("3", "R3", T3)});

  TProgramRun Copied = Run({"copy", A, B});
  EXPECT_EQ(Copied.ExitCode, 0) << Copied.Stderr;
  EXPECT_EQ(Copied.Stdout,
            "copied 2 rooms (1 added, 1 given a later check-in) and 1 of 2 issue records (the "
            "others were there)\n");
  EXPECT_THAT(RoomsOf(B),
              testing::ElementsAre("R1 2024-05-02 08:30:00.000", "R2 2024-05-01 10:00:00.000",
                                   "R3 2024-05-04 12:00:00.000"));
  EXPECT_THAT(CardsOf(B), testing::ElementsAre("1000001", "1000002", "1000003"));

  Copied = Run({"copy", A, B});
  EXPECT_THAT(Copied.Stdout, HasSubstr("(0 added, 0 given a later check-in) and 0 of 2"));
  EXPECT_THAT(CardsOf(B), testing::ElementsAre("1000001", "1000002", "1000003"));

  Copied = Run({"copy", B, A});  // and back: A gets what B had of its own
  EXPECT_THAT(Copied.Stdout, HasSubstr("3 rooms (1 added, 0 given a later check-in) and 1 of 3"));
  EXPECT_EQ(RoomsOf(A), RoomsOf(B));
  EXPECT_EQ(CardsOf(A), CardsOf(B));
}

TEST_F(RecordToolTest, ListSelectsByRoomAndTimeAsATableOrAsCsv) {
  const std::string Db = MakeDb(
      "Client.db", {},
      {Record("3", "0305", T3), Record("1", "0203", T1, "O\"Brien, Jr."), Record("2", "0203", T2)});
  const TProgramRun Csv = Run({"list", Db, "--room", "0203", "--csv"});
  EXPECT_EQ(Csv.ExitCode, 0) << Csv.Stderr;
  EXPECT_EQ(Csv.Stdout,
            "OpratingTime,Desk,RoomNo,CardNo,CardType,IsCopy,LastCheckInTime,CheckInTime,"
            "CheckOutTime,GuestName,RegisterId,RecordId\r\n"
            "2024-05-01 10:00:00.000,desk-a,0203,1000001,1,0,2024-05-01 10:00:00.000,"
            "2024-05-01 10:00:00.000,2024-05-04 12:00:00.000,\"O\"\"Brien, Jr.\",REG-1,"
            "00000000000000000000000000000001\r\n"
            "2024-05-02 08:30:00.000,desk-a,0203,1000002,1,0,2024-05-01 10:00:00.000,"
            "2024-05-01 10:00:00.000,2024-05-04 12:00:00.000,张三,REG-2,"
            "00000000000000000000000000000002\r\n");

  // From --since on, before --until; a date alone is its midnight.
  const TProgramRun Table =
      Run({"list", Db, "--since", "2024-05-01 10:00", "--until", "2024-05-04"});
  EXPECT_EQ(Table.ExitCode, 0) << Table.Stderr;
  EXPECT_EQ(Table.Stdout,
            "made                 desk    room  card number  card  valid from           valid "
            "until          registration  guest\n"
            "2024-05-01 10:00:00  desk-a  0203  1000001      new   2024-05-01 10:00:00  "
            "2024-05-04 12:00:00  REG-1         O\"Brien, Jr.\n"
            "2024-05-02 08:30:00  desk-a  0203  1000002      new   2024-05-01 10:00:00  "
            "2024-05-04 12:00:00  REG-2         张三\n");
}

// Without a database, the one the programs beside the tool use: RecordDatabase in their
// Option.ini, or their Client.db.
TEST_F(RecordToolTest, ListWithoutADatabaseTakesTheProgramsOwn) {
  const std::filesystem::path Tool = Dir.Dir() / "orvo-doorlock-records";
  std::filesystem::copy_file(ORVO_BIN_DIR "/orvo-doorlock-records", Tool);
  MakeDb("Client.db", {}, {Record("7", "0203", T1)});
  EXPECT_THAT(Run({"list"}, Tool).Stdout, HasSubstr("1000007"));

  WriteWholeFile(Dir.Path("Option.ini"),
                 "[SysOption]\r\nRecordDatabase=postgresql://desk:s3cret@127.0.0.1:1/x?bad=1\r\n");
  const TProgramRun Shared = Run({"list"}, Tool);
  EXPECT_EQ(Shared.ExitCode, 1);
  EXPECT_EQ(Shared.Stderr,
            "orvo-doorlock-records: RecordDatabase postgresql://desk:***@127.0.0.1:1/x?bad=1 does "
            "not parse: invalid URI query parameter: \"bad\"\n");
}

struct TExitCase {
  const char* Name;
  std::vector<std::string> Arguments;
  int ExitCode;
  const char* Says;  // in standard output (status 0) or standard error
};

TEST_F(RecordToolTest, ExitStatusesSayWhatHappened) {
  const TExitCase Cases[] = {
      {"help", {"--help"}, 0, "Exit status:"},
      {"version", {"--version"}, 0, "orvo-doorlock-records 1."},
      {"no command", {}, 64, "no command given (commands: copy, list)"},
      {"unknown command", {"show"}, 64, "unknown command 'show'"},
      {"copy without a target", {"copy", "A.db"}, 64, "TARGET is required"},
      {"bad date", {"list", "A.db", "--until", "soon"}, 64, "'soon' is not a date and time"},
      {"missing file", {"list", Dir.Path("none.db")}, 1, "none.db: unable to open database file"},
      {"target not writable",
       {"copy", MakeDb("A.db", {}, {}), Dir.Path("no/B.db")},
       1,
       "no/B.db: unable to open database file"},
  };
  for (const TExitCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    const TProgramRun Result = Run(Case.Arguments);
    EXPECT_EQ(Result.ExitCode, Case.ExitCode);
    EXPECT_THAT(Case.ExitCode == 0 ? Result.Stdout : Result.Stderr, HasSubstr(Case.Says));
  }
}

}  // namespace
