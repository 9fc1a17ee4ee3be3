/*
 * Builds a TDateTime from separate date and time fields through EncodeDateTime.
 */
#include "tests/support/TestDateTimeUnit.h"

TDateTime At(int Year, int Month, int Day, int Hour, int Minute, int Second, int MSec) {
  return EncodeDateTime({Year, Month, Day, Hour, Minute, Second, MSec});
}
