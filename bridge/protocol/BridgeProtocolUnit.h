// The messages between libMainDllWine.so and MainDllHost.exe, the Windows program that
// calls the encoder library for it under Wine. Pure encoding and decoding of byte buffers,
// without any I/O, compiled into both sides; any thread may call it.
//
// Each message is a frame: the length of its body (4 bytes, little-endian), then the body.
// Integers travel as little-endian two's complement of their width. A text argument is a
// presence byte (0: a null pointer), then its length (4 bytes) and its bytes as they are
// (GBK), without the NUL. An out-value (a variable the library writes) is a presence byte
// (0: the caller passed no variable), then its value.
//
//   hello (host -> library, once, before any call): state (1 byte), Windows error code
//     (4), detail text (always present): what is missing when the state is not Ready
//   call (library -> host): function number (1 byte), then the arguments in the library's
//     order, out-values with the value the caller's variable held
//   reply (host -> library): function number, result (4 bytes), then the function's
//     out-values as the library left them: NewKey and DupKey the 64-bit card number;
//     ReadCard its five 51-byte buffers, the card number and the second integer
//
// Decoding refuses anything else: a wrong function, a short or over-long body, a presence
// byte other than 0 or 1, a reply whose out-values do not match its call.
//
// Each message is written once as a walk over its fields in their order on the wire; the
// encoder and the decoder both follow it, and a field's type gives its encoding (a
// TBridgeText is a text argument, any other std::optional an out-value).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "doorlock/MainDll.h"

// A function's number on the bridge: its place in MainDllFunctions, from 1.
enum class TBridgeFunction : uint8_t {};

template <auto Function>
inline constexpr auto BridgeFunction = static_cast<TBridgeFunction>(MainDllIndex<Function> + 1);

// The library's name of the function ("ReadCard"); "?" for a number that is none of the seven.
std::string_view BridgeFunctionName(TBridgeFunction Function);

// A text argument; empty for a null pointer.
using TBridgeText = std::optional<std::string>;
using TReadCardBuffer = std::array<char, ReadCardBufferSize>;

struct TInitArgs {
  int32_t SoftwareNo = 0;
  TBridgeText Server;
  TBridgeText SysText;
  int32_t PortNo = 0;
  int32_t EncoderNo = 0;
  int32_t TMEncoderNo = 0;
  bool operator==(const TInitArgs&) const = default;
};

// NewKey and DupKey.
struct TKeyArgs {
  TBridgeText RoomNo;
  TBridgeText CommonGate;
  TBridgeText Validity;
  TBridgeText GuestName;
  int32_t Arg5 = 0;
  int32_t Arg6 = 0;
  std::optional<int64_t> CardNo;  // out-value: all 8 bytes travel both ways
  int32_t Arg8 = 0;
  int32_t Arg9 = 0;
  bool operator==(const TKeyArgs&) const = default;
};

struct TReadCardArgs {
  std::array<std::optional<TReadCardBuffer>, 5> Buffers;  // out-values
  TBridgeText Text6;
  TBridgeText Text7;
  std::optional<int32_t> CardNo;  // out-value
  std::optional<int32_t> Other;   // out-value
  bool operator==(const TReadCardArgs&) const = default;
};

struct TEraseCardArgs {
  int32_t Arg1 = 0;
  int32_t Arg2 = 0;
  int32_t Arg3 = 0;
  bool operator==(const TEraseCardArgs&) const = default;
};

// One call of the library: the function and its arguments (only the member of the function
// counts; Reader_Beep's argument is BeepArg, EndSession has none).
struct TBridgeCall {
  TBridgeFunction Function = BridgeFunction<&::EndSession>;
  TInitArgs Init;
  TKeyArgs Key;
  TReadCardArgs Read;
  TEraseCardArgs Erase;
  int32_t BeepArg = 0;
  bool operator==(const TBridgeCall&) const = default;
};

enum class THostState : uint8_t {
  Ready = 0,
  LibraryNotLoaded = 1,  // Detail: the path tried; Error: Windows's error code
  FunctionMissing = 2,   // Detail: the function's name
};

struct THostHello {
  THostState State = THostState::Ready;
  uint32_t Error = 0;
  std::string Detail;
  bool operator==(const THostHello&) const = default;
};

inline constexpr std::size_t BridgeHeaderBytes = 4;
// No message comes near this; a larger length means the stream is broken.
inline constexpr uint32_t BridgeMaxBodyBytes = 1u << 20;

// The body with its length in front.
std::string BridgeFrame(std::string_view Body);
// The body length a frame's header announces; empty when Header is not 4 bytes or the
// length is above BridgeMaxBodyBytes.
std::optional<uint32_t> BridgeBodyLength(std::string_view Header);

std::string EncodeHello(const THostHello& Hello);
std::optional<THostHello> DecodeHello(std::string_view Body);

std::string EncodeCall(const TBridgeCall& Call);
std::optional<TBridgeCall> DecodeCall(std::string_view Body);

// The reply to Call: the library's result and Call's out-values as the library left them.
std::string EncodeReply(const TBridgeCall& Call, int32_t Result);
// The result of a reply to Call, with the out-values taken into Call; empty (and Call
// unchanged) when Body is no well-formed reply to Call.
std::optional<int32_t> DecodeReply(std::string_view Body, TBridgeCall& Call);
