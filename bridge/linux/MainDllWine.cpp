// libMainDllWine.so: the encoder library's seven functions for a vendor library that exists
// only for Windows. Put in place of libMainDll.so, it forwards every call to MainDllHost.exe
// under Wine, which calls MainDll.dll beside it (see WineBridgeUnit.h); the programs above
// stay as they are. Its messages go to standard error, one line each.
#include <unistd.h>

#include <cstring>

#include "bridge/linux/WineBridgeUnit.h"
#include "doorlock/MainDll.h"
#include "platform/ExePathUnit.h"

namespace {

void WriteStandardError(const std::string& Line) {
  const std::string Text = Line + "\n";
  // One write, so that lines of several sources do not interleave.
  [[maybe_unused]] const ssize_t Ignored = ::write(STDERR_FILENO, Text.data(), Text.size());
}

// Created at the first call; its destruction when the program ends stops the host.
TWineBridge& Bridge() {
  static TWineBridge Instance(ExeDir(), WriteStandardError);
  return Instance;
}

TBridgeText Text(const char* Pointer) {
  return Pointer != nullptr ? TBridgeText(Pointer) : std::nullopt;
}

int32_t WriteKey(TBridgeFunction Function, const char* RoomNo, const char* CommonGate,
                 const char* Validity, const char* GuestName, int32_t Arg5, int32_t Arg6,
                 int64_t* CardNo, int32_t Arg8, int32_t Arg9) {
  TBridgeCall Call;
  Call.Function = Function;
  Call.Key = {Text(RoomNo),
              Text(CommonGate),
              Text(Validity),
              Text(GuestName),
              Arg5,
              Arg6,
              CardNo != nullptr ? std::optional(*CardNo) : std::nullopt,
              Arg8,
              Arg9};
  const int32_t Result = Bridge().Call(Call);
  if (CardNo != nullptr && Call.Key.CardNo) {
    *CardNo = *Call.Key.CardNo;  // all 8 bytes as the DLL left them
  }
  return Result;
}

}  // namespace

extern "C" {

int32_t Init(int32_t SoftwareNo, const char* Server, const char* SysText, int32_t PortNo,
             int32_t EncoderNo, int32_t TMEncoderNo) {
  TBridgeCall Call;
  Call.Function = BridgeFunction<&::Init>;
  Call.Init = {SoftwareNo, Text(Server), Text(SysText), PortNo, EncoderNo, TMEncoderNo};
  return Bridge().Call(Call);
}

int32_t NewKey(const char* RoomNo, const char* CommonGate, const char* Validity,
               const char* GuestName, int32_t Arg5, int32_t Arg6, int64_t* CardNo, int32_t Arg8,
               int32_t Arg9) {
  return WriteKey(BridgeFunction<&::NewKey>, RoomNo, CommonGate, Validity, GuestName, Arg5, Arg6,
                  CardNo, Arg8, Arg9);
}

int32_t DupKey(const char* RoomNo, const char* CommonGate, const char* Validity,
               const char* GuestName, int32_t Arg5, int32_t Arg6, int64_t* CardNo, int32_t Arg8,
               int32_t Arg9) {
  return WriteKey(BridgeFunction<&::DupKey>, RoomNo, CommonGate, Validity, GuestName, Arg5, Arg6,
                  CardNo, Arg8, Arg9);
}

int32_t ReadCard(char* Buffer1, char* Buffer2, char* Buffer3, char* Buffer4, char* Buffer5,
                 const char* Text6, const char* Text7, int32_t* CardNo, int32_t* Other) {
  char* const Buffers[] = {Buffer1, Buffer2, Buffer3, Buffer4, Buffer5};
  TBridgeCall Call;
  Call.Function = BridgeFunction<&::ReadCard>;
  for (int I = 0; I < 5; ++I) {
    if (Buffers[I] != nullptr) {
      TReadCardBuffer Buffer;
      std::memcpy(Buffer.data(), Buffers[I], Buffer.size());
      Call.Read.Buffers[I] = Buffer;
    }
  }
  Call.Read.Text6 = Text(Text6);
  Call.Read.Text7 = Text(Text7);
  Call.Read.CardNo = CardNo != nullptr ? std::optional(*CardNo) : std::nullopt;
  Call.Read.Other = Other != nullptr ? std::optional(*Other) : std::nullopt;
  const int32_t Result = Bridge().Call(Call);
  for (int I = 0; I < 5; ++I) {
    if (Buffers[I] != nullptr) {
      std::memcpy(Buffers[I], Call.Read.Buffers[I]->data(), ReadCardBufferSize);
    }
  }
  if (CardNo != nullptr) {
    *CardNo = *Call.Read.CardNo;
  }
  if (Other != nullptr) {
    *Other = *Call.Read.Other;
  }
  return Result;
}

int32_t EraseCard(int32_t Arg1, int32_t Arg2, int32_t Arg3) {
  TBridgeCall Call;
  Call.Function = BridgeFunction<&::EraseCard>;
  Call.Erase = {Arg1, Arg2, Arg3};
  return Bridge().Call(Call);
}

int32_t Reader_Beep(int32_t Arg) {
  TBridgeCall Call;
  Call.Function = BridgeFunction<&::Reader_Beep>;
  Call.BeepArg = Arg;
  return Bridge().Call(Call);
}

int32_t EndSession() {
  TBridgeCall Call;
  Call.Function = BridgeFunction<&::EndSession>;
  return Bridge().Call(Call);
}

}  // extern "C"
