// Text that comes from whatever answers on the door-lock port, made safe to show: it must
// never drive the terminal (escape sequences start with control characters) nor turn the
// reading order of a line around (bidirectional controls). Our own service never sends
// such characters; a wrong or hostile peer may.
#pragma once

#include <string>
#include <string_view>

// Whether the character (a code point) may not be shown as it is: C0 controls, DEL, C1
// controls, and the bidirectional formatting characters (U+061C, U+200E, U+200F,
// U+202A-U+202E, U+2066-U+2069).
bool IsUnsafeCharacter(char32_t Character);

// The text with every unsafe character, and every byte that is not UTF-8, shown as a blank.
std::string CleanPeerText(std::string_view Text);

// The text with every unsafe character written as an XML character reference ("&#x1B;"),
// for an answer's XML shown on a terminal; bytes that are not UTF-8 become "&#xFFFD;".
std::string EscapeUnsafeAsXml(std::string_view Text);

// JSON text with every unsafe character that stands in it unescaped written as "\uXXXX"
// (JSON writers leave C1 and bidirectional controls as they are).
std::string EscapeUnsafeInJson(std::string_view Json);
