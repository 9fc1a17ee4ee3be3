// Byte-level text helpers that know no encoding conversion: ASCII letter case, and where
// one character of UTF-8 or GBK ends. Shared by the encodings (both halves of
// CodePageUnit and EncodingUnit), the INI reader and the request reader, and compiled into
// the Windows builds too. Pure functions; any thread may call them.
#pragma once

#include <cstddef>
#include <string_view>

// The ASCII letter in lower case; any other byte (UTF-8 or GBK included) as it is.
char FoldCase(char C);

// Equal when the texts differ at most in the letter case of ASCII letters; other bytes
// (UTF-8 or GBK) must match exactly.
bool SameText(std::string_view A, std::string_view B);

// The length of the strict UTF-8 sequence at the start of Bytes, 0 when there is none: 1 to
// 4 bytes, no overlong form, no surrogate, nothing above U+10FFFF, nothing cut off.
std::size_t Utf8SequenceLength(std::string_view Bytes);

// The bytes of a GBK character the conversion refused: a well-formed double-byte code that
// has no character is skipped whole, anything else one byte at a time.
std::size_t GbkRefusedLength(std::string_view Bytes);
