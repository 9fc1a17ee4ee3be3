#include "platform/ClientFilterUnit.h"

#include <arpa/inet.h>

#include <charconv>
#include <string>

namespace {

std::string_view Trimmed(std::string_view Text) {
  const auto Blank = [](char C) { return C == ' ' || C == '\t'; };
  while (!Text.empty() && Blank(Text.front())) {
    Text.remove_prefix(1);
  }
  while (!Text.empty() && Blank(Text.back())) {
    Text.remove_suffix(1);
  }
  return Text;
}

[[noreturn]] void Refuse(std::string_view Entry) {
  throw EClientFilterError("'" + std::string(Entry) + "' is not an IPv4 address or network");
}

// inet_pton takes exactly four decimal parts of 0-255 and refuses leading zeros, which
// inet_aton would read as octal: "010.0.0.1" is an error, never 8.0.0.1. It reads a C string,
// so anything but digits and dots is refused first: after a NUL byte it would look no
// further, and "10.0.0.1<NUL>/0" would let every client in.
std::uint32_t ParseAddress(std::string_view Text, std::string_view Entry) {
  if (Text.find_first_not_of("0123456789.") != std::string_view::npos) {
    Refuse(Entry);
  }
  in_addr Address{};
  if (inet_pton(AF_INET, std::string(Text).c_str(), &Address) != 1) {
    Refuse(Entry);
  }
  return ntohl(Address.s_addr);
}

int ParsePrefixLength(std::string_view Text, std::string_view Entry) {
  int Length = -1;
  const auto [End, Error] = std::from_chars(Text.data(), Text.data() + Text.size(), Length);
  const bool Digits = !Text.empty() && Text.front() >= '0' && Text.front() <= '9';
  if (!Digits || Error != std::errc() || End != Text.data() + Text.size() || Length > 32 ||
      (Text.size() > 1 && Text.front() == '0')) {
    Refuse(Entry);
  }
  return Length;
}

}  // namespace

TClientFilter TClientFilter::Parse(std::string_view List) {
  TClientFilter Filter;
  if (Trimmed(List).empty()) {
    return Filter;
  }
  Filter.FAllowsAll = false;
  for (;;) {
    const std::size_t Comma = List.find(',');
    const std::string_view Entry = Trimmed(List.substr(0, Comma));
    if (Entry.empty()) {
      throw EClientFilterError("an entry is empty");
    }
    const std::size_t Slash = Entry.find('/');
    const std::uint32_t Address = ParseAddress(Entry.substr(0, Slash), Entry);
    const int Length =
        Slash == std::string_view::npos ? 32 : ParsePrefixLength(Entry.substr(Slash + 1), Entry);
    // A shift by 32 is undefined: the /0 network is every address.
    const std::uint32_t Mask = Length == 0 ? 0 : ~std::uint32_t{0} << (32 - Length);
    Filter.FNetworks.push_back({Address & Mask, Mask});
    if (Comma == std::string_view::npos) {
      break;
    }
    List.remove_prefix(Comma + 1);
  }
  return Filter;
}

bool TClientFilter::Allows(std::uint32_t Address) const {
  if (FAllowsAll) {
    return true;
  }
  for (const TNetwork& Network : FNetworks) {
    if ((Address & Network.Mask) == Network.Address) {
      return true;
    }
  }
  return false;
}
