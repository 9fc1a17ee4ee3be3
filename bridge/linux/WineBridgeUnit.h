// The bridge behind libMainDllWine.so: forwards each call of the encoder library to
// MainDllHost.exe, which runs under Wine beside the program and calls the vendor's
// MainDll.dll, and hands back the result and every out-value as the DLL left them.
//
// The host is started at the first call and after it has gone: its start waits for its
// hello (the DLL loaded, the seven functions found) within the start limit; a new host
// first repeats the Init that opened the current session, with its arguments, so a
// restart does not close the encoder under the caller. A call that does not return within
// the call limit, a host that ended, and a malformed answer end the host (its whole
// process group) and fail the call; the next call starts a new one. EndSession ends the
// session and the host. The destructor stops the host, so none outlives the program.
//
// Failures are results of the call, never exceptions: the statuses below, each with one
// line through Report (standard error in the library) saying what happened and what to do.
// A start that fails for the same reason as the last one is not reported again.
//
// Threads: any thread may call Call; one lock makes calls take turns, so the bridge is safe
// whether or not its caller serialises.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "bridge/linux/HostProcessUnit.h"
#include "bridge/protocol/BridgeProtocolUnit.h"

// The bridge's own statuses (the whole 32 bits; the log shows them after "发卡失败",
// "读卡失败"). The simulator's statuses are below 100.
inline constexpr int32_t BridgeStatusNoWine = 9001;     // the Wine command cannot be run
inline constexpr int32_t BridgeStatusNoHost = 9002;     // MainDllHost.exe missing or not ready
inline constexpr int32_t BridgeStatusNoLibrary = 9003;  // MainDll.dll missing or incomplete
inline constexpr int32_t BridgeStatusHostEnded = 9004;  // the host ended during the call
inline constexpr int32_t BridgeStatusTimedOut = 9005;   // the call exceeded the time limit
inline constexpr int32_t BridgeStatusBadAnswer = 9006;  // the host's answer was malformed

// The settings file MainDllWine.ini beside the program, section [MainDllWine]. Every key is
// optional: a missing file or key, an empty value or one that does not parse (for the
// limits: a whole number of at least 1) gives the default.
struct TWineSettings {
  std::string WineCommand = "wine";  // a name looked up in PATH, or a path
  std::string WinePrefix;            // empty: the environment's WINEPREFIX, or Wine's default
  int CallTimeLimit = 30;            // seconds one call may take
  int StartTimeLimit = 120;          // seconds the host may take to get ready
};

// Reads the settings; relative paths are taken from Dir (the program's directory).
TWineSettings LoadWineSettings(const std::string& Dir);

class TWineBridge {
 public:
  using TReport = std::function<void(const std::string& Line)>;

  // Dir: the program's directory with its trailing '/', where MainDllHost.exe (and beside
  // it MainDll.dll) and MainDllWine.ini lie. Report gets each message line.
  explicit TWineBridge(std::string Dir, TReport Report);
  ~TWineBridge();
  TWineBridge(const TWineBridge&) = delete;
  TWineBridge& operator=(const TWineBridge&) = delete;

  // Makes the call in the host; the out-values of Call are updated from the DLL's. Returns
  // the DLL's result or one of the bridge's statuses (Call then unchanged).
  int32_t Call(TBridgeCall& Call);

 private:
  int32_t StartHost();
  int32_t Exchange(TBridgeCall& Call, int32_t& Result);
  void EndHost(bool Gracefully);
  int32_t Problem(int32_t Status, const std::string& Line);

  const std::string FDir;
  const TReport FReport;
  std::mutex FLock;  // serialises calls; guards everything below
  TLauncher FLauncher;
  std::unique_ptr<THostProcess> FHost;    // the running host, if any
  TWineSettings FSettings;                // as read when the host was started
  std::optional<TInitArgs> FSessionInit;  // the Init of the open session, repeated on restart
  std::string FLastProblem;               // the last start failure reported
};
