// Moments as the tests write them: the date and time of day by their fields.
#pragma once

#include "platform/DateTimeUnit.h"

// The local date and time; throws EConvertError as EncodeDateTime for fields that name none.
TDateTime At(int Year, int Month, int Day, int Hour = 0, int Minute = 0, int Second = 0,
             int MSec = 0);
