/*
 * Checks Parse32 against a table of texts: decimal with an optional sign and 0x or 0X hex each
 * give their 32 bits as int32_t, while empty or malformed text, signed hex and anything needing
 * more than 32 bits give no value.
 */
#include "sim/SimControlValueUnit.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

TEST(SimControlValueTest, ReadsThe32BitsOfDecimalAndHexValues) {
  struct TCase {
    const char* Text;
    std::optional<int32_t> Value;
  } Cases[] = {
      {"0", 0},
      {"123", 123},
      {"+7", 7},
      {"-5", -5},
      {"-2147483648", INT32_MIN},
      {"4294967295", -1},  // read as unsigned, kept as its 32 bits
      {"0x1F", 31},
      {"0XfFfF", 0xFFFF},
      {"0x10000", 0x10000},
      {"0x80000000", INT32_MIN},
      {"0x0", 0},
      {"", std::nullopt},
      {"-", std::nullopt},
      {"0x", std::nullopt},
      {"0x123456789", std::nullopt},  // more than 32 bits
      {"4294967296", std::nullopt},
      {"-2147483649", std::nullopt},
      {"12345678901", std::nullopt},
      {"-0x5", std::nullopt},
      {"0x1G", std::nullopt},
      {"12a", std::nullopt},
      {"1 2", std::nullopt},
      {"junk", std::nullopt},
  };
  // The quoted text is streamed with each failure, so an empty or spaced case still shows which
  // row failed.
  for (const TCase& C : Cases) {
    EXPECT_EQ(Parse32(C.Text), C.Value) << '"' << C.Text << '"';
  }
}

}  // namespace
