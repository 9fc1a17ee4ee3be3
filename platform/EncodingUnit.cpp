#include "platform/EncodingUnit.h"

#include <cstddef>
#include <functional>
#include <unordered_map>
#include <utility>

#include "platform/CodePageUnit.h"
#include "platform/TextUnit.h"

namespace {

// Lets a table keyed by std::string be searched with a std::string_view.
struct TTextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view Text) const {
    return std::hash<std::string_view>{}(Text);
  }
};

}  // namespace

std::string Utf8ToGbk(std::string_view Utf8) {
  std::string Gbk;
  AppendUtf8AsGbk(Gbk, Utf8);
  return Gbk;
}

void AppendUtf8AsGbk(std::string& Gbk, std::string_view Utf8) {
  // GBK keeps ASCII as it is, and the conversion takes many times longer per byte than a
  // copy (a request in the log is mostly ASCII): only the runs of other characters are
  // converted, and the few the program writes again and again (the log's messages) are
  // looked up. The conversion goes character by character, so runs cut at character
  // boundaries convert as the whole text would.
  thread_local std::unordered_map<std::string, std::string, TTextHash, std::equal_to<>> Known;
  constexpr std::size_t MaxKnown = 256;  // names and rooms vary: keep the table small

  const std::size_t Start = Gbk.size();
  Gbk.reserve(Start + Utf8.size());  // GBK never takes more bytes than UTF-8
  std::size_t Pos = 0;
  while (Pos < Utf8.size()) {
    std::size_t End = Pos;
    while (End < Utf8.size() && static_cast<unsigned char>(Utf8[End]) < 0x80) {
      ++End;
    }
    Gbk.append(Utf8.substr(Pos, End - Pos));
    Pos = End;
    while (End < Utf8.size() && static_cast<unsigned char>(Utf8[End]) >= 0x80) {
      const std::size_t Length = Utf8SequenceLength(Utf8.substr(End));
      if (Length == 0) {
        // Malformed: the whole text is converted at once, so that what becomes '?' is
        // exactly what the conversion refuses.
        Gbk.resize(Start);
        Gbk += ConvertUtf8ToGbk(Utf8);
        return;
      }
      End += Length;
    }
    if (End == Pos) {
      continue;
    }
    const std::string_view Run = Utf8.substr(Pos, End - Pos);
    Pos = End;
    if (const auto At = Known.find(Run); At != Known.end()) {
      Gbk += At->second;
      continue;
    }
    std::string Converted = ConvertUtf8ToGbk(Run);
    Gbk += Converted;
    if (Known.size() < MaxKnown) {
      Known.emplace(std::string(Run), std::move(Converted));
    }
  }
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
    if (static_cast<unsigned char>(Bytes[Pos]) < 0x80) {
      ++Pos;
      continue;
    }
    const std::size_t Len = Utf8SequenceLength(Bytes.substr(Pos));
    if (Len == 0) {
      return false;
    }
    Pos += Len;
  }
  return true;
}

bool IsAscii(std::string_view Bytes) {
  for (unsigned char C : Bytes) {
    if (C >= 0x80) {
      return false;
    }
  }
  return true;
}
