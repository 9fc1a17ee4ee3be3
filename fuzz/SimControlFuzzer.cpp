// The simulated encoder's control file MainDllSim.ini, edited by hand while the programs
// run: the INI reading of its keys and the parser of their values.
//
// Properties, on every input:
// - The input taken as one value, and every key's value read from the input taken as the
//   file, parse exactly as a reference written here from the documented forms says
//   (decimal with an optional sign and at most 10 digits within -2147483648..4294967295,
//   or 0x and 1 to 8 hexadecimal digits; the 32 bits kept), using std::from_chars.
// - Every value read from the file is UTF-8.
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz/FuzzSupportUnit.h"
#include "platform/EncodingUnit.h"
#include "platform/IniFileUnit.h"
#include "sim/SimControlValueUnit.h"

namespace {

const char* const Keys[] = {"InitResult",      "NewKeyResult", "DupKeyResult", "ReadCardResult",
                            "EraseCardResult", "CardNo",       "CardPresent",  "DelayMs"};

bool AllOf(std::string_view Text, bool (*Digit)(char)) {
  for (const char C : Text) {
    if (!Digit(C)) {
      return false;
    }
  }
  return true;
}

bool IsDecimal(char C) {
  return C >= '0' && C <= '9';
}

bool IsHex(char C) {
  return IsDecimal(C) || (C >= 'a' && C <= 'f') || (C >= 'A' && C <= 'F');
}

std::optional<int32_t> ReferenceValue(std::string_view Text) {
  if (Text.size() > 2 && Text[0] == '0' && (Text[1] == 'x' || Text[1] == 'X')) {
    const std::string_view Digits = Text.substr(2);
    uint32_t Value = 0;
    if (Digits.size() > 8 || !AllOf(Digits, IsHex) ||
        std::from_chars(Digits.data(), Digits.data() + Digits.size(), Value, 16).ec !=
            std::errc()) {
      return std::nullopt;
    }
    return static_cast<int32_t>(Value);
  }
  bool Negative = false;
  if (!Text.empty() && (Text[0] == '+' || Text[0] == '-')) {
    Negative = Text[0] == '-';
    Text.remove_prefix(1);
  }
  int64_t Value = 0;
  if (Text.empty() || Text.size() > 10 || !AllOf(Text, IsDecimal) ||
      std::from_chars(Text.data(), Text.data() + Text.size(), Value).ec != std::errc()) {
    return std::nullopt;
  }
  Value = Negative ? -Value : Value;
  if (Value < INT32_MIN || Value > int64_t{UINT32_MAX}) {
    return std::nullopt;
  }
  return static_cast<int32_t>(static_cast<uint32_t>(Value));
}

void RequireParsesAsReference(std::string_view Value, std::string_view Input) {
  if (Parse32(Value) != ReferenceValue(Value)) {
    PropertyFailed("the value parses otherwise than its forms say: " + Escaped(Value), Input);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, std::size_t Size) {
  static const TFuzzDir Dir;
  static const std::string FileName = Dir.Path() + "MainDllSim.ini";
  const std::string_view Input(reinterpret_cast<const char*>(Data), Size);

  RequireParsesAsReference(Input, Input);

  WriteWholeFile(FileName, Input);
  const TIniFile File(FileName);
  for (const char* Key : Keys) {
    const std::string Value = File.ReadString("MainDllSim", Key, "");
    if (!IsValidUtf8(Value)) {
      PropertyFailed(std::string(Key) + " is not read as UTF-8: " + Escaped(Value), Input);
    }
    RequireParsesAsReference(Value, Input);
  }
  return 0;
}
