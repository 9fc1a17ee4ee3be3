// The lines on standard error about connections refused by AllowedClients.
//
// A client that keeps knocking must not flood the journal: each address gets a line for its
// first refusal and then at most one per interval, counting the refusals held back in
// between. The daily log never hears of refused clients (its vocabulary is fixed).
//
// Called on the listener's I/O thread; a lock makes any other caller safe as well.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

class TClientRefusalLog {
 public:
  using TClock = std::chrono::steady_clock;

  // Addresses are remembered for one Interval after their last line; at most MaxAddresses
  // of them at a time. Beyond that, the addresses not remembered share one line per
  // Interval, so memory and output stay bounded under a scan from many addresses.
  explicit TClientRefusalLog(TClock::duration Interval = std::chrono::minutes(1),
                             std::size_t MaxAddresses = 1024);

  // The line to write for a connection from Address refused at Now, or nothing while the
  // address's interval runs: "Refused a connection from 10.0.0.7 (not in AllowedClients)",
  // with ", 3 more since the last line" before the closing parenthesis when some were held
  // back (", 3 more from other addresses since the last line" on the shared line).
  std::optional<std::string> Refused(const std::string& Address, TClock::time_point Now);

 private:
  struct TEntry {
    TClock::time_point LastLine;
    std::uint64_t HeldBack = 0;
  };
  std::optional<std::string> Count(TEntry& Entry, bool Fresh, bool Shared,
                                   const std::string& Address, TClock::time_point Now);

  const TClock::duration FInterval;
  const std::size_t FMaxAddresses;
  std::mutex FLock;  // guards the fields below
  std::unordered_map<std::string, TEntry> FEntries;
  std::optional<TEntry> FOthers;  // the shared entry of addresses not remembered
};
