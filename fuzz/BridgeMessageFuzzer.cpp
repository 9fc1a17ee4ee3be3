// The messages between libMainDllWine.so and MainDllHost.exe: what one side decodes is
// whatever the other side (or a broken host, a DLL writing to the wrong handle) put on
// the pipe.
//
// The input is two bodies: a call body (after a 2-byte little-endian length) and the rest,
// taken as a reply to that call, as a hello and as a call of its own.
//
// Properties, on every input:
// - Every decoder accepts only what its encoder writes: a decoded hello or call encodes
//   back to exactly its body, and decodes again to the same value.
// - A reply is decoded only against its call: when it is refused the call is left exactly
//   as it was; when it is accepted, the reply encodes back to its body from the updated
//   call, and only the call's out-values changed (each one present exactly when the call
//   had it).
// - The reply the host writes for any decoded call decodes back to its result and values.
// - A frame's header announces its body's length; a header above the limit is refused.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "bridge/protocol/BridgeProtocolUnit.h"
#include "fuzz/FuzzSupportUnit.h"

namespace {

// The call with its out-values taken from Other, everything else its own.
TBridgeCall WithOutValuesOf(TBridgeCall Call, const TBridgeCall& Other) {
  Call.Key.CardNo = Other.Key.CardNo;
  Call.Read.Buffers = Other.Read.Buffers;
  Call.Read.CardNo = Other.Read.CardNo;
  Call.Read.Other = Other.Read.Other;
  return Call;
}

bool SameOutPresence(const TBridgeCall& A, const TBridgeCall& B) {
  for (std::size_t I = 0; I < A.Read.Buffers.size(); ++I) {
    if (A.Read.Buffers[I].has_value() != B.Read.Buffers[I].has_value()) {
      return false;
    }
  }
  return A.Key.CardNo.has_value() == B.Key.CardNo.has_value() &&
         A.Read.CardNo.has_value() == B.Read.CardNo.has_value() &&
         A.Read.Other.has_value() == B.Read.Other.has_value();
}

void CheckHello(std::string_view Body, std::string_view Input) {
  if (const auto Hello = DecodeHello(Body)) {
    Require(EncodeHello(*Hello) == Body, "a decoded hello encodes back to its body", Input);
    Require(DecodeHello(EncodeHello(*Hello)) == Hello, "a hello decodes to itself again", Input);
  }
}

void CheckCall(std::string_view Body, std::string_view Input) {
  const auto Call = DecodeCall(Body);
  if (!Call) {
    return;
  }
  Require(EncodeCall(*Call) == Body, "a decoded call encodes back to its body", Input);
  Require(DecodeCall(EncodeCall(*Call)) == Call, "a call decodes to itself again", Input);
  // The host's reply to it, with the values the call carried, comes back as they were.
  TBridgeCall Copy = *Call;
  const auto Result = DecodeReply(EncodeReply(*Call, -65535), Copy);
  Require(Result == -65535 && Copy == *Call, "the reply to a decoded call decodes back", Input);
}

void CheckReply(const TBridgeCall& Call, std::string_view Body, std::string_view Input) {
  TBridgeCall Updated = Call;
  const auto Result = DecodeReply(Body, Updated);
  if (!Result) {
    Require(Updated == Call, "a refused reply leaves the call as it was", Input);
    return;
  }
  Require(WithOutValuesOf(Call, Updated) == Updated, "a reply changes only out-values", Input);
  Require(SameOutPresence(Call, Updated), "a reply keeps which out-values the call has", Input);
  Require(EncodeReply(Updated, *Result) == Body, "an accepted reply encodes back to its body",
          Input);
}

void CheckFrame(std::string_view Bytes, std::string_view Input) {
  if (Bytes.size() >= BridgeHeaderBytes) {
    const std::string_view Header = Bytes.substr(0, BridgeHeaderBytes);
    uint32_t Announced = 0;
    for (std::size_t I = 0; I < BridgeHeaderBytes; ++I) {
      Announced |= uint32_t{static_cast<unsigned char>(Header[I])} << (8 * I);
    }
    const auto Length = BridgeBodyLength(Header);
    Require(Announced <= BridgeMaxBodyBytes ? Length == Announced : !Length,
            "a header gives its little-endian length up to the limit", Input);
  }
  const std::string_view Body = Bytes.substr(0, std::min<std::size_t>(Bytes.size(), 4096));
  const std::string Frame = BridgeFrame(Body);
  Require(Frame.substr(BridgeHeaderBytes) == Body &&
              BridgeBodyLength(std::string_view(Frame).substr(0, BridgeHeaderBytes)) == Body.size(),
          "a frame is its body's length, then the body", Input);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, std::size_t Size) {
  const std::string_view Input(reinterpret_cast<const char*>(Data), Size);
  std::string_view CallBody;
  std::string_view Rest = Input;
  if (Input.size() >= 2) {
    const std::size_t Length = static_cast<unsigned char>(Input[0]) |
                               (std::size_t{static_cast<unsigned char>(Input[1])} << 8);
    CallBody = Input.substr(2, Length);
    Rest = Input.substr(std::min(Input.size(), 2 + Length));
  }
  CheckCall(CallBody, Input);
  CheckCall(Rest, Input);
  CheckHello(Rest, Input);
  CheckFrame(Rest, Input);
  if (const auto Call = DecodeCall(CallBody)) {
    CheckReply(*Call, Rest, Input);
  }
  return 0;
}
