#include "bridge/protocol/BridgeProtocolUnit.h"

#include <cstring>

namespace {

class TWriter {
 public:
  void Byte(uint8_t Value) { FBytes += static_cast<char>(Value); }
  void Int32(int32_t Value) { Unsigned(static_cast<uint32_t>(Value), 4); }
  void Int64(int64_t Value) { Unsigned(static_cast<uint64_t>(Value), 8); }
  void Text(const TBridgeText& Value) {
    Byte(Value ? 1 : 0);
    if (Value) {
      Unsigned(Value->size(), 4);
      FBytes += *Value;
    }
  }
  template <typename T, typename TPut>
  void Out(const std::optional<T>& Value, TPut Put) {
    Byte(Value ? 1 : 0);
    if (Value) {
      (this->*Put)(*Value);
    }
  }
  void Buffer(const TReadCardBuffer& Value) { FBytes.append(Value.data(), Value.size()); }

  std::string Take() { return std::move(FBytes); }

 private:
  void Unsigned(uint64_t Value, int Bytes) {
    for (int I = 0; I < Bytes; ++I) {
      FBytes += static_cast<char>((Value >> (8 * I)) & 0xFF);
    }
  }

  std::string FBytes;
};

// Reads values off the body; after the first failure every read fails and Ok() is false.
class TReader {
 public:
  explicit TReader(std::string_view Bytes) : FBytes(Bytes) {}

  bool Ok() const { return FOk; }
  // Everything read and nothing left over.
  bool Done() const { return FOk && FBytes.empty(); }

  uint8_t Byte() { return static_cast<uint8_t>(Unsigned(1)); }
  int32_t Int32() { return static_cast<int32_t>(static_cast<uint32_t>(Unsigned(4))); }
  int64_t Int64() { return static_cast<int64_t>(Unsigned(8)); }
  bool Presence() {
    const uint8_t Flag = Byte();
    if (Flag > 1) {
      FOk = false;
    }
    return FOk && Flag == 1;
  }
  TBridgeText Text() {
    if (!Presence()) {
      return std::nullopt;
    }
    const uint64_t Size = Unsigned(4);
    if (!FOk || Size > FBytes.size()) {
      FOk = false;
      return std::nullopt;
    }
    std::string Value(FBytes.substr(0, Size));
    FBytes.remove_prefix(Size);
    return Value;
  }
  TReadCardBuffer Buffer() {
    TReadCardBuffer Value{};
    if (FOk && FBytes.size() >= Value.size()) {
      std::memcpy(Value.data(), FBytes.data(), Value.size());
      FBytes.remove_prefix(Value.size());
    } else {
      FOk = false;
    }
    return Value;
  }
  // An out-value present exactly when the call had it.
  template <typename T, typename TGet>
  std::optional<T> Out(bool Expected, TGet Get) {
    if (Presence() != Expected) {
      FOk = false;
    }
    if (!FOk || !Expected) {
      return std::nullopt;
    }
    return (this->*Get)();
  }
  // An out-value of a call: present or not.
  template <typename T, typename TGet>
  std::optional<T> Out(TGet Get) {
    if (!Presence()) {
      return std::nullopt;
    }
    return (this->*Get)();
  }

 private:
  uint64_t Unsigned(int Bytes) {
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
  bool FOk = true;
};

bool KnownFunction(TBridgeFunction Function) {
  const std::size_t Number = static_cast<uint8_t>(Function);
  return Number >= 1 && Number <= MainDllFunctionCount;
}

bool IsKey(TBridgeFunction Function) {
  return Function == BridgeFunction<&::NewKey> || Function == BridgeFunction<&::DupKey>;
}

}  // namespace

std::string_view BridgeFunctionName(TBridgeFunction Function) {
  const std::size_t Number = static_cast<uint8_t>(Function);
  return KnownFunction(Function) ? MainDllFunctionNames[Number - 1] : "?";
}

std::string BridgeFrame(std::string_view Body) {
  std::string Frame;
  Frame.reserve(BridgeHeaderBytes + Body.size());
  const auto Size = static_cast<uint32_t>(Body.size());
  for (std::size_t I = 0; I < BridgeHeaderBytes; ++I) {
    Frame += static_cast<char>((Size >> (8 * I)) & 0xFF);
  }
  Frame += Body;
  return Frame;
}

std::optional<uint32_t> BridgeBodyLength(std::string_view Header) {
  if (Header.size() != BridgeHeaderBytes) {
    return std::nullopt;
  }
  TReader Reader(Header);
  const auto Size = static_cast<uint32_t>(Reader.Int32());
  if (Size > BridgeMaxBodyBytes) {
    return std::nullopt;
  }
  return Size;
}

std::string EncodeHello(const THostHello& Hello) {
  TWriter Writer;
  Writer.Byte(static_cast<uint8_t>(Hello.State));
  Writer.Int32(static_cast<int32_t>(Hello.Error));
  Writer.Text(Hello.Detail);
  return Writer.Take();
}

std::optional<THostHello> DecodeHello(std::string_view Body) {
  TReader Reader(Body);
  THostHello Hello;
  const uint8_t State = Reader.Byte();
  Hello.State = static_cast<THostState>(State);
  Hello.Error = static_cast<uint32_t>(Reader.Int32());
  // The host always sends the detail text, empty or not; a body without it is cut short.
  TBridgeText Detail = Reader.Text();
  if (!Detail || !Reader.Done() || State > static_cast<uint8_t>(THostState::FunctionMissing)) {
    return std::nullopt;
  }
  Hello.Detail = std::move(*Detail);
  return Hello;
}

std::string EncodeCall(const TBridgeCall& Call) {
  TWriter W;
  W.Byte(static_cast<uint8_t>(Call.Function));
  switch (Call.Function) {
    case BridgeFunction<&::Init>:
      W.Int32(Call.Init.SoftwareNo);
      W.Text(Call.Init.Server);
      W.Text(Call.Init.SysText);
      W.Int32(Call.Init.PortNo);
      W.Int32(Call.Init.EncoderNo);
      W.Int32(Call.Init.TMEncoderNo);
      break;
    case BridgeFunction<&::NewKey>:
    case BridgeFunction<&::DupKey>:
      W.Text(Call.Key.RoomNo);
      W.Text(Call.Key.CommonGate);
      W.Text(Call.Key.Validity);
      W.Text(Call.Key.GuestName);
      W.Int32(Call.Key.Arg5);
      W.Int32(Call.Key.Arg6);
      W.Out(Call.Key.CardNo, &TWriter::Int64);
      W.Int32(Call.Key.Arg8);
      W.Int32(Call.Key.Arg9);
      break;
    case BridgeFunction<&::ReadCard>:
      for (const auto& Buffer : Call.Read.Buffers) {
        W.Out(Buffer, &TWriter::Buffer);
      }
      W.Text(Call.Read.Text6);
      W.Text(Call.Read.Text7);
      W.Out(Call.Read.CardNo, &TWriter::Int32);
      W.Out(Call.Read.Other, &TWriter::Int32);
      break;
    case BridgeFunction<&::EraseCard>:
      W.Int32(Call.Erase.Arg1);
      W.Int32(Call.Erase.Arg2);
      W.Int32(Call.Erase.Arg3);
      break;
    case BridgeFunction<&::Reader_Beep>:
      W.Int32(Call.BeepArg);
      break;
    case BridgeFunction<&::EndSession>:
      break;
  }
  return W.Take();
}

std::optional<TBridgeCall> DecodeCall(std::string_view Body) {
  TReader R(Body);
  const uint8_t Number = R.Byte();
  if (!R.Ok() || !KnownFunction(static_cast<TBridgeFunction>(Number))) {
    return std::nullopt;
  }
  TBridgeCall Call;
  Call.Function = static_cast<TBridgeFunction>(Number);
  switch (Call.Function) {
    case BridgeFunction<&::Init>:
      Call.Init.SoftwareNo = R.Int32();
      Call.Init.Server = R.Text();
      Call.Init.SysText = R.Text();
      Call.Init.PortNo = R.Int32();
      Call.Init.EncoderNo = R.Int32();
      Call.Init.TMEncoderNo = R.Int32();
      break;
    case BridgeFunction<&::NewKey>:
    case BridgeFunction<&::DupKey>:
      Call.Key.RoomNo = R.Text();
      Call.Key.CommonGate = R.Text();
      Call.Key.Validity = R.Text();
      Call.Key.GuestName = R.Text();
      Call.Key.Arg5 = R.Int32();
      Call.Key.Arg6 = R.Int32();
      Call.Key.CardNo = R.Out<int64_t>(&TReader::Int64);
      Call.Key.Arg8 = R.Int32();
      Call.Key.Arg9 = R.Int32();
      break;
    case BridgeFunction<&::ReadCard>:
      for (auto& Buffer : Call.Read.Buffers) {
        Buffer = R.Out<TReadCardBuffer>(&TReader::Buffer);
      }
      Call.Read.Text6 = R.Text();
      Call.Read.Text7 = R.Text();
      Call.Read.CardNo = R.Out<int32_t>(&TReader::Int32);
      Call.Read.Other = R.Out<int32_t>(&TReader::Int32);
      break;
    case BridgeFunction<&::EraseCard>:
      Call.Erase.Arg1 = R.Int32();
      Call.Erase.Arg2 = R.Int32();
      Call.Erase.Arg3 = R.Int32();
      break;
    case BridgeFunction<&::Reader_Beep>:
      Call.BeepArg = R.Int32();
      break;
    case BridgeFunction<&::EndSession>:
      break;
  }
  if (!R.Done()) {
    return std::nullopt;
  }
  return Call;
}

std::string EncodeReply(const TBridgeCall& Call, int32_t Result) {
  TWriter W;
  W.Byte(static_cast<uint8_t>(Call.Function));
  W.Int32(Result);
  if (IsKey(Call.Function)) {
    W.Out(Call.Key.CardNo, &TWriter::Int64);
  } else if (Call.Function == BridgeFunction<&::ReadCard>) {
    for (const auto& Buffer : Call.Read.Buffers) {
      W.Out(Buffer, &TWriter::Buffer);
    }
    W.Out(Call.Read.CardNo, &TWriter::Int32);
    W.Out(Call.Read.Other, &TWriter::Int32);
  }
  return W.Take();
}

std::optional<int32_t> DecodeReply(std::string_view Body, TBridgeCall& Call) {
  TReader R(Body);
  const uint8_t Number = R.Byte();
  const int32_t Result = R.Int32();
  if (!R.Ok() || Number != static_cast<uint8_t>(Call.Function)) {
    return std::nullopt;
  }
  TKeyArgs Key = Call.Key;
  TReadCardArgs Read = Call.Read;
  if (IsKey(Call.Function)) {
    Key.CardNo = R.Out<int64_t>(Key.CardNo.has_value(), &TReader::Int64);
  } else if (Call.Function == BridgeFunction<&::ReadCard>) {
    for (auto& Buffer : Read.Buffers) {
      Buffer = R.Out<TReadCardBuffer>(Buffer.has_value(), &TReader::Buffer);
    }
    Read.CardNo = R.Out<int32_t>(Read.CardNo.has_value(), &TReader::Int32);
    Read.Other = R.Out<int32_t>(Read.Other.has_value(), &TReader::Int32);
  }
  if (!R.Done()) {
    return std::nullopt;
  }
  Call.Key = std::move(Key);
  Call.Read = std::move(Read);
  return Result;
}
