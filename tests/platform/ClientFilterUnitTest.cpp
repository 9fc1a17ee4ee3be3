// The AllowedClients list: what parses, what each entry lets in, and what is refused with
// the entry named.
#include "platform/ClientFilterUnit.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::uint32_t Ip(const char* Text) {
  in_addr Address{};
  EXPECT_EQ(inet_pton(AF_INET, Text, &Address), 1) << Text;
  return ntohl(Address.s_addr);
}

TEST(ClientFilterTest, AnEmptyListLetsEveryClientIn) {
  for (const char* List : {"", "   ", "\t"}) {
    const TClientFilter Filter = TClientFilter::Parse(List);
    EXPECT_TRUE(Filter.AllowsAll()) << "'" << List << "'";
    EXPECT_TRUE(Filter.Allows(Ip("203.0.113.9")));
  }
  EXPECT_TRUE(TClientFilter().AllowsAll());
}

struct TMatchCase {
  const char* List;
  std::vector<const char*> In;
  std::vector<const char*> Out;
};

const TMatchCase MatchCases[] = {
    {"192.168.1.20", {"192.168.1.20"}, {"192.168.1.21", "192.168.1.19", "10.0.0.1"}},
    {"10.1.0.0/16", {"10.1.0.0", "10.1.255.255"}, {"10.0.255.255", "10.2.0.0"}},
    {"127.0.0.1/32, 10.0.0.0/8 ,172.16.0.0/12",
     {"127.0.0.1", "10.9.9.9", "172.31.0.1"},
     {"127.0.0.2", "172.32.0.1", "11.0.0.0"}},
    {"0.0.0.0/0", {"0.0.0.0", "255.255.255.255", "8.8.8.8"}, {}},
    {"192.0.2.128/25", {"192.0.2.128", "192.0.2.255"}, {"192.0.2.127"}},
    {"255.255.255.254/31", {"255.255.255.254", "255.255.255.255"}, {"255.255.255.253"}},
};

TEST(ClientFilterTest, EachEntryLetsItsNetworkIn) {
  for (const TMatchCase& Case : MatchCases) {
    SCOPED_TRACE(Case.List);
    const TClientFilter Filter = TClientFilter::Parse(Case.List);
    EXPECT_FALSE(Filter.AllowsAll());
    for (const char* Address : Case.In) {
      EXPECT_TRUE(Filter.Allows(Ip(Address))) << Address;
    }
    for (const char* Address : Case.Out) {
      EXPECT_FALSE(Filter.Allows(Ip(Address))) << Address;
    }
  }
}

struct TErrorCase {
  std::string List;
  const char* Message;
};

// Never an open door: each of these is an error, not "any client".
const TErrorCase ErrorCases[] = {
    {"10.0.0.300", "'10.0.0.300' is not an IPv4 address or network"},
    {"10.0.0", "'10.0.0' is not an IPv4 address or network"},
    {"010.0.0.1", "'010.0.0.1' is not an IPv4 address or network"},  // octal to some tools
    {"10.0.0.1 10.0.0.2", "'10.0.0.1 10.0.0.2' is not an IPv4 address or network"},
    {"10.0.0.1;10.0.0.2", "'10.0.0.1;10.0.0.2' is not an IPv4 address or network"},
    {"10.0.0.0/33", "'10.0.0.0/33' is not an IPv4 address or network"},
    {"10.0.0.0/", "'10.0.0.0/' is not an IPv4 address or network"},
    {"10.0.0.0/-1", "'10.0.0.0/-1' is not an IPv4 address or network"},
    {"10.0.0.0/+8", "'10.0.0.0/+8' is not an IPv4 address or network"},
    {"10.0.0.0/08", "'10.0.0.0/08' is not an IPv4 address or network"},
    {"10.0.0.0/8/8", "'10.0.0.0/8/8' is not an IPv4 address or network"},
    {"10.0.0.0/255.0.0.0", "'10.0.0.0/255.0.0.0' is not an IPv4 address or network"},
    {"10.0.0.1-10.0.0.9", "'10.0.0.1-10.0.0.9' is not an IPv4 address or network"},
    {"pms.hotel.lan", "'pms.hotel.lan' is not an IPv4 address or network"},
    {"::1", "'::1' is not an IPv4 address or network"},
    {"*", "'*' is not an IPv4 address or network"},
    // Address bits below the prefix length are a typing error, above all where the prefix
    // would let everyone in.
    {"10.1.2.3/16",
     "'10.1.2.3/16' has address bits below its prefix length: for the network write "
     "10.1.0.0/16, for one address leave the prefix out"},
    {"192.168.10.5/24",
     "'192.168.10.5/24' has address bits below its prefix length: for the network write "
     "192.168.10.0/24, for one address leave the prefix out"},
    {"192.168.10.5/0",
     "'192.168.10.5/0' has address bits below its prefix length: for the network write "
     "0.0.0.0/0, for one address leave the prefix out"},
    {"10.0.0.1,", "an entry is empty"},
    {",10.0.0.1", "an entry is empty"},
    {"10.0.0.1,,10.0.0.2", "an entry is empty"},
    {" , ", "an entry is empty"},
    // The first entry at fault is named, whatever follows.
    {"10.0.0.1, 10.0.0.x, nonsense", "'10.0.0.x' is not an IPv4 address or network"},
    // Nothing after a NUL passes unseen (the message, as what() gives it, ends at the NUL).
    {std::string("10.0.0.1\0/0", 11), "'10.0.0.1"},
    {std::string("0.0.0.0/0,255.255.250.2\0\0"
                 "55/32",
                 30),
     "'255.255.250.2"},
};

// Every client is written 0.0.0.0/0 (or the list is left empty); the programs warn of both.
TEST(ClientFilterTest, ToldWhetherEveryClientIsServed) {
  const struct {
    const char* List;
    bool Everyone;
  } Cases[] = {{"", true},
               {"0.0.0.0/0", true},
               {"127.0.0.1, 0.0.0.0/0", true},
               {"127.0.0.1", false},
               {"0.0.0.0/1, 128.0.0.0/1", false},
               {"0.0.0.0", false}};
  for (const auto& Case : Cases) {
    EXPECT_EQ(TClientFilter::Parse(Case.List).AllowsEveryone(), Case.Everyone) << Case.List;
  }
}

TEST(ClientFilterTest, AListThatDoesNotParseNamesTheEntry) {
  for (const TErrorCase& Case : ErrorCases) {
    SCOPED_TRACE(testing::PrintToString(Case.List));
    try {
      TClientFilter::Parse(Case.List);
      ADD_FAILURE() << "parsed";
    } catch (const EClientFilterError& Error) {
      EXPECT_STREQ(Error.what(), Case.Message);
    }
  }
}

}  // namespace
