// Which clients a TCP server serves: every client, or only those whose IPv4 address lies in
// one of a list of addresses and CIDR networks.
//
// A value type: built once, then only read, so any thread may ask it.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string_view>
#include <vector>

// A list that does not parse; the text names the entry at fault.
class EClientFilterError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

class TClientFilter {
 public:
  // Lets every client in.
  TClientFilter() = default;

  // Entries separated by commas, blanks around them ignored: "192.168.1.20, 10.1.0.0/16".
  // An address alone is a network of one; every client is "0.0.0.0/0". An empty or blank
  // list lets every client in. Throws EClientFilterError for an empty entry, one that is
  // not a dotted-decimal IPv4 address with an optional prefix length 0-32 (host names and
  // IPv6 are not accepted), and a network with address bits below its prefix length
  // ("192.168.10.5/24": a typing error, most likely).
  static TClientFilter Parse(std::string_view List);

  // The empty list: nothing is looked at.
  bool AllowsAll() const { return FAllowsAll; }
  // Whether every IPv4 client is served: the empty list, or one with 0.0.0.0/0.
  bool AllowsEveryone() const;
  // Whether the client at this IPv4 address (host byte order) is served.
  bool Allows(std::uint32_t Address) const;

 private:
  struct TNetwork {
    std::uint32_t Address;  // host byte order, bits outside Mask cleared
    std::uint32_t Mask;
  };
  bool FAllowsAll = true;
  std::vector<TNetwork> FNetworks;
};
