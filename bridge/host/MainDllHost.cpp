// MainDllHost.exe: the 32-bit Windows program through which libMainDllWine.so calls the
// encoder vendor's MainDll.dll under Wine.
//
// It loads MainDll.dll from its own directory, resolves the seven functions by name, sends
// its hello (ready, or what is missing) and then serves calls one at a time: it reads a
// call from standard input, makes it on the main thread, and writes the reply, with every
// out-value, to standard output. End of input ends the program. Its standard output carries
// nothing but these messages: the library's own console output goes to standard error.
// A malformed message ends the program (exit code 2): the stream can no longer be trusted.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "bridge/protocol/BridgeProtocolUnit.h"
#include "doorlock/MainDll.h"
#include "platform/ExePathUnit.h"

namespace {

// Reads exactly Size bytes; false at end of input or on an error.
bool ReadExactly(HANDLE In, std::string& Bytes, std::size_t Size) {
  Bytes.resize(Size);
  std::size_t Got = 0;
  while (Got < Size) {
    DWORD Read = 0;
    if (!ReadFile(In, Bytes.data() + Got, static_cast<DWORD>(Size - Got), &Read, nullptr) ||
        Read == 0) {
      return false;
    }
    Got += Read;
  }
  return true;
}

bool WriteFrame(HANDLE Out, std::string_view Body) {
  const std::string Frame = BridgeFrame(Body);
  std::string_view Left = Frame;
  while (!Left.empty()) {
    DWORD Written = 0;
    if (!WriteFile(Out, Left.data(), static_cast<DWORD>(Left.size()), &Written, nullptr) ||
        Written == 0) {
      return false;
    }
    Left.remove_prefix(Written);
  }
  return true;
}

// Keeps the protocol's pipes for this program alone: a library that prints to standard
// output (through the C runtime or the console handle) writes to standard error instead,
// and one that reads standard input finds it empty. Returns the pipes.
void TakeStandardHandles(HANDLE& In, HANDLE& Out) {
  const HANDLE Process = GetCurrentProcess();
  DuplicateHandle(Process, GetStdHandle(STD_INPUT_HANDLE), Process, &In, 0, FALSE,
                  DUPLICATE_SAME_ACCESS);
  DuplicateHandle(Process, GetStdHandle(STD_OUTPUT_HANDLE), Process, &Out, 0, FALSE,
                  DUPLICATE_SAME_ACCESS);
  std::fflush(stdout);
  _dup2(_fileno(stderr), _fileno(stdout));
  SetStdHandle(STD_OUTPUT_HANDLE, GetStdHandle(STD_ERROR_HANDLE));
  const int Null = _open("NUL", _O_RDONLY | _O_BINARY);
  if (Null >= 0) {
    _dup2(Null, _fileno(stdin));
    _close(Null);
    SetStdHandle(STD_INPUT_HANDLE, reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stdin))));
  }
}

// A crash inside the library ends this program at once, with one line on standard error,
// instead of starting Wine's debugger: the bridge sees the end and starts a new host.
LONG WINAPI EndOnCrash(EXCEPTION_POINTERS* Exception) {
  std::fprintf(stderr, "MainDllHost: MainDll.dll crashed (exception 0x%08lX)\n",
               Exception->ExceptionRecord->ExceptionCode);
  std::fflush(stderr);
  TerminateProcess(GetCurrentProcess(), 3);
  return EXCEPTION_EXECUTE_HANDLER;
}

// Finds each of the seven functions in Library and fills Lib: under its plain name first; a
// library built without a .def file exports the stdcall names "_Name@N" or "Name@N". Returns
// the name of the first function not found.
std::optional<std::string> Resolve(HMODULE Library, TMainDllTable& Lib) {
  std::optional<std::string> Missing;
  Lib.ForEach([&](std::string_view Name, auto& Address) {
    using TPointer = std::remove_reference_t<decltype(Address)>;
    const std::string Decorated =
        std::string(Name) + '@' + std::to_string(StdcallArgumentBytes<TPointer>);
    for (const std::string& Candidate : {std::string(Name), '_' + Decorated, Decorated}) {
      if (const FARPROC Found = GetProcAddress(Library, Candidate.c_str())) {
        Address = reinterpret_cast<TPointer>(reinterpret_cast<void*>(Found));
        return;
      }
    }
    if (!Missing) {
      Missing = std::string(Name);
    }
  });
  return Missing;
}

const char* TextPointer(const TBridgeText& Text) {
  return Text ? Text->c_str() : nullptr;
}

template <typename T>
T* OutPointer(std::optional<T>& Value) {
  return Value ? &*Value : nullptr;
}

int32_t Perform(const TMainDllTable& Lib, TBridgeCall& Call) {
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
      char* Buffers[5];
      for (int I = 0; I < 5; ++I) {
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
    case BridgeFunction<&::EndSession>:
      return Lib.Get<&::EndSession>()();
  }
  return 0;
}

}  // namespace

int main() {
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
  SetUnhandledExceptionFilter(EndOnCrash);
  HANDLE In = nullptr;
  HANDLE Out = nullptr;
  TakeStandardHandles(In, Out);

  const std::string LibraryPath = ExeDir() + "MainDll.dll";
  // The library's own dependencies are looked for beside it, too.
  const HMODULE Library =
      LoadLibraryExA(LibraryPath.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (Library == nullptr) {
    WriteFrame(Out, EncodeHello({THostState::LibraryNotLoaded, GetLastError(), LibraryPath}));
    return 1;
  }
  TMainDllTable Lib;
  if (const std::optional<std::string> Missing = Resolve(Library, Lib)) {
    WriteFrame(Out, EncodeHello({THostState::FunctionMissing, 0, *Missing}));
    return 1;
  }
  if (!WriteFrame(Out, EncodeHello({}))) {
    return 0;
  }

  std::string Header;
  std::string Body;
  while (ReadExactly(In, Header, BridgeHeaderBytes)) {
    const std::optional<uint32_t> Size = BridgeBodyLength(Header);
    if (!Size || !ReadExactly(In, Body, *Size)) {
      return 2;
    }
    std::optional<TBridgeCall> Call = DecodeCall(Body);
    if (!Call) {
      return 2;
    }
    const int32_t Result = Perform(Lib, *Call);
    if (!WriteFrame(Out, EncodeReply(*Call, Result))) {
      return 0;  // the bridge has gone
    }
  }
  return 0;  // end of input: the bridge closed the pipe
}
