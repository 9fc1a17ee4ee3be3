/*
 * Encodes and decodes the bridge's frames, hellos, calls and replies by walking each message's
 * fields once, in wire order. The same WalkMessage, WalkArguments and WalkReply overloads drive
 * either a TWriter, which appends little-endian bytes, or a TReader, which consumes them. Overload
 * resolution on a field's type picks its encoding, so a field added to a walk changes both sides
 * together. Replies reuse the call's walk through TOutValues, which drops every field but the
 * out-values. A reply is decoded into a copy of its call, so a malformed reply leaves the call
 * untouched.
 */
#include "bridge/protocol/BridgeProtocolUnit.h"

#include <concepts>
#include <cstring>
#include <type_traits>
#include <utility>

namespace {

// Numbers start at 1, so 0 and anything above MainDllFunctionCount are refused, while 1 and
// MainDllFunctionCount itself pass.
bool KnownFunction(TBridgeFunction Function) {
  const std::size_t Number = static_cast<uint8_t>(Function);
  return Number >= 1 && Number <= MainDllFunctionCount;
}

// T is TMessage, const (being encoded) or not (being decoded).
template <typename T, typename TMessage>
concept CMessage = std::same_as<std::remove_const_t<T>, TMessage>;

// The walks: each message's fields in their order on the wire, for a TWriter or a TReader.

void WalkArguments(auto& Walk, CMessage<TInitArgs> auto& Args) {
  Walk(Args.SoftwareNo, Args.Server, Args.SysText, Args.PortNo, Args.EncoderNo, Args.TMEncoderNo);
}

void WalkArguments(auto& Walk, CMessage<TKeyArgs> auto& Args) {
  Walk(Args.RoomNo, Args.CommonGate, Args.Validity, Args.GuestName, Args.Arg5, Args.Arg6,
       Args.CardNo, Args.Arg8, Args.Arg9);
}

void WalkArguments(auto& Walk, CMessage<TReadCardArgs> auto& Args) {
  Walk(Args.Buffers, Args.Text6, Args.Text7, Args.CardNo, Args.Other);
}

void WalkArguments(auto& Walk, CMessage<TEraseCardArgs> auto& Args) {
  Walk(Args.Arg1, Args.Arg2, Args.Arg3);
}

// The arguments of the call's function, in the library's order.
void WalkArguments(auto& Walk, CMessage<TBridgeCall> auto& Call) {
  // The function is walked first (WalkMessage, WalkReply), so when decoding it has already been
  // read and checked here; only that function's member is sent or read, and the others keep their
  // defaults.
  switch (Call.Function) {
    case BridgeFunction<&::Init>:
      WalkArguments(Walk, Call.Init);
      break;
    case BridgeFunction<&::NewKey>:
    case BridgeFunction<&::DupKey>:
      WalkArguments(Walk, Call.Key);
      break;
    case BridgeFunction<&::ReadCard>:
      WalkArguments(Walk, Call.Read);
      break;
    case BridgeFunction<&::EraseCard>:
      WalkArguments(Walk, Call.Erase);
      break;
    case BridgeFunction<&::Reader_Beep>:
      Walk(Call.BeepArg);
      break;
    default:  // EndSession has none
      break;
  }
}

void WalkMessage(auto& Walk, CMessage<THostHello> auto& Hello) {
  Walk(Hello.State, Hello.Error, Hello.Detail);
}

void WalkMessage(auto& Walk, CMessage<TBridgeCall> auto& Call) {
  Walk(Call.Function);
  WalkArguments(Walk, Call);
}

// An out-value: a variable the library writes.
template <typename T>
inline constexpr bool IsOutValue = false;
// std::optional<std::string> is TBridgeText, a text argument that travels only towards the
// library, so it is excluded; any other optional, such as the 64-bit card number, is a value the
// library writes.
template <typename T>
inline constexpr bool IsOutValue<std::optional<T>> = !std::is_same_v<T, std::string>;
// An array counts when its elements do: the five optional ReadCard buffers are out-values, while a
// bare TReadCardBuffer, an array of char, is not.
template <typename T, std::size_t N>
inline constexpr bool IsOutValue<std::array<T, N>> = IsOutValue<T>;

// Hands on only the out-values among the fields it is given.
template <typename TWalk>
struct TOutValues {
  TWalk& Walk;

  // The comma fold passes the fields in the order the walk gives them, keeping the wire order.
  template <typename... T>
  void operator()(T&... Fields) {
    (Pass(Fields), ...);
  }
  template <typename T>
  void Pass(T& Field) {
    // Decided at compile time, so text arguments and plain integers are neither written nor read
    // in a reply.
    if constexpr (IsOutValue<std::remove_const_t<T>>) {
      Walk(Field);
    }
  }
};

// The function number and the 4-byte result come first, then only the out-values: a NewKey reply
// is the function byte, the result, a presence byte and, when present, the 8-byte card number.
void WalkReply(auto& Walk, CMessage<TBridgeCall> auto& Call, auto& Result) {
  Walk(Call.Function, Result);
  TOutValues<std::remove_reference_t<decltype(Walk)>> OutValues{Walk};
  WalkArguments(OutValues, Call);
}

class TWriter {
 public:
  template <typename... T>
  void operator()(const T&... Fields) {
    (Put(Fields), ...);
  }

  std::string Take() { return std::move(FBytes); }

 private:
  void Put(uint8_t Value) { FBytes += static_cast<char>(Value); }
  void Put(TBridgeFunction Value) { Put(static_cast<uint8_t>(Value)); }
  void Put(THostState Value) { Put(static_cast<uint8_t>(Value)); }
  // A negative value goes through its unsigned twin, giving two's complement: -1 becomes FF FF FF
  // FF.
  void Put(int32_t Value) { Unsigned(static_cast<uint32_t>(Value), 4); }
  void Put(uint32_t Value) { Unsigned(Value, 4); }
  void Put(int64_t Value) { Unsigned(static_cast<uint64_t>(Value), 8); }
  // The buffer's bytes travel raw and at full length, with no length prefix, because its size is
  // fixed on both sides.
  void Put(const TReadCardBuffer& Value) { FBytes.append(Value.data(), Value.size()); }
  // A text that is always there travels as a present text argument.
  void Put(const std::string& Value) { Put(TBridgeText(Value)); }
  // A text argument or an out-value: the presence byte, then the value.
  template <typename T>
  void Put(const std::optional<T>& Value) {
    // A null text argument, or an out-value the caller did not pass, writes only the 0 byte.
    Put(static_cast<uint8_t>(Value.has_value()));
    if (!Value) {
      return;
    }
    if constexpr (std::is_same_v<T, std::string>) {
      // A 3-byte text is written as 01, then 03 00 00 00, then its 3 bytes: 8 bytes in all.
      Unsigned(Value->size(), 4);
      FBytes += *Value;
    } else {
      Put(*Value);
    }
  }
  template <typename T, std::size_t N>
  void Put(const std::array<T, N>& Values) {
    for (const T& Value : Values) {
      Put(Value);
    }
  }

  // The least significant byte goes first: 0x01020304 written with 4 bytes appends 04 03 02 01.
  void Unsigned(uint64_t Value, int Bytes) {
    for (int I = 0; I < Bytes; ++I) {
      FBytes += static_cast<char>((Value >> (8 * I)) & 0xFF);
    }
  }

  std::string FBytes;
};

// Reads fields off a body; after the first failure every read fails and Ok() is false.
class TReader {
 public:
  enum TMode {
    // A hello or a call: any known function, any out-value present or not.
    Message,
    // A reply, read into a copy of its call: the call's function, and each out-value
    // present exactly when the call has it.
    Reply,
  };

  explicit TReader(std::string_view Bytes, TMode Mode = Message) : FBytes(Bytes), FMode(Mode) {}

  template <typename... T>
  void operator()(T&... Fields) {
    (Get(Fields), ...);
  }

  // Everything read and nothing left over.
  bool Done() const { return FOk && FBytes.empty(); }

 private:
  void Get(TBridgeFunction& Value) {
    const auto Number = static_cast<TBridgeFunction>(Unsigned(1));
    // In Reply mode Value already holds the call's function, and the byte read must equal it; in
    // Message mode any known number is accepted. On failure Value is left as it was.
    if (FMode == Reply ? Number != Value : !KnownFunction(Number)) {
      FOk = false;
    } else {
      Value = Number;
    }
  }
  void Get(THostState& Value) {
    Value = static_cast<THostState>(Unsigned(1));
    // A state byte above FunctionMissing (2) makes the body malformed.
    if (Value > THostState::FunctionMissing) {
      FOk = false;
    }
  }
  // Reading through uint32_t restores the sign: FF FF FF FF gives -1.
  void Get(int32_t& Value) { Value = static_cast<int32_t>(static_cast<uint32_t>(Unsigned(4))); }
  void Get(uint32_t& Value) { Value = static_cast<uint32_t>(Unsigned(4)); }
  void Get(int64_t& Value) { Value = static_cast<int64_t>(Unsigned(8)); }
  void Get(TReadCardBuffer& Value) {
    // FOk is checked as well, so nothing is copied once the body has already failed.
    if (FOk && FBytes.size() >= Value.size()) {
      std::memcpy(Value.data(), FBytes.data(), Value.size());
      FBytes.remove_prefix(Value.size());
    } else {
      FOk = false;
    }
  }
  // A plain std::string field, such as the hello's Detail, must arrive present; a presence byte of
  // 0 fails the read.
  void Get(std::string& Value) {
    TBridgeText Text;
    Get(Text);
    if (!Text) {
      FOk = false;
      return;
    }
    Value = std::move(*Text);
  }
  template <typename T>
  void Get(std::optional<T>& Value) {
    const bool Present = Presence();
    // In a reply, an out-value's presence must match the copy of the call: a card number sent
    // without a variable cannot come back with one.
    if (FMode == Reply && IsOutValue<std::optional<T>> && Present != Value.has_value()) {
      FOk = false;
    }
    // A failed or absent field is reset, so a decoded message never carries a half-read value.
    if (!FOk || !Present) {
      Value.reset();
      return;
    }
    if constexpr (std::is_same_v<T, std::string>) {
      const uint64_t Size = Unsigned(4);
      // The announced size is checked against what is left: a length of 1000 with 10 bytes
      // remaining fails rather than yielding a short text.
      if (!FOk || Size > FBytes.size()) {
        FOk = false;
        Value.reset();
        return;
      }
      Value.emplace(FBytes.substr(0, Size));
      FBytes.remove_prefix(Size);
    } else {
      Get(Value.emplace());
    }
  }
  template <typename T, std::size_t N>
  void Get(std::array<T, N>& Values) {
    for (T& Value : Values) {
      Get(Value);
    }
  }

  bool Presence() {
    const uint64_t Flag = Unsigned(1);
    // Running past the end already fails in Unsigned; a byte of 2 or more fails here.
    if (Flag > 1) {
      FOk = false;
    }
    return FOk && Flag == 1;
  }
  uint64_t Unsigned(int Bytes) {
    // After the first failure every read returns 0 and consumes nothing, so a whole message can be
    // walked and checked once at the end.
    if (!FOk || FBytes.size() < static_cast<std::size_t>(Bytes)) {
      FOk = false;
      return 0;
    }
    uint64_t Value = 0;
    for (int I = 0; I < Bytes; ++I) {
      Value |= uint64_t{static_cast<uint8_t>(FBytes[I])} << (8 * I);
    }
    FBytes.remove_prefix(Bytes);
    return Value;
  }

  std::string_view FBytes;
  const TMode FMode;
  bool FOk = true;
};

// A hello or a call, encoded.
template <typename TMessage>
std::string Encoded(const TMessage& Message) {
  TWriter Writer;
  WalkMessage(Writer, Message);
  return Writer.Take();
}

// A hello or a call decoded from Body; empty when Body is not one.
template <typename TMessage>
std::optional<TMessage> Decoded(std::string_view Body) {
  TReader Reader(Body);
  TMessage Message;
  WalkMessage(Reader, Message);
  // Done also requires every byte to be consumed, so a valid message followed by extra bytes is
  // refused.
  return Reader.Done() ? std::optional(std::move(Message)) : std::nullopt;
}

}  // namespace

std::string_view BridgeFunctionName(TBridgeFunction Function) {
  const std::size_t Number = static_cast<uint8_t>(Function);
  // The index is Number - 1 because the numbers start at 1.
  return KnownFunction(Function) ? MainDllFunctionNames[Number - 1] : "?";
}

std::string BridgeFrame(std::string_view Body) {
  TWriter Writer;
  // The length goes as a 4-byte little-endian uint32_t: a 300-byte body gets the header 2C 01 00
  // 00.
  Writer(static_cast<uint32_t>(Body.size()));
  std::string Frame = Writer.Take();
  Frame += Body;
  return Frame;
}

std::optional<uint32_t> BridgeBodyLength(std::string_view Header) {
  TReader Reader(Header);
  uint32_t Size = 0;
  Reader(Size);
  // A header shorter than 4 bytes fails the read, and a longer one leaves bytes over; either case,
  // or a length above 1 MiB (1u << 20), gives empty.
  if (!Reader.Done() || Size > BridgeMaxBodyBytes) {
    return std::nullopt;
  }
  return Size;
}

std::string EncodeHello(const THostHello& Hello) {
  return Encoded(Hello);
}

std::optional<THostHello> DecodeHello(std::string_view Body) {
  return Decoded<THostHello>(Body);
}

std::string EncodeCall(const TBridgeCall& Call) {
  return Encoded(Call);
}

std::optional<TBridgeCall> DecodeCall(std::string_view Body) {
  return Decoded<TBridgeCall>(Body);
}

std::string EncodeReply(const TBridgeCall& Call, int32_t Result) {
  TWriter Writer;
  WalkReply(Writer, Call, Result);
  return Writer.Take();
}

std::optional<int32_t> DecodeReply(std::string_view Body, TBridgeCall& Call) {
  TReader Reader(Body, TReader::Reply);
  // The reply is checked against the copy's function and out-value presence, and Call is replaced
  // only when the whole body fits.
  TBridgeCall Replied = Call;
  int32_t Result = 0;
  WalkReply(Reader, Replied, Result);
  if (!Reader.Done()) {
    return std::nullopt;
  }
  Call = std::move(Replied);
  return Result;
}
