// Option.ini as anyone may have edited it: arbitrary file bytes loaded by both option
// objects, saved by both, and loaded again.
//
// Properties, on every input:
// - Loading changes nothing in the file, and every value loaded is UTF-8.
// - Saving changes only the lines of the keys it writes (the first line of each key in the
//   first section of its name) and adds only lines of those keys, their sections and the
//   comment that keeps a GBK file GBK; every other line is byte for byte what it was (the
//   last line may gain a line end).
// - Loading again gives exactly the values saved (and AllowedClients, which is only read, as
//   it was), and saving those again changes nothing.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/FuzzSupportUnit.h"
#include "platform/EncodingUnit.h"
#include "platform/IniFileUnit.h"
#include "settings/OptionUnit.h"
#include "settings/SysOptionUnit.h"

namespace {

struct TWrittenKey {
  const char* Section;
  const char* Key;
};

// Every key either object writes, as it spells them.
constexpr TWrittenKey WrittenKeys[] = {
    {"SysOption", "Password"},
    {"SysOption", "DoorlockPortNo"},
    {"SysOption", "PolicePortNo"},
    {"SysOption", "MemberPortNo"},
    {"SysOption", "ScanPortNo"},
    {"DoorlockOption", "DelayMinutes"},
    {"DoorlockOption", "DelayMinutes2"},
    {"DoorlockOption", "UseNativeDoorlockDb"},
    {"DoorlockOption", "SaveDoorlockRecord"},
    {"DoorlockOption", "PortName"},
    {"DoorlockOption", "SoftwareName"},
    {"DoorlockOption", "Server"},
    {"DoorlockOption", "EncoderName"},
    {"DoorlockOption", "TMEncoderName"},
    {"DoorlockOption", "CommonGate"},
};

// The file's lines, each with its own line end.
std::vector<std::string_view> SplitLines(std::string_view Bytes) {
  std::vector<std::string_view> Lines;
  while (!Bytes.empty()) {
    const std::size_t Lf = Bytes.find('\n');
    const std::size_t End = Lf == std::string_view::npos ? Bytes.size() : Lf + 1;
    Lines.push_back(Bytes.substr(0, End));
    Bytes.remove_prefix(End);
  }
  return Lines;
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

bool SameLetters(std::string_view A, std::string_view B) {
  if (A.size() != B.size()) {
    return false;
  }
  for (std::size_t I = 0; I < A.size(); ++I) {
    auto Fold = [](char C) { return C >= 'A' && C <= 'Z' ? static_cast<char>(C + 32) : C; };
    if (Fold(A[I]) != Fold(B[I])) {
      return false;
    }
  }
  return true;
}

constexpr std::string_view Bom = "\xEF\xBB\xBF";

// A line split into its byte order mark (first line only), its text and its line end.
struct TLine {
  std::string_view Bom;
  std::string_view Text;
  std::string_view End;
};

TLine PartsOf(std::string_view Line, bool First) {
  TLine Parts;
  if (First && Line.starts_with(Bom)) {
    Parts.Bom = Line.substr(0, Bom.size());
    Line.remove_prefix(Bom.size());
  }
  std::size_t Cut = Line.size();
  while (Cut > 0 && (Line[Cut - 1] == '\r' || Line[Cut - 1] == '\n')) {
    --Cut;
  }
  Parts.Text = Line.substr(0, Cut);
  Parts.End = Line.substr(Cut);
  return Parts;
}

std::optional<std::string_view> SectionOf(std::string_view Text) {
  Text = Trim(Text);
  const std::size_t Close = Text.find(']');
  if (!Text.starts_with('[') || Close == std::string_view::npos) {
    return std::nullopt;
  }
  return Trim(Text.substr(1, Close - 1));
}

std::optional<std::string_view> KeyOf(std::string_view Text) {
  Text = Trim(Text);
  const std::size_t Eq = Text.find('=');
  if (Text.empty() || Text.front() == ';' || Text.front() == '[' || Eq == std::string_view::npos) {
    return std::nullopt;
  }
  return Trim(Text.substr(0, Eq));
}

// The lines a save may rewrite: for each written key, its first line in the first section
// of its name.
std::set<std::size_t> RewritableLines(const std::vector<std::string_view>& Lines) {
  std::set<std::size_t> Found;
  for (const TWrittenKey& Written : WrittenKeys) {
    bool InSection = false;
    bool SeenSection = false;
    for (std::size_t I = 0; I < Lines.size(); ++I) {
      const std::string_view Text = PartsOf(Lines[I], I == 0).Text;
      if (const auto Section = SectionOf(Text)) {
        if (SeenSection) {
          break;  // only the first section of the name counts
        }
        InSection = SameLetters(*Section, Written.Section);
        SeenSection = InSection;
        continue;
      }
      const auto Key = KeyOf(Text);
      if (InSection && Key && SameLetters(*Key, Written.Key)) {
        Found.insert(I);
        break;
      }
    }
  }
  return Found;
}

// The comment in GBK that keeps a GBK file from reading as UTF-8.
constexpr std::string_view GbkMark =
    "; \xB1\xBE\xCE\xC4\xBC\xFE\xCA\xB9\xD3\xC3GBK\xB1\xE0\xC2\xEB";

// A line a save adds: a written key in the spelling of the code, one of the sections, or
// the GBK comment.
bool IsAddedLine(std::string_view Line) {
  const TLine Parts = PartsOf(Line, false);
  if (Parts.End != "\r\n" && Parts.End != "\n") {
    return false;
  }
  if (Parts.Text == "[SysOption]" || Parts.Text == "[DoorlockOption]" || Parts.Text == GbkMark) {
    return true;
  }
  for (const TWrittenKey& Written : WrittenKeys) {
    if (Parts.Text.starts_with(std::string(Written.Key) + "=")) {
      return true;
    }
  }
  return false;
}

// Walks the lines before and after a save side by side: each line before is either there
// unchanged, or (when the save may rewrite it) there with the same key and line end and any
// value; lines in between may only be lines a save adds.
void CheckOnlyWrittenLinesChanged(std::string_view Before, std::string_view After) {
  const std::vector<std::string_view> Old = SplitLines(Before);
  const std::vector<std::string_view> New = SplitLines(After);
  const std::set<std::size_t> Rewritable = RewritableLines(Old);
  // The last line, when it has no line end, gains one if a line is added after it.
  auto SameEnd = [&](std::size_t I, std::string_view Was, std::string_view Is) {
    if (Is == Was) {
      return true;
    }
    const std::string_view Gained = Is.substr(std::min(Was.size(), Is.size()));
    return I + 1 == Old.size() && !Was.ends_with('\n') && Is.starts_with(Was) &&
           (Gained == "\r\n" || Gained == "\n");
  };
  std::size_t J = 0;
  for (std::size_t I = 0; I < Old.size(); ++I) {
    for (;; ++J) {
      if (J == New.size()) {
        PropertyFailed("a line of the file is lost: " + Escaped(Old[I]), Before);
      }
      if (Rewritable.contains(I)) {
        const TLine Was = PartsOf(Old[I], I == 0);
        const TLine Is = PartsOf(New[J], J == 0);
        const std::string KeyPart = std::string(*KeyOf(Was.Text)) + "=";
        if (Is.Bom == Was.Bom && SameEnd(I, Was.End, Is.End) && Is.Text.starts_with(KeyPart)) {
          ++J;
          break;
        }
      } else if (New[J] == Old[I] ||
                 (I + 1 == Old.size() && !Old[I].ends_with('\n') && New[J].starts_with(Old[I]) &&
                  SameEnd(I, "", New[J].substr(Old[I].size())))) {
        ++J;
        break;
      }
      if (!IsAddedLine(New[J])) {
        PropertyFailed("the save changes a line it does not own: " + Escaped(Old[I]), Before);
      }
    }
  }
  for (; J < New.size(); ++J) {
    if (!IsAddedLine(New[J])) {
      PropertyFailed("the save adds a line it does not own: " + Escaped(New[J]), Before);
    }
  }
}

void RequireSameOptions(const TOption& A, const TOption& B, std::string_view Input) {
  Require(A.PortName == B.PortName && A.SoftwareName == B.SoftwareName && A.Server == B.Server &&
              A.EncoderName == B.EncoderName && A.TMEncoderName == B.TMEncoderName &&
              A.CommonGate == B.CommonGate,
          "the lock options loaded again differ from those saved", Input);
}

void RequireSameSysOptions(const TSysOption& A, const TSysOption& B, std::string_view Input) {
  Require(A.Password == B.Password && A.DoorlockPortNo == B.DoorlockPortNo &&
              A.PolicePortNo == B.PolicePortNo && A.MemberPortNo == B.MemberPortNo &&
              A.ScanPortNo == B.ScanPortNo && A.DelayMinutes == B.DelayMinutes &&
              A.DelayMinutes2 == B.DelayMinutes2 &&
              A.UseNativeDoorlockDb == B.UseNativeDoorlockDb &&
              A.SaveDoorlockRecord == B.SaveDoorlockRecord && A.AllowedClients == B.AllowedClients,
          "the system options loaded again differ from those saved", Input);
}

void RequireUtf8Values(const TOption& Lock, const TSysOption& Sys, std::string_view Input) {
  for (const std::string* Value :
       {&Lock.PortName, &Lock.SoftwareName, &Lock.Server, &Lock.EncoderName, &Lock.TMEncoderName,
        &Lock.CommonGate, &Sys.Password, &Sys.AllowedClients}) {
    if (!IsValidUtf8(*Value)) {
      PropertyFailed("a value loaded is not UTF-8: " + Escaped(*Value), Input);
    }
  }
}

// Both objects save, in the order the input picks: each rewrites the file on its own.
void SaveBoth(const TOption& Lock, const TSysOption& Sys, bool SysFirst, std::string_view Input) {
  try {
    if (SysFirst) {
      Sys.Save();
    }
    Lock.Save();
    if (!SysFirst) {
      Sys.Save();
    }
  } catch (const EIniWriteError& E) {
    PropertyFailed(E.what(), Input);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, std::size_t Size) {
  static const TFuzzDir Dir;
  static const std::string FileName = Dir.Path() + "Option.ini";
  const std::string_view Input(reinterpret_cast<const char*>(Data), Size);
  WriteWholeFile(FileName, Input);

  TOption Lock(FileName);
  TSysOption Sys(FileName);
  Lock.Load();
  Sys.Load();
  Require(ReadWholeFile(FileName) == Input, "loading changes the file", Input);
  RequireUtf8Values(Lock, Sys, Input);

  const bool SysFirst = Size % 2 == 1;
  SaveBoth(Lock, Sys, SysFirst, Input);
  const std::string Saved = ReadWholeFile(FileName);
  CheckOnlyWrittenLinesChanged(Input, Saved);

  TOption LockAgain(FileName);
  TSysOption SysAgain(FileName);
  LockAgain.Load();
  SysAgain.Load();
  RequireSameOptions(Lock, LockAgain, Input);
  RequireSameSysOptions(Sys, SysAgain, Input);

  SaveBoth(LockAgain, SysAgain, !SysFirst, Input);
  Require(ReadWholeFile(FileName) == Saved, "saving the same values again changes the file", Input);
  return 0;
}
