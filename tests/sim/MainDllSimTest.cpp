// The simulated encoder library, driven through TQuintaro and straight, by a copy of
// orvo-sim-runner in a fresh directory per case: the simulator's control file and journal
// live beside the executable, so each case gets its own.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/EncodingUnit.h"
#include "tests/sim/SimRunnerSupport.h"
#include "tests/support/TempDirUnit.h"
#include "tests/support/TestFileUnit.h"

namespace {

namespace fs = std::filesystem;

using TLines = std::vector<std::string>;

TLines SplitLines(const std::string& Text, const std::string& End) {
  TLines Lines;
  size_t Start = 0;
  for (size_t Stop; (Stop = Text.find(End, Start)) != std::string::npos;
       Start = Stop + End.size()) {
    Lines.push_back(Text.substr(Start, Stop - Start));
  }
  EXPECT_EQ(Start, Text.size()) << "text after the last line end";
  return Lines;
}

class MainDllSimTest : public ::testing::Test {
 protected:
  MainDllSimTest() {
    // The same layout as the build tree: the runner in tests/, the library in bin/.
    fs::create_directories(Dir / "tests");
    fs::create_directories(Dir / "bin");
    fs::copy_file(SIM_RUNNER, ExeDir() / "orvo-sim-runner");
    fs::copy_file(SIM_LIBRARY, Dir / "bin" / "libMainDll.so");
  }
  fs::path ExeDir() const { return Dir / "tests"; }

  // Runs the commands in one process and returns what it printed, one line per command.
  TLines Run(const TLines& Commands) {
    return SplitLines(RunSimRunner((ExeDir() / "orvo-sim-runner").string(), Commands), "\n");
  }

  TLines Journal() const { return SplitLines(ReadWholeFile(ExeDir() / "MainDllSim.log"), "\n"); }

  // The driver's log messages in UTF-8, without their time stamps.
  TLines Log() const {
    TLines Lines;
    for (const std::string& Line : SplitLines(ReadWholeFile(ExeDir() / "run.LOG"), "\r\n")) {
      Lines.push_back(GbkToUtf8(Line.substr(20)));
    }
    return Lines;
  }

  TTempDir Temp;
  const fs::path Dir = Temp.Dir();
};

TEST_F(MainDllSimTest, DefaultSessionWithTheJournal) {
  EXPECT_EQ(
      Run({"read", "open", "read", "write|0|101|张三", "write|1|101|张三", "read", "erase", "read",
           "beep", "close", "write|0|101|张三"}),
      (TLines{"read\t0\t0", "open\t1", "read\t0\t0", "write\t1\t1000001", "write\t1\t1000002",
              "read\t1\t1000002", "erase\t1", "read\t0\t0", "beep", "close\t1", "write\t0\t0"}));

  // Before Init and after EndSession: 1; a blank card: 3.
  EXPECT_EQ(Log(), (TLines{"读卡失败1", "串口打开成功: COM1", "读卡失败3",
                           "发卡成功,卡号为:1000001", "发卡成功,卡号为:1000002",
                           "读卡成功,卡号为:1000002", "读卡失败3", "发卡失败1"}));

  const std::string Key = "101\t00\t200803051407200803071200\t张三\t0\t1\t0\t0";
  EXPECT_EQ(Journal(),
            (TLines{"ReadCard", "Init\t1\t(local)\tSys\t1\t0\t5", "Reader_Beep\t11", "ReadCard",
                    "NewKey\t" + Key, "Reader_Beep\t11", "DupKey\t" + Key, "Reader_Beep\t11",
                    "ReadCard", "Reader_Beep\t11", "EraseCard\t0\t0\t0", "Reader_Beep\t11",
                    "ReadCard", "Reader_Beep\t11", "EndSession", "NewKey\t" + Key}));
}

TEST_F(MainDllSimTest, OpenPortUsesTheStoredLockOptions) {
  {
    // GBK, as the target systems write it.
    std::ofstream Out(ExeDir() / "Option.ini", std::ios::binary);
    Out << "[DoorlockOption]\r\nPortName=USB\r\nSoftwareName=A92\r\nServer=" << Utf8ToGbk("前台")
        << "\r\nEncoderName=" << Utf8ToGbk("MSR206（磁卡）") << "\r\nTMEncoderName=DS9097E\r\n";
  }
  EXPECT_EQ(Run({"open"}), TLines{"open\t1"});
  EXPECT_EQ(Journal(), (TLines{"Init\t22\t前台\tSys\t0\t2\t1", "Reader_Beep\t11"}));
  EXPECT_EQ(Log(), TLines{"串口打开成功: USB"});
}

TEST_F(MainDllSimTest, InitAcceptsExactlyTheNumbersTheOptionsMapTo) {
  struct TCase {
    const char* Args;  // sys|port|encoder|tm
    int Status;
  };
  const TCase Cases[] = {
      {"1|1|0|5", 0},   {"10|0|1|1", 0}, {"11|6|2|5", 0},  {"14|3|0|1", 0},  {"18|2|1|5", 0},
      {"22|4|2|1", 0},  {"0|1|0|5", 10}, {"12|1|0|5", 10}, {"13|1|0|5", 10}, {"23|1|0|5", 10},
      {"-1|1|0|5", 10}, {"1|7|0|5", 11}, {"1|-1|0|5", 11}, {"1|1|3|5", 12},  {"1|1|-1|5", 12},
      {"1|1|0|2", 13},  {"1|1|0|0", 13}, {"1|1|0|-1", 13},
  };
  TLines Commands;
  TLines Expected;
  for (const TCase& Case : Cases) {
    // Each Init is followed by a card call, which works only while the encoder is open.
    Commands.push_back(std::string("init|") + Case.Args);
    Commands.push_back("erase");
    Expected.push_back("init\t" + std::to_string(Case.Status));
    Expected.push_back(Case.Status == 0 ? "erase\t1" : "erase\t0");
  }
  const TLines Output = Run(Commands);
  ASSERT_EQ(Output.size(), Expected.size());
  for (size_t I = 0; I < Output.size(); ++I) {
    EXPECT_EQ(Output[I], Expected[I]) << "Init(" << Cases[I / 2].Args << ")";
  }
}

// The control file is read again at every call ("set" rewrites it between calls). A forced
// failure does nothing else; a forced success value acts and is returned as it is.
struct TControlCase {
  const char* Name;
  TLines Commands;
  TLines Output;
  TLines Log;
};

const TControlCase ControlCases[] = {
    {"NewKey failure writes nothing and takes no number",
     {"open", "set|NewKeyResult|0xFFFF", "write|0|101|A", "read", "set|NewKeyResult|junk",
      "write|0|101|A"},
     {"open\t1", "write\t0\t0", "read\t0\t0", "write\t1\t1000001"},
     {"串口打开成功: COM1", "发卡失败-1", "读卡失败3", "发卡成功,卡号为:1000001"}},
    {"NewKey success value with upper bits acts and is returned",
     {"set|NewKeyResult|0x10000", "open", "write|0|101|A", "newkey", "read"},
     {"open\t1", "write\t1\t1000001", "newkey\t65536\t1000002", "read\t1\t1000002"},
     {"串口打开成功: COM1", "发卡成功,卡号为:1000001", "读卡成功,卡号为:1000002"}},
    {"DupKeyResult applies to DupKey only",
     {"set|DupKeyResult|65537", "open", "write|1|101|A", "write|0|101|A"},
     {"open\t1", "write\t0\t0", "write\t1\t1000001"},
     {"串口打开成功: COM1", "发卡失败1", "发卡成功,卡号为:1000001"}},
    {"ReadCard failure",
     {"open", "write|0|101|A", "set|ReadCardResult|0xFFFFFFFF", "read"},
     {"open\t1", "write\t1\t1000001", "read\t0\t0"},
     {"串口打开成功: COM1", "发卡成功,卡号为:1000001", "读卡失败-1"}},
    {"EraseCard failure leaves the card",
     {"open", "write|0|101|A", "set|EraseCardResult|-2", "erase", "read"},
     {"open\t1", "write\t1\t1000001", "erase\t0", "read\t1\t1000001"},
     {"串口打开成功: COM1", "发卡成功,卡号为:1000001", "读卡成功,卡号为:1000001"}},
    {"Init failure changes nothing, also with only upper bits set",
     {"set|InitResult|0x10000", "open", "write|0|101|A", "set|InitResult|", "open",
      "set|InitResult|7", "open", "write|0|101|A"},
     {"open\t0", "write\t0\t0", "open\t1", "open\t0", "write\t1\t1000001"},
     {"串口打开失败: COM1", "发卡失败1", "串口打开成功: COM1", "串口打开失败: COM1",
      "发卡成功,卡号为:1000001"}},
    {"CardNo is written and reported; the card keeps it",
     {"open", "set|CardNo|-5", "write|0|101|A", "read", "set|CardNo|", "read", "write|1|101|A",
      "set|CardNo|0x80000000", "read"},
     {"open\t1", "write\t1\t-5", "read\t1\t-5", "read\t1\t-5", "write\t1\t1000001",
      "read\t1\t-2147483648"},
     {"串口打开成功: COM1", "发卡成功,卡号为:-5", "读卡成功,卡号为:-5", "读卡成功,卡号为:-5",
      "发卡成功,卡号为:1000001", "读卡成功,卡号为:-2147483648"}},
    {"without a card every card call fails",
     {"open", "write|0|101|A", "set|CardPresent|0", "read", "write|0|101|A", "erase",
      "set|CardPresent|1", "read"},
     {"open\t1", "write\t1\t1000001", "read\t0\t0", "write\t0\t0", "erase\t0", "read\t1\t1000001"},
     {"串口打开成功: COM1", "发卡成功,卡号为:1000001", "读卡失败2", "发卡失败2",
      "读卡成功,卡号为:1000001"}},
};

TEST_F(MainDllSimTest, ControlFile) {
  for (const TControlCase& Case : ControlCases) {
    SCOPED_TRACE(Case.Name);
    fs::remove(ExeDir() / "MainDllSim.ini");
    fs::remove(ExeDir() / "run.LOG");
    EXPECT_EQ(Run(Case.Commands), Case.Output);
    EXPECT_EQ(Log(), Case.Log);
  }
}

// Edits in place that keep the file's size and times, moments after a call, still count
// at the next call; a journal deleted meanwhile is created again.
TEST_F(MainDllSimTest, InPlaceEditsCountAtTheNextCallAndTheJournalComesBack) {
  EXPECT_EQ(
      Run({"open", "write|0|101|A", "rewrite|CardPresent|0", "read", "rewrite|CardPresent|1",
           "read", "rewrite|CardPresent|0", "unlink|MainDllSim.log", "read"}),
      (TLines{"open\t1", "write\t1\t1000001", "read\t0\t0", "read\t1\t1000001", "read\t0\t0"}));
  EXPECT_EQ(Journal(), TLines{"ReadCard"});
}

TEST_F(MainDllSimTest, DelayMsMakesEveryCardCallTakeThatLong) {
  const auto Start = std::chrono::steady_clock::now();
  EXPECT_EQ(Run({"set|DelayMs|150", "open", "write|0|101|A", "set|EraseCardResult|1", "erase"}),
            (TLines{"open\t1", "write\t1\t1000001", "erase\t0"}));
  // Two card calls, a failing one included; Init is no card call.
  EXPECT_GE(std::chrono::steady_clock::now() - Start, std::chrono::milliseconds(300));
}

// Concurrent callers straight at the library (no driver lock in between) each get a card
// of their own, and every call leaves its journal line.
TEST_F(MainDllSimTest, ConcurrentCallsAreSerialised) {
  EXPECT_EQ(Run({"init|1|1|0|5", "threads|4|25"}),
            (TLines{"init\t0", "threads\t100\t1000001\t1000100"}));
  const TLines Lines = Journal();
  ASSERT_EQ(Lines.size(), 101u);
  for (size_t I = 1; I < Lines.size(); ++I) {
    EXPECT_EQ(Lines[I], "NewKey\t101\t00\t200803051407200803071200\t\t0\t1\t0\t0");
  }
}

}  // namespace
