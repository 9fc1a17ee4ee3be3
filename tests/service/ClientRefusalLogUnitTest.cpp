// The lines about refused clients: one at once per address, then at most one per interval
// with the count held back, and bounded memory under many addresses.
#include "service/ClientRefusalLogUnit.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using namespace std::chrono_literals;
using TClock = TClientRefusalLog::TClock;

const TClock::time_point T0{};

std::string LineFor(const std::string& Address, const std::string& Held = "") {
  return "Refused a connection from " + Address + " (not in AllowedClients" + Held + ")";
}

TEST(ClientRefusalLogTest, OneLinePerAddressAndIntervalWithTheCountHeldBack) {
  TClientRefusalLog Log(60s);
  struct TStep {
    const char* Address;
    TClock::duration At;
    std::optional<std::string> Line;
  } Steps[] = {
      {"10.0.0.7", 0s, LineFor("10.0.0.7")},
      {"10.0.0.7", 1s, std::nullopt},
      {"10.0.0.8", 2s, LineFor("10.0.0.8")},  // another address is not held back
      {"10.0.0.7", 59s, std::nullopt},
      {"10.0.0.7", 60s, LineFor("10.0.0.7", ", 2 more since the last line")},
      {"10.0.0.7", 61s, std::nullopt},
      {"10.0.0.8", 62s, LineFor("10.0.0.8")},  // its interval has passed, nothing held back
      {"10.0.0.7", 600s, LineFor("10.0.0.7", ", 1 more since the last line")},
  };
  for (const TStep& Step : Steps) {
    SCOPED_TRACE(std::string(Step.Address) + " at " +
                 std::to_string(std::chrono::duration_cast<std::chrono::seconds>(Step.At).count()));
    EXPECT_EQ(Log.Refused(Step.Address, T0 + Step.At), Step.Line);
  }
}

TEST(ClientRefusalLogTest, AddressesBeyondTheLimitShareOneLinePerInterval) {
  TClientRefusalLog Log(60s, 2);
  EXPECT_EQ(Log.Refused("10.0.0.1", T0), LineFor("10.0.0.1"));
  EXPECT_EQ(Log.Refused("10.0.0.2", T0), LineFor("10.0.0.2"));
  // Both remembered and within their interval: the scan from further addresses shares one.
  EXPECT_EQ(Log.Refused("10.0.0.3", T0 + 1s), LineFor("10.0.0.3"));
  EXPECT_EQ(Log.Refused("10.0.0.4", T0 + 2s), std::nullopt);
  EXPECT_EQ(Log.Refused("10.0.0.5", T0 + 3s), std::nullopt);
  EXPECT_EQ(Log.Refused("10.0.0.1", T0 + 4s), std::nullopt);  // remembered ones still count
  // Once the remembered ones are out of their interval they make room again.
  EXPECT_EQ(Log.Refused("10.0.0.6", T0 + 61s), LineFor("10.0.0.6"));
  EXPECT_EQ(Log.Refused("10.0.0.7", T0 + 62s), LineFor("10.0.0.7"));
  EXPECT_EQ(Log.Refused("10.0.0.8", T0 + 63s),
            LineFor("10.0.0.8", ", 2 more from other addresses since the last line"));
}

}  // namespace
