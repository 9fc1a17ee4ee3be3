// Date and time texts: the request's dates and times (StrToDateTime under the running
// phase's settings) and the card records' stored form (IsoTextToDateTime).
//
// Properties, on every input:
// - StrToDateTime accepts exactly what an independent reader written here accepts (blanks
//   before, yyyy-M-d, then optionally blanks and h:m or h:m:s, then blanks; a real calendar
//   date and time) and gives the same value; anything else fails with EConvertError naming
//   the text, and nothing else escapes.
// - Whatever parses formats as "yyyy-mm-dd hh:nn:ss" and parses back to the same value, and
//   survives the records' stored form unchanged.
// - IsoTextToDateTime accepts a text only when formatting its value gives that text back
//   (with ".000" added when the milliseconds were left out).
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz/FuzzSupportUnit.h"
#include "platform/DateTimeUnit.h"

namespace {

// The reader's cursor over the text.
struct TScanner {
  std::string_view Text;
  std::size_t Pos = 0;

  bool AtEnd() const { return Pos == Text.size(); }
  bool Take(char C) {
    if (!AtEnd() && Text[Pos] == C) {
      ++Pos;
      return true;
    }
    return false;
  }
  std::size_t SkipBlanks() {
    const std::size_t Start = Pos;
    while (Take(' ')) {
    }
    return Pos - Start;
  }
  // A run of digits whose length lies in [Min, Max]; a longer run is refused whole.
  std::optional<int> Number(std::size_t Min, std::size_t Max) {
    const std::size_t Start = Pos;
    while (!AtEnd() && Text[Pos] >= '0' && Text[Pos] <= '9') {
      ++Pos;
    }
    const std::size_t Count = Pos - Start;
    if (Count < Min || Count > Max) {
      return std::nullopt;
    }
    int Value = 0;
    for (std::size_t I = Start; I < Pos; ++I) {
      Value = Value * 10 + (Text[I] - '0');
    }
    return Value;
  }
  // Sep, then a number as Number takes it.
  std::optional<int> NumberAfter(char Sep, std::size_t Min, std::size_t Max) {
    return Take(Sep) ? Number(Min, Max) : std::nullopt;
  }
};

// The date-time the text names, by the accepted forms, computed with the standard
// calendar; nothing when the text is not one of them.
std::optional<TDateTime> ReadRequestDateTime(std::string_view Text) {
  TScanner S{Text};
  S.SkipBlanks();
  // Once a part is missing the text is refused, wherever the scanner stands.
  const auto Year = S.Number(4, 4);
  const auto Month = S.NumberAfter('-', 1, 2);
  const auto Day = S.NumberAfter('-', 1, 2);
  if (!Year || !Month || !Day) {
    return std::nullopt;
  }
  int Hour = 0, Minute = 0, Second = 0;
  if (S.SkipBlanks() > 0 && !S.AtEnd()) {
    const auto H = S.Number(1, 2);
    const auto M = S.NumberAfter(':', 1, 2);
    std::optional<int> Sec = 0;
    if (S.Take(':')) {
      Sec = S.Number(1, 2);
    }
    if (!H || !M || !Sec) {
      return std::nullopt;
    }
    Hour = *H;
    Minute = *M;
    Second = *Sec;
    S.SkipBlanks();
  }
  if (!S.AtEnd()) {
    return std::nullopt;
  }
  using namespace std::chrono;
  const year_month_day Date{year(*Year), month(static_cast<unsigned>(*Month)),
                            day(static_cast<unsigned>(*Day))};
  if (*Year < 1 || !Date.ok() || Hour > 23 || Minute > 59 || Second > 59) {
    return std::nullopt;
  }
  const auto Days = (sys_days(Date) - sys_days(year(1899) / December / 30)).count();
  const double Time = (Hour * 3600 + Minute * 60 + Second) / 86400.0;
  // Before 1899-12-30 the days count backwards while the time of day still counts forwards.
  return Days < 0 ? Days - Time : Days + Time;
}

// The conversion error's message for Text, as what() shows it (up to a NUL in the text).
std::string NotValid(std::string_view Text) {
  return ("'" + std::string(Text) + "' is not a valid date and time").c_str();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  FixFormatSettings();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, std::size_t Size) {
  const std::string Text(reinterpret_cast<const char*>(Data), Size);

  const std::optional<TDateTime> Expected = ReadRequestDateTime(Text);
  std::optional<TDateTime> Parsed;
  try {
    Parsed = StrToDateTime(Text);
  } catch (const EConvertError& E) {
    Require(E.what() == NotValid(Text), "StrToDateTime's error does not name the text", Text);
  }
  Require(Parsed.has_value() == Expected.has_value(),
          Parsed ? "StrToDateTime accepts a text that is no date and time"
                 : "StrToDateTime refuses a valid date and time",
          Text);
  if (Parsed) {
    Require(*Parsed == *Expected, "StrToDateTime gives another value", Text);
    const std::string Formatted = FormatDateTime("yyyy-mm-dd hh:nn:ss", *Parsed);
    TDateTime Again = -1;
    try {
      Again = StrToDateTime(Formatted);
    } catch (const EConvertError&) {
      PropertyFailed("the formatted value does not parse: " + Formatted, Text);
    }
    Require(Again == *Parsed, "format and parse again changes the value: " + Formatted, Text);
    const std::string Stored = DateTimeToIsoText(*Parsed);
    Require(IsoTextToDateTime(Stored) == *Parsed, "the stored form changes the value: " + Stored,
            Text);
  }

  std::optional<TDateTime> Iso;
  try {
    Iso = IsoTextToDateTime(Text);
  } catch (const EConvertError& E) {
    Require(E.what() == NotValid(Text), "IsoTextToDateTime's error does not name the text", Text);
  }
  if (Iso) {
    const std::string Back = DateTimeToIsoText(*Iso);
    Require(Back == Text || Back == Text + ".000",
            "IsoTextToDateTime accepts a text it does not give back: " + Back, Text);
  }
  return 0;
}
