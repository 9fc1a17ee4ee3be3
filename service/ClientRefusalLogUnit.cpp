#include "service/ClientRefusalLogUnit.h"

TClientRefusalLog::TClientRefusalLog(TClock::duration Interval, std::size_t MaxAddresses)
    : FInterval(Interval), FMaxAddresses(MaxAddresses) {}

std::optional<std::string> TClientRefusalLog::Refused(const std::string& Address,
                                                      TClock::time_point Now) {
  std::lock_guard Guard(FLock);
  if (const auto Found = FEntries.find(Address); Found != FEntries.end()) {
    return Count(Found->second, false, false, Address, Now);
  }
  if (FEntries.size() >= FMaxAddresses) {
    // Forget the addresses whose interval has run out: their next refusal gets a line at
    // once anyway, and what they held back since their last line is dropped.
    std::erase_if(FEntries,
                  [&](const auto& Item) { return Now - Item.second.LastLine >= FInterval; });
  }
  if (FEntries.size() < FMaxAddresses) {
    return Count(FEntries[Address], true, false, Address, Now);
  }
  const bool Fresh = !FOthers;
  if (Fresh) {
    // From a value: clang 14 does not count an aggregate with a default member initializer
    // as default-constructible inside the class that declares it (the fuzz build uses it).
    FOthers.emplace(TEntry{});
  }
  return Count(*FOthers, Fresh, true, Address, Now);
}

std::optional<std::string> TClientRefusalLog::Count(TEntry& Entry, bool Fresh, bool Shared,
                                                    const std::string& Address,
                                                    TClock::time_point Now) {
  if (!Fresh && Now - Entry.LastLine < FInterval) {
    ++Entry.HeldBack;
    return std::nullopt;
  }
  std::string Line = "Refused a connection from " + Address + " (not in AllowedClients";
  if (Entry.HeldBack > 0) {
    Line += ", " + std::to_string(Entry.HeldBack) +
            (Shared ? " more from other addresses" : " more") + " since the last line";
  }
  Line += ")";
  Entry.LastLine = Now;
  Entry.HeldBack = 0;
  return Line;
}
