// Text encodings: the strict UTF-8 check and the conversions between UTF-8 and GBK.
//
// Properties, on every input:
// - IsValidUtf8 agrees with an independent decoder written here from the definition of
//   UTF-8 (lead-byte bit patterns, shortest form, no surrogates, nothing above U+10FFFF).
// - Utf8ToGbk and GbkToUtf8 give exactly what converting each character on its own gives
//   (a character the other side cannot hold, and a malformed byte, becoming '?'): the
//   conversion loop neither loses, repeats nor shifts characters around refused ones.
// - UTF-8 to GBK and back keeps every character GBK can hold and turns every other one into
//   '?' (tag characters, U+E0000 to U+E007F, vanish); GbkToUtf8 always gives valid UTF-8.
#include <iconv.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "fuzz/FuzzSupportUnit.h"
#include "platform/EncodingUnit.h"

namespace {

// One decoded character of a UTF-8 text, or one byte that starts no character.
struct TUtf8Piece {
  bool Valid;
  char32_t Code;     // the character when Valid
  std::size_t Size;  // bytes it spans (1 for an invalid byte)
};

// Decodes by the definition: the lead byte's high bits give the length, each continuation
// byte 10xxxxxx carries six bits, and the value must need that length (no overlong form),
// must not be a surrogate and must not exceed U+10FFFF.
TUtf8Piece NextUtf8(std::string_view Bytes, std::size_t Pos) {
  const auto Lead = static_cast<unsigned char>(Bytes[Pos]);
  std::size_t Length;
  char32_t Code;
  if ((Lead >> 7) == 0) {
    return {true, Lead, 1};
  } else if ((Lead >> 5) == 0b110) {
    Length = 2;
    Code = Lead & 0x1F;
  } else if ((Lead >> 4) == 0b1110) {
    Length = 3;
    Code = Lead & 0x0F;
  } else if ((Lead >> 3) == 0b11110) {
    Length = 4;
    Code = Lead & 0x07;
  } else {
    return {false, 0, 1};
  }
  if (Pos + Length > Bytes.size()) {
    return {false, 0, 1};
  }
  for (std::size_t I = 1; I < Length; ++I) {
    const auto Next = static_cast<unsigned char>(Bytes[Pos + I]);
    if ((Next >> 6) != 0b10) {
      return {false, 0, 1};
    }
    Code = (Code << 6) | (Next & 0x3F);
  }
  static constexpr char32_t Shortest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (Code < Shortest[Length] || (Code >= 0xD800 && Code <= 0xDFFF) || Code > 0x10FFFF) {
    return {false, 0, 1};
  }
  return {true, Code, Length};
}

std::optional<std::vector<char32_t>> DecodeUtf8(std::string_view Bytes) {
  std::vector<char32_t> Codes;
  for (std::size_t Pos = 0; Pos < Bytes.size();) {
    const TUtf8Piece Piece = NextUtf8(Bytes, Pos);
    if (!Piece.Valid) {
      return std::nullopt;
    }
    Codes.push_back(Piece.Code);
    Pos += Piece.Size;
  }
  return Codes;
}

// One character or one GBK code converted on its own with a handle of the target's own;
// nothing when iconv refuses it. Cached: the same few thousand codes come up again and again.
class TSingleConverter {
 public:
  TSingleConverter(const char* To, const char* From) : FCd(iconv_open(To, From)) {
    if (FCd == reinterpret_cast<iconv_t>(-1)) {
      PropertyFailed("iconv_open failed", "");
    }
  }

  std::optional<std::string> Convert(const std::string& In) {
    auto Found = FCache.find(In);
    if (Found != FCache.end()) {
      return Found->second;
    }
    if (FCache.size() > 100'000) {
      FCache.clear();  // bounded: libFuzzer counts a growing heap against its memory limit
    }
    iconv(FCd, nullptr, nullptr, nullptr, nullptr);
    char Out[16];
    char* InPtr = const_cast<char*>(In.data());
    std::size_t InLeft = In.size();
    char* OutPtr = Out;
    std::size_t OutLeft = sizeof Out;
    std::optional<std::string> Result;
    if (iconv(FCd, &InPtr, &InLeft, &OutPtr, &OutLeft) != static_cast<std::size_t>(-1) &&
        InLeft == 0) {
      Result = std::string(Out, sizeof Out - OutLeft);
    }
    return FCache.emplace(In, std::move(Result)).first->second;
  }

 private:
  iconv_t FCd;
  std::unordered_map<std::string, std::optional<std::string>> FCache;
};

TSingleConverter& ToGbk() {
  static TSingleConverter Converter("GBK", "UTF-8");
  return Converter;
}

TSingleConverter& FromGbk() {
  static TSingleConverter Converter("UTF-8", "GBK");
  return Converter;
}

// The length a lead byte announces as iconv counts it, which still knows the old five- and
// six-byte forms; 0 for a byte that leads nothing (C0 and C1 lead only overlong forms).
std::size_t AnnouncedLength(unsigned char Lead) {
  if (Lead >= 0xC2 && Lead <= 0xDF) {
    return 2;
  }
  if (Lead >= 0xE0 && Lead <= 0xEF) {
    return 3;
  }
  if (Lead >= 0xF0 && Lead <= 0xF7) {
    return 4;
  }
  if (Lead >= 0xF8 && Lead <= 0xFB) {
    return 5;
  }
  return Lead == 0xFC || Lead == 0xFD ? 6 : 0;
}

// A character cut off by the end of the text: a lead byte and nothing but continuation
// bytes up to the end, fewer than the lead announces. Utf8ToGbk gives it one '?' in all.
bool IsCutOffAtEnd(std::string_view Bytes, std::size_t Pos) {
  const std::size_t Length = AnnouncedLength(static_cast<unsigned char>(Bytes[Pos]));
  if (Length == 0 || Bytes.size() - Pos >= Length) {
    return false;
  }
  for (std::size_t I = Pos + 1; I < Bytes.size(); ++I) {
    if ((static_cast<unsigned char>(Bytes[I]) >> 6) != 0b10) {
      return false;
    }
  }
  return true;
}

// Utf8ToGbk character by character: each character converted alone, '?' where GBK has none,
// for every byte that starts no character, and once for a character cut off at the end.
std::string ExpectedGbk(std::string_view Utf8) {
  std::string Out;
  for (std::size_t Pos = 0; Pos < Utf8.size();) {
    if (IsCutOffAtEnd(Utf8, Pos)) {
      Out += '?';
      break;
    }
    const TUtf8Piece Piece = NextUtf8(Utf8, Pos);
    if (Piece.Valid) {
      const auto Gbk = ToGbk().Convert(std::string(Utf8.substr(Pos, Piece.Size)));
      Out += Gbk ? *Gbk : "?";
    } else {
      Out += '?';
    }
    Pos += Piece.Size;
  }
  return Out;
}

bool IsGbkLead(unsigned char C) {
  return C >= 0x81 && C <= 0xFE;
}
bool IsGbkTrail(unsigned char C) {
  return C >= 0x40 && C <= 0xFE && C != 0x7F;
}

// GbkToUtf8 code by code: ASCII as it is, a lead byte with its trail converted alone ('?'
// when the code has no character), any other byte '?'.
std::string ExpectedUtf8(std::string_view Gbk) {
  std::string Out;
  for (std::size_t Pos = 0; Pos < Gbk.size();) {
    const auto C = static_cast<unsigned char>(Gbk[Pos]);
    if (C < 0x80) {
      Out += Gbk[Pos++];
      continue;
    }
    const std::size_t Size =
        IsGbkLead(C) && Pos + 1 < Gbk.size() && IsGbkTrail(Gbk[Pos + 1]) ? 2 : 1;
    const auto Utf8 = FromGbk().Convert(std::string(Gbk.substr(Pos, Size)));
    Out += Utf8 ? *Utf8 : "?";
    Pos += Size;
  }
  return Out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, std::size_t Size) {
  const std::string_view Input(reinterpret_cast<const char*>(Data), Size);

  const std::optional<std::vector<char32_t>> Codes = DecodeUtf8(Input);
  Require(IsValidUtf8(Input) == Codes.has_value(),
          Codes ? "IsValidUtf8 refuses valid UTF-8" : "IsValidUtf8 accepts invalid UTF-8", Input);

  const std::string Gbk = Utf8ToGbk(Input);
  Require(Gbk == ExpectedGbk(Input), "Utf8ToGbk differs from the characters converted alone",
          Input);

  const std::string Utf8 = GbkToUtf8(Input);
  Require(Utf8 == ExpectedUtf8(Input), "GbkToUtf8 differs from the codes converted alone", Input);
  Require(DecodeUtf8(Utf8).has_value(), "GbkToUtf8 gives invalid UTF-8", Input);

  if (Codes) {
    // There and back: every character GBK holds comes back as itself, every other one as
    // '?', except the invisible tag characters, which vanish.
    std::vector<char32_t> Expected;
    for (std::size_t Pos = 0, I = 0; I < Codes->size(); ++I) {
      const std::size_t Length = NextUtf8(Input, Pos).Size;
      const std::string Alone(Input.substr(Pos, Length));
      Pos += Length;
      const char32_t Code = (*Codes)[I];
      const auto InGbk = ToGbk().Convert(Alone);
      if (InGbk && FromGbk().Convert(*InGbk) == Alone) {
        Expected.push_back(Code);
      } else if (Code < 0xE0000 || Code > 0xE007F) {
        Expected.push_back(U'?');
      }
    }
    Require(DecodeUtf8(GbkToUtf8(Gbk)) == Expected,
            "UTF-8 to GBK and back does not keep exactly the characters GBK holds", Input);
  }
  return 0;
}
