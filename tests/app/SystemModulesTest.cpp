// The programs' start-up: where each shared object finds its file, and that a database
// which cannot be opened is logged while start-up goes on.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "app/StartupUnit.h"
#include "platform/EncodingUnit.h"
#include "tests/support/TempDirUnit.h"

namespace {

std::string ReadWhole(const std::filesystem::path& Path) {
  std::ifstream In(Path, std::ios::binary);
  return {std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>()};
}

// Whether the file is an SQLite database with an (empty) T_IssueCardRecord.
bool HasEmptyIssueTable(const std::string& DbFileName) {
  sqlite3* Db = nullptr;
  bool Empty = false;
  if (sqlite3_open_v2(DbFileName.c_str(), &Db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* Statement = nullptr;
    if (sqlite3_prepare_v2(Db, "select count(*) from T_IssueCardRecord", -1, &Statement, nullptr) ==
            SQLITE_OK &&
        sqlite3_step(Statement) == SQLITE_ROW) {
      Empty = sqlite3_column_int(Statement, 0) == 0;
    }
    sqlite3_finalize(Statement);
  }
  sqlite3_close(Db);
  return Empty;
}

TEST(SystemModulesTest, EachObjectFindsItsFileInTheProgramsFolder) {
  TTempDir Dir;
  std::filesystem::copy_file(std::filesystem::path(ORVO_SETTINGS_DATA_DIR) / "Option.gbk.ini",
                             Dir.Path("Option.ini"));
  TSystemModules Modules(Dir.Path());
  TSystemContext& Context = Modules.Context();

  EXPECT_EQ(Context.Option.FileName, Dir.Path("Option.ini"));
  EXPECT_EQ(Context.Option.PortName, "COM3");
  EXPECT_EQ(Context.SysOption.FileName, Dir.Path("Option.ini"));
  EXPECT_EQ(Context.SysOption.DelayMinutes, 30);
  EXPECT_EQ(Context.LogFile.FileName, LogFileNameFor(Dir.Path(), Now()));
  EXPECT_EQ(Context.DoorlockRecordManager.DbFileName, Dir.Path("Client.db"));
  EXPECT_TRUE(HasEmptyIssueTable(Dir.Path("Client.db")));
  EXPECT_EQ(Context.Doorlock, nullptr) << "the entry hands the driver over later";
}

TEST(SystemModulesTest, ADatabaseThatCannotBeOpenedIsLoggedAndStartUpGoesOn) {
  TTempDir Dir;
  std::filesystem::create_directory(Dir.Path("Client.db"));  // no file can be opened there
  std::string LogFileName;
  {
    TSystemModules Modules(Dir.Path());
    LogFileName = Modules.Context().LogFile.FileName;
    EXPECT_EQ(Modules.Context().SysOption.DoorlockPortNo, 8886) << "the defaults without a file";
  }
  // One line: the stamp, the database's own message, CR LF.
  const std::string Log = GbkToUtf8(ReadWhole(LogFileName));
  ASSERT_GE(Log.size(), 20u);
  EXPECT_EQ(Log.substr(20), "unable to open database file\r\n");
}

// With RecordDatabase the records go to the shared database, and what waits for it to the
// desk's file beside where Client.db would be; a setting that cannot be used is one line
// naming the key, its password hidden, and start-up goes on.
TEST(SystemModulesTest, RecordDatabaseChoosesTheSharedDatabaseAndItsOutbox) {
  TTempDir Dir;
  const std::string Uri = "postgresql://desk:s3cret@127.0.0.1:1/doorlock?colour=blue";
  std::ofstream(Dir.Path("Option.ini"), std::ios::binary)
      << "[SysOption]\r\nRecordDatabase=" << Uri << "\r\n";
  std::string LogFileName;
  {
    TSystemModules Modules(Dir.Path());
    const TDoorlockRecordManager& Records = Modules.Context().DoorlockRecordManager;
    EXPECT_EQ(Records.RecordDatabase, Uri);
    EXPECT_EQ(Records.OutboxFileName, Dir.Path("ClientOutbox.db"));
    LogFileName = Modules.Context().LogFile.FileName;
  }
  const std::string Log = GbkToUtf8(ReadWhole(LogFileName));
  ASSERT_GE(Log.size(), 20u);
  EXPECT_EQ(Log.substr(20),
            "RecordDatabase postgresql://desk:***@127.0.0.1:1/doorlock?colour=blue does not "
            "parse: invalid URI query parameter: \"colour\"\r\n");
  EXPECT_TRUE(std::filesystem::exists(Dir.Path("ClientOutbox.db")));
  EXPECT_FALSE(std::filesystem::exists(Dir.Path("Client.db")));
}

}  // namespace
