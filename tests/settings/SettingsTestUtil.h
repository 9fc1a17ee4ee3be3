// A scratch folder per test and the target systems' Option.ini for the settings tests.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/TempDirUnit.h"
#include "tests/support/TestFileUnit.h"

namespace fs = std::filesystem;

// Replaces the first occurrence of From, which must be there.
inline std::string Replaced(std::string Text, const std::string& From, const std::string& To) {
  const std::size_t At = Text.find(From);
  EXPECT_NE(At, std::string::npos) << From;
  if (At != std::string::npos) {
    Text.replace(At, From.size(), To);
  }
  return Text;
}

class SettingsTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(Fixture.empty()); }

  TTempDir Temp;  // also removes a file a test left read-only
  const fs::path Dir = Temp.Dir();
  const fs::path Path = Dir / "Option.ini";
  // An Option.ini as the target systems write it: GBK, CR LF.
  const std::string Fixture = ReadWholeFile(fs::path(ORVO_TEST_DATA_DIR) / "Option.gbk.ini");
};
