// TQuintaro against a fake encoder library: what reaches the library, in which order, and
// what the driver makes of the library's results.
#include "doorlock/QuintaroUnit.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "log/LogFileUnit.h"
#include "platform/EncodingUnit.h"
#include "settings/OptionUnit.h"
#include "tests/support/TempDirUnit.h"
#include "tests/support/TestDateTimeUnit.h"

namespace {

namespace fs = std::filesystem;

// "张三" in GBK, spelled as bytes so the test does not lean on the converter it checks.
const std::string GuestGbk = "\xD5\xC5\xC8\xFD";

// The fake library. The table holds plain function pointers, so the fake's state is global;
// each test starts from a fresh one.
struct TFakeMainDll {
  std::mutex Lock;                 // guards Calls
  std::vector<std::string> Calls;  // "Name(arg|arg...)" per call; "log" per log line
  int32_t Result = 0;              // what Init and the card functions return
  int32_t EndSessionResult = 0;
  int64_t WriteCardNo = 0;  // NewKey/DupKey store it in the caller's variable
  int32_t ReadCardNo = 0;   // ReadCard stores it in its eighth argument
  const void* CardNoAddress = nullptr;
  bool NullText = false;        // a text argument was a null pointer
  bool BadReadBuffers = false;  // ReadCard's buffers were null or shared
  // Overlapping calls, seen while each call lingers a little.
  std::atomic<int> Inside{0};
  std::atomic<bool> Overlapped{false};
  bool Linger = false;

  void Record(std::string Call) {
    std::lock_guard Guard(Lock);
    Calls.push_back(std::move(Call));
  }
};

TFakeMainDll* Fake = nullptr;

// Marks one library call from entry to exit, to catch two at once.
class TInside {
 public:
  TInside() {
    if (Fake->Inside.fetch_add(1) != 0) {
      Fake->Overlapped = true;
    }
    if (Fake->Linger) {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  }
  ~TInside() { Fake->Inside.fetch_sub(1); }
};

std::string Text(const char* P) {
  if (P == nullptr) {
    Fake->NullText = true;
    return "<null>";
  }
  return P;
}

std::string Join(std::initializer_list<std::string> Parts) {
  std::string S;
  for (const std::string& Part : Parts) {
    S += Part + "|";
  }
  S.pop_back();
  return S;
}

int32_t FakeInit(int32_t Sys, const char* Server, const char* SysText, int32_t Port, int32_t Enc,
                 int32_t Tm) {
  TInside In;
  Fake->Record("Init(" +
               Join({std::to_string(Sys), Text(Server), Text(SysText), std::to_string(Port),
                     std::to_string(Enc), std::to_string(Tm)}) +
               ")");
  return Fake->Result;
}

int32_t FakeKey(const char* Name, const char* Room, const char* Gate, const char* Validity,
                const char* Guest, int32_t A5, int32_t A6, int64_t* CardNo, int32_t A8,
                int32_t A9) {
  TInside In;
  Fake->Record(std::string(Name) + "(" +
               Join({Text(Room), Text(Gate), Text(Validity), Text(Guest), std::to_string(A5),
                     std::to_string(A6), std::to_string(A8), std::to_string(A9)}) +
               ")");
  Fake->CardNoAddress = CardNo;
  *CardNo = Fake->WriteCardNo;
  return Fake->Result;
}

int32_t FakeNewKey(const char* Room, const char* Gate, const char* Validity, const char* Guest,
                   int32_t A5, int32_t A6, int64_t* CardNo, int32_t A8, int32_t A9) {
  return FakeKey("NewKey", Room, Gate, Validity, Guest, A5, A6, CardNo, A8, A9);
}

int32_t FakeDupKey(const char* Room, const char* Gate, const char* Validity, const char* Guest,
                   int32_t A5, int32_t A6, int64_t* CardNo, int32_t A8, int32_t A9) {
  return FakeKey("DupKey", Room, Gate, Validity, Guest, A5, A6, CardNo, A8, A9);
}

int32_t FakeReadCard(char* B1, char* B2, char* B3, char* B4, char* B5, const char* T6,
                     const char* T7, int32_t* CardNo, int32_t* Other) {
  TInside In;
  Fake->Record("ReadCard(" + Join({Text(T6), Text(T7)}) + ")");
  char* Buffers[] = {B1, B2, B3, B4, B5};
  for (char* B : Buffers) {
    if (B == nullptr) {
      Fake->BadReadBuffers = true;
      continue;
    }
    // Fills every byte the library may use; a short buffer shows up under AddressSanitizer.
    std::fill(B, B + ReadCardBufferSize - 1, 'x');
    B[ReadCardBufferSize - 1] = '\0';
  }
  for (int I = 0; I < 5; ++I) {
    for (int J = I + 1; J < 5; ++J) {
      if (Buffers[I] == Buffers[J]) {
        Fake->BadReadBuffers = true;
      }
    }
  }
  // A library may write its number even when it fails; the driver must not pass it on then.
  *CardNo = Fake->ReadCardNo;
  *Other = 12345;
  return Fake->Result;
}

int32_t FakeEraseCard(int32_t A1, int32_t A2, int32_t A3) {
  TInside In;
  Fake->Record("EraseCard(" + Join({std::to_string(A1), std::to_string(A2), std::to_string(A3)}) +
               ")");
  return Fake->Result;
}

int32_t FakeReaderBeep(int32_t A) {
  TInside In;
  Fake->Record("Reader_Beep(" + std::to_string(A) + ")");
  return 0;
}

int32_t FakeEndSession() {
  TInside In;
  Fake->Record("EndSession()");
  return Fake->EndSessionResult;
}

const TMainDllTable FakeTable = {FakeInit,      FakeNewKey,     FakeDupKey,    FakeReadCard,
                                 FakeEraseCard, FakeReaderBeep, FakeEndSession};

// The low 16 bits of a card function's result, read as signed, decide and are logged.
struct TStatusCase {
  int32_t Result;
  bool Success;
  const char* Logged;  // the status as logged on failure
};
const TStatusCase StatusCases[] = {
    {0, true, ""},
    {0x10000, true, ""},  // upper bits alone do not fail
    {0xFFFF, false, "-1"},
    {0x10001, false, "1"},
    {0x7FFF, false, "32767"},
    {0x8000, false, "-32768"},
    {int32_t(0xFFFF0002), false, "2"},
};

class QuintaroTest : public ::testing::Test {
 protected:
  QuintaroTest()
      : Option((Dir / "Option.ini").string()),
        Log((Dir / "test.LOG").string(),
            [] {
              // The log asks the clock once per line: that marks the line among the calls.
              Fake->Record("log");
              return Now();
            }),
        Driver(Option, Log, FakeTable) {
    Fake = &State;
    Option.PortName = "COM1";
    Option.SoftwareName = "Lock3200";
    Option.Server = "(local)";
    Option.EncoderName = "手动发行机";
    Option.TMEncoderName = "DS9097U";
    Option.CommonGate = "00";
  }
  ~QuintaroTest() override { Fake = nullptr; }

  std::vector<std::string> Calls() {
    std::lock_guard Guard(State.Lock);
    return State.Calls;
  }

  // The next case of a table: no call recorded yet, and Init and the card functions return
  // Result.
  void NextCase(int32_t Result = 0) {
    std::lock_guard Guard(State.Lock);
    State.Calls.clear();
    State.Result = Result;
  }

  // The log's messages in UTF-8, without their time stamps.
  std::vector<std::string> LogLines() const {
    std::ifstream In(Dir / "test.LOG", std::ios::binary);
    const std::string Bytes{std::istreambuf_iterator<char>(In), {}};
    std::vector<std::string> Lines;
    size_t Start = 0;
    for (size_t End; (End = Bytes.find("\r\n", Start)) != std::string::npos; Start = End + 2) {
      Lines.push_back(GbkToUtf8(Bytes.substr(Start, End - Start).substr(20)));
    }
    return Lines;
  }

  // Runs Perform once for each of StatusCases, each as the next case with the card number
  // variable at 99, then checks the log: SuccessLine for each success, FailureLine and the
  // status as logged for each failure.
  void RunStatusTable(const std::string& SuccessLine, const std::string& FailureLine,
                      const std::function<void(const TStatusCase&, int64_t&)>& Perform);

  bool Write(bool IsCopy, int64_t& CardNo, const std::string& Room = "101",
             const std::string& Guest = "张三", TDateTime Start = At(2008, 3, 5, 14, 7),
             TDateTime End = At(2008, 3, 7, 12, 0)) {
    return Driver.WriteCard("REG1", "B", "F", Room, Guest, Start, Start + 1, End, End + 1, IsCopy,
                            CardNo);
  }

  TFakeMainDll State;
  TTempDir Temp;
  const fs::path Dir = Temp.Dir();
  TOption Option;
  TLogFile Log;
  TQuintaro Driver;
};

TEST_F(QuintaroTest, OpenPortPassesTheOptionsNumbersAndLogsThePortName) {
  Option.PortName = "USB";
  Option.SoftwareName = "A50";
  Option.Server = "前台";
  Option.EncoderName = "自动发行机";
  Option.TMEncoderName = "DS9097E";

  EXPECT_TRUE(Driver.OpenPort());

  // The success line comes before the buzzer.
  EXPECT_EQ(Calls(), (std::vector<std::string>{"Init(14|" + Utf8ToGbk("前台") + "|Sys|0|1|1)",
                                               "log", "Reader_Beep(11)"}));
  EXPECT_EQ(LogLines(), std::vector<std::string>{"串口打开成功: USB"});
}

TEST_F(QuintaroTest, OpenPortFailsOnAnyNonZeroInitResult) {
  for (const int32_t Result : {1, -1, 0x10000, int32_t(0x80000000)}) {
    SCOPED_TRACE(Result);
    NextCase(Result);
    EXPECT_FALSE(Driver.OpenPort());
    EXPECT_EQ(Calls(), (std::vector<std::string>{"Init(1|(local)|Sys|1|0|5)", "log"}));
  }
  EXPECT_EQ(LogLines(), std::vector<std::string>(4, "串口打开失败: COM1"));
}

TEST_F(QuintaroTest, OptionsAreReadAtEachCall) {
  Option.CommonGate = "07";
  int64_t CardNo = 0;
  Write(false, CardNo);
  Option.CommonGate = "08";
  Option.PortName = "COM3";
  Driver.OpenPort();
  Write(false, CardNo);

  const std::vector<std::string> C = Calls();
  ASSERT_EQ(C.size(), 9u);
  EXPECT_NE(C[0].find("(101|07|"), std::string::npos) << C[0];
  EXPECT_EQ(C[3], "Init(1|(local)|Sys|3|0|5)");
  EXPECT_NE(C[6].find("(101|08|"), std::string::npos) << C[6];
}

TEST_F(QuintaroTest, WriteCardCallsNewKeyOrDupKeyWithTheSameArguments) {
  struct TCase {
    bool IsCopy;
    const char* Function;
  };
  for (const TCase& Case : {TCase{false, "NewKey"}, TCase{true, "DupKey"}}) {
    SCOPED_TRACE(Case.Function);
    NextCase();
    State.WriteCardNo = 9876543210123;  // more than 32 bits: the driver keeps all 64
    int64_t CardNo = 0;

    EXPECT_TRUE(Write(Case.IsCopy, CardNo));

    EXPECT_EQ(State.CardNoAddress, &CardNo);
    EXPECT_EQ(CardNo, 9876543210123);
    // The buzzer sounds before the success line. Building and floor code, the registration
    // and the second times never reach the library.
    EXPECT_EQ(Calls(), (std::vector<std::string>{std::string(Case.Function) +
                                                     "(101|00|200803051407200803071200|" +
                                                     GuestGbk + "|0|1|0|0)",
                                                 "Reader_Beep(11)", "log"}));
  }
  EXPECT_EQ(LogLines(), std::vector<std::string>(2, "发卡成功,卡号为:9876543210123"));
}

TEST_F(QuintaroTest, EmptyTextsReachTheLibraryAsEmptyStrings) {
  Option.CommonGate = "";
  int64_t CardNo = 0;
  Write(false, CardNo, "", "");
  Driver.ReadCard(CardNo);
  Option.Server = "";
  Driver.OpenPort();

  EXPECT_FALSE(State.NullText);
  EXPECT_EQ(Calls()[0], "NewKey(||200803051407200803071200||0|1|0|0)");
}

TEST_F(QuintaroTest, ValidityTextDropsSecondsAfterRoundingToTheMillisecond) {
  struct TCase {
    const char* Name;
    TDateTime Start;
    TDateTime End;
    const char* Validity;
  };
  const TCase Cases[] = {
      {"whole minutes", At(2008, 3, 5, 14, 7), At(2008, 3, 7, 12, 0), "200803051407200803071200"},
      {"seconds dropped", At(2008, 3, 5, 14, 7, 59, 999), At(2008, 3, 7, 12, 0, 30),
       "200803051407200803071200"},
      // A hair below a minute decodes as that minute, not as the one before.
      {"hair below the minute", At(2008, 3, 5, 14, 8) - 1e-10, At(2025, 1, 1, 0, 0) - 1e-10,
       "200803051408202501010000"},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    NextCase();
    int64_t CardNo = 0;
    Write(false, CardNo, "101", "张三", Case.Start, Case.End);
    EXPECT_EQ(Calls()[0],
              std::string("NewKey(101|00|") + Case.Validity + "|" + GuestGbk + "|0|1|0|0)");
    EXPECT_EQ(ValidityText(Case.Start, Case.End), Case.Validity);
  }
}

void QuintaroTest::RunStatusTable(
    const std::string& SuccessLine, const std::string& FailureLine,
    const std::function<void(const TStatusCase&, int64_t&)>& Perform) {
  std::vector<std::string> Expected;
  for (const TStatusCase& Case : StatusCases) {
    SCOPED_TRACE(Case.Result);
    NextCase(Case.Result);
    int64_t CardNo = 99;
    Perform(Case, CardNo);
    Expected.push_back(Case.Success ? SuccessLine : FailureLine + Case.Logged);
  }
  EXPECT_EQ(LogLines(), Expected);
}

TEST_F(QuintaroTest, WriteCardStatusTable) {
  State.WriteCardNo = 5;
  RunStatusTable("发卡成功,卡号为:5", "发卡失败", [&](const TStatusCase& Case, int64_t& CardNo) {
    EXPECT_EQ(Write(false, CardNo), Case.Success);
    EXPECT_EQ(Calls().size(), Case.Success ? 3u : 2u) << "a failure does not sound the buzzer";
  });
}

TEST_F(QuintaroTest, ReadCardStatusTable) {
  State.ReadCardNo = 7;
  RunStatusTable("读卡成功,卡号为:7", "读卡失败", [&](const TStatusCase& Case, int64_t& CardNo) {
    EXPECT_EQ(Driver.ReadCard(CardNo), Case.Success);
    EXPECT_EQ(CardNo, Case.Success ? 7 : 99) << "a failure leaves CardNo untouched";
    if (Case.Success) {
      EXPECT_EQ(Calls(), (std::vector<std::string>{"ReadCard(|)", "Reader_Beep(11)", "log"}));
    } else {
      EXPECT_EQ(Calls(), (std::vector<std::string>{"ReadCard(|)", "log"}));
    }
  });
  EXPECT_FALSE(State.NullText);
  EXPECT_FALSE(State.BadReadBuffers);
}

TEST_F(QuintaroTest, EraseCardStatusTableAndNoLogLine) {
  for (const TStatusCase& Case : StatusCases) {
    SCOPED_TRACE(Case.Result);
    NextCase(Case.Result);
    EXPECT_EQ(Driver.EraseCard(), Case.Success);
    if (Case.Success) {
      EXPECT_EQ(Calls(), (std::vector<std::string>{"EraseCard(0|0|0)", "Reader_Beep(11)"}));
    } else {
      EXPECT_EQ(Calls(), std::vector<std::string>{"EraseCard(0|0|0)"});
    }
  }
  EXPECT_FALSE(fs::exists(Dir / "test.LOG"));
}

TEST_F(QuintaroTest, ReadCardSignExtendsTheLibrarysNumber) {
  for (const int32_t Number : {-5, INT32_MIN, INT32_MAX}) {
    SCOPED_TRACE(Number);
    State.ReadCardNo = Number;
    int64_t CardNo = 0;
    EXPECT_TRUE(Driver.ReadCard(CardNo));
    EXPECT_EQ(CardNo, int64_t{Number});
  }
  EXPECT_EQ(LogLines(),
            (std::vector<std::string>{"读卡成功,卡号为:-5", "读卡成功,卡号为:-2147483648",
                                      "读卡成功,卡号为:2147483647"}));
}

TEST_F(QuintaroTest, ClosePortEndsTheSessionAndAlwaysSucceeds) {
  State.EndSessionResult = 3;
  EXPECT_TRUE(Driver.ClosePort());
  EXPECT_EQ(Calls(), std::vector<std::string>{"EndSession()"});
  EXPECT_FALSE(fs::exists(Dir / "test.LOG"));
}

// A driver derived from this one that replaces Beep changes the buzzer of all four
// operations; calling back into the base Beep from inside an operation must not deadlock.
class TCountingQuintaro : public TQuintaro {
 public:
  using TQuintaro::TQuintaro;
  void Beep() override {
    ++Beeps;
    TQuintaro::Beep();
  }
  int Beeps = 0;
};

TEST_F(QuintaroTest, BuzzerGoesThroughTheVirtualBeep) {
  TCountingQuintaro Counting(Option, Log, FakeTable);
  int64_t CardNo = 0;
  EXPECT_TRUE(Counting.OpenPort());
  EXPECT_TRUE(Counting.WriteCard("", "", "", "101", "", 1.0, 1.0, 2.0, 2.0, true, CardNo));
  EXPECT_TRUE(Counting.ReadCard(CardNo));
  EXPECT_TRUE(Counting.EraseCard());
  EXPECT_EQ(Counting.Beeps, 4);

  State.Result = 1;
  Counting.OpenPort();
  Counting.WriteCard("", "", "", "101", "", 1.0, 1.0, 2.0, 2.0, false, CardNo);
  Counting.ReadCard(CardNo);
  Counting.EraseCard();
  EXPECT_EQ(Counting.Beeps, 4) << "failures do not sound the buzzer";
}

TEST_F(QuintaroTest, ShowOptionsRunsTheGivenHookOnly) {
  Driver.ShowOptions();  // no window: nothing happens
  EXPECT_TRUE(Calls().empty());

  int Shown = 0;
  TQuintaro WithWindow(Option, Log, FakeTable, [&Shown] { ++Shown; });
  WithWindow.ShowOptions();
  EXPECT_EQ(Shown, 1);
  EXPECT_TRUE(Calls().empty());
}

// Callers on several threads take turns at the library: no two library calls overlap.
TEST_F(QuintaroTest, ConcurrentOperationsNeverOverlapAtTheLibrary) {
  State.Linger = true;
  std::vector<std::thread> Threads;
  for (int T = 0; T < 4; ++T) {
    Threads.emplace_back([this, T] {
      for (int I = 0; I < 20; ++I) {
        int64_t CardNo = 0;
        switch ((T + I) % 5) {
          case 0:
            Write(I % 2 == 0, CardNo);
            break;
          case 1:
            Driver.ReadCard(CardNo);
            break;
          case 2:
            Driver.EraseCard();
            break;
          case 3:
            Driver.Beep();
            break;
          default:
            Driver.OpenPort();
            Driver.ClosePort();
        }
      }
    });
  }
  for (std::thread& Thread : Threads) {
    Thread.join();
  }
  EXPECT_FALSE(State.Overlapped);
  // Each operation keeps its library call, buzzer and log line together.
  const std::vector<std::string> C = Calls();
  for (size_t I = 0; I < C.size(); ++I) {
    if (C[I].starts_with("NewKey") || C[I].starts_with("DupKey") || C[I].starts_with("ReadCard")) {
      ASSERT_LT(I + 2, C.size());
      EXPECT_EQ(C[I + 1], "Reader_Beep(11)") << I;
      EXPECT_EQ(C[I + 2], "log") << I;
    }
  }
}

}  // namespace
