#include "platform/EncodingUnit.h"

#include <iconv.h>

#include <cerrno>
#include <cstddef>

namespace {

bool IsAscii(std::string_view Bytes) {
  for (unsigned char C : Bytes) {
    if (C >= 0x80) {
      return false;
    }
  }
  return true;
}

// Length of the strict UTF-8 sequence at the start of Bytes, 0 when there is none.
std::size_t Utf8SequenceLength(std::string_view Bytes) {
  const auto* P = reinterpret_cast<const unsigned char*>(Bytes.data());
  const std::size_t N = Bytes.size();
  if (N == 0) {
    return 0;
  }
  const unsigned char C = P[0];
  if (C < 0x80) {
    return 1;
  }
  auto Cont = [&](std::size_t I) { return I < N && (P[I] & 0xC0) == 0x80; };
  if (C >= 0xC2 && C <= 0xDF) {
    return Cont(1) ? 2 : 0;
  }
  if (C >= 0xE0 && C <= 0xEF) {
    if (!Cont(1) || !Cont(2)) {
      return 0;
    }
    if (C == 0xE0 && P[1] < 0xA0) {
      return 0;  // overlong
    }
    if (C == 0xED && P[1] >= 0xA0) {
      return 0;  // surrogate
    }
    return 3;
  }
  if (C >= 0xF0 && C <= 0xF4) {
    if (!Cont(1) || !Cont(2) || !Cont(3)) {
      return 0;
    }
    if (C == 0xF0 && P[1] < 0x90) {
      return 0;  // overlong
    }
    if (C == 0xF4 && P[1] >= 0x90) {
      return 0;  // above U+10FFFF
    }
    return 4;
  }
  return 0;
}

// Bytes of the GBK character that iconv refused: a well-formed double-byte code that has
// no character is skipped whole, anything else one byte at a time.
std::size_t GbkRefusedLength(std::string_view Bytes) {
  if (Bytes.size() >= 2) {
    const auto Lead = static_cast<unsigned char>(Bytes[0]);
    const auto Trail = static_cast<unsigned char>(Bytes[1]);
    if (Lead >= 0x81 && Lead <= 0xFE && Trail >= 0x40 && Trail <= 0xFE && Trail != 0x7F) {
      return 2;
    }
  }
  return 1;
}

// Converts with one iconv handle of its own per call: a handle keeps shift state and must
// not be shared between threads. A sequence iconv refuses becomes one '?'; Refused says how
// many input bytes that sequence spans.
template <typename TRefused>
std::string Convert(const char* To, const char* From, std::string_view In, TRefused Refused) {
  iconv_t Cd = iconv_open(To, From);
  if (Cd == reinterpret_cast<iconv_t>(-1)) {
    return std::string(In);  // glibc always has both; nothing better to do without them
  }
  std::string Out(In.size() * 2 + 16, '\0');
  char* InPtr = const_cast<char*>(In.data());
  std::size_t InLeft = In.size();
  std::size_t Used = 0;
  while (InLeft > 0) {
    char* OutPtr = Out.data() + Used;
    std::size_t OutLeft = Out.size() - Used;
    const std::size_t Rc = iconv(Cd, &InPtr, &InLeft, &OutPtr, &OutLeft);
    Used = Out.size() - OutLeft;
    if (Rc != static_cast<std::size_t>(-1)) {
      break;
    }
    if (errno == E2BIG) {
      Out.resize(Out.size() * 2);
      continue;
    }
    // EILSEQ (refused or unrepresentable) or EINVAL (cut off at the end).
    std::size_t Skip = errno == EINVAL ? InLeft : Refused(std::string_view(InPtr, InLeft));
    if (Skip == 0 || Skip > InLeft) {
      Skip = 1;
    }
    if (Used == Out.size()) {
      Out.resize(Out.size() * 2);
    }
    Out[Used++] = '?';
    InPtr += Skip;
    InLeft -= Skip;
  }
  iconv_close(Cd);
  Out.resize(Used);
  return Out;
}

}  // namespace

std::string Utf8ToGbk(std::string_view Utf8) {
  if (IsAscii(Utf8)) {
    return std::string(Utf8);
  }
  return Convert("GBK", "UTF-8", Utf8, Utf8SequenceLength);
}

std::string GbkToUtf8(std::string_view Gbk) {
  if (IsAscii(Gbk)) {
    return std::string(Gbk);
  }
  return Convert("UTF-8", "GBK", Gbk, GbkRefusedLength);
}

bool IsValidUtf8(std::string_view Bytes) {
  std::size_t Pos = 0;
  while (Pos < Bytes.size()) {
    const std::size_t Len = Utf8SequenceLength(Bytes.substr(Pos));
    if (Len == 0) {
      return false;
    }
    Pos += Len;
  }
  return true;
}
