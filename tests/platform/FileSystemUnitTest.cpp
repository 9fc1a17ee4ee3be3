// The file-system layer never goes through a link in a data file's place, and never waits
// on a pipe put there: each operation fails, and what the link points at is left alone.
#include "platform/FileSystemUnit.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>

#include "platform/SqliteUnit.h"
#include "tests/support/TempDirUnit.h"
#include "tests/support/TestFileUnit.h"

namespace {

namespace fs = std::filesystem;

struct TOperationCase {
  const char* Name;
  std::function<bool(const std::string& FileName)> Succeeds;
};

const TOperationCase Operations[] = {
    {"read",
     [](const std::string& FileName) {
       std::string Bytes;
       return ReadWholeFile(FileName, Bytes);
     }},
    {"replace", [](const std::string& FileName) { return ReplaceWholeFile(FileName, "new"); }},
    {"append", [](const std::string& FileName) { return TAppendFile(FileName).Append("new"); }},
    {"open as a database",
     [](const std::string& FileName) {
       try {
         TSqlConnection Connection;
         Connection.Open(FileName);
         return true;
       } catch (const ESqlError&) {
         return false;
       }
     }},
};

TEST(FileSystemTest, ALinkInAFilesPlaceFailsAndItsTargetStaysAsItWas) {
  for (const TOperationCase& Operation : Operations) {
    SCOPED_TRACE(Operation.Name);
    TTempDir Dir;
    const fs::path Target = Dir.Dir() / "target";
    WriteWholeFile(Target, "kept");
    fs::create_symlink(Target, Dir.Dir() / "data");
    EXPECT_FALSE(Operation.Succeeds(Dir.Path("data")));
    EXPECT_EQ(ReadWholeFile(Target), "kept");
    EXPECT_TRUE(fs::is_symlink(Dir.Dir() / "data")) << "the link itself stays too";
    // A link to where no file is yet creates nothing there.
    fs::create_symlink(Dir.Dir() / "nowhere", Dir.Dir() / "dangling");
    EXPECT_FALSE(Operation.Succeeds(Dir.Path("dangling")));
    EXPECT_FALSE(fs::exists(Dir.Dir() / "nowhere"));
  }
}

TEST(FileSystemTest, APipeInAFilesPlaceFailsAtOnce) {
  for (const TOperationCase& Operation : Operations) {
    SCOPED_TRACE(Operation.Name);
    TTempDir Dir;
    ASSERT_EQ(mkfifo(Dir.Path("data").c_str(), 0600), 0);
    EXPECT_FALSE(Operation.Succeeds(Dir.Path("data")));  // returns: no reader or writer waited for
  }
}

TEST(FileSystemTest, TheStatusOfALinkIsTheLinksOwn) {
  TTempDir Dir;
  WriteWholeFile(Dir.Dir() / "target", "kept");
  fs::create_symlink(Dir.Dir() / "target", Dir.Dir() / "data");
  const TFileStatus Target = FileStatus(Dir.Path("target"));
  const TFileStatus Link = FileStatus(Dir.Path("data"));
  EXPECT_TRUE(Link.Exists);
  EXPECT_NE(Link.FileId, Target.FileId);
  EXPECT_FALSE(FileStatus(Dir.Path("missing")).Exists);
}

}  // namespace
