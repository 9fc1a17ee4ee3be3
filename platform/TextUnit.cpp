/*
 * ASCII case folding and the byte length of one UTF-8 or GBK character, worked out from the bytes
 * alone with no locale or conversion library.
 */
#include "platform/TextUnit.h"

#include <algorithm>

char FoldCase(char C) {
  // Only A to Z move, by the fixed distance to a to z; bytes above 0x7F stay as they are, so
  // folding never splits a multibyte character.
  return C >= 'A' && C <= 'Z' ? static_cast<char>(C - 'A' + 'a') : C;
}

bool SameText(std::string_view A, std::string_view B) {
  return A.size() == B.size() && std::equal(A.begin(), A.end(), B.begin(), [](char X, char Y) {
           return FoldCase(X) == FoldCase(Y);
         });
}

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
  // 0xC0 and 0xC1 are left out because they could only start overlong two-byte forms; é as C3 A9
  // gives 2.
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
    // For example 0x81 0x40 gives 2, while 0x81 0x7F or a lone lead byte gives 1.
    if (Lead >= 0x81 && Lead <= 0xFE && Trail >= 0x40 && Trail <= 0xFE && Trail != 0x7F) {
      return 2;
    }
  }
  return 1;
}
