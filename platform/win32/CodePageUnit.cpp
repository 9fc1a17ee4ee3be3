// The Windows builds' code page conversion, one character at a time so that each character
// code page 936 lacks becomes one '?' on its own, as the Linux half's iconv does. The
// texts are short (a room, a guest name, a journal line), so the per-character calls cost
// nothing that matters.
#include "platform/CodePageUnit.h"

#include <windows.h>

#include <cstddef>

#include "platform/TextUnit.h"

namespace {

constexpr UINT GbkCodePage = 936;

}  // namespace

std::string ConvertUtf8ToGbk(std::string_view Utf8) {
  std::string Out;
  Out.reserve(Utf8.size());
  while (!Utf8.empty()) {
    const std::size_t Len = Utf8SequenceLength(Utf8);
    if (Len <= 1) {
      Out += Len == 1 ? Utf8[0] : '?';  // ASCII as it is; a malformed byte as '?'
      Utf8.remove_prefix(1);
      continue;
    }
    wchar_t Wide[2];
    const int WideLen = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, Utf8.data(),
                                            static_cast<int>(Len), Wide, 2);
    char Gbk[8];
    BOOL UsedDefault = FALSE;
    const int GbkLen = WideLen > 0
                           ? WideCharToMultiByte(GbkCodePage, WC_NO_BEST_FIT_CHARS, Wide, WideLen,
                                                 Gbk, sizeof Gbk, "?", &UsedDefault)
                           : 0;
    if (GbkLen <= 0 || UsedDefault) {
      Out += '?';
    } else {
      Out.append(Gbk, static_cast<std::size_t>(GbkLen));
    }
    Utf8.remove_prefix(Len);
  }
  return Out;
}

std::string ConvertGbkToUtf8(std::string_view Gbk) {
  std::string Out;
  Out.reserve(Gbk.size() * 3 / 2);
  while (!Gbk.empty()) {
    const auto Lead = static_cast<unsigned char>(Gbk[0]);
    if (Lead < 0x80) {
      Out += Gbk[0];
      Gbk.remove_prefix(1);
      continue;
    }
    // A single byte above 0x7F is no GBK character (code page 936's euro sign at 0x80
    // included, which GBK proper lacks).
    const std::size_t Len = GbkRefusedLength(Gbk);
    wchar_t Wide = 0;
    const int WideLen =
        Len == 2 ? MultiByteToWideChar(GbkCodePage, MB_ERR_INVALID_CHARS, Gbk.data(), 2, &Wide, 1)
                 : 0;
    char Utf8[8];
    const int Utf8Len = WideLen == 1 ? WideCharToMultiByte(CP_UTF8, 0, &Wide, 1, Utf8, sizeof Utf8,
                                                           nullptr, nullptr)
                                     : 0;
    if (Utf8Len <= 0) {
      Out += '?';
    } else {
      Out.append(Utf8, static_cast<std::size_t>(Utf8Len));
    }
    Gbk.remove_prefix(Len);
  }
  return Out;
}
