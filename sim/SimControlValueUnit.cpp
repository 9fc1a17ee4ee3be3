#include "sim/SimControlValueUnit.h"

std::optional<int32_t> Parse32(std::string_view Text) {
  int64_t Value = 0;
  if (Text.size() > 2 && Text[0] == '0' && (Text[1] == 'x' || Text[1] == 'X')) {
    Text.remove_prefix(2);
    if (Text.size() > 8) {
      return std::nullopt;
    }
    for (const char C : Text) {
      int Digit;
      if (C >= '0' && C <= '9') {
        Digit = C - '0';
      } else if (C >= 'a' && C <= 'f') {
        Digit = C - 'a' + 10;
      } else if (C >= 'A' && C <= 'F') {
        Digit = C - 'A' + 10;
      } else {
        return std::nullopt;
      }
      Value = Value * 16 + Digit;
    }
  } else {
    bool Negative = false;
    if (!Text.empty() && (Text[0] == '-' || Text[0] == '+')) {
      Negative = Text[0] == '-';
      Text.remove_prefix(1);
    }
    if (Text.empty() || Text.size() > 10) {
      return std::nullopt;
    }
    for (const char C : Text) {
      if (C < '0' || C > '9') {
        return std::nullopt;
      }
      Value = Value * 10 + (C - '0');
    }
    if (Negative) {
      Value = -Value;
    }
    if (Value < INT32_MIN || Value > int64_t{UINT32_MAX}) {
      return std::nullopt;
    }
  }
  return static_cast<int32_t>(static_cast<uint32_t>(Value));
}
