#include "doorlock/BaseDoorlockUnit.h"

#include <gtest/gtest.h>

namespace {

// A driver that overrides nothing fails every operation and leaves the card number alone.
TEST(BaseDoorlock, DefaultsFailAndLeaveCardNoUntouched) {
  TBaseDoorlock Driver;
  Driver.ShowOptions();
  Driver.Beep();
  EXPECT_FALSE(Driver.OpenPort());
  EXPECT_FALSE(Driver.ClosePort());
  EXPECT_FALSE(Driver.EraseCard());

  int64_t CardNo = 42;
  EXPECT_FALSE(Driver.WriteCard("R1", "1", "2", "101", "Guest", 1.0, 1.0, 2.0, 2.0, false, CardNo));
  EXPECT_EQ(CardNo, 42);
  EXPECT_FALSE(Driver.ReadCard(CardNo));
  EXPECT_EQ(CardNo, 42);
}

}  // namespace
