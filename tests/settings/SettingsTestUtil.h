// A scratch directory per test and whole-file helpers for the settings tests.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace fs = std::filesystem;

inline std::string ReadAll(const fs::path& Path) {
  std::ifstream In(Path, std::ios::binary);
  return {std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>()};
}

inline void WriteAll(const fs::path& Path, const std::string& Bytes) {
  std::ofstream(Path, std::ios::binary) << Bytes;
}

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
  void SetUp() override {
    std::string Pattern = (fs::temp_directory_path() / "orvo-settings-XXXXXX").string();
    ASSERT_NE(mkdtemp(Pattern.data()), nullptr);
    Dir = Pattern;
    Path = Dir / "Option.ini";
    Fixture = ReadAll(fs::path(ORVO_TEST_DATA_DIR) / "Option.gbk.ini");
    ASSERT_FALSE(Fixture.empty());
  }
  void TearDown() override {
    std::error_code Ignored;
    fs::permissions(Path, fs::perms::owner_write, fs::perm_options::add, Ignored);
    fs::remove_all(Dir);
  }

  fs::path Dir;
  fs::path Path;
  std::string Fixture;  // an Option.ini as the target systems write it: GBK, CR LF
};
