/*
 * Checks an INI reader and writer. Reads use section and key names without case, trimmed values,
 * the first of duplicate keys, and strict integer parsing. Writes rewrite only what they touch,
 * keep the file's encoding and line ends, and replace the file whole. SetString and its kin change
 * only the object, whose reads see them at once, until UpdateFile writes them; a failed write
 * throws EIniWriteError. Each test gets a fresh temporary folder from the fixture.
 */
#include "platform/IniFileUnit.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/TempDirUnit.h"
#include "tests/support/TestFileUnit.h"

namespace {

namespace fs = std::filesystem;

class IniFileTest : public testing::Test {
 protected:
  TTempDir Temp;  // also removes a file a test left read-only
  // Dir and Path are initialised after Temp because members are built in declaration order;
  // placing Temp below them would read an unbuilt object.
  const fs::path Dir = Temp.Dir();
  const fs::path Path = Dir / "Option.ini";
};

TEST_F(IniFileTest, ReadsByTheFileRules) {
  // CR LF line ends throughout; the key before any section and the key inside a comment must never
  // be found.
  WriteWholeFile(
      Path,
      "Orphan=before any section\r\n"
      "; Text=from a comment\r\n"
      "[sysoption]\r\n"
      "TEXT =  two words  \r\n"
      "Empty=\r\n"
      "Long=" +
          std::string(3000, 'a') +
          "\r\n"
          "Dec=8886\r\nNeg=-30\r\nPlus=+7\r\nHex=0x1F\r\nHexUpper=0XfF\r\nDollar=$22B6\r\n"
          "NegHex=-0x10\r\nMin=-2147483648\r\nOverflow=2147483648\r\nHexOverflow=0x80000000\r\n"
          "Stray=8886abc\r\nWord=True\r\nBlank=   \r\nPrefixOnly=0x\r\nInner=1 2\r\n"
          "Two=2\r\nZero=0\r\n"
          "Dup=first\r\nDup=second\r\n"
          "[Other]\r\nText=other section\r\n");
  const TIniFile Ini(Path.string());
  struct TTextCase {
    const char* Section;
    const char* Key;
    std::string Expected;
  } Texts[] = {
      {"SysOption", "Text", "two words"},  // names without case, blanks trimmed
      {"SYSOPTION", "text", "two words"},
      {"SysOption", "Empty", ""},  // present but empty: the empty text, not the default
      {"SysOption", "Long", std::string(2047, 'a')},
      {"SysOption", "Missing", "default"},
      {"Nowhere", "Text", "default"},
      {"SysOption", "Orphan", "default"},
      {"SysOption", "Dup", "first"},
      {"Other", "Text", "other section"},
  };
  // Long is cut to 2047 of its 3000 characters; a key in an absent section or before any section
  // gives the default.
  for (const TTextCase& C : Texts) {
    EXPECT_EQ(Ini.ReadString(C.Section, C.Key, "default"), C.Expected) << C.Key;
  }
  struct TIntCase {
    const char* Key;
    int Expected;
  } Ints[] = {
      {"Dec", 8886},     {"Neg", -30},        {"Plus", 7},        {"Hex", 31},
      {"HexUpper", 255}, {"Dollar", 8886},    {"NegHex", -16},    {"Min", -2147483647 - 1},
      {"Overflow", -1},  {"HexOverflow", -1}, {"Stray", -1},      {"Word", -1},
      {"Empty", -1},     {"Blank", -1},       {"PrefixOnly", -1}, {"Inner", -1},
      {"Missing", -1},
  };
  // Decimal, 0x or 0X hex, and $ hex ($22B6 is 8886) are accepted, each with a sign, and
  // -2147483648 itself fits. Values beyond int, stray letters, blanks, a bare 0x or inner spaces
  // give the default -1, never a partial number.
  for (const TIntCase& C : Ints) {
    EXPECT_EQ(Ini.ReadInteger("SysOption", C.Key, -1), C.Expected) << C.Key;
  }
  struct TBoolCase {
    const char* Key;
    bool Default;
    bool Expected;
  } Bools[] = {
      {"Two", false, true},    {"Zero", true, false},     {"Neg", false, true},
      {"Word", false, false},  {"Word", true, true},      {"Empty", false, false},
      {"Missing", true, true}, {"Missing", false, false},
  };
  // Booleans read as integers: any nonzero value, even -30, is true and zero is false, while text
  // that is no integer, such as True, gives the default.
  for (const TBoolCase& C : Bools) {
    EXPECT_EQ(Ini.ReadBool("SysOption", C.Key, C.Default), C.Expected) << C.Key;
  }
}

// Reading a missing file returns the defaults and creates nothing.
TEST_F(IniFileTest, MissingFileReadsDefaultsAndStaysMissing) {
  const TIniFile Ini(Path.string());
  EXPECT_EQ(Ini.ReadString("SysOption", "Password", "tamzel"), "tamzel");
  EXPECT_EQ(Ini.ReadInteger("SysOption", "DoorlockPortNo", 8886), 8886);
  EXPECT_FALSE(fs::exists(Path));
}

// A replaced key keeps its spelling from the file but loses the blanks around the old value. A new
// key goes after the section's last key, before the blank line that ends it. A last line without a
// line end gets one before anything is added, and an unknown section is appended at the end.
TEST_F(IniFileTest, WritesChangeOnlyTheirOwnLine) {
  const std::string Before =
      "; written by hand\r\n"
      "[SysOption]\r\n"
      "password = old \r\n"
      "Unknown=kept\r\n"
      "\r\n"
      "[DoorlockOption]\r\n"
      "PortName=COM2\r\n"
      "\r\n"
      "[Tail]\r\n"
      "Last=no line end";
  struct TCase {
    const char* Name;
    const char* Section;
    const char* Key;
    const char* Value;
    std::string After;
  } Cases[] = {
      {"replace keeps the key's spelling", "SYSOPTION", "Password", "new",
       "; written by hand\r\n[SysOption]\r\npassword=new\r\nUnknown=kept\r\n\r\n"
       "[DoorlockOption]\r\nPortName=COM2\r\n\r\n[Tail]\r\nLast=no line end"},
      {"new key after the section's last line", "DoorlockOption", "Server", "(local)",
       "; written by hand\r\n[SysOption]\r\npassword = old \r\nUnknown=kept\r\n\r\n"
       "[DoorlockOption]\r\nPortName=COM2\r\nServer=(local)\r\n\r\n[Tail]\r\nLast=no line end"},
      {"new key in the last section", "Tail", "More", "x",
       "; written by hand\r\n[SysOption]\r\npassword = old \r\nUnknown=kept\r\n\r\n"
       "[DoorlockOption]\r\nPortName=COM2\r\n\r\n[Tail]\r\nLast=no line end\r\nMore=x\r\n"},
      {"new section at the end", "New", "Key", "",
       "; written by hand\r\n[SysOption]\r\npassword = old \r\nUnknown=kept\r\n\r\n"
       "[DoorlockOption]\r\nPortName=COM2\r\n\r\n[Tail]\r\nLast=no line end\r\n[New]\r\nKey=\r\n"},
  };
  // Each case starts from the same text and reads its value back through a new object from disk.
  for (const TCase& C : Cases) {
    WriteWholeFile(Path, Before);
    TIniFile Ini(Path.string());
    Ini.WriteString(C.Section, C.Key, C.Value);
    EXPECT_EQ(ReadWholeFile(Path), C.After) << C.Name;
    EXPECT_EQ(TIniFile(Path.string()).ReadString(C.Section, C.Key, "?"), C.Value) << C.Name;
  }
}

TEST_F(IniFileTest, WritesIntegersAndBooleansAsDecimalText) {
  TIniFile Ini(Path.string());
  // A missing file gets a new [S] section; the integer is stored as decimal text, true as 1 and
  // false as 0.
  Ini.WriteInteger("S", "Port", -8886);
  Ini.WriteBool("S", "On", true);
  Ini.WriteBool("S", "Off", false);
  EXPECT_EQ(ReadWholeFile(Path), "[S]\r\nPort=-8886\r\nOn=1\r\nOff=0\r\n");
}

TEST_F(IniFileTest, MissingFileIsCreatedAsGbk) {
  TIniFile Ini(Path.string());
  Ini.WriteString("DoorlockOption", "EncoderName", "手动发行机");
  EXPECT_EQ(ReadWholeFile(Path),
            "[DoorlockOption]\r\nEncoderName=\xCA\xD6\xB6\xAF\xB7\xA2\xD0\xD0\xBB\xFA\r\n");
  // The owner must be able to write the file it created.
  EXPECT_EQ(fs::status(Path).permissions() & fs::perms::owner_write, fs::perms::owner_write);
}

// A new file is created as open() creates any file: 0666 less the file creation mask. The
// administrator password must not become readable by everyone where the mask says no.
TEST_F(IniFileTest, NewFileFollowsTheFileCreationMask) {
  // Each mask is set just before creating and restored right after, so later tests see the old
  // one: 007 gives 0660, 077 gives 0600, 022 gives 0644.
  for (const auto& [Mask, Mode] : {std::pair<mode_t, fs::perms>{007, fs::perms(0660)},
                                   {077, fs::perms(0600)},
                                   {022, fs::perms(0644)}}) {
    SCOPED_TRACE(Mask);
    // Removed first so each mask applies to a newly created file.
    fs::remove(Path);
    const mode_t Before = umask(Mask);
    TIniFile(Path.string()).WriteString("SysOption", "Password", "secret");
    umask(Before);
    EXPECT_EQ(fs::status(Path).permissions(), Mode);
  }
}

TEST_F(IniFileTest, GbkAndUtf8FilesAreReadAndWrittenInTheirOwnEncoding) {
  struct TCase {
    const char* Name;
    std::string Before;
    std::string After;
  } Cases[] = {
      {"GBK", "[D]\r\nA=\xCA\xD6\xB6\xAF\r\nB=x\r\n",
       "[D]\r\nA=\xCA\xD6\xB6\xAF\r\nB=\xD7\xD4\xB6\xAF\r\n"},
      {"UTF-8 from a Linux editor", "[D]\nA=手动\nB=x\n", "[D]\nA=手动\nB=自动\n"},
      {"ASCII counts as GBK", "[D]\nA=hand\nB=x\n", "[D]\nA=hand\nB=\xD7\xD4\xB6\xAF\n"},
  };
  for (const TCase& C : Cases) {
    WriteWholeFile(Path, C.Before);
    TIniFile Ini(Path.string());
    // The ASCII case has no non-ASCII value to read back, so only its write is checked; a file of
    // ASCII alone is written as GBK.
    if (C.Before.find("hand") == std::string::npos) {
      EXPECT_EQ(Ini.ReadString("D", "A", ""), "手动") << C.Name;
    }
    Ini.WriteString("D", "B", "自动");
    EXPECT_EQ(ReadWholeFile(Path), C.After) << C.Name;
  }
}

// 茅 is C3 A9 in GBK, which is also é in UTF-8: a GBK file holding no other non-ASCII bytes
// would be read back as UTF-8, its texts changed (a password no one can type any more).
TEST_F(IniFileTest, GbkFileThatWouldReadAsUtf8KeepsItsTexts) {
  // The comment line the writer is expected to add, compared byte for byte.
  const std::string Mark = "; \xB1\xBE\xCE\xC4\xBC\xFE\xCA\xB9\xD3\xC3GBK\xB1\xE0\xC2\xEB";
  struct TCase {
    const char* Name;
    std::optional<std::string> Before;  // nothing: no file yet
    const char* Key;
    const char* Value;
    std::string After;
  } Cases[] = {
      {"new file", std::nullopt, "A", "茅", "[D]\r\nA=\xC3\xA9\r\n" + Mark + "\r\n"},
      {"the bytes that kept it GBK replaced", "[D]\r\nA=\xC3\xA9\r\nB=\xFF", "B", "x",
       "[D]\r\nA=\xC3\xA9\r\nB=x\r\n" + Mark + "\r\n"},
      {"line ends of the file kept", "[D]\nA=\xC3\xA9\nB=\xFF\n", "B", "x",
       "[D]\nA=\xC3\xA9\nB=x\n" + Mark + "\n"},
  };
  // Each case writes, reads A back through a fresh object, then writes the same value again. The
  // byte 0xFF is never valid UTF-8, so replacing B removes what kept the old file GBK, and the
  // comment must then appear once at the end.
  for (const TCase& C : Cases) {
    fs::remove(Path);
    if (C.Before) {
      WriteWholeFile(Path, *C.Before);
    }
    TIniFile(Path.string()).WriteString("D", C.Key, C.Value);
    EXPECT_EQ(ReadWholeFile(Path), C.After) << C.Name;
    EXPECT_EQ(TIniFile(Path.string()).ReadString("D", "A", ""), "茅") << C.Name;
    TIniFile(Path.string()).WriteString("D", C.Key, C.Value);
    EXPECT_EQ(ReadWholeFile(Path), C.After) << C.Name << ": a later save adds nothing";
  }
}

// Keys set one after another and written by one UpdateFile give the file that writing each
// of them on its own gave, the GBK comment and the keys added after it included; the file
// is untouched until UpdateFile, while reads see the keys set.
TEST_F(IniFileTest, KeysSetTogetherAreWrittenAsEachOnItsOwnInOneReplace) {
  struct TKey {
    const char* Section;
    const char* Key;
    const char* Value;
  };
  struct TCase {
    const char* Name;
    std::optional<std::string> Before;  // nothing: no file yet
    std::vector<TKey> Keys;
  } Cases[] = {
      {"a GBK comment, then keys after it",
       std::nullopt,
       {{"D", "A", "茅"}, {"D", "B", "x"}, {"E", "C", "1"}, {"D", "A", "手"}}},
      {"GBK with CR LF, no line end at the end",
       "; hand\r\n[S]\r\nk = 1\r\n\r\n[D]\r\nP=\xCA\xD6",
       {{"S", "K", "2"}, {"D", "Q", "发行"}, {"New", "N", ""}, {"s", "Extra", "e"}}},
      {"UTF-8 with LF", "[D]\nA=手动\n", {{"D", "A", "自动"}, {"D", "B", "x"}, {"S", "C", "茅"}}},
  };
  // OneByOne gets each key through WriteString while Path gets it through SetString; after one
  // UpdateFile the two files must be byte-equal.
  const fs::path OneByOne = Dir / "one-by-one.ini";
  for (const TCase& C : Cases) {
    fs::remove(Path);
    fs::remove(OneByOne);
    if (C.Before) {
      WriteWholeFile(Path, *C.Before);
      WriteWholeFile(OneByOne, *C.Before);
    }
    TIniFile Written(OneByOne.string());
    TIniFile Set(Path.string());
    for (const TKey& K : C.Keys) {
      Written.WriteString(K.Section, K.Key, K.Value);
      Set.SetString(K.Section, K.Key, K.Value);
      EXPECT_EQ(Set.ReadString(K.Section, K.Key, "?"), K.Value) << C.Name;
    }
    // Until UpdateFile the file on disk must stay exactly as it was, or stay absent.
    EXPECT_EQ(fs::exists(Path), C.Before.has_value()) << C.Name;
    if (C.Before) {
      EXPECT_EQ(ReadWholeFile(Path), *C.Before) << C.Name;
    }
    Set.UpdateFile();
    EXPECT_EQ(ReadWholeFile(Path), ReadWholeFile(OneByOne)) << C.Name;
  }

  // The first case as the bytes show it: the comment went in after 茅 and stays.
  fs::remove(Path);
  // A is set to 茅 and then to 手, yet the comment added for 茅 stays right after A's line, so B
  // follows it.
  TIniFile Set(Path.string());
  for (const TKey& K : Cases[0].Keys) {
    Set.SetString(K.Section, K.Key, K.Value);
  }
  Set.SetInteger("E", "I", -42);
  Set.SetBool("E", "On", true);
  Set.SetBool("E", "Off", false);
  Set.UpdateFile();
  EXPECT_EQ(ReadWholeFile(Path),
            "[D]\r\nA=\xCA\xD6\r\n; \xB1\xBE\xCE\xC4\xBC\xFE\xCA\xB9\xD3\xC3GBK\xB1\xE0\xC2\xEB\r\n"
            "B=x\r\n[E]\r\nC=1\r\nI=-42\r\nOn=1\r\nOff=0\r\n");
}

// A write that fails leaves the object as it was; keys set stay set when UpdateFile fails.
TEST_F(IniFileTest, FailedWritesLeaveTheFileWhole) {
  // A read-only file makes the writes fail. After the failed WriteString the object still holds
  // K=1. The values from SetString survive the failed UpdateFile and reach the file once the owner
  // write bit is restored.
  WriteWholeFile(Path, "[S]\r\nK=1\r\n");
  fs::permissions(Path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  TIniFile Ini(Path.string());
  EXPECT_THROW(Ini.WriteString("S", "K", "2"), EIniWriteError);
  EXPECT_EQ(Ini.ReadString("S", "K", ""), "1");
  Ini.SetString("S", "K", "3");
  Ini.SetString("S", "L", "4");
  EXPECT_THROW(Ini.UpdateFile(), EIniWriteError);
  EXPECT_EQ(Ini.ReadString("S", "L", ""), "4");
  EXPECT_EQ(ReadWholeFile(Path), "[S]\r\nK=1\r\n");
  fs::permissions(Path, fs::perms::owner_write, fs::perm_options::add);
  Ini.UpdateFile();
  EXPECT_EQ(ReadWholeFile(Path), "[S]\r\nK=3\r\nL=4\r\n");
}

TEST_F(IniFileTest, KeepsTheModeAndLeavesNoTemporaryFile) {
  WriteWholeFile(Path, "[S]\r\nK=1\r\n");
  fs::permissions(Path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  TIniFile(Path.string()).WriteInteger("S", "K", 2);
  EXPECT_EQ(ReadWholeFile(Path), "[S]\r\nK=2\r\n");
  EXPECT_EQ(fs::status(Path).permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  // One entry in the folder shows that no temporary file was left behind, and the mode set before
  // the write survives it.
  EXPECT_EQ(std::distance(fs::directory_iterator(Dir), fs::directory_iterator()), 1);
}

TEST_F(IniFileTest, UnwritableFileFailsWithItsFullPath) {
  // Tests may run as root, which ignores permission bits; the write bits are checked all
  // the same, and places no one can create a file in stand for an unwritable directory.
  WriteWholeFile(Dir / "plain-file", "x");
  WriteWholeFile(Path, "[S]\r\nK=1\r\n");
  fs::permissions(Path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  // Each target fails in its own way: a read-only file, a missing parent folder, a parent that is
  // a plain file, and a folder in the file's place. Each message must carry the full path as
  // given.
  for (const fs::path& Target :
       {Path, Dir / "missing-dir" / "Option.ini", Dir / "plain-file" / "Option.ini", Dir}) {
    TIniFile Ini(Target.string());
    try {
      Ini.WriteString("S", "K", "2");
      ADD_FAILURE() << "wrote " << Target;
    } catch (const EIniWriteError& E) {
      EXPECT_EQ(std::string(E.what()), "Unable to write to " + Target.string());
    }
  }
  EXPECT_EQ(ReadWholeFile(Path), "[S]\r\nK=1\r\n");
  // The folder must hold only the read-only file and plain-file, so none of the failed writes
  // created anything.
  EXPECT_EQ(std::distance(fs::directory_iterator(Dir), fs::directory_iterator()), 2);
}

}  // namespace
