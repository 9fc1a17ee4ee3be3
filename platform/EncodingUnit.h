// Text encodings. Inside the program every std::string holds UTF-8; GBK (code page 936)
// is used only where bytes cross the settings file, the log file and the vendor library.
#pragma once

#include <string>
#include <string_view>

// UTF-8 to GBK. A character GBK cannot hold, and a malformed byte, becomes '?'; the tag
// characters U+E0000 to U+E007F, invisible marks that iconv skips, are left out.
std::string Utf8ToGbk(std::string_view Utf8);
// The same, appended to Gbk.
void AppendUtf8AsGbk(std::string& Gbk, std::string_view Utf8);

// Whether every byte is ASCII: such text reads the same in GBK and in UTF-8.
bool IsAscii(std::string_view Bytes);

// GBK to UTF-8. A byte sequence that is not GBK becomes '?'.
std::string GbkToUtf8(std::string_view Gbk);

// True when the bytes are strict UTF-8: sequences of 1 to 4 bytes, no overlong form, no
// surrogate, nothing above U+10FFFF, nothing cut off.
bool IsValidUtf8(std::string_view Bytes);
