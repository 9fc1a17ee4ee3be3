// The host's side of the bridge, whatever its pipes and its library: the hello, then the
// calls one at a time, each made through a TMainDllTable and answered with its reply and
// every out-value. MainDllHost.exe runs it over its standard handles with the DLL it loaded;
// the bridge's tests run it on Linux over standard input and output, with our simulator
// linked in, as a stand-in for the host.
//
// Threads: the thread that runs ServeBridge makes every call of the library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/protocol/BridgeProtocolUnit.h"
#include "doorlock/MainDll.h"

// The host's pipes to the bridge.
class THostChannel {
 public:
  virtual ~THostChannel() = default;
  // Reads exactly Size bytes into Data; false at the end of input or on an error.
  virtual bool Read(char* Data, std::size_t Size) = 0;
  // Writes the whole frame; false when the bridge has gone.
  virtual bool Write(std::string_view Frame) = 0;
};

// Fills Lib with the seven functions as Lookup finds them (the address a library exports
// under a name, or null): under the plain name first, then under the stdcall names
// "_Name@N" and "Name@N", which a library built without a .def file exports. Returns the
// name of the first function not found.
std::optional<std::string> ResolveMainDll(const std::function<void*(const std::string&)>& Lookup,
                                          TMainDllTable& Lib);

// Makes the call through Lib, the library's out-values written into Call; returns the
// library's result.
int32_t PerformCall(const TMainDllTable& Lib, TBridgeCall& Call);

// Sends Hello; when it is Ready, serves the calls until the end of input. Returns the host's
// exit code: 0 at the end of input or when the bridge has gone, 1 after a hello that is not
// Ready, 2 after a malformed message (the stream can no longer be trusted).
int ServeBridge(THostChannel& Channel, const THostHello& Hello, const TMainDllTable& Lib);
