// Our simulated card encoder, built as libMainDll.so with the seven functions of
// doorlock/MainDll.h, for machines without the vendor's library and for the tests.
//
// Left alone it behaves like an encoder with one card lying on it, blank at first. The
// control file MainDllSim.ini in the program's data folder (beside the executable, or the
// installed data folder; see platform/DataDirUnit.h), section [MainDllSim], read again at
// every call, can force a function's result, the card number, the absence of a card and a
// delay; every call leaves one line in the journal MainDllSim.log in the same folder.
// One lock serialises the calls, as one device would.
//
// Own statuses (the low 16 bits of a card function's result, and Init's result):
//   0 success; 1 the encoder is not open (no Init yet, after EndSession or a failed Init);
//   2 no card on the encoder; 3 the card is blank (ReadCard); 4 a null card-number pointer;
//   Init only: 10 unknown lock system, 11 unknown port, 12 unknown encoder, 13 unknown TM
//   encoder.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "doorlock/MainDll.h"
#include "platform/EncodingUnit.h"
#include "platform/ExePathUnit.h"
#include "platform/FileSystemUnit.h"
#include "platform/IniFileUnit.h"
#include "sim/SimControlValueUnit.h"

namespace {

constexpr int32_t StatusNotOpen = 1;
constexpr int32_t StatusNoCard = 2;
constexpr int32_t StatusBlankCard = 3;
constexpr int32_t StatusNullArgument = 4;
constexpr int32_t StatusUnknownSystem = 10;
constexpr int32_t StatusUnknownPort = 11;
constexpr int32_t StatusUnknownEncoder = 12;
constexpr int32_t StatusUnknownTMEncoder = 13;

// The first number the simulator gives a card; each written card takes the next one.
constexpr int64_t FirstCardNo = 1000001;

const char* const ControlSection = "MainDllSim";

// The card lying on the encoder. Texts are kept as the library received them (GBK).
struct TSimCard {
  bool Written = false;
  int64_t CardNo = 0;
  std::string RoomNo;
  std::string CommonGate;
  std::string Validity;
  std::string GuestName;
  bool Duplicate = false;
};

struct TSimState {
  bool Open = false;
  int64_t NextCardNo = FirstCardNo;
  TSimCard Card;
};

std::mutex SimLock;  // guards State, the journal and the reading of the control file
TSimState State;

// The keys of the control file, and their values as parsed from one version of it; a key
// that is missing or does not parse is absent.
constexpr std::array<const char*, 8> ControlKeys = {
    "InitResult",      "NewKeyResult", "DupKeyResult", "ReadCardResult",
    "EraseCardResult", "CardNo",       "CardPresent",  "DelayMs"};
using TControlValues = std::array<std::optional<int32_t>, ControlKeys.size()>;

TControlValues ParseControl(const TIniFile& File) {
  TControlValues Values;
  for (std::size_t I = 0; I < ControlKeys.size(); ++I) {
    Values[I] = Parse32(File.ReadString(ControlSection, ControlKeys[I], ""));
  }
  return Values;
}

// The control file is read again at every call in effect: an edit counts from the next call.
// Parsing it each time is what costs, so it is parsed again only when its status shows another
// version of it. File times advance in clock ticks, so a file changed within a moment of
// its reading could change again under the same times: such a file is not trusted yet and
// is read each call until it has been still for longer than a tick. Expects SimLock held.
const TControlValues& ControlFile() {
  // Well beyond the coarse clock's tick that stamps file times (1 to 10 ms).
  constexpr int64_t SettleNs = 100'000'000;
  static const std::string FileName = DataDir() + "MainDllSim.ini";
  static std::optional<TControlValues> Cached;  // none before the first read
  static TFileStatus CachedVersion;
  static bool Settled = false;

  const int64_t Now = FileClockNs();  // before the status and the read: errs on the safe side
  const TFileStatus Version = FileStatus(FileName);
  if (Cached && Settled && Version == CachedVersion) {
    return *Cached;
  }
  Cached = ParseControl(TIniFile(FileName));  // a missing file reads as empty
  CachedVersion = Version;
  Settled = !Version.Exists || Version.ChangedNs < Now - SettleNs;
  return *Cached;
}

// The control file's keys for one call.
struct TSimControl {
  const TControlValues& Values;

  TSimControl() : Values(ControlFile()) {}

  std::optional<int32_t> Value(std::string_view Key) const {
    for (std::size_t I = 0; I < ControlKeys.size(); ++I) {
      if (Key == ControlKeys[I]) {
        return Values[I];
      }
    }
    return std::nullopt;
  }
  bool CardPresent() const { return Value("CardPresent").value_or(1) != 0; }
  void Delay() const {
    const int32_t Ms = Value("DelayMs").value_or(0);
    if (Ms > 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(Ms));
    }
  }
};

// One line per call: the function's name and its arguments, TAB-separated, in UTF-8.
class TJournalLine {
 public:
  explicit TJournalLine(std::string_view Name) : FLine(Name) {}

  TJournalLine& Text(const char* Gbk) {
    std::string Utf8 = GbkToUtf8(Gbk != nullptr ? Gbk : "");
    // A TAB or a line break inside a text would break the line apart.
    std::replace_if(
        Utf8.begin(), Utf8.end(), [](char C) { return C == '\t' || C == '\r' || C == '\n'; }, ' ');
    FLine += '\t';
    FLine += Utf8;
    return *this;
  }
  TJournalLine& Number(int32_t N) {
    FLine += '\t';
    FLine += std::to_string(N);
    return *this;
  }
  // Appends the line to the journal in one write; a journal that cannot be written loses
  // the line. Expects SimLock held.
  void Write() {
    FLine += '\n';
    if (TAppendFile* Journal = OpenJournal()) {
      Journal->Append(FLine);
    }
  }

 private:
  // The journal stays open between calls, but every call first checks that the name still
  // leads to the file held open: a journal deleted, moved or replaced meanwhile is opened
  // (created) again, just as opening it for every line would. One status look-up instead
  // of an open and a close per call.
  static TAppendFile* OpenJournal() {
    static const std::string FileName = DataDir() + "MainDllSim.log";
    static std::optional<TAppendFile> Journal;
    static TFileStatus Opened;
    if (Journal && Journal->IsOpen()) {
      const TFileStatus Named = FileStatus(FileName);
      if (Named.Exists && Named.Device == Opened.Device && Named.FileId == Opened.FileId) {
        return &*Journal;
      }
    }
    Journal.reset();  // closed before the name is opened again
    Journal.emplace(FileName);
    if (!Journal->IsOpen()) {
      return nullptr;
    }
    Opened = Journal->Status();
    return &*Journal;
  }

  std::string FLine;
};

// Init counts any non-zero result as a failure; the card functions look at the low 16 bits.
bool InitFails(int32_t Result) {
  return Result != 0;
}
bool CardFails(int32_t Result) {
  return (static_cast<uint32_t>(Result) & 0xFFFFu) != 0;
}

// Runs a card function: a forced failure does nothing else; otherwise Act runs (after the
// encoder's delay) and a forced value replaces its status.
template <typename TAct>
int32_t CardCall(const TSimControl& Control, const char* ResultKey, TAct Act) {
  Control.Delay();
  const std::optional<int32_t> Forced = Control.Value(ResultKey);
  if (Forced && CardFails(*Forced)) {
    return *Forced;
  }
  const int32_t Own = Act();
  return Forced.value_or(Own);
}

int32_t CheckCardReady(const TSimControl& Control) {
  if (!State.Open) {
    return StatusNotOpen;
  }
  if (!Control.CardPresent()) {
    return StatusNoCard;
  }
  return 0;
}

int32_t WriteKey(const char* Name, const char* RoomNo, const char* CommonGate, const char* Validity,
                 const char* GuestName, int32_t Arg5, int32_t Arg6, int64_t* CardNo, int32_t Arg8,
                 int32_t Arg9) {
  std::lock_guard Guard(SimLock);
  TJournalLine(Name)
      .Text(RoomNo)
      .Text(CommonGate)
      .Text(Validity)
      .Text(GuestName)
      .Number(Arg5)
      .Number(Arg6)
      .Number(Arg8)
      .Number(Arg9)
      .Write();
  const TSimControl Control;
  const bool Duplicate = std::strcmp(Name, "DupKey") == 0;
  return CardCall(Control, Duplicate ? "DupKeyResult" : "NewKeyResult", [&]() -> int32_t {
    if (const int32_t Status = CheckCardReady(Control); Status != 0) {
      return Status;
    }
    if (CardNo == nullptr) {
      return StatusNullArgument;
    }
    int64_t Number;
    if (const std::optional<int32_t> Fixed = Control.Value("CardNo")) {
      Number = *Fixed;
    } else {
      Number = State.NextCardNo++;
    }
    auto TextOf = [](const char* P) { return std::string(P != nullptr ? P : ""); };
    State.Card = {
        true,     Number, TextOf(RoomNo), TextOf(CommonGate), TextOf(Validity), TextOf(GuestName),
        Duplicate};
    *CardNo = Number;
    return 0;
  });
}

// Copies a card's text into one of ReadCard's buffers, cut to fit with its NUL.
void FillBuffer(char* Buffer, const std::string& Text) {
  if (Buffer == nullptr) {
    return;
  }
  const size_t Size = std::min(Text.size(), static_cast<size_t>(ReadCardBufferSize - 1));
  std::memcpy(Buffer, Text.data(), Size);
  Buffer[Size] = '\0';
}

}  // namespace

extern "C" {

int32_t MAINDLL_CALL Init(int32_t SoftwareNo, const char* Server, const char* SysText,
                          int32_t PortNo, int32_t EncoderNo, int32_t TMEncoderNo) {
  std::lock_guard Guard(SimLock);
  TJournalLine("Init")
      .Number(SoftwareNo)
      .Text(Server)
      .Text(SysText)
      .Number(PortNo)
      .Number(EncoderNo)
      .Number(TMEncoderNo)
      .Write();
  const TSimControl Control;
  const std::optional<int32_t> Forced = Control.Value("InitResult");
  if (Forced && InitFails(*Forced)) {
    return *Forced;
  }
  int32_t Status = 0;
  const bool KnownSystem = (SoftwareNo >= 1 && SoftwareNo <= 11) || SoftwareNo == 14 ||
                           SoftwareNo == 18 || SoftwareNo == 22;
  if (!KnownSystem) {
    Status = StatusUnknownSystem;
  } else if (PortNo < 0 || PortNo > 6) {
    Status = StatusUnknownPort;
  } else if (EncoderNo < 0 || EncoderNo > 2) {
    Status = StatusUnknownEncoder;
  } else if (TMEncoderNo != 1 && TMEncoderNo != 5) {
    Status = StatusUnknownTMEncoder;
  }
  // Opening again closes the earlier session first, so a failed Init leaves it closed.
  State.Open = Status == 0;
  return Forced.value_or(Status);
}

int32_t MAINDLL_CALL NewKey(const char* RoomNo, const char* CommonGate, const char* Validity,
                            const char* GuestName, int32_t Arg5, int32_t Arg6, int64_t* CardNo,
                            int32_t Arg8, int32_t Arg9) {
  return WriteKey("NewKey", RoomNo, CommonGate, Validity, GuestName, Arg5, Arg6, CardNo, Arg8,
                  Arg9);
}

int32_t MAINDLL_CALL DupKey(const char* RoomNo, const char* CommonGate, const char* Validity,
                            const char* GuestName, int32_t Arg5, int32_t Arg6, int64_t* CardNo,
                            int32_t Arg8, int32_t Arg9) {
  return WriteKey("DupKey", RoomNo, CommonGate, Validity, GuestName, Arg5, Arg6, CardNo, Arg8,
                  Arg9);
}

int32_t MAINDLL_CALL ReadCard(char* Buffer1, char* Buffer2, char* Buffer3, char* Buffer4,
                              char* Buffer5, const char* /*Text6*/, const char* /*Text7*/,
                              int32_t* CardNo, int32_t* Other) {
  std::lock_guard Guard(SimLock);
  TJournalLine("ReadCard").Write();
  const TSimControl Control;
  return CardCall(Control, "ReadCardResult", [&]() -> int32_t {
    if (const int32_t Status = CheckCardReady(Control); Status != 0) {
      return Status;
    }
    if (!State.Card.Written) {
      return StatusBlankCard;
    }
    if (CardNo == nullptr) {
      return StatusNullArgument;
    }
    const TSimCard& Card = State.Card;
    FillBuffer(Buffer1, Card.RoomNo);
    FillBuffer(Buffer2, Card.CommonGate);
    FillBuffer(Buffer3, Card.Validity);
    FillBuffer(Buffer4, Card.GuestName);
    FillBuffer(Buffer5, Card.Duplicate ? "DupKey" : "NewKey");
    *CardNo = Control.Value("CardNo").value_or(static_cast<int32_t>(Card.CardNo));
    if (Other != nullptr) {
      *Other = 0;
    }
    return 0;
  });
}

int32_t MAINDLL_CALL EraseCard(int32_t Arg1, int32_t Arg2, int32_t Arg3) {
  std::lock_guard Guard(SimLock);
  TJournalLine("EraseCard").Number(Arg1).Number(Arg2).Number(Arg3).Write();
  const TSimControl Control;
  return CardCall(Control, "EraseCardResult", [&]() -> int32_t {
    if (const int32_t Status = CheckCardReady(Control); Status != 0) {
      return Status;
    }
    State.Card = {};
    return 0;
  });
}

int32_t MAINDLL_CALL Reader_Beep(int32_t Arg) {
  std::lock_guard Guard(SimLock);
  TJournalLine("Reader_Beep").Number(Arg).Write();
  return State.Open ? 0 : StatusNotOpen;
}

int32_t MAINDLL_CALL EndSession() {
  std::lock_guard Guard(SimLock);
  TJournalLine("EndSession").Write();
  State.Open = false;
  return 0;
}

}  // extern "C"
