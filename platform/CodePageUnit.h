// The system-specific half of EncodingUnit: converting text that is not plain ASCII between
// UTF-8 and GBK (code page 936). On Linux through iconv (CodePageUnit.cpp); in the Windows
// builds (our simulator as a DLL, the bridge's host) through the Windows code page
// functions (win32/CodePageUnit.cpp). Any thread may call them; a sequence that cannot be
// converted becomes one '?'. Callers go through EncodingUnit.h, which passes ASCII through.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

std::string ConvertUtf8ToGbk(std::string_view Utf8);
std::string ConvertGbkToUtf8(std::string_view Gbk);

// Shared by both halves (EncodingUnit.cpp):
// The length of the strict UTF-8 sequence at the start of Bytes, 0 when there is none.
std::size_t Utf8SequenceLength(std::string_view Bytes);
// The bytes of a GBK character the conversion refused: a well-formed double-byte code that
// has no character is skipped whole, anything else one byte at a time.
std::size_t GbkRefusedLength(std::string_view Bytes);
