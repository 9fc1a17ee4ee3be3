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

// An iconv handle for one direction, opened once per thread: opening one costs far more
// than a short conversion, and a handle keeps shift state, so no two threads share one.
class TConverter {
 public:
  TConverter(const char* To, const char* From) : FCd(iconv_open(To, From)) {}
  ~TConverter() {
    if (Valid()) {
      iconv_close(FCd);
    }
  }
  TConverter(const TConverter&) = delete;
  TConverter& operator=(const TConverter&) = delete;

  bool Valid() const { return FCd != reinterpret_cast<iconv_t>(-1); }
  // The handle in its initial state, whatever an earlier conversion left in it.
  iconv_t Reset() {
    iconv(FCd, nullptr, nullptr, nullptr, nullptr);
    return FCd;
  }

 private:
  iconv_t FCd;
};

// Converts with the thread's handle for the direction. A sequence iconv refuses becomes one
// '?'; Refused says how many input bytes that sequence spans.
template <typename TRefused>
std::string Convert(TConverter& Converter, std::string_view In, TRefused Refused) {
  if (!Converter.Valid()) {
    return std::string(In);  // glibc always has both; nothing better to do without them
  }
  iconv_t Cd = Converter.Reset();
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
  Out.resize(Used);
  return Out;
}

}  // namespace

std::string Utf8ToGbk(std::string_view Utf8) {
  if (IsAscii(Utf8)) {
    return std::string(Utf8);
  }
  thread_local TConverter ToGbk("GBK", "UTF-8");
  return Convert(ToGbk, Utf8, Utf8SequenceLength);
}

std::string GbkToUtf8(std::string_view Gbk) {
  if (IsAscii(Gbk)) {
    return std::string(Gbk);
  }
  thread_local TConverter ToUtf8("UTF-8", "GBK");
  return Convert(ToUtf8, Gbk, GbkRefusedLength);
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
