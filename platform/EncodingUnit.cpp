#include "platform/EncodingUnit.h"

#include <cstddef>

#include "platform/CodePageUnit.h"

namespace {

bool IsAscii(std::string_view Bytes) {
  for (unsigned char C : Bytes) {
    if (C >= 0x80) {
      return false;
    }
  }
  return true;
}

}  // namespace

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

std::string Utf8ToGbk(std::string_view Utf8) {
  if (IsAscii(Utf8)) {
    return std::string(Utf8);
  }
  return ConvertUtf8ToGbk(Utf8);
}

std::string GbkToUtf8(std::string_view Gbk) {
  if (IsAscii(Gbk)) {
    return std::string(Gbk);
  }
  return ConvertGbkToUtf8(Gbk);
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
