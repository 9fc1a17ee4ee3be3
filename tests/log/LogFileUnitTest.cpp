#include "log/LogFileUnit.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/TempDirUnit.h"
#include "tests/support/TestDateTimeUnit.h"
#include "tests/support/TestFileUnit.h"

namespace {

namespace fs = std::filesystem;

class LogFileTest : public testing::Test {
 protected:
  // A clock that gives the stored time, so a test decides what each line is stamped with.
  TLogFile::TClock ClockAt(const TDateTime& T) {
    return [&T] { return T; };
  }

  TTempDir Temp;
  const fs::path Dir = Temp.Dir();
};

TEST_F(LogFileTest, WritesTheExactLineBytes) {
  const TDateTime T = At(2024, 5, 1, 14, 7, 9, 999);
  const std::string Stamp = "2024-05-01 14:07:09 ";
  struct TCase {
    const char* Name;
    std::string Message;
    std::string Bytes;
  } Cases[] = {
      {"ascii", "done", Stamp + "done\r\n"},
      {"empty message", "", Stamp + "\r\n"},
      {"GBK", "注销卡成功", Stamp + "\xD7\xA2\xCF\xFA\xBF\xA8\xB3\xC9\xB9\xA6\r\n"},
      {"no GBK letter", "a\xF0\x9F\x98\x80z", Stamp + "a?z\r\n"},
      {"three-line request",
       "收到消息: \r\n<?xml version=\"1.0\"?>\r\n<DoorRequest type=\"ReadCard\">\r\n"
       "</DoorRequest>",
       Stamp + "\xCA\xD5\xB5\xBD\xCF\xFB\xCF\xA2: \r\n<?xml version=\"1.0\"?>\r\n"
               "<DoorRequest type=\"ReadCard\">\r\n</DoorRequest>\r\n"},
  };
  for (const TCase& C : Cases) {
    const fs::path Name = Dir / (std::string(C.Name) + ".LOG");
    TLogFile Log(Name.string(), ClockAt(T));
    Log.WriteLog(C.Message);
    EXPECT_EQ(ReadWholeFile(Name), C.Bytes) << C.Name;
  }
}

TEST_F(LogFileTest, ThreeLineRequestGivesFourPhysicalLinesStampedOnce) {
  const TDateTime T = At(2024, 5, 1, 9);
  TLogFile Log((Dir / "a.LOG").string(), ClockAt(T));
  Log.WriteLog("收到消息: \r\nline one\r\nline two\r\nline three");
  std::istringstream In(ReadWholeFile(Dir / "a.LOG"));
  std::vector<std::string> Lines;
  for (std::string L; std::getline(In, L);) {
    Lines.push_back(L);
  }
  ASSERT_EQ(Lines.size(), 4u);
  EXPECT_EQ(Lines[0].substr(0, 20), "2024-05-01 09:00:00 ");
  EXPECT_EQ(Lines[1], "line one\r");
  EXPECT_EQ(Lines[3], "line three\r");
}

TEST_F(LogFileTest, RunPastMidnightKeepsTheStartDaysFile) {
  TDateTime T = At(2024, 5, 1, 23, 59, 30);
  const std::string Name = LogFileNameFor(Dir.string() + "/", T);
  EXPECT_EQ(Name, Dir.string() + "/20240501.LOG");
  TLogFile Log(Name, ClockAt(T));
  Log.WriteLog("before");
  T = At(2024, 5, 2, 0, 0, 10);
  Log.WriteLog("after");
  EXPECT_EQ(ReadWholeFile(Name), "2024-05-01 23:59:30 before\r\n2024-05-02 00:00:10 after\r\n");
  EXPECT_FALSE(fs::exists(Dir / "20240502.LOG"));
}

// Consecutive lines, also a few milliseconds apart, across a second's end, with the clock
// set back, or at times outside the usual range, each carry their own second.
TEST_F(LogFileTest, EachLineIsStampedWithItsOwnSecond) {
  const struct {
    TDateTime Time;
    const char* Stamp;
  } Lines[] = {
      {At(2024, 5, 1, 9, 0, 0, 998), "2024-05-01 09:00:00 "},
      {At(2024, 5, 1, 9, 0, 0, 999), "2024-05-01 09:00:00 "},
      {At(2024, 5, 1, 9, 0, 1, 0), "2024-05-01 09:00:01 "},
      {At(2024, 5, 1, 9, 0, 0, 500), "2024-05-01 09:00:00 "},  // the clock set back
      {At(2024, 5, 2, 9, 0, 0, 500), "2024-05-02 09:00:00 "},  // same time, next day
      {At(1899, 12, 29, 9, 0, 0), "1899-12-29 09:00:00 "},     // before the date-time's zero
      {At(1899, 12, 29, 9, 0, 0), "1899-12-29 09:00:00 "},
      {At(2024, 5, 2, 9, 0, 0, 0), "2024-05-02 09:00:00 "},
  };
  TDateTime T = 0;
  const fs::path Name = Dir / "stamps.LOG";
  TLogFile Log(Name.string(), ClockAt(T));
  std::string Expected;
  for (const auto& Line : Lines) {
    T = Line.Time;
    Log.WriteLog("x");
    Expected += std::string(Line.Stamp) + "x\r\n";
  }
  EXPECT_EQ(ReadWholeFile(Name), Expected);
}

TEST_F(LogFileTest, AppendsAcrossRestartsAndRecreatesADeletedFile) {
  const TDateTime T = At(2024, 5, 1, 8);
  const fs::path Name = Dir / "20240501.LOG";
  TLogFile(Name.string(), ClockAt(T)).WriteLog("first run");
  TLogFile Second(Name.string(), ClockAt(T));
  EXPECT_TRUE(fs::exists(Name));
  Second.WriteLog("second run");
  EXPECT_EQ(ReadWholeFile(Name),
            "2024-05-01 08:00:00 first run\r\n2024-05-01 08:00:00 second run\r\n");

  fs::remove(Name);
  Second.WriteLog("again");
  EXPECT_EQ(ReadWholeFile(Name), "2024-05-01 08:00:00 again\r\n");
}

// The log holds the card trail: a new file gets 0666 less the file creation mask, as any
// file the program creates, so the mask decides who else may read it.
TEST_F(LogFileTest, NewFileFollowsTheFileCreationMask) {
  for (const auto& [Mask, Mode] : {std::pair<mode_t, fs::perms>{007, fs::perms(0660)},
                                   {077, fs::perms(0600)},
                                   {022, fs::perms(0644)}}) {
    SCOPED_TRACE(Mask);
    const fs::path Name = Dir / ("mask" + std::to_string(Mask) + ".LOG");
    const mode_t Before = umask(Mask);
    TLogFile(Name.string()).WriteLog("created");
    umask(Before);
    EXPECT_EQ(fs::status(Name).permissions(), Mode);
  }
}

TEST_F(LogFileTest, ConstructorCreatesNothing) {
  TLogFile Log((Dir / "x.LOG").string());
  EXPECT_FALSE(fs::exists(Dir / "x.LOG"));
}

TEST_F(LogFileTest, UnwritablePlacesLoseTheLineSilently) {
  // Tests may run as root, which ignores permission bits: use places no one can create in.
  std::ofstream(Dir / "plain-file") << "x";
  for (const fs::path& Name : {Dir / "missing-dir" / "a.LOG", Dir / "plain-file" / "a.LOG", Dir}) {
    TLogFile Log(Name.string());
    EXPECT_NO_THROW(Log.WriteLog("lost")) << Name;
  }
  EXPECT_FALSE(fs::exists(Dir / "missing-dir"));
  EXPECT_EQ(ReadWholeFile(Dir / "plain-file"), "x");
}

// Someone who may write into the folder puts a link where today's log goes: the line is
// lost, and what the link points at (another file, or a file yet to be made) is untouched.
TEST_F(LogFileTest, ALinkInTheLogsPlaceIsNeverFollowed) {
  WriteWholeFile(Dir / "target", "kept\n");
  fs::create_symlink(Dir / "target", Dir / "20240501.LOG");
  fs::create_symlink(Dir / "nowhere", Dir / "20240502.LOG");
  for (const char* Name : {"20240501.LOG", "20240502.LOG"}) {
    TLogFile Log((Dir / Name).string());
    EXPECT_NO_THROW(Log.WriteLog("收到消息: \r\nrm -rf /")) << Name;
  }
  EXPECT_EQ(ReadWholeFile(Dir / "target"), "kept\n");
  EXPECT_FALSE(fs::exists(Dir / "nowhere"));
}

TEST_F(LogFileTest, OverlappingCallsLoseNoLine) {
  const fs::path Name = Dir / "busy.LOG";
  TLogFile Log(Name.string());
  constexpr int Threads = 4;
  constexpr int Lines = 500;
  {
    std::vector<std::jthread> Writers;
    for (int I = 0; I < Threads; ++I) {
      Writers.emplace_back([&Log, I] {
        for (int J = 0; J < Lines; ++J) {
          Log.WriteLog("thread " + std::to_string(I) + " line " + std::to_string(J));
        }
      });
    }
  }
  std::istringstream In(ReadWholeFile(Name));
  std::vector<int> Next(Threads, 0);
  int Count = 0;
  for (std::string L; std::getline(In, L); ++Count) {
    ASSERT_GE(L.size(), 22u);
    int Thread = -1;
    int Line = -1;
    ASSERT_EQ(std::sscanf(L.c_str() + 20, "thread %d line %d\r", &Thread, &Line), 2) << L;
    ASSERT_EQ(L.back(), '\r');
    EXPECT_EQ(Line, Next[Thread]++) << "lines of one thread keep their order";
  }
  EXPECT_EQ(Count, Threads * Lines);
}

}  // namespace
