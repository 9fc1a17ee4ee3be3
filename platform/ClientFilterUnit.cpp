#include "platform/ClientFilterUnit.h"

#include <algorithm>
#include <asio/ip/network_v4.hpp>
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

// One entry through Asio's parser, which takes an address in exactly four decimal parts of
// 0-255 (inet_pton: no octal, no short forms). Anything but digits, dots and one slash is
// refused first: the parser reads a C string and would stop at a NUL byte, so
// "10.0.0.1<NUL>/0" would let every client in. A prefix length is one or two digits without
// a leading zero, at most 32. Bits of the address below its prefix length are refused: they
// mean a typing error ("192.168.10.5/24" or, worse, "192.168.10.5/0"), not a network.
asio::ip::network_v4 ParseEntry(std::string_view Entry) {
  const std::size_t Slash = Entry.find('/');
  const std::string_view Prefix =
      Slash == std::string_view::npos ? std::string_view() : Entry.substr(Slash + 1);
  if (Entry.find_first_not_of("0123456789./") != std::string_view::npos ||
      (Slash != std::string_view::npos &&
       (Prefix.empty() || Prefix.size() > 2 || Prefix.find('/') != std::string_view::npos ||
        (Prefix.size() == 2 && Prefix.front() == '0')))) {
    Refuse(Entry);
  }
  asio::error_code Error;
  const std::string Text(Entry);
  const asio::ip::network_v4 Network =
      Slash == std::string_view::npos
          ? asio::ip::network_v4(asio::ip::make_address_v4(Text, Error), 32)
          : asio::ip::make_network_v4(Text, Error);
  if (Error) {
    Refuse(Entry);
  }
  if (Network != Network.canonical()) {
    throw EClientFilterError("'" + std::string(Entry) + "' has address bits below its prefix " +
                             "length: for the network write " + Network.canonical().to_string() +
                             ", for one address leave the prefix out");
  }
  return Network;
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
    const asio::ip::network_v4 Network = ParseEntry(Entry);
    Filter.FNetworks.push_back({Network.network().to_uint(), Network.netmask().to_uint()});
    if (Comma == std::string_view::npos) {
      break;
    }
    List.remove_prefix(Comma + 1);
  }
  return Filter;
}

bool TClientFilter::AllowsEveryone() const {
  return FAllowsAll || std::any_of(FNetworks.begin(), FNetworks.end(),
                                   [](const TNetwork& Network) { return Network.Mask == 0; });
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
