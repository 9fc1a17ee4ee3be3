// The list of allowed clients, [SysOption] AllowedClients in Option.ini, written by hand:
// the text through the listener's client filter.
//
// Properties, on every input:
// - The filter accepts a list exactly when a reader written here from the documented form
//   does (comma-separated entries, blanks and tabs around them; each a dotted-decimal IPv4
//   address of four parts 0-255 without leading zeros, optionally "/" and a prefix length
//   0-32 without leading zeros, with no address bits below the prefix length; a blank list
//   lets everyone in), and refuses it with EClientFilterError only.
// - An accepted filter lets in exactly the addresses the reference networks hold, at each
//   network's edges and beyond them.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/FuzzSupportUnit.h"
#include "platform/ClientFilterUnit.h"

namespace {

struct TNetwork {
  uint32_t First;
  uint32_t Last;
};

std::string_view TrimBlanks(std::string_view Text) {
  while (!Text.empty() && (Text.front() == ' ' || Text.front() == '\t')) {
    Text.remove_prefix(1);
  }
  while (!Text.empty() && (Text.back() == ' ' || Text.back() == '\t')) {
    Text.remove_suffix(1);
  }
  return Text;
}

// A decimal number of 1 to MaxDigits digits, no leading zero, at most Max.
std::optional<uint32_t> Decimal(std::string_view Text, std::size_t MaxDigits, uint32_t Max) {
  if (Text.empty() || Text.size() > MaxDigits || (Text.size() > 1 && Text.front() == '0')) {
    return std::nullopt;
  }
  uint32_t Value = 0;
  for (const char C : Text) {
    if (C < '0' || C > '9') {
      return std::nullopt;
    }
    Value = Value * 10 + static_cast<uint32_t>(C - '0');
  }
  return Value <= Max ? std::optional<uint32_t>(Value) : std::nullopt;
}

std::optional<TNetwork> ReadEntry(std::string_view Entry) {
  const std::size_t Slash = Entry.find('/');
  std::string_view Address = Entry.substr(0, Slash);
  uint32_t Bits = 0;
  for (int Part = 0; Part < 4; ++Part) {
    const std::size_t Dot = Part < 3 ? Address.find('.') : Address.size();
    if (Dot == std::string_view::npos) {
      return std::nullopt;
    }
    const auto Value = Decimal(Address.substr(0, Dot), 3, 255);
    if (!Value) {
      return std::nullopt;
    }
    Bits = Bits << 8 | *Value;
    Address.remove_prefix(std::min(Dot + 1, Address.size()));
  }
  uint32_t Length = 32;
  if (Slash != std::string_view::npos) {
    const auto Prefix = Decimal(Entry.substr(Slash + 1), 2, 32);
    if (!Prefix) {
      return std::nullopt;
    }
    Length = *Prefix;
  }
  const uint64_t Size = uint64_t{1} << (32 - Length);
  if ((Bits & (Size - 1)) != 0) {
    return std::nullopt;  // address bits below the prefix length: a typing error
  }
  return TNetwork{Bits, static_cast<uint32_t>(Bits + (Size - 1))};
}

// The networks of the list; nothing when it does not parse; an empty list lets all in.
std::optional<std::vector<TNetwork>> ReadList(std::string_view List) {
  std::vector<TNetwork> Networks;
  if (TrimBlanks(List).empty()) {
    Networks.push_back({0, UINT32_MAX});
    return Networks;
  }
  for (;;) {
    const std::size_t Comma = List.find(',');
    const auto Network = ReadEntry(TrimBlanks(List.substr(0, Comma)));
    if (!Network) {
      return std::nullopt;
    }
    Networks.push_back(*Network);
    if (Comma == std::string_view::npos) {
      return Networks;
    }
    List.remove_prefix(Comma + 1);
  }
}

bool Holds(const std::vector<TNetwork>& Networks, uint32_t Address) {
  for (const TNetwork& N : Networks) {
    if (Address >= N.First && Address <= N.Last) {
      return true;
    }
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, std::size_t Size) {
  const std::string_view Input(reinterpret_cast<const char*>(Data), Size);
  const std::optional<std::vector<TNetwork>> Expected = ReadList(Input);

  std::optional<TClientFilter> Filter;
  try {
    Filter = TClientFilter::Parse(Input);
  } catch (const EClientFilterError&) {
  }
  Require(Filter.has_value() == Expected.has_value(),
          Filter ? "the filter accepts a list that is not one" : "the filter refuses a valid list",
          Input);
  if (!Filter) {
    return 0;
  }
  std::vector<uint32_t> Probes = {0, 1, 0x7F000001, UINT32_MAX - 1, UINT32_MAX};
  for (const TNetwork& N : *Expected) {
    Probes.insert(Probes.end(),
                  {N.First - 1, N.First, N.First + (N.Last - N.First) / 2, N.Last, N.Last + 1});
  }
  for (const uint32_t Address : Probes) {
    if (Filter->Allows(Address) != Holds(*Expected, Address)) {
      PropertyFailed("the filter decides otherwise for " + std::to_string(Address), Input);
    }
  }
  return 0;
}
