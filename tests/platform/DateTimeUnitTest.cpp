/*
 * Checks the date-time layer, whose values are doubles counting days from 1899-12-30 with the time
 * of day as the fraction. It covers encoding through At, decoding with millisecond rounding, and
 * clamping of values outside years 1 to 9999. It also covers pattern formatting, strict ISO text
 * in both directions, and parsing. The parsing tests call FixFormatSettings first, so
 * StrToDateTime reads year-month-day with dashes and a colon-separated time.
 */
#include "platform/DateTimeUnit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "tests/support/TestDateTimeUnit.h"

namespace {

// From 1899-12-30 (0) through 12-31 to 1900-01-01 is two days, so 2.0; noon adds half a day,
// giving 45413.5 for 2024-05-01 12:00. Feb 29 of a non-leap year and hour 24 throw EConvertError
// instead of rolling over.
TEST(DateTimeTest, EncodesDaysSince18991230) {
  EXPECT_EQ(At(1899, 12, 30), 0.0);
  EXPECT_EQ(At(1900, 1, 1), 2.0);
  EXPECT_EQ(At(2024, 5, 1, 12), 45413.5);
  EXPECT_EQ(At(1899, 12, 29, 6), -1.25);  // before the epoch the fraction still runs forward
  EXPECT_THROW(At(2023, 2, 29), EConvertError);
  EXPECT_THROW(At(2024, 5, 1, 24), EConvertError);
}

TEST(DateTimeTest, DecodingRoundsToTheNearestMillisecond) {
  // The closest double below 13:30 must still read as 13:30, never 13:29:59.999.
  const TDateTime T = std::nextafter(At(2024, 5, 1, 13, 30), 0.0);
  // Guards that nextafter really stepped below 13:30; otherwise the checks that follow would prove
  // nothing.
  ASSERT_LT(T, At(2024, 5, 1, 13, 30));
  const TDateTimeFields F = DecodeDateTime(T);
  EXPECT_EQ(F.Hour, 13);
  EXPECT_EQ(F.Minute, 30);
  EXPECT_EQ(F.Second, 0);
  EXPECT_EQ(F.MSec, 0);
  EXPECT_EQ(FormatDateTime("YYYYMMDDHHNN", T), "202405011330");
  // Going back 30 minutes from 14:00 must land on exactly 13:30:00, which rests on the same
  // rounding.
  EXPECT_EQ(FormatDateTime("yyyy-mm-dd hh:nn:ss", IncMinute(At(2024, 5, 1, 14), -30)),
            "2024-05-01 13:30:00");

  // A hair below midnight rolls over into the next day.
  EXPECT_EQ(FormatDateTime("yyyy-mm-dd hh:nn:ss", std::nextafter(At(2024, 5, 2), 0.0)),
            "2024-05-02 00:00:00");
  // Decoding -1.25 gives day 29 at hour 6, the inverse of the pre-epoch encoding checked above.
  const TDateTimeFields Back = DecodeDateTime(-1.25);
  EXPECT_EQ(Back.Day, 29);
  EXPECT_EQ(Back.Hour, 6);
  EXPECT_EQ(DecodeDateTime(1e300).Year, 9999);  // no calendar date, but no overflow either
}

// Delays of years can move a card's times off the calendar; every text made of them must
// still have its form (the card's validity is twelve digits per time).
TEST(DateTimeTest, ValuesBeyondTheCalendarDecodeAsItsNearerEnd) {
  struct TCase {
    const char* Name;
    TDateTime T;
    const char* Iso;
  } Cases[] = {
      {"last second of 9999", At(9999, 12, 31, 23, 59, 59), "9999-12-31 23:59:59.000"},
      {"last millisecond", At(9999, 12, 31, 23, 59, 59, 999), "9999-12-31 23:59:59.999"},
      {"a day after the last", At(9999, 12, 31, 12) + 1, "9999-12-31 23:59:59.999"},
      {"far after", 1e300, "9999-12-31 23:59:59.999"},
      {"first day", At(1, 1, 1), "0001-01-01 00:00:00.000"},
      {"noon of the first day", At(1, 1, 1, 12), "0001-01-01 12:00:00.000"},
      {"a day before the first", At(1, 1, 1) - 1, "0001-01-01 00:00:00.000"},
      {"far before", -1e300, "0001-01-01 00:00:00.000"},
      {"not a number", std::nan(""), "1899-12-30 00:00:00.000"},
  };
  // Values past 9999-12-31 clamp to its last millisecond, and values before 0001-01-01 clamp to
  // its first instant. NaN decodes as 0, the epoch. Every one of them must still format to exactly
  // twelve digits.
  for (const TCase& C : Cases) {
    EXPECT_EQ(DateTimeToIsoText(C.T), C.Iso) << C.Name;
    EXPECT_EQ(FormatDateTime("YYYYMMDDHHNN", C.T).size(), 12u) << C.Name;
  }
}

// Adding 60 minutes to noon gives 13:00; taking 20 from 00:10 on 2024-03-01 crosses back into the
// leap day 2024-02-29 23:50.
TEST(DateTimeTest, IncMinuteMovesAcrossDays) {
  EXPECT_EQ(FormatDateTime("yyyy-mm-dd hh:nn:ss", IncMinute(At(2024, 5, 3, 12), 60)),
            "2024-05-03 13:00:00");
  EXPECT_EQ(FormatDateTime("yyyy-mm-dd hh:nn:ss", IncMinute(At(2024, 3, 1, 0, 10), -20)),
            "2024-02-29 23:50:00");
}

// Upper- and lower-case pattern letters give the same fields, zzz pads milliseconds to three
// digits (42 becomes 042), and letters that are no field, as in .LOG, pass through.
TEST(DateTimeTest, FormatsTheSystemsPatterns) {
  const TDateTime T = At(2008, 3, 5, 14, 7, 9, 42);
  struct TCase {
    const char* Pattern;
    const char* Expected;
  } Cases[] = {
      {"yyyymmdd", "20080305"},         {"yyyy-mm-dd hh:nn:ss ", "2008-03-05 14:07:09 "},
      {"YYYYMMDDHHNN", "200803051407"}, {"YYYY-MM-DD HH:NN:SS", "2008-03-05 14:07:09"},
      {"hh:nn:ss.zzz", "14:07:09.042"}, {".LOG", ".LOG"},
  };
  for (const TCase& C : Cases) {
    EXPECT_EQ(FormatDateTime(C.Pattern, T), C.Expected) << C.Pattern;
  }
}

// The ISO form needs exactly three millisecond digits or none. The rejected texts cover a missing
// time, unpadded fields, one fraction digit, an impossible date and trailing text.
TEST(DateTimeTest, IsoTextRoundTripsWithMilliseconds) {
  const TDateTime T = At(2024, 5, 1, 13, 30, 5, 123);
  EXPECT_EQ(DateTimeToIsoText(T), "2024-05-01 13:30:05.123");
  EXPECT_EQ(IsoTextToDateTime("2024-05-01 13:30:05.123"), T);
  EXPECT_EQ(IsoTextToDateTime("2024-05-01 13:30:05"), At(2024, 5, 1, 13, 30, 5));
  EXPECT_EQ(DateTimeToIsoText(0), "1899-12-30 00:00:00.000");
  for (const char* Bad : {"", "2024-05-01", "2024-5-1 13:30:05", "2024-05-01 13:30:05.1",
                          "2024-02-30 00:00:00", "2024-05-01 13:30:05.123x"}) {
    EXPECT_THROW(IsoTextToDateTime(Bad), EConvertError) << Bad;
  }
}

// A second call must leave the same values as the first; they are read back through
// FormatSettings().
TEST(DateTimeTest, FixFormatSettingsGivesTheRunningPhaseValuesOnce) {
  FixFormatSettings();
  FixFormatSettings();
  const TFormatSettings& S = FormatSettings();
  EXPECT_EQ(S.ShortDateFormat, "yyyy-MM-dd");
  EXPECT_EQ(S.LongTimeFormat, "hh:mm:ss");
  EXPECT_EQ(S.DateSeparator, '-');
  EXPECT_EQ(S.TimeSeparator, ':');
}

// A date alone, a time without seconds, and unpadded month, day, hour, minute and second are all
// accepted.
TEST(DateTimeTest, ParsesTheAcceptedForms) {
  FixFormatSettings();
  struct TCase {
    const char* Text;
    TDateTime Expected;
  } Cases[] = {
      {"2024-05-01 14:30:00", At(2024, 5, 1, 14, 30)},
      {"2024-05-01", At(2024, 5, 1)},
      {"2024-05-01 14:30", At(2024, 5, 1, 14, 30)},
      {"2024-5-1 9:5:7", At(2024, 5, 1, 9, 5, 7)},
      {"2024-12-31 23:59:59", At(2024, 12, 31, 23, 59, 59)},
      {"2024-02-29 00:00:00", At(2024, 2, 29)},
  };
  for (const TCase& C : Cases) {
    EXPECT_EQ(StrToDateTime(C.Text), C.Expected) << C.Text;
  }
}

// Each rejected text, among them fractional seconds, a T separator, slashes and a two-digit year,
// must throw EConvertError quoting the text exactly as given.
TEST(DateTimeTest, RejectsEverythingElseWithTheConversionMessage) {
  FixFormatSettings();
  for (const char* Bad :
       {"", "2024-05-01T14:30:00", "2024/05/01 14:30:00", "14:30:00", "2024-05-01 14", "2024-13-01",
        "2024-02-30", "2024-05-01 24:00:00", "2024-05-01 14:60", "24-05-01",
        "2024-05-01 14:30:00 x", "abc", "2024-05-01 14:30:00.500", "2024-005-01"}) {
    try {
      StrToDateTime(Bad);
      ADD_FAILURE() << "accepted '" << Bad << "'";
    } catch (const EConvertError& E) {
      EXPECT_EQ(std::string(E.what()), "'" + std::string(Bad) + "' is not a valid date and time");
    }
  }
}

// Only a lower bound is checked on the clock, since its value changes with each run; the decoded
// milliseconds must fall in 0..999.
TEST(DateTimeTest, NowHasMillisecondsAndIsToday) {
  const TDateTime A = Now();
  EXPECT_GT(A, At(2020, 1, 1));
  const TDateTimeFields F = DecodeDateTime(A);
  EXPECT_GE(F.MSec, 0);
  EXPECT_LE(F.MSec, 999);
}

}  // namespace
