// The integrators' client building an IssueCard request from what was typed on its command
// line, and the service taking that request: the texts and the dates through the client's
// checks, the request through the service's handler to a recording driver.
//
// The input is seven texts (registration id, building, floor, room, guest, check-in,
// check-out), each ended by a backslash and one more byte (a doubled backslash stands for
// one), and the copy flag in the last byte; then any bytes as an integrator's request file.
//
// Properties, on every input:
// - The client refuses (ERequestError, nothing else) exactly when a text is not UTF-8 or
//   holds a control character, a date and time does not parse, or the request would exceed
//   16384 bytes.
// - A request it builds is answered by the service, whose driver gets every text exactly as
//   typed, the two moments typed (no delays configured) and the copy flag.
// - A request file is framed with exactly one NUL at its end, or refused when it holds a NUL
//   before its last byte.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/DoorRequestUnit.h"
#include "doorlock/BaseDoorlockUnit.h"
#include "fuzz/FuzzSupportUnit.h"
#include "fuzz/FuzzSystemUnit.h"
#include "fuzz/RecordingConnectionUnit.h"
#include "platform/ConnectionUnit.h"
#include "platform/DateTimeUnit.h"
#include "platform/EncodingUnit.h"
#include "service/DoorlockMessageHandlerUnit.h"
#include "service/RequestTextUnit.h"

namespace {

struct TWritten {
  std::string RegisterId, Building, Floor, RoomNo, GuestName;
  TDateTime StartTime = 0, EndTime = 0;
  bool IsCopy = false;
};

class TRecordingDoorlock : public TBaseDoorlock {
 public:
  bool WriteCard(const std::string& RegisterId, const std::string& RoomBuildingCode,
                 const std::string& RoomFloorCode, const std::string& RoomNo,
                 const std::string& GuestName, TDateTime StartTime, TDateTime, TDateTime EndTime,
                 TDateTime, bool IsCopy, int64_t& CardNo) override {
    Written.push_back({RegisterId, RoomBuildingCode, RoomFloorCode, RoomNo, GuestName, StartTime,
                       EndTime, IsCopy});
    CardNo = 1000001;
    return true;
  }
  std::vector<TWritten> Written;
};

// Whether the text could go on a card as the client's checks say: UTF-8 without the C0 and
// C1 control characters (U+0000 to U+001F, U+007F to U+009F).
bool IsCardText(std::string_view Text) {
  if (!IsValidUtf8(Text)) {
    return false;
  }
  for (std::size_t Pos = 0; Pos < Text.size(); ++Pos) {
    const auto C = static_cast<unsigned char>(Text[Pos]);
    if (C < 0x20 || C == 0x7F) {
      return false;
    }
    // U+0080 to U+009F are C2 80 to C2 9F in UTF-8.
    if (C == 0xC2 && Pos + 1 < Text.size() && static_cast<unsigned char>(Text[Pos + 1]) <= 0x9F) {
      return false;
    }
  }
  return true;
}

std::optional<TDateTime> Moment(const std::string& Text) {
  try {
    return StrToDateTime(Text);
  } catch (const EConvertError&) {
    return std::nullopt;
  }
}

// The request's length as the client lays it out: the root, 11 named children, the values
// with &, <, >, " and ' escaped.
std::size_t ExpectedLength(const TIssueCardFields& F) {
  std::size_t Length = std::string_view("<DoorRequest type=\"IssueCard\"></DoorRequest>").size();
  for (const char* Name :
       {"RequestID", "RegisterId", "BuildingCode", "FloorCode", "RoomNo", "GuestName",
        "CheckInDate", "CheckInTime", "CheckOutDate", "CheckOutTime", "IsCopy"}) {
    Length += 2 * std::string_view(Name).size() + 5;
  }
  for (const std::string* Text :
       {&F.RegisterId, &F.BuildingCode, &F.FloorCode, &F.RoomNo, &F.GuestName}) {
    for (const char C : *Text) {
      Length += C == '&' ? 5 : C == '<' || C == '>' ? 4 : C == '"' || C == '\'' ? 6 : 1;
    }
  }
  return Length + 10 + 8 + 10 + 8 + 1;  // the dates, the times and the copy flag
}

void CheckIssueRequest(const TIssueCardFields& Fields, std::string_view Input) {
  static TFuzzSystem World;  // no delays, no card records
  const bool TextsOk = IsCardText(Fields.RegisterId) && IsCardText(Fields.BuildingCode) &&
                       IsCardText(Fields.FloorCode) && IsCardText(Fields.RoomNo) &&
                       IsCardText(Fields.GuestName);
  const std::optional<TDateTime> CheckIn = Moment(Fields.CheckIn);
  const std::optional<TDateTime> CheckOut = Moment(Fields.CheckOut);
  const bool Fits = TextsOk && ExpectedLength(Fields) <= MaxRequestLength;
  const bool Acceptable = TextsOk && CheckIn && CheckOut && Fits;

  std::string Request;
  try {
    Request = BuildIssueCardRequest(Fields);
  } catch (const ERequestError& E) {
    if (Acceptable) {
      PropertyFailed(std::string("the client refuses a request the service takes: ") + E.what(),
                     Input);
    }
    return;
  }
  Require(Acceptable, "the client builds a request it should refuse", Input);
  Require(Request.size() == ExpectedLength(Fields), "the request is laid out otherwise", Input);

  TRecordingDoorlock Driver;
  TRecordingConnection Connection;
  TSystemContext& Context = World.Context;
  Context.Doorlock = &Driver;
  try {
    TDoorlockMessageHandler(Context).HandleRequest(Connection, DecodeRequestText(Request));
  } catch (const std::exception& E) {
    PropertyFailed(std::string("the service refuses the client's request: ") + E.what(), Input);
  }
  Require(Driver.Written.size() == 1 && Connection.Writes.size() == 1,
          "the service does not write the client's card and answer once", Input);
  const TWritten& W = Driver.Written[0];
  Require(W.RegisterId == Fields.RegisterId && W.Building == Fields.BuildingCode &&
              W.Floor == Fields.FloorCode && W.RoomNo == Fields.RoomNo &&
              W.GuestName == Fields.GuestName,
          "a text reaches the driver otherwise than typed", Input);
  Require(DateTimeToIsoText(W.StartTime) == DateTimeToIsoText(*CheckIn) &&
              DateTimeToIsoText(W.EndTime) == DateTimeToIsoText(*CheckOut),
          "a date and time reaches the driver otherwise than typed", Input);
  Require(W.IsCopy == Fields.IsCopy, "the copy flag reaches the driver otherwise", Input);
}

void CheckFileRequest(const std::string& Bytes, std::string_view Input) {
  const std::size_t Nul = Bytes.find('\0');
  const bool Refusable = Nul != std::string::npos && Nul + 1 != Bytes.size();
  try {
    const std::string Framed = FrameFileRequest(Bytes);
    Require(!Refusable, "a request file with a NUL inside is sent", Input);
    Require(Framed.size() >= 1 && Framed.find('\0') == Framed.size() - 1 &&
                Framed.compare(0, Framed.size() - 1, Bytes, 0, Framed.size() - 1) == 0,
            "a request file is not sent as it is with one NUL", Input);
  } catch (const ERequestError&) {
    Require(Refusable, "a request file without a NUL inside is refused", Input);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, std::size_t Size) {
  const std::string_view Input(reinterpret_cast<const char*>(Data), Size);
  FuzzedDataProvider Provider(Data, Size);
  TIssueCardFields Fields;
  for (std::string* Text : {&Fields.RegisterId, &Fields.BuildingCode, &Fields.FloorCode,
                            &Fields.RoomNo, &Fields.GuestName, &Fields.CheckIn, &Fields.CheckOut}) {
    *Text = Provider.ConsumeRandomLengthString();
  }
  Fields.IsCopy = Provider.ConsumeBool();
  CheckIssueRequest(Fields, Input);
  CheckFileRequest(Provider.ConsumeRemainingBytesAsString(), Input);
  return 0;
}
