// MainDllHost.exe: the 32-bit Windows program through which libMainDllWine.so calls the
// encoder vendor's MainDll.dll under Wine.
//
// It loads MainDll.dll from its own directory, resolves the seven functions by name, sends
// its hello (ready, or what is missing) and then serves calls one at a time (HostServerUnit):
// it reads a call from standard input, makes it on the main thread, and writes the reply,
// with every out-value, to standard output. End of input ends the program. Its standard
// output carries nothing but these messages: the library's own console output goes to
// standard error. A malformed message ends the program (exit code 2): the stream can no
// longer be trusted.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "bridge/host/HostServerUnit.h"
#include "platform/ExePathUnit.h"

namespace {

// The pipes to the bridge: the standard handles as they were at the start.
class THandleChannel : public THostChannel {
 public:
  THandleChannel(HANDLE In, HANDLE Out) : FIn(In), FOut(Out) {}

  bool Read(char* Data, std::size_t Size) override {
    while (Size > 0) {
      DWORD Got = 0;
      if (!ReadFile(FIn, Data, static_cast<DWORD>(Size), &Got, nullptr) || Got == 0) {
        return false;
      }
      Data += Got;
      Size -= Got;
    }
    return true;
  }
  bool Write(std::string_view Frame) override {
    while (!Frame.empty()) {
      DWORD Written = 0;
      if (!WriteFile(FOut, Frame.data(), static_cast<DWORD>(Frame.size()), &Written, nullptr) ||
          Written == 0) {
        return false;
      }
      Frame.remove_prefix(Written);
    }
    return true;
  }

 private:
  const HANDLE FIn;
  const HANDLE FOut;
};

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

}  // namespace

int main() {
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
  SetUnhandledExceptionFilter(EndOnCrash);
  HANDLE In = nullptr;
  HANDLE Out = nullptr;
  TakeStandardHandles(In, Out);

  THandleChannel Channel(In, Out);
  const std::string LibraryPath = ExeDir() + "MainDll.dll";
  // The library's own dependencies are looked for beside it, too.
  const HMODULE Library =
      LoadLibraryExA(LibraryPath.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (Library == nullptr) {
    return ServeBridge(Channel, {THostState::LibraryNotLoaded, GetLastError(), LibraryPath}, {});
  }
  TMainDllTable Lib;
  const auto Lookup = [Library](const std::string& Name) {
    return reinterpret_cast<void*>(GetProcAddress(Library, Name.c_str()));
  };
  if (const std::optional<std::string> Missing = ResolveMainDll(Lookup, Lib)) {
    return ServeBridge(Channel, {THostState::FunctionMissing, 0, *Missing}, {});
  }
  return ServeBridge(Channel, {}, Lib);
}
