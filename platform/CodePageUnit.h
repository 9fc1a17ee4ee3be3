// The system-specific half of EncodingUnit: converting text that is not plain ASCII between
// UTF-8 and GBK (code page 936). On Linux through iconv (CodePageUnit.cpp); in the Windows
// builds (our simulator as a DLL, the bridge's host) through the Windows code page
// functions (win32/CodePageUnit.cpp). Any thread may call them; a sequence that cannot be
// converted becomes one '?'. Callers go through EncodingUnit.h, which passes ASCII through;
// where a character ends both halves learn from TextUnit, so neither depends on EncodingUnit.
#pragma once

#include <string>
#include <string_view>

std::string ConvertUtf8ToGbk(std::string_view Utf8);
std::string ConvertGbkToUtf8(std::string_view Gbk);
