// The values of the simulator's control file MainDllSim.ini.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

// "123", "-5" or "0x1F": a 32-bit value, read as unsigned or signed and kept as its 32 bits.
// Decimal has an optional sign and at most 10 digits and lies in -2147483648..4294967295;
// hexadecimal is "0x" or "0X" and 1 to 8 digits. Anything else (the empty text included)
// gives nothing, and the key counts as absent.
std::optional<int32_t> Parse32(std::string_view Text);
