#include "platform/ExePathUnit.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

TEST(ExePathTest, IsTheTestBinarysDirectoryWithItsSlash) {
  const std::string Dir = ExeDir();
  ASSERT_FALSE(Dir.empty());
  EXPECT_EQ(Dir.back(), '/');
  EXPECT_EQ(Dir.front(), '/');
  EXPECT_TRUE(std::filesystem::exists(Dir + "test_platform"));
}

}  // namespace
