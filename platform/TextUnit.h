// Small text helpers shared by the readers of INI files and requests.
#pragma once

#include <string_view>

// Equal when the texts differ at most in the letter case of ASCII letters; other bytes
// (UTF-8 or GBK) must match exactly.
bool SameText(std::string_view A, std::string_view B);
