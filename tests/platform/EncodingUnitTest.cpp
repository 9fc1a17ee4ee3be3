#include "platform/EncodingUnit.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

TEST(EncodingTest, ConvertsChineseBothWays) {
  const std::string Utf8 = "手动发行机";
  const std::string Gbk = "\xCA\xD6\xB6\xAF\xB7\xA2\xD0\xD0\xBB\xFA";
  EXPECT_EQ(Utf8ToGbk(Utf8), Gbk);
  EXPECT_EQ(GbkToUtf8(Gbk), Utf8);
  EXPECT_EQ(Utf8ToGbk("MSR206（磁卡）"), "MSR206\xA3\xA8\xB4\xC5\xBF\xA8\xA3\xA9");
  EXPECT_EQ(GbkToUtf8("MSR206\xA3\xA8\xB4\xC5\xBF\xA8\xA3\xA9"), "MSR206（磁卡）");
  EXPECT_EQ(Utf8ToGbk("abc\r\n"), "abc\r\n");
  EXPECT_EQ(Utf8ToGbk(""), "");
}

TEST(EncodingTest, WhatGbkCannotHoldBecomesOneQuestionMarkPerCharacter) {
  struct TCase {
    std::string Utf8;
    std::string Gbk;
  } Cases[] = {
      {"a\xF0\x9F\x98\x80"
       "b",
       "a?b"},                                        // emoji, four bytes
      {"\xE0\xB8\x81\xE0\xB8\x82", "??"},             // two Thai letters
      {"\xE6\x89\x8B\xF0\x9F\x98\x80", "\xCA\xD6?"},  // a Chinese letter kept, the emoji lost
      {"x\xFFy", "x?y"},                              // a malformed byte
      {"x\xE6\x89", "x?"},                            // cut off at the end
      {"a\xF3\xA0\x81\xBF"
       "b",
       "ab"},  // a tag character, which has no form of its own, is left out
      // Cut off before ASCII, between good letters: one '?' per byte that is refused.
      {"\xE6\x94\xB6\xE6\x89"
       "A\xE5\x88\xB0",
       "\xCA\xD5??A\xB5\xBD"},
  };
  for (const TCase& C : Cases) {
    EXPECT_EQ(Utf8ToGbk(C.Utf8), C.Gbk) << C.Utf8;
  }
  EXPECT_EQ(GbkToUtf8("a\xFF"
                      "b"),
            "a?b");
  EXPECT_EQ(GbkToUtf8("a\xCA"), "a?");  // lead byte without its trail
}

// A CJK letter (U+4E00 to U+9FA5, all in GBK) in UTF-8.
std::string CjkLetter(int Offset) {
  const int Code = 0x4E00 + Offset;
  return {static_cast<char>(0xE0 | (Code >> 12)), static_cast<char>(0x80 | ((Code >> 6) & 0x3F)),
          static_cast<char>(0x80 | (Code & 0x3F))};
}

// Texts converted again and again (the log's messages) and texts seen once (rooms, names)
// convert alike, however many different ones there have been.
TEST(EncodingTest, RepeatedAndOnceOnlyTextsConvertAlike) {
  for (int Round = 0; Round < 2; ++Round) {
    for (int Room = 0; Room < 600; ++Room) {
      const std::string Number = std::to_string(Room);
      const std::string Utf8 = "房间(" + Number + ")" + CjkLetter(Room * 7);
      const std::string Gbk = Utf8ToGbk(Utf8);
      const std::string Prefix = "\xB7\xBF\xBC\xE4(" + Number + ")";
      ASSERT_EQ(Gbk.substr(0, Prefix.size()), Prefix) << Room;
      ASSERT_EQ(Gbk.size(), Prefix.size() + 2) << Room;
      ASSERT_EQ(GbkToUtf8(Gbk), Utf8) << Room;
    }
  }
  std::string Appended = "kept ";
  AppendUtf8AsGbk(Appended, "收到");
  EXPECT_EQ(Appended, "kept \xCA\xD5\xB5\xBD");
}

// Each thread keeps its own conversion handles: threads converting at once, with refused
// and cut-off input among the good, each get exactly their own results.
TEST(EncodingTest, ThreadsConvertingAtOnceDoNotDisturbEachOther) {
  std::vector<std::thread> Threads;
  std::vector<int> Wrong(4, 0);
  for (int T = 0; T < 4; ++T) {
    Threads.emplace_back([T, &Wrong] {
      for (int I = 0; I < 500; ++I) {
        const bool Good = (I + T) % 3 != 0;
        Wrong[T] += Good ? Utf8ToGbk("手动发行机") != "\xCA\xD6\xB6\xAF\xB7\xA2\xD0\xD0\xBB\xFA"
                         : Utf8ToGbk("x\xE6\x89") != "x?";
        Wrong[T] += Good ? GbkToUtf8("\xCA\xD6") != "手" : GbkToUtf8("a\xCA") != "a?";
      }
    });
  }
  for (std::thread& Thread : Threads) {
    Thread.join();
  }
  EXPECT_EQ(Wrong, std::vector<int>(4, 0));
}

TEST(EncodingTest, IsValidUtf8IsStrict) {
  struct TCase {
    std::string Bytes;
    bool Valid;
  } Cases[] = {
      {"", true},
      {"plain ASCII", true},
      {"手动发行机", true},
      {"\xF0\x9F\x98\x80", true},
      {"\xF4\x8F\xBF\xBF", true},   // U+10FFFF
      {"\xC0\xAF", false},          // overlong '/'
      {"\xE0\x80\xAF", false},      // overlong, three bytes
      {"\xF0\x80\x80\xAF", false},  // overlong, four bytes
      {"\xED\xA0\x80", false},      // surrogate
      {"\xF4\x90\x80\x80", false},  // above U+10FFFF
      {"\xE6\x89", false},          // cut off
      {"\x80", false},              // stray continuation byte
      {"\xCA\xD6\xB6\xAF", false},  // GBK
  };
  for (const TCase& C : Cases) {
    EXPECT_EQ(IsValidUtf8(C.Bytes), C.Valid) << testing::PrintToString(C.Bytes);
  }
}

}  // namespace
