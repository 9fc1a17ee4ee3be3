// The shared date-time type and its conversions.
//
// A TDateTime counts days since 1899-12-30 00:00 in local time; the fraction is the time of
// day. The process-wide format settings are fixed once when the running phase starts and
// only read afterwards, so every thread may read them without a lock.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

using TDateTime = double;

// Raised when a text is not a date and time; the message is "'<text>' is not a valid date
// and time".
class EConvertError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct TDateTimeFields {
  int Year = 1899;
  int Month = 12;
  int Day = 30;
  int Hour = 0;
  int Minute = 0;
  int Second = 0;
  int MSec = 0;
};

// The current local date and time, with milliseconds.
TDateTime Now();

// Moves a date-time by n minutes as (t * 1440 + n) / 1440. N is 64 bits wide so that a
// delay of any 32-bit setting can be negated ("n minutes earlier") without overflow.
TDateTime IncMinute(TDateTime T, std::int64_t N);

// Decodes to calendar fields, rounding to the nearest millisecond first, so that a value a
// hair below 13:30:00 decodes as 13:30:00.000. A value before 0001-01-01 decodes as its
// first moment, one after 9999-12-31 as its last (23:59:59.999), NaN as 1899-12-30.
TDateTimeFields DecodeDateTime(TDateTime T);

// Encodes calendar fields; throws EConvertError (naming Text) when a field is out of range.
TDateTime EncodeDateTime(const TDateTimeFields& F);

// Formats with a pattern of the tokens yyyy, mm (month), dd, hh, nn (minute), ss, zzz
// (milliseconds), letter case ignored; ':' stands for the time separator of the settings;
// every other character is copied. The patterns in use: "yyyymmdd", "yyyy-mm-dd hh:nn:ss",
// "YYYYMMDDHHNN", "YYYY-MM-DD HH:NN:SS".
std::string FormatDateTime(std::string_view Pattern, TDateTime T);

// 'YYYY-MM-DD HH:MM:SS.mmm', independent of the settings: the database's storage form.
std::string DateTimeToIsoText(TDateTime T);
// Reads DateTimeToIsoText's form (the milliseconds optional); throws EConvertError.
TDateTime IsoTextToDateTime(std::string_view Text);

// The defaults are the running phase's values.
struct TFormatSettings {
  std::string ShortDateFormat = "yyyy-MM-dd";
  std::string LongDateFormat = "yyyy-MM-dd";
  std::string ShortTimeFormat = "hh:mm:ss";
  std::string LongTimeFormat = "hh:mm:ss";
  char DateSeparator = '-';
  char TimeSeparator = ':';
};

// The process-wide settings. Before FixFormatSettings they are the platform's defaults,
// which on Linux equal the running-phase values.
const TFormatSettings& FormatSettings();

// Fixes the running-phase values (year-month-day joined by '-', hh:mm:ss joined by ':').
// Called once on the main thread before any other thread starts; later calls do nothing.
void FixFormatSettings();

// Parses one date-time text under the process-wide settings: "yyyy-MM-dd hh:mm:ss", a date
// alone (midnight), a time without seconds, single-digit fields. Anything else, the empty
// text included, throws EConvertError("'<text>' is not a valid date and time").
TDateTime StrToDateTime(const std::string& Text);
