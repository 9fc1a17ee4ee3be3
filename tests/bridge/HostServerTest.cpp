// The host's side of the bridge without Windows: finding the seven functions by their
// names, and the serving loop over pipes held in memory.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "bridge/host/HostServerUnit.h"

namespace {

// A stand-in address for the function at Index.
void* AddressOf(std::size_t Index) {
  // Adding Index to a fixed nonzero base gives each exported name its own non-null address, so
  // Resolved can map an address back to its index by subtracting the same base; index 0 becomes
  // 0x1000, never null.
  return reinterpret_cast<void*>(uintptr_t{0x1000} + Index);
}

// The addresses Lib holds, as AddressOf numbers them; -1 for null.
std::vector<int> Resolved(TMainDllTable& Lib) {
  std::vector<int> Indexes;
  // Entries come out in ForEach's order, and each case's Expected vector checks them against the
  // positions of Names.
  Lib.ForEach([&](std::string_view, auto Address) {
    const auto Number = reinterpret_cast<uintptr_t>(Address);
    // Null becomes -1 so an unresolved slot cannot be mistaken for the function at index 0.
    Indexes.push_back(Address == nullptr ? -1 : static_cast<int>(Number - 0x1000));
  });
  return Indexes;
}

// One export table: Names[I] is exported at AddressOf(I), Missing is the single name
// ResolveMainDll should report, and Expected is the index each table slot should end up holding.
struct TExports {
  const char* Name;
  std::vector<std::string> Names;  // what the library exports, in MainDllFunctions' order
  std::optional<std::string> Missing;
  std::vector<int> Expected;
};

// In the third case both ReadCardX and Reader_Beep@8 fail to match, so two slots stay -1, yet the
// one name returned is ReadCard.
TEST(HostServerTest, FindsEachFunctionUnderItsPlainOrStdcallName) {
  const TExports Cases[] = {
      {"plain names",
       {"Init", "NewKey", "DupKey", "ReadCard", "EraseCard", "Reader_Beep", "EndSession"},
       std::nullopt,
       {0, 1, 2, 3, 4, 5, 6}},
      {"both stdcall decorations",
       {"_Init@24", "NewKey@36", "_DupKey@36", "ReadCard@36", "_EraseCard@12", "Reader_Beep@4",
        "_EndSession@0"},
       std::nullopt,
       {0, 1, 2, 3, 4, 5, 6}},
      {"ReadCard missing, a wrong size for Reader_Beep",
       {"Init", "NewKey", "DupKey", "ReadCardX", "EraseCard", "Reader_Beep@8", "EndSession"},
       "ReadCard",
       {0, 1, 2, -1, 4, -1, 6}},
  };
  for (const TExports& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    std::map<std::string, void*> Exported;
    for (std::size_t I = 0; I < Case.Names.size(); ++I) {
      Exported[Case.Names[I]] = AddressOf(I);
    }
    TMainDllTable Lib;
    // The lookup returns nullptr for any name the case does not export; that is how ResolveMainDll
    // sees an absent plain or decorated name.
    const auto Missing = ResolveMainDll(
        [&](const std::string& Name) {
          const auto Found = Exported.find(Name);
          return Found == Exported.end() ? nullptr : Found->second;
        },
        Lib);
    EXPECT_EQ(Missing, Case.Missing);
    EXPECT_EQ(Resolved(Lib), Case.Expected);
  }
}

// Pipes in memory: the bridge's frames to read, and what the host wrote.
class TMemoryChannel : public THostChannel {
 public:
  explicit TMemoryChannel(std::string Input) : FInput(std::move(Input)) {}

  // All or nothing: with fewer than Size bytes left it consumes nothing and returns false, so a
  // frame cut short reads as the end of the input.
  bool Read(char* Data, std::size_t Size) override {
    if (FInput.size() < Size) {
      return false;
    }
    FInput.copy(Data, Size);
    FInput.erase(0, Size);
    return true;
  }
  bool Write(std::string_view Frame) override {
    Output += Frame;
    return true;
  }

  std::string Output;

 private:
  std::string FInput;
};

// Only Reader_Beep is filled in; it returns Arg + 1, so the call with 11 expects the reply 12
// built in Replied.
TMainDllTable BeepingTable() {
  TMainDllTable Lib;
  Lib.Get<&::Reader_Beep>() = [](int32_t Arg) -> int32_t { return Arg + 1; };
  return Lib;
}

struct TSession {
  const char* Name;
  THostHello Hello;
  std::string Input;
  int ExitCode;
  std::string Output;  // after the hello
};

TEST(HostServerTest, SaysHelloThenServesCallsUntilItsInputEnds) {
  TBridgeCall Beep;
  Beep.Function = BridgeFunction<&::Reader_Beep>;
  Beep.BeepArg = 11;
  const std::string BeepFrame = BridgeFrame(EncodeCall(Beep));
  const std::string Replied = BridgeFrame(EncodeReply(Beep, 12));
  // A host that is not ready still says hello, then reads nothing and ends with 1.
  const THostHello Missing{THostState::FunctionMissing, 0, "ReadCard"};
  // Exit code 0 follows a clean end of input and 2 follows bad input; replies to the calls before
  // the bad frame are still written.
  const TSession Sessions[] = {
      {"two calls", {}, BeepFrame + BeepFrame, 0, Replied + Replied},
      {"no call", {}, "", 0, ""},
      {"not ready: nothing read", Missing, BeepFrame, 1, ""},
      {"a body that is no call", {}, BeepFrame + BridgeFrame("\x08"), 2, Replied},
      {"a header above the limit", {}, std::string("\xFF\xFF\xFF\xFF", 4), 2, ""},
      {"a body cut short", {}, BeepFrame.substr(0, BeepFrame.size() - 1), 2, ""},
  };
  for (const TSession& Session : Sessions) {
    SCOPED_TRACE(Session.Name);
    TMemoryChannel Channel(Session.Input);
    EXPECT_EQ(ServeBridge(Channel, Session.Hello, BeepingTable()), Session.ExitCode);
    // The hello frame always comes first in the output, whatever follows it.
    EXPECT_EQ(Channel.Output, BridgeFrame(EncodeHello(Session.Hello)) + Session.Output);
  }
}

}  // namespace
