#include "platform/IniFileUnit.h"

#include <climits>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "platform/EncodingUnit.h"
#include "platform/FileSystemUnit.h"
#include "platform/TextUnit.h"

namespace {

constexpr std::size_t MaxValueBytes = 2047;

// Ends a GBK file that would otherwise read as UTF-8 (see WriteString).
constexpr const char* GbkMarkComment = "; 本文件使用GBK编码";

// How the constructor tells the encodings apart: a Linux editor saves UTF-8, the target
// systems' own files are GBK.
bool ReadsAsUtf8(std::string_view Bytes) {
  return !IsAscii(Bytes) && IsValidUtf8(Bytes);
}

bool IsBlank(char C) {
  return C == ' ' || C == '\t' || C == '\r' || C == '\n';
}

std::string_view Trim(std::string_view S) {
  while (!S.empty() && IsBlank(S.front())) {
    S.remove_prefix(1);
  }
  while (!S.empty() && IsBlank(S.back())) {
    S.remove_suffix(1);
  }
  return S;
}

// The line without its line end and, on the first line, without a UTF-8 byte order mark.
std::string_view Content(const std::string& Line, bool First) {
  std::string_view S = Line;
  if (First && S.starts_with("\xEF\xBB\xBF")) {
    S.remove_prefix(3);
  }
  while (!S.empty() && (S.back() == '\n' || S.back() == '\r')) {
    S.remove_suffix(1);
  }
  return S;
}

// The section name of a "[name]" line.
std::optional<std::string_view> SectionOf(std::string_view Line) {
  Line = Trim(Line);
  if (!Line.starts_with('[')) {
    return std::nullopt;
  }
  const std::size_t Close = Line.find(']');
  if (Close == std::string_view::npos) {
    return std::nullopt;
  }
  return Trim(Line.substr(1, Close - 1));
}

struct TKeyLine {
  std::string_view Key;
  std::string_view Value;
};

// The key and value of a "key=value" line; comment lines are no keys.
std::optional<TKeyLine> KeyOf(std::string_view Line) {
  const std::string_view Trimmed = Trim(Line);
  if (Trimmed.empty() || Trimmed.front() == ';' || Trimmed.front() == '[') {
    return std::nullopt;
  }
  const std::size_t Eq = Trimmed.find('=');
  if (Eq == std::string_view::npos) {
    return std::nullopt;
  }
  return TKeyLine{Trim(Trimmed.substr(0, Eq)), Trim(Trimmed.substr(Eq + 1))};
}

// Cuts at MaxValueBytes without splitting a character of the file's encoding.
std::string_view CutValue(std::string_view Value, bool Utf8) {
  if (Value.size() <= MaxValueBytes) {
    return Value;
  }
  std::size_t End = 0;
  if (Utf8) {
    End = MaxValueBytes;
    while (End > 0 && (static_cast<unsigned char>(Value[End]) & 0xC0) == 0x80) {
      --End;
    }
  } else {
    for (std::size_t Pos = 0; Pos < MaxValueBytes;) {
      const auto C = static_cast<unsigned char>(Value[Pos]);
      const std::size_t Len = C >= 0x81 && C <= 0xFE ? 2 : 1;
      if (Pos + Len > MaxValueBytes) {
        break;
      }
      Pos += Len;
      End = Pos;
    }
  }
  return Value.substr(0, End);
}

int HexDigit(char C) {
  if (C >= '0' && C <= '9') {
    return C - '0';
  }
  C = FoldCase(C);
  if (C >= 'a' && C <= 'f') {
    return C - 'a' + 10;
  }
  return -1;
}

// Decimal with an optional sign, or hexadecimal after 0x or $; nothing else.
std::optional<int> ParseInteger(std::string_view S) {
  bool Negative = false;
  if (!S.empty() && (S.front() == '+' || S.front() == '-')) {
    Negative = S.front() == '-';
    S.remove_prefix(1);
  }
  int Base = 10;
  if (S.starts_with("0x") || S.starts_with("0X")) {
    Base = 16;
    S.remove_prefix(2);
  } else if (S.starts_with('$')) {
    Base = 16;
    S.remove_prefix(1);
  }
  if (S.empty()) {
    return std::nullopt;
  }
  std::int64_t Value = 0;
  for (char C : S) {
    const int Digit = Base == 16 ? HexDigit(C) : (C >= '0' && C <= '9' ? C - '0' : -1);
    if (Digit < 0) {
      return std::nullopt;
    }
    Value = Value * Base + Digit;
    if (Value > static_cast<std::int64_t>(INT_MAX) + 1) {
      return std::nullopt;
    }
  }
  if (Negative) {
    Value = -Value;
  }
  if (Value < INT_MIN || Value > INT_MAX) {
    return std::nullopt;
  }
  return static_cast<int>(Value);
}

// Where a key lives: the line of its section's header and of the key itself.
struct TPlace {
  std::optional<std::size_t> Section;
  std::optional<std::size_t> Key;
  std::size_t SectionEnd = 0;  // one past the section's last non-blank line
};

TPlace Find(const std::vector<std::string>& Lines, bool Utf8, const std::string& Section,
            const std::string& Key) {
  const std::string FileSection = Utf8 ? Section : Utf8ToGbk(Section);
  const std::string FileKey = Utf8 ? Key : Utf8ToGbk(Key);
  TPlace Place;
  for (std::size_t I = 0; I < Lines.size(); ++I) {
    const std::string_view Line = Content(Lines[I], I == 0);
    if (const auto Name = SectionOf(Line)) {
      if (Place.Section) {
        break;  // the next section begins; only the first one of a name counts
      }
      if (SameText(*Name, FileSection)) {
        Place.Section = I;
        Place.SectionEnd = I + 1;
      }
      continue;
    }
    if (!Place.Section) {
      continue;
    }
    if (!Trim(Line).empty()) {
      Place.SectionEnd = I + 1;
    }
    if (const auto K = KeyOf(Line); K && !Place.Key && SameText(K->Key, FileKey)) {
      Place.Key = I;
    }
  }
  return Place;
}

std::string Joined(const std::vector<std::string>& Lines) {
  std::string Bytes;
  for (const std::string& Line : Lines) {
    Bytes += Line;
  }
  return Bytes;
}

// How integers and switches are written.
std::string IntegerText(int Value) {
  return std::to_string(Value);
}

std::string BoolText(bool Value) {
  return Value ? "1" : "0";
}

}  // namespace

TIniFile::TIniFile(std::string FileName) : FFileName(std::move(FileName)) {
  std::string Bytes;
  if (!ReadWholeFile(FFileName, Bytes)) {
    return;
  }
  FUtf8 = ReadsAsUtf8(Bytes);
  const std::size_t FirstLf = Bytes.find('\n');
  if (FirstLf != std::string::npos && (FirstLf == 0 || Bytes[FirstLf - 1] != '\r')) {
    FLineEnd = "\n";
  }
  std::size_t Pos = 0;
  while (Pos < Bytes.size()) {
    const std::size_t Lf = Bytes.find('\n', Pos);
    const std::size_t End = Lf == std::string::npos ? Bytes.size() : Lf + 1;
    FLines.push_back(Bytes.substr(Pos, End - Pos));
    Pos = End;
  }
}

std::string TIniFile::ReadString(const std::string& Section, const std::string& Key,
                                 const std::string& Default) const {
  const TPlace Place = Find(FLines, FUtf8, Section, Key);
  if (!Place.Key) {
    return Default;
  }
  const std::string_view Value =
      CutValue(KeyOf(Content(FLines[*Place.Key], *Place.Key == 0))->Value, FUtf8);
  return FUtf8 ? std::string(Value) : GbkToUtf8(Value);
}

bool TIniFile::TooLong(const std::string& Section, const std::string& Key) const {
  const TPlace Place = Find(FLines, FUtf8, Section, Key);
  return Place.Key &&
         KeyOf(Content(FLines[*Place.Key], *Place.Key == 0))->Value.size() > MaxValueBytes;
}

int TIniFile::ReadInteger(const std::string& Section, const std::string& Key, int Default) const {
  const TPlace Place = Find(FLines, FUtf8, Section, Key);
  if (!Place.Key) {
    return Default;
  }
  const auto Value = ParseInteger(KeyOf(Content(FLines[*Place.Key], *Place.Key == 0))->Value);
  return Value ? *Value : Default;
}

bool TIniFile::ReadBool(const std::string& Section, const std::string& Key, bool Default) const {
  return ReadInteger(Section, Key, Default ? 1 : 0) != 0;
}

void TIniFile::SetString(const std::string& Section, const std::string& Key,
                         const std::string& Value) {
  const std::string FileValue = FUtf8 ? Value : Utf8ToGbk(Value);
  const TPlace Place = Find(FLines, FUtf8, Section, Key);
  if (Place.Key) {
    // The key keeps its spelling and line end; only its value changes.
    std::string& Line = FLines[*Place.Key];
    const std::string_view Old = Content(Line, *Place.Key == 0);
    const std::string_view LineEnd = std::string_view(Line).substr(Old.size());
    const std::string_view Bom =
        std::string_view(Line).substr(0, Line.size() - Old.size() - LineEnd.size());
    Line = std::string(Bom) + std::string(KeyOf(Old)->Key) + "=" + FileValue + std::string(LineEnd);
  } else {
    const std::string FileKey = FUtf8 ? Key : Utf8ToGbk(Key);
    std::size_t At = FLines.size();
    std::vector<std::string> Added;
    if (Place.Section) {
      At = Place.SectionEnd;
    } else {
      Added.push_back("[" + (FUtf8 ? Section : Utf8ToGbk(Section)) + "]" + FLineEnd);
    }
    Added.push_back(FileKey + "=" + FileValue + FLineEnd);
    if (At > 0 && !FLines[At - 1].ends_with('\n')) {
      FLines[At - 1] += FLineEnd;  // the file's last line had no line end
    }
    FLines.insert(FLines.begin() + static_cast<std::ptrdiff_t>(At), Added.begin(), Added.end());
  }
  if (!FUtf8 && ReadsAsUtf8(Joined(FLines))) {
    // Every non-ASCII byte of this GBK file now happens to form UTF-8 (a short value such as
    // 茅, whose GBK bytes C3 A9 are also é): read again, its texts would change. A comment
    // in GBK at the end keeps it GBK; every line stays as it is. Checked after each key, so
    // keys added later go where they went when each key was a save of its own.
    if (!FLines.back().ends_with('\n')) {
      FLines.back() += FLineEnd;
    }
    FLines.push_back(Utf8ToGbk(GbkMarkComment) + FLineEnd);
  }
}

void TIniFile::SetInteger(const std::string& Section, const std::string& Key, int Value) {
  SetString(Section, Key, IntegerText(Value));
}

void TIniFile::SetBool(const std::string& Section, const std::string& Key, bool Value) {
  SetString(Section, Key, BoolText(Value));
}

void TIniFile::UpdateFile() const {
  if (!ReplaceWholeFile(FFileName, Joined(FLines))) {
    throw EIniWriteError("Unable to write to " + FFileName);
  }
}

void TIniFile::WriteString(const std::string& Section, const std::string& Key,
                           const std::string& Value) {
  TIniFile Edited = *this;  // this object changes only once the file has
  Edited.SetString(Section, Key, Value);
  Edited.UpdateFile();
  *this = std::move(Edited);
}

void TIniFile::WriteInteger(const std::string& Section, const std::string& Key, int Value) {
  WriteString(Section, Key, IntegerText(Value));
}

void TIniFile::WriteBool(const std::string& Section, const std::string& Key, bool Value) {
  WriteString(Section, Key, BoolText(Value));
}
