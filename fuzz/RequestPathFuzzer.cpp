// The request path as a client drives it: the bytes of one request, then the UTF-8 check,
// the XML reader, the type and, for IssueCard, the children and the date conversions, the
// issuing procedure with a temporary card-record database and a throw-away log, up to the
// encoder.
//
// The input is what a client sends: the request is the bytes up to the first NUL (at most
// 16384, as the listener takes them). The bytes after the NUL, which the listener ignores,
// set up the world the request meets: the system options' switches and delays, and the
// encoder behind the driver interface: a checking fake, or the real driver of the vendor
// library over a checking fake of the library, each told to succeed or fail.
//
// Properties, on every input:
// - No crash, no undefined behaviour, no leak; a malformed request leaves the handler only
//   as the reader's, the conversion's or the missing child's error, and unanswered.
// - An answer, when there is one, is one write of a well-formed DoorResponse in UTF-8 and one
//   NUL: exactly the answer for the operation the driver saw, with its outcome and number.
// - No text handed to the driver contains a NUL or is other than UTF-8; the real driver hands
//   the library each text whole (nothing cut at a NUL) and a validity of 24 digits.
#include <fuzzer/FuzzedDataProvider.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

#include <pugixml.hpp>

#include "doorlock/BaseDoorlockUnit.h"
#include "doorlock/QuintaroUnit.h"
#include "fuzz/FuzzSupportUnit.h"
#include "fuzz/FuzzSystemUnit.h"
#include "fuzz/RecordingConnectionUnit.h"
#include "log/LogFileUnit.h"
#include "platform/ConnectionUnit.h"
#include "platform/DateTimeUnit.h"
#include "platform/EncodingUnit.h"
#include "platform/XmlReaderUnit.h"
#include "service/DoorlockMessageHandlerUnit.h"
#include "service/RequestTextUnit.h"
#include "settings/OptionUnit.h"
#include "settings/SysOptionUnit.h"

namespace {

constexpr std::size_t MaxRequestBytes = 16384;

enum class TOperation { WriteCard, ReadCard, EraseCard };

// What the bytes after the NUL ask for.
struct TPlan {
  bool UseNativeDoorlockDb = false;
  bool SaveDoorlockRecord = false;
  bool DriverPresent = true;
  bool RealDriver = false;  // the vendor library's driver over the fake library
  bool Succeeds = true;     // every card operation
  int DelayMinutes = 0;
  int DelayMinutes2 = 0;
  int64_t CardNo = 0;  // the number a card operation gives
};

TPlan PlanOf(std::string_view Setup) {
  FuzzedDataProvider Provider(reinterpret_cast<const uint8_t*>(Setup.data()), Setup.size());
  TPlan Plan;
  if (Setup.empty()) {
    Plan.CardNo = 1000001;
    return Plan;
  }
  const uint8_t Flags = Provider.ConsumeIntegral<uint8_t>();
  Plan.UseNativeDoorlockDb = Flags & 1;
  Plan.SaveDoorlockRecord = Flags & 2;
  Plan.DriverPresent = !(Flags & 4);
  Plan.RealDriver = Flags & 8;
  Plan.Succeeds = !(Flags & 16);
  Plan.DelayMinutes = Provider.ConsumeIntegral<int>();
  Plan.DelayMinutes2 = Provider.ConsumeIntegral<int>();
  Plan.CardNo = Provider.ConsumeIntegral<int64_t>();
  return Plan;
}

// One request's view of what reached the encoder; reset before each request.
struct TSeen {
  std::vector<TOperation> Operations;
  std::string_view Request;  // for the failure reports
  TPlan Plan;
  // What the real driver was given, in GBK, to compare with what the library got.
  std::string RoomNo, GuestName;
  bool LibraryWrote = false;
} Seen;

void RequireDriverText(const std::string& Text, const char* Name) {
  if (Text.find('\0') != std::string::npos) {
    PropertyFailed(std::string(Name) + " handed to the driver holds a NUL: " + Escaped(Text),
                   Seen.Request);
  }
  if (!IsValidUtf8(Text)) {
    PropertyFailed(std::string(Name) + " handed to the driver is not UTF-8: " + Escaped(Text),
                   Seen.Request);
  }
}

void RequireDriverTexts(const std::string& RegisterId, const std::string& Building,
                        const std::string& Floor, const std::string& RoomNo,
                        const std::string& GuestName) {
  RequireDriverText(RegisterId, "RegisterId");
  RequireDriverText(Building, "RoomBuildingCode");
  RequireDriverText(Floor, "RoomFloorCode");
  RequireDriverText(RoomNo, "RoomNo");
  RequireDriverText(GuestName, "GuestName");
}

// The fake driver: checks what it is handed and does as the plan says.
class TCheckingDoorlock : public TBaseDoorlock {
 public:
  bool WriteCard(const std::string& RegisterId, const std::string& RoomBuildingCode,
                 const std::string& RoomFloorCode, const std::string& RoomNo,
                 const std::string& GuestName, TDateTime, TDateTime, TDateTime, TDateTime, bool,
                 int64_t& CardNo) override {
    RequireDriverTexts(RegisterId, RoomBuildingCode, RoomFloorCode, RoomNo, GuestName);
    Seen.Operations.push_back(TOperation::WriteCard);
    if (Seen.Plan.Succeeds) {
      CardNo = Seen.Plan.CardNo;
    }
    return Seen.Plan.Succeeds;
  }
  bool ReadCard(int64_t& CardNo) override {
    Seen.Operations.push_back(TOperation::ReadCard);
    if (Seen.Plan.Succeeds) {
      CardNo = Seen.Plan.CardNo;
    }
    return Seen.Plan.Succeeds;
  }
  bool EraseCard() override {
    Seen.Operations.push_back(TOperation::EraseCard);
    return Seen.Plan.Succeeds;
  }
};

// The fake library behind the real driver: each call checks its texts and does as the plan
// says (a failure is a status in the low 16 bits, a success above them must not count).
int32_t FakeResult() {
  return Seen.Plan.Succeeds ? 0x10000 : 0xFFFF;
}

int32_t FakeKey(const char* RoomNo, const char* CommonGate, const char* Validity,
                const char* GuestName, int32_t, int32_t, int64_t* CardNo, int32_t, int32_t) {
  Require(RoomNo && CommonGate && Validity && GuestName && CardNo,
          "the library is handed a null pointer", Seen.Request);
  Require(RoomNo == Seen.RoomNo, "the library gets the room number cut or changed", Seen.Request);
  Require(GuestName == Seen.GuestName, "the library gets the guest name cut or changed",
          Seen.Request);
  const std::string_view Digits = Validity;
  if (Digits.size() != 24 || Digits.find_first_not_of("0123456789") != std::string_view::npos) {
    PropertyFailed("the validity handed to the library is not 24 digits: " + Escaped(Digits),
                   Seen.Request);
  }
  Seen.LibraryWrote = true;
  if (Seen.Plan.Succeeds) {
    *CardNo = Seen.Plan.CardNo;
  }
  return FakeResult();
}

int32_t FakeReadCard(char* B1, char* B2, char* B3, char* B4, char* B5, const char* Text6,
                     const char* Text7, int32_t* CardNo, int32_t* Other) {
  Require(B1 && B2 && B3 && B4 && B5 && Text6 && Text7 && CardNo && Other,
          "the library is handed a null pointer", Seen.Request);
  if (Seen.Plan.Succeeds) {
    *CardNo = static_cast<int32_t>(Seen.Plan.CardNo);
  }
  return FakeResult();
}

int32_t FakeEraseCard(int32_t, int32_t, int32_t) {
  return FakeResult();
}

int32_t FakeInit(int32_t, const char*, const char*, int32_t, int32_t, int32_t) {
  return 0;
}
int32_t FakeBeep(int32_t) {
  return 0;
}
int32_t FakeEndSession() {
  return 0;
}

// The real driver, watched: what the handler hands it is checked and remembered, so that
// the fake library can tell whether it arrived whole; the operation is counted.
class TWatchedQuintaro : public TQuintaro {
 public:
  using TQuintaro::TQuintaro;

  bool WriteCard(const std::string& RegisterId, const std::string& RoomBuildingCode,
                 const std::string& RoomFloorCode, const std::string& RoomNo,
                 const std::string& GuestName, TDateTime StartTime, TDateTime StartTime2,
                 TDateTime EndTime, TDateTime EndTime2, bool IsCopy, int64_t& CardNo) override {
    RequireDriverTexts(RegisterId, RoomBuildingCode, RoomFloorCode, RoomNo, GuestName);
    Seen.Operations.push_back(TOperation::WriteCard);
    Seen.RoomNo = Utf8ToGbk(RoomNo);
    Seen.GuestName = Utf8ToGbk(GuestName);
    const bool Written =
        TQuintaro::WriteCard(RegisterId, RoomBuildingCode, RoomFloorCode, RoomNo, GuestName,
                             StartTime, StartTime2, EndTime, EndTime2, IsCopy, CardNo);
    Require(Seen.LibraryWrote, "the driver did not reach the library", Seen.Request);
    return Written;
  }
  bool ReadCard(int64_t& CardNo) override {
    Seen.Operations.push_back(TOperation::ReadCard);
    return TQuintaro::ReadCard(CardNo);
  }
  bool EraseCard() override {
    Seen.Operations.push_back(TOperation::EraseCard);
    return TQuintaro::EraseCard();
  }
};

// The handler's world, made once: files in a scratch directory in memory.
struct TWorld {
  TFuzzSystem System;
  TCheckingDoorlock Fake;
  TWatchedQuintaro Real{System.Option, System.Log,
                        TMainDllTable{FakeInit, FakeKey, FakeKey, FakeReadCard, FakeEraseCard,
                                      FakeBeep, FakeEndSession}};

  TWorld() {
    System.Option.Load();
    System.SysOption.Load();
    System.Records.DbFileName = System.Dir.Path() + "Client.db";
    System.Records.Open();
  }
};

struct TExpectedAnswer {
  TOperation Operation;
  const char* Success;
  const char* Failure;
};

constexpr TExpectedAnswer Answers[] = {
    {TOperation::WriteCard, "发卡成功", "发卡失败"},
    {TOperation::ReadCard, "读卡成功", "读卡失败"},
    {TOperation::EraseCard, "注销卡成功 ", "注销卡失败 "},
};

// The one answer written: a DoorResponse that an XML reader takes as one, with exactly the
// content the operation the driver saw (or, without a driver, the message) calls for.
void CheckAnswer(const std::string& Bytes) {
  const std::string_view Request = Seen.Request;
  Require(!Bytes.empty() && Bytes.back() == '\0' && Bytes.find('\0') == Bytes.size() - 1,
          "the answer does not end in exactly one NUL", Request);
  const std::string_view Text(Bytes.data(), Bytes.size() - 1);
  Require(IsValidUtf8(Text), "the answer is not UTF-8", Request);

  pugi::xml_document Document;
  Require(static_cast<bool>(Document.load_buffer(Text.data(), Text.size(), pugi::parse_default,
                                                 pugi::encoding_utf8)),
          "the answer is not well-formed XML", Request);
  const pugi::xml_node Root = Document.document_element();
  Require(std::strcmp(Root.name(), "DoorResponse") == 0 && !Root.first_attribute(),
          "the answer's root is not a bare DoorResponse", Request);
  const char* const Names[] = {"RequestID", "ResultCode", "ResultMessage", "CardNo"};
  std::string Values[4];
  pugi::xml_node Child = Root.first_child();
  for (int I = 0; I < 4; ++I, Child = Child.next_sibling()) {
    Require(Child && std::strcmp(Child.name(), Names[I]) == 0 && !Child.first_attribute() &&
                (!Child.first_child() || (Child.first_child().type() == pugi::node_pcdata &&
                                          !Child.first_child().next_sibling())),
            "the answer's children are not RequestID, ResultCode, ResultMessage, CardNo", Request);
    Values[I] = Child.text().get();
  }
  Require(!Child, "the answer has more than four children", Request);
  Require(Values[0].empty(), "the answer's RequestID is not empty", Request);

  const TExpectedAnswer* Kind = nullptr;
  for (const TExpectedAnswer& A : Answers) {
    if (Values[2] == A.Success || Values[2] == A.Failure) {
      Kind = &A;
    }
  }
  Require(Kind != nullptr, "the answer's message is none of the six", Request);
  const bool Present = Seen.Plan.DriverPresent;
  if (Present) {
    Require(Seen.Operations.size() == 1 && Seen.Operations[0] == Kind->Operation,
            "the answer is not for the operation the driver saw", Request);
  }
  const bool Success = Present && Seen.Plan.Succeeds;
  int64_t CardNo = 0;
  if (Success && Kind->Operation == TOperation::WriteCard) {
    CardNo = Seen.Plan.CardNo;
  } else if (Success && Kind->Operation == TOperation::ReadCard) {
    // The real driver's library gives 32 bits, sign-extended.
    CardNo = Seen.Plan.RealDriver ? static_cast<int32_t>(Seen.Plan.CardNo) : Seen.Plan.CardNo;
  }
  const std::string Expected =
      std::string("<DoorResponse><RequestID></RequestID><ResultCode>") + (Success ? "200" : "500") +
      "</ResultCode><ResultMessage>" + (Success ? Kind->Success : Kind->Failure) +
      "</ResultMessage><CardNo>" + std::to_string(CardNo) + "</CardNo></DoorResponse>";
  if (Text != Expected) {
    PropertyFailed("the answer is not the expected one: " + Escaped(Text), Request);
  }
}

// The errors a malformed request may leave the handler with.
bool IsRequestError(const std::exception& E) {
  return dynamic_cast<const EXmlError*>(&E) != nullptr ||
         dynamic_cast<const EConvertError*>(&E) != nullptr ||
         typeid(E) == typeid(std::runtime_error);  // a missing IssueCard child
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, std::size_t Size) {
  static TWorld World;
  const std::string_view Input(reinterpret_cast<const char*>(Data), Size);
  const std::size_t Nul = Input.find('\0');
  const std::string_view Bytes = Input.substr(0, Nul);
  if (Bytes.size() > MaxRequestBytes) {
    return -1;  // the listener refuses it before any handler sees it
  }
  Seen = TSeen{};
  Seen.Request = Input;
  Seen.Plan = PlanOf(Nul == std::string_view::npos ? "" : Input.substr(Nul + 1));

  TSysOption& SysOption = World.System.SysOption;
  SysOption.UseNativeDoorlockDb = Seen.Plan.UseNativeDoorlockDb;
  SysOption.SaveDoorlockRecord = Seen.Plan.SaveDoorlockRecord;
  SysOption.DelayMinutes = Seen.Plan.DelayMinutes;
  SysOption.DelayMinutes2 = Seen.Plan.DelayMinutes2;
  ::unlink(World.System.Log.FileName.c_str());  // one request's log at a time

  TSystemContext& Context = World.System.Context;
  Context.Doorlock = !Seen.Plan.DriverPresent
                         ? nullptr
                         : (Seen.Plan.RealDriver ? static_cast<TBaseDoorlock*>(&World.Real)
                                                 : static_cast<TBaseDoorlock*>(&World.Fake));

  const std::string Text = DecodeRequestText(Bytes);
  Require(Text == Bytes || Text.empty(), "the decoded request is neither whole nor empty", Input);

  TRecordingConnection Connection;
  bool Failed = false;
  try {
    TDoorlockMessageHandler Handler(Context);
    Handler.HandleRequest(Connection, Text);
  } catch (const std::exception& E) {
    if (!IsRequestError(E)) {
      PropertyFailed(std::string("the handler fails with ") + typeid(E).name() + ": " + E.what(),
                     Input);
    }
    Failed = true;
  }

  Require(Seen.Operations.size() <= 1, "one request reaches the encoder more than once", Input);
  if (Failed || Connection.Writes.empty()) {
    Require(Connection.Writes.empty(), "a failed request is answered", Input);
    Require(Seen.Operations.empty(), "an unanswered request reached the encoder", Input);
    return 0;
  }
  Require(Connection.Writes.size() == 1, "a request is answered more than once", Input);
  CheckAnswer(Connection.Writes[0]);
  return 0;
}
