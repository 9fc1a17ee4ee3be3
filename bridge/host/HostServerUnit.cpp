/*
 * Serves an encoder library to the bridge over a host channel. ResolveMainDll first fills the
 * function table through a lookup callback. ServeBridge then sends the hello and loops: it reads a
 * header and body, decodes the call, runs it through PerformCall, and writes the reply frame. The
 * exit code is 0 when the channel ends or a write fails, 1 when the hello's state is not Ready,
 * and 2 for a malformed frame or an undecodable call.
 */
#include "bridge/host/HostServerUnit.h"

#include <array>
#include <type_traits>

namespace {

// An absent text reaches the library as a null pointer.
const char* TextPointer(const TBridgeText& Text) {
  return Text ? Text->c_str() : nullptr;
}

template <typename T>
T* OutPointer(std::optional<T>& Value) {
  return Value ? &*Value : nullptr;
}

bool WriteFrame(THostChannel& Channel, std::string_view Body) {
  return Channel.Write(BridgeFrame(Body));
}

// Reads the next call's body into Body.
enum class TReceived { Call, End, Malformed };
// End means the header could not be read. A header with no valid length, or a body cut short, is
// Malformed. Body is reused from call to call.
TReceived ReceiveBody(THostChannel& Channel, std::string& Body) {
  std::string Header(BridgeHeaderBytes, '\0');
  if (!Channel.Read(Header.data(), Header.size())) {
    return TReceived::End;
  }
  const std::optional<uint32_t> Size = BridgeBodyLength(Header);
  if (!Size) {
    return TReceived::Malformed;
  }
  Body.assign(*Size, '\0');
  return Channel.Read(Body.data(), Body.size()) ? TReceived::Call : TReceived::Malformed;
}

}  // namespace

// Each function is tried as its plain name, then "_Name@N", then "Name@N", where N is the pointer
// type's StdcallArgumentBytes. Every function is tried, and each unresolved one is set to null.
// The first missing name is returned, or nullopt when all were found.
std::optional<std::string> ResolveMainDll(const std::function<void*(const std::string&)>& Lookup,
                                          TMainDllTable& Lib) {
  std::optional<std::string> Missing;
  Lib.ForEach([&](std::string_view Name, auto& Address) {
    using TPointer = std::remove_reference_t<decltype(Address)>;
    const std::string Decorated =
        std::string(Name) + '@' + std::to_string(StdcallArgumentBytes<TPointer>);
    for (const std::string& Candidate : {std::string(Name), '_' + Decorated, Decorated}) {
      if (void* const Found = Lookup(Candidate)) {
        Address = reinterpret_cast<TPointer>(Found);
        return;
      }
    }
    Address = nullptr;
    if (!Missing) {
      Missing = std::string(Name);
    }
  });
  return Missing;
}

int32_t PerformCall(const TMainDllTable& Lib, TBridgeCall& Call) {
  switch (Call.Function) {
    case BridgeFunction<&::Init>: {
      const TInitArgs& A = Call.Init;
      return Lib.Get<&::Init>()(A.SoftwareNo, TextPointer(A.Server), TextPointer(A.SysText),
                                A.PortNo, A.EncoderNo, A.TMEncoderNo);
    }
    case BridgeFunction<&::NewKey>:
    case BridgeFunction<&::DupKey>: {
      TKeyArgs& A = Call.Key;
      const auto Key =
          Call.Function == BridgeFunction<&::NewKey> ? Lib.Get<&::NewKey>() : Lib.Get<&::DupKey>();
      return Key(TextPointer(A.RoomNo), TextPointer(A.CommonGate), TextPointer(A.Validity),
                 TextPointer(A.GuestName), A.Arg5, A.Arg6, OutPointer(A.CardNo), A.Arg8, A.Arg9);
    }
    case BridgeFunction<&::ReadCard>: {
      TReadCardArgs& A = Call.Read;
      // Absent buffers become null pointers. Present ones point into the call's own storage, which
      // carries the library's output back in the reply.
      std::array<char*, 5> Buffers{};
      for (std::size_t I = 0; I < Buffers.size(); ++I) {
        Buffers[I] = A.Buffers[I] ? A.Buffers[I]->data() : nullptr;
      }
      return Lib.Get<&::ReadCard>()(Buffers[0], Buffers[1], Buffers[2], Buffers[3], Buffers[4],
                                    TextPointer(A.Text6), TextPointer(A.Text7),
                                    OutPointer(A.CardNo), OutPointer(A.Other));
    }
    case BridgeFunction<&::EraseCard>:
      return Lib.Get<&::EraseCard>()(Call.Erase.Arg1, Call.Erase.Arg2, Call.Erase.Arg3);
    case BridgeFunction<&::Reader_Beep>:
      return Lib.Get<&::Reader_Beep>()(Call.BeepArg);
    default:  // EndSession: decoding lets no other number through
      return Lib.Get<&::EndSession>()();
  }
}

int ServeBridge(THostChannel& Channel, const THostHello& Hello, const TMainDllTable& Lib) {
  const bool Sent = WriteFrame(Channel, EncodeHello(Hello));
  // The hello goes out before this check, so the bridge learns the state before the host exits.
  if (Hello.State != THostState::Ready) {
    return 1;
  }
  // A Ready host whose hello could not be written ends with 0, the same as a bridge that has gone.
  if (!Sent) {
    return 0;
  }
  std::string Body;
  for (;;) {
    switch (ReceiveBody(Channel, Body)) {
      case TReceived::End:
        return 0;  // the bridge closed the pipe
      case TReceived::Malformed:
        return 2;
      case TReceived::Call:
        break;
    }
    std::optional<TBridgeCall> Call = DecodeCall(Body);
    if (!Call) {
      return 2;
    }
    const int32_t Result = PerformCall(Lib, *Call);
    if (!WriteFrame(Channel, EncodeReply(*Call, Result))) {
      return 0;  // the bridge has gone
    }
  }
}
