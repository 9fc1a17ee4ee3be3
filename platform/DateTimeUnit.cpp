#include "platform/DateTimeUnit.h"

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <mutex>

namespace {

constexpr std::int64_t MSecsPerDay = 86'400'000;

// Days from 1970-01-01 to the civil date (proleptic Gregorian), H. Hinnant's algorithm.
std::int64_t DaysFromCivil(int Y, int M, int D) {
  Y -= M <= 2;
  const std::int64_t Era = (Y >= 0 ? Y : Y - 399) / 400;
  const unsigned Yoe = static_cast<unsigned>(Y - Era * 400);
  const unsigned Doy = (153 * (M + (M > 2 ? -3 : 9)) + 2) / 5 + D - 1;
  const unsigned Doe = Yoe * 365 + Yoe / 4 - Yoe / 100 + Doy;
  return Era * 146097 + static_cast<std::int64_t>(Doe) - 719468;
}

void CivilFromDays(std::int64_t Z, int& Y, int& M, int& D) {
  Z += 719468;
  const std::int64_t Era = (Z >= 0 ? Z : Z - 146096) / 146097;
  const unsigned Doe = static_cast<unsigned>(Z - Era * 146097);
  const unsigned Yoe = (Doe - Doe / 1460 + Doe / 36524 - Doe / 146096) / 365;
  const unsigned Doy = Doe - (365 * Yoe + Yoe / 4 - Yoe / 100);
  const unsigned Mp = (5 * Doy + 2) / 153;
  D = static_cast<int>(Doy - (153 * Mp + 2) / 5 + 1);
  M = static_cast<int>(Mp < 10 ? Mp + 3 : Mp - 9);
  Y = static_cast<int>(static_cast<std::int64_t>(Yoe) + Era * 400 + (M <= 2));
}

const std::int64_t EpochDays = DaysFromCivil(1899, 12, 30);

bool IsLeapYear(int Y) {
  return (Y % 4 == 0 && Y % 100 != 0) || Y % 400 == 0;
}

int DaysInMonth(int Y, int M) {
  static constexpr int Days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return M == 2 && IsLeapYear(Y) ? 29 : Days[M - 1];
}

bool FieldsValid(const TDateTimeFields& F) {
  return F.Year >= 1 && F.Year <= 9999 && F.Month >= 1 && F.Month <= 12 && F.Day >= 1 &&
         F.Day <= DaysInMonth(F.Year, F.Month) && F.Hour >= 0 && F.Hour <= 23 && F.Minute >= 0 &&
         F.Minute <= 59 && F.Second >= 0 && F.Second <= 59 && F.MSec >= 0 && F.MSec <= 999;
}

[[noreturn]] void ThrowNotDateTime(std::string_view Text) {
  throw EConvertError("'" + std::string(Text) + "' is not a valid date and time");
}

bool IsDigit(char C) {
  return C >= '0' && C <= '9';
}

// Reads MinDigits..MaxDigits decimal digits at Pos.
bool ScanNumber(std::string_view S, std::size_t& Pos, int MinDigits, int MaxDigits, int& Value) {
  int Count = 0;
  Value = 0;
  while (Pos < S.size() && IsDigit(S[Pos]) && Count < MaxDigits) {
    Value = Value * 10 + (S[Pos] - '0');
    ++Pos;
    ++Count;
  }
  return Count >= MinDigits && (Pos >= S.size() || !IsDigit(S[Pos]));
}

bool ScanChar(std::string_view S, std::size_t& Pos, char C) {
  if (Pos < S.size() && S[Pos] == C) {
    ++Pos;
    return true;
  }
  return false;
}

char Lower(char C) {
  return C >= 'A' && C <= 'Z' ? static_cast<char>(C - 'A' + 'a') : C;
}

bool StartsWithNoCase(std::string_view S, std::size_t Pos, std::string_view Token) {
  if (S.size() - Pos < Token.size()) {
    return false;
  }
  for (std::size_t I = 0; I < Token.size(); ++I) {
    if (Lower(S[Pos + I]) != Token[I]) {
      return false;
    }
  }
  return true;
}

// The fields a format pattern names, tried in this order at each place (letter case does not
// matter; "mm" is the month, "nn" the minute). A field takes as many digits as its letters.
struct TPatternField {
  std::string_view Letters;
  int TDateTimeFields::*Value;
};
constexpr TPatternField PatternFields[] = {
    {"yyyy", &TDateTimeFields::Year}, {"zzz", &TDateTimeFields::MSec},
    {"mm", &TDateTimeFields::Month},  {"dd", &TDateTimeFields::Day},
    {"hh", &TDateTimeFields::Hour},   {"nn", &TDateTimeFields::Minute},
    {"ss", &TDateTimeFields::Second},
};

TFormatSettings GSettings;
std::once_flag GFixOnce;

}  // namespace

TDateTime Now() {
  using namespace std::chrono;
  const auto Stamp = system_clock::now();
  const std::time_t Secs = system_clock::to_time_t(Stamp);
  const auto Ms = duration_cast<milliseconds>(Stamp.time_since_epoch()).count() % 1000;
  // The local calendar time of the second, worked out once per second and thread: every
  // log line asks, and localtime_r takes a lock and searches the zone's transitions.
  thread_local std::time_t CachedSecs = -1;
  thread_local std::tm Local{};
  if (Secs != CachedSecs) {
    localtime_r(&Secs, &Local);
    CachedSecs = Secs;
  }
  TDateTimeFields F;
  F.Year = Local.tm_year + 1900;
  F.Month = Local.tm_mon + 1;
  F.Day = Local.tm_mday;
  F.Hour = Local.tm_hour;
  F.Minute = Local.tm_min;
  F.Second = Local.tm_sec > 59 ? 59 : Local.tm_sec;  // a leap second stays in its minute
  F.MSec = static_cast<int>(Ms < 0 ? Ms + 1000 : Ms);
  return EncodeDateTime(F);
}

TDateTime IncMinute(TDateTime T, std::int64_t N) {
  return (T * 1440 + static_cast<double>(N)) / 1440;
}

TDateTimeFields DecodeDateTime(TDateTime T) {
  // Before 1899-12-30 the whole days count backwards while the fraction still counts
  // forwards from midnight, as the date-time type has always been stored.
  // Outside 0001-01-01 00:00:00.000 .. 9999-12-31 23:59:59.999 (a delay of years, NaN) there
  // is no calendar date: such a value decodes as the nearer end, so that every text made
  // from a date-time keeps its form (a four-digit year, the time of day of the last day).
  constexpr std::int64_t LastMs = 2958466 * MSecsPerDay - 1;  // 9999-12-31 23:59:59.999
  constexpr std::int64_t FirstDayMs = 693593 * MSecsPerDay;   // 0001-01-01, counted back
  const double Magnitude = std::isnan(T) ? 0.0 : std::fmin(std::fabs(T), 3e6);
  std::int64_t TotalMs = std::llround(Magnitude * static_cast<double>(MSecsPerDay));
  if (T >= 0 && TotalMs > LastMs) {
    TotalMs = LastMs;
  } else if (T < 0 && TotalMs >= FirstDayMs + MSecsPerDay) {
    TotalMs = FirstDayMs;
  }
  std::int64_t Days = TotalMs / MSecsPerDay;
  std::int64_t TimeMs = TotalMs % MSecsPerDay;
  if (T < 0) {
    Days = -Days;
  }
  TDateTimeFields F;
  CivilFromDays(Days + EpochDays, F.Year, F.Month, F.Day);
  F.Hour = static_cast<int>(TimeMs / 3'600'000);
  TimeMs %= 3'600'000;
  F.Minute = static_cast<int>(TimeMs / 60'000);
  TimeMs %= 60'000;
  F.Second = static_cast<int>(TimeMs / 1000);
  F.MSec = static_cast<int>(TimeMs % 1000);
  return F;
}

TDateTime EncodeDateTime(const TDateTimeFields& F) {
  if (!FieldsValid(F)) {
    char Text[64];
    std::snprintf(Text, sizeof Text, "%04d-%02d-%02d %02d:%02d:%02d.%03d", F.Year, F.Month, F.Day,
                  F.Hour, F.Minute, F.Second, F.MSec);
    ThrowNotDateTime(Text);
  }
  const double Days = static_cast<double>(DaysFromCivil(F.Year, F.Month, F.Day) - EpochDays);
  const double Time =
      static_cast<double>(((F.Hour * 60 + F.Minute) * 60 + F.Second) * 1000 + F.MSec) /
      static_cast<double>(MSecsPerDay);
  return Days < 0 ? Days - Time : Days + Time;
}

std::string FormatDateTime(std::string_view Pattern, TDateTime T) {
  const TDateTimeFields F = DecodeDateTime(T);
  std::string Out;
  Out.reserve(Pattern.size() + 4);
  // Digits by hand: every log line formats its time stamp, and snprintf per field costs
  // more than the rest of the formatting together.
  auto Put = [&](int Value, int Width) {
    if (Value < 0) {
      char Buf[16];
      std::snprintf(Buf, sizeof Buf, "%0*d", Width, Value);
      Out += Buf;
      return;
    }
    char Digits[12];
    int Count = 0;
    do {
      Digits[Count++] = static_cast<char>('0' + Value % 10);
      Value /= 10;
    } while (Value > 0);
    Out.append(Width > Count ? static_cast<std::size_t>(Width - Count) : 0, '0');
    while (Count > 0) {
      Out += Digits[--Count];
    }
  };
  std::size_t Pos = 0;
  while (Pos < Pattern.size()) {
    const TPatternField* Found = nullptr;
    for (const TPatternField& Field : PatternFields) {
      if (StartsWithNoCase(Pattern, Pos, Field.Letters)) {
        Found = &Field;
        break;
      }
    }
    if (Found != nullptr) {
      Put(F.*Found->Value, static_cast<int>(Found->Letters.size()));
      Pos += Found->Letters.size();
    } else {
      Out += Pattern[Pos] == ':' ? FormatSettings().TimeSeparator : Pattern[Pos];
      ++Pos;
    }
  }
  return Out;
}

std::string DateTimeToIsoText(TDateTime T) {
  const TDateTimeFields F = DecodeDateTime(T);
  char Text[40];
  std::snprintf(Text, sizeof Text, "%04d-%02d-%02d %02d:%02d:%02d.%03d", F.Year, F.Month, F.Day,
                F.Hour, F.Minute, F.Second, F.MSec);
  return Text;
}

TDateTime IsoTextToDateTime(std::string_view Text) {
  TDateTimeFields F;
  std::size_t Pos = 0;
  const bool Ok =
      ScanNumber(Text, Pos, 4, 4, F.Year) && ScanChar(Text, Pos, '-') &&
      ScanNumber(Text, Pos, 2, 2, F.Month) && ScanChar(Text, Pos, '-') &&
      ScanNumber(Text, Pos, 2, 2, F.Day) && ScanChar(Text, Pos, ' ') &&
      ScanNumber(Text, Pos, 2, 2, F.Hour) && ScanChar(Text, Pos, ':') &&
      ScanNumber(Text, Pos, 2, 2, F.Minute) && ScanChar(Text, Pos, ':') &&
      ScanNumber(Text, Pos, 2, 2, F.Second) &&
      (Pos == Text.size() || (ScanChar(Text, Pos, '.') && ScanNumber(Text, Pos, 3, 3, F.MSec))) &&
      Pos == Text.size();
  if (!Ok || !FieldsValid(F)) {
    ThrowNotDateTime(Text);
  }
  return EncodeDateTime(F);
}

const TFormatSettings& FormatSettings() {
  return GSettings;
}

void FixFormatSettings() {
  // The running phase's values are TFormatSettings' own (see there); on Linux the platform's
  // defaults are the same.
  std::call_once(GFixOnce, [] { GSettings = TFormatSettings{}; });
}

TDateTime StrToDateTime(const std::string& Text) {
  const TFormatSettings& S = FormatSettings();
  const std::string_view T = Text;

  // The order of the date fields follows the short date format (year, month, day by default).
  struct TPart {
    std::size_t At;
    char Kind;
  };
  TPart Order[3] = {{S.ShortDateFormat.find_first_of("yY"), 'y'},
                    {S.ShortDateFormat.find_first_of("mM"), 'm'},
                    {S.ShortDateFormat.find_first_of("dD"), 'd'}};
  for (int I = 0; I < 3; ++I) {
    for (int J = I + 1; J < 3; ++J) {
      if (Order[J].At < Order[I].At) {
        std::swap(Order[I], Order[J]);
      }
    }
  }

  TDateTimeFields F;
  std::size_t Pos = 0;
  while (Pos < T.size() && T[Pos] == ' ') {
    ++Pos;
  }
  bool Ok = true;
  for (int I = 0; I < 3 && Ok; ++I) {
    if (I > 0) {
      Ok = ScanChar(T, Pos, S.DateSeparator);
    }
    if (!Ok) {
      break;
    }
    switch (Order[I].Kind) {
      case 'y':
        Ok = ScanNumber(T, Pos, 4, 4, F.Year);  // a two-digit year would be a guess
        break;
      case 'm':
        Ok = ScanNumber(T, Pos, 1, 2, F.Month);
        break;
      default:
        Ok = ScanNumber(T, Pos, 1, 2, F.Day);
        break;
    }
  }
  if (Ok && Pos < T.size() && T[Pos] == ' ') {
    while (Pos < T.size() && T[Pos] == ' ') {
      ++Pos;
    }
    if (Pos < T.size()) {
      Ok = ScanNumber(T, Pos, 1, 2, F.Hour) && ScanChar(T, Pos, S.TimeSeparator) &&
           ScanNumber(T, Pos, 1, 2, F.Minute);
      if (Ok && Pos < T.size() && T[Pos] == S.TimeSeparator) {
        ++Pos;
        Ok = ScanNumber(T, Pos, 1, 2, F.Second);
      }
      while (Ok && Pos < T.size() && T[Pos] == ' ') {
        ++Pos;
      }
    }
  }
  if (!Ok || Pos != T.size() || !FieldsValid(F)) {
    ThrowNotDateTime(Text);
  }
  return EncodeDateTime(F);
}
