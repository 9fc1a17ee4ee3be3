// orvo-host-standin: MainDllHost.exe's stand-in on Linux for the bridge's tests, given to
// the bridge as its WineCommand (it runs "<WineCommand> <dir>/MainDllHost.exe"). It serves
// the bridge with the host's own loop (HostServerUnit) over its standard input and output,
// with our simulator's functions linked in, so the simulator keeps its files beside this
// program; and it misbehaves when told to.
//
// HostStandIn.ini beside it, section [HostStandIn], read before the hello and before each
// reply:
//   Fault=  exit-before-hello        ends with exit code 3 instead of its hello
//           exit-before-hello-once   the same, the first time only (it leaves the file
//                                    HostStandIn.failed)
//           hang-before-hello        never says hello
//           garbage-hello            a hello that is no hello
//           die-during-call          makes the call, then kills itself (signal 9)
//           hang-during-call         makes the call, then never answers
//           garbage                  answers the call with a body that is no reply
//           oversized                answers with a frame longer than any message
//           other-function           answers with the reply for another function
//           exit-after-reply         answers, then ends (exit code 0)
//   Function=  the call a call's fault strikes (ReadCard); every call when empty
// Each start and each end at the end of its input leave a line in HostStandIn.log:
// "started <process id>", "ended". Each start writes the descriptors it was started with,
// in ascending order and separated by blanks, to HostStandIn.fds.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "bridge/host/HostServerUnit.h"
#include "platform/ExePathUnit.h"
#include "platform/FileSystemUnit.h"
#include "platform/IniFileUnit.h"

namespace {

void Log(const std::string& Line) {
  TAppendFile(ExeDir() + "HostStandIn.log").Append(Line + "\n");
}

[[noreturn]] void Hang() {
  for (;;) {
    ::pause();
  }
}

class TStandInChannel : public THostChannel {
 public:
  bool Read(char* Data, std::size_t Size) override {
    while (Size > 0) {
      const ssize_t Got = ::read(STDIN_FILENO, Data, Size);
      if (Got <= 0) {
        return false;
      }
      Data += Got;
      Size -= static_cast<std::size_t>(Got);
    }
    return true;
  }

  bool Write(std::string_view Frame) override {
    const TIniFile Control(ExeDir() + "HostStandIn.ini");
    const std::string Fault = Control.ReadString("HostStandIn", "Fault", "");
    const std::string Function = Control.ReadString("HostStandIn", "Function", "");
    std::string Sent(Frame);
    bool EndAfter = false;
    if (!FHelloSent) {
      HelloFault(Fault, Sent);
    } else if (Function.empty() || Function == BridgeFunctionName(ReplyFunction(Frame))) {
      EndAfter = CallFault(Fault, Sent);
    }
    FHelloSent = true;
    if (!WriteAll(Sent)) {
      return false;
    }
    if (EndAfter) {
      std::_Exit(0);
    }
    return true;
  }

 private:
  static TBridgeFunction ReplyFunction(std::string_view Frame) {
    return static_cast<TBridgeFunction>(Frame.size() > BridgeHeaderBytes ? Frame[BridgeHeaderBytes]
                                                                         : 0);
  }

  static void HelloFault(const std::string& Fault, std::string& Frame) {
    const std::string Failed = ExeDir() + "HostStandIn.failed";
    if (Fault == "exit-before-hello" ||
        (Fault == "exit-before-hello-once" && !FileStatus(Failed).Exists)) {
      TAppendFile Marker(Failed);
      std::_Exit(3);
    }
    if (Fault == "hang-before-hello") {
      Hang();
    }
    if (Fault == "garbage-hello") {
      Frame = BridgeFrame("no hello");
    }
  }

  // Whether the host is to end once the reply is written.
  static bool CallFault(const std::string& Fault, std::string& Frame) {
    if (Fault == "die-during-call") {
      ::kill(::getpid(), SIGKILL);
    }
    if (Fault == "hang-during-call") {
      Hang();
    }
    if (Fault == "garbage") {
      Frame = BridgeFrame("no reply");
    }
    if (Fault == "oversized") {
      Frame = std::string("\xFF\xFF\xFF\xFF", 4);
    }
    if (Fault == "other-function") {
      const auto Number = static_cast<uint8_t>(Frame[BridgeHeaderBytes]);
      Frame[BridgeHeaderBytes] = static_cast<char>(Number % MainDllFunctionCount + 1);
    }
    return Fault == "exit-after-reply";
  }

  static bool WriteAll(std::string_view Bytes) {
    while (!Bytes.empty()) {
      const ssize_t Written = ::write(STDOUT_FILENO, Bytes.data(), Bytes.size());
      if (Written <= 0) {
        return false;
      }
      Bytes.remove_prefix(static_cast<std::size_t>(Written));
    }
    return true;
  }

  bool FHelloSent = false;
};

}  // namespace

// The descriptors open at the start, before this program opens any of its own.
std::string Descriptors() {
  std::set<int> Open;
  for (const auto& Entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    Open.insert(std::stoi(Entry.path().filename().string()));
  }
  std::string Text;
  for (const int Fd : Open) {
    // The listing's own descriptor is open while it is read, and gone by now.
    if (::fcntl(Fd, F_GETFD) != -1) {
      Text += (Text.empty() ? "" : " ") + std::to_string(Fd);
    }
  }
  return Text;
}

int main() {
  ::signal(SIGPIPE, SIG_IGN);  // a bridge that has gone shows as a failed write
  const std::string Inherited = Descriptors();
  ReplaceWholeFile(ExeDir() + "HostStandIn.fds", Inherited);
  Log("started " + std::to_string(::getpid()));
  TStandInChannel Channel;
  const int Code = ServeBridge(Channel, {}, LinkedMainDllTable());
  if (Code == 0) {
    Log("ended");
  }
  return Code;
}
