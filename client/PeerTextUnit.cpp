#include "client/PeerTextUnit.h"

#include <cstdio>
#include <functional>

#include "platform/TextUnit.h"

namespace {

// The code point of the UTF-8 sequence of Length bytes at the start of Bytes.
char32_t Decode(std::string_view Bytes, std::size_t Length) {
  const auto Byte = [&](std::size_t I) {
    return static_cast<char32_t>(static_cast<unsigned char>(Bytes[I]));
  };
  switch (Length) {
    case 1:
      return Byte(0);
    case 2:
      return (Byte(0) & 0x1F) << 6 | (Byte(1) & 0x3F);
    case 3:
      return (Byte(0) & 0x0F) << 12 | (Byte(1) & 0x3F) << 6 | (Byte(2) & 0x3F);
    default:
      return (Byte(0) & 0x07) << 18 | (Byte(1) & 0x3F) << 12 | (Byte(2) & 0x3F) << 6 |
             (Byte(3) & 0x3F);
  }
}

// Walks the text character by character: Keep gets each safe character's bytes, Replace
// each unsafe character (or, as U+FFFD, each byte that is not UTF-8).
std::string Rewrite(std::string_view Text, const std::function<std::string(char32_t)>& Replace) {
  std::string Out;
  Out.reserve(Text.size());
  while (!Text.empty()) {
    const std::size_t Length = Utf8SequenceLength(Text);
    if (Length == 0) {
      Out += Replace(0xFFFD);
      Text.remove_prefix(1);
      continue;
    }
    const char32_t Character = Decode(Text, Length);
    if (IsUnsafeCharacter(Character)) {
      Out += Replace(Character);
    } else {
      Out.append(Text.substr(0, Length));
    }
    Text.remove_prefix(Length);
  }
  return Out;
}

std::string Hex(const char* Format, char32_t Character) {
  char Text[16];
  std::snprintf(Text, sizeof Text, Format, static_cast<unsigned>(Character));
  return Text;
}

}  // namespace

bool IsUnsafeCharacter(char32_t C) {
  return C < 0x20 || (C >= 0x7F && C <= 0x9F) || C == 0x061C || C == 0x200E || C == 0x200F ||
         (C >= 0x202A && C <= 0x202E) || (C >= 0x2066 && C <= 0x2069);
}

std::string CleanPeerText(std::string_view Text) {
  return Rewrite(Text, [](char32_t) { return std::string(" "); });
}

std::string EscapeUnsafeAsXml(std::string_view Text) {
  return Rewrite(Text, [](char32_t Character) { return Hex("&#x%X;", Character); });
}

std::string EscapeUnsafeInJson(std::string_view Json) {
  // Only C1 and bidirectional controls can stand unescaped in a JSON writer's text, and only
  // inside strings: each becomes the string escape of its code point.
  return Rewrite(Json, [](char32_t Character) { return Hex("\\u%04x", Character); });
}
