/*
 * Tests TSysOption, the system options kept in [SysOption] and [DoorlockOption] of Option.ini. It
 * covers the defaults without a file, loading the fixture, values that do not parse, the key order
 * of a first save and saves that rewrite only changed lines. It also covers a read-only file and
 * the keys that Load reads but Save never writes. ValuesOf packs the nine saved keys into one
 * tuple, so a single comparison covers them all.
 */
#include "settings/SysOptionUnit.h"

#include <string>
#include <tuple>

#include "platform/IniFileUnit.h"
#include "settings/OptionUnit.h"
#include "tests/settings/SettingsTestUtil.h"

namespace {

// The nine keys' values: Password, DoorlockPortNo, PolicePortNo, MemberPortNo, ScanPortNo,
// DelayMinutes, DelayMinutes2, UseNativeDoorlockDb and SaveDoorlockRecord.
using TSysValues = std::tuple<std::string, int, int, int, int, int, int, bool, bool>;

TSysValues ValuesOf(const TSysOption& S) {
  return {S.Password,      S.DoorlockPortNo,      S.PolicePortNo,
          S.MemberPortNo,  S.ScanPortNo,          S.DelayMinutes,
          S.DelayMinutes2, S.UseNativeDoorlockDb, S.SaveDoorlockRecord};
}

TEST_F(SettingsTest, WithoutAFileTheDefaultsApplyAndNothingIsCreated) {
  TSysOption S(Path.string());
  // Before Load, the fields hold zero and the empty text; the defaults only arrive with Load.
  EXPECT_EQ(S.DoorlockPortNo, 0);  // nothing read before Load
  EXPECT_EQ(S.Password, "");
  S.Load();
  // Load without a file applies the defaults and does not create the file.
  EXPECT_EQ(ValuesOf(S), TSysValues("tamzel", 8886, 8885, 8883, 8881, 0, 0, false, false));
  EXPECT_FALSE(fs::exists(Path));
}

TEST_F(SettingsTest, LoadsTheTargetSystemsFile) {
  WriteWholeFile(Path, Fixture);
  TSysOption S(Path.string());
  S.Load();
  // The fixture sets DelayMinutes to 30, DelayMinutes2 to 60 and UseNativeDoorlockDb to true; the
  // other values equal the defaults.
  EXPECT_EQ(ValuesOf(S), TSysValues("tamzel", 8886, 8885, 8883, 8881, 30, 60, true, false));
}

TEST_F(SettingsTest, ValuesThatDoNotParseGiveTheirDefaults) {
  struct TCase {
    const char* Lines;
    int DoorlockPortNo;
    bool UseNativeDoorlockDb;
    std::string Password;
  } Cases[] = {
      {"[SysOption]\r\nDoorlockPortNo=0x22B8\r\n[DoorlockOption]\r\nUseNativeDoorlockDb=2\r\n",
       8888, true, "tamzel"},
      {"[SysOption]\r\nDoorlockPortNo=8887abc\r\nPassword=\r\n[DoorlockOption]\r\n"
       "UseNativeDoorlockDb=True\r\n",
       8886, false, ""},
      {"[SysOption]\r\nDoorlockPortNo=70000\r\n[DoorlockOption]\r\nUseNativeDoorlockDb=\r\n", 70000,
       false, "tamzel"},
      {"\xFF\xFE garbage \x01\r\n[SysOption\r\n=\r\n", 8886, false, "tamzel"},
  };
  // Per case: a hex integer is parsed (8888), and any nonzero integer switch is true. Trailing
  // letters in an integer give the default 8886, and a present but empty Password stays empty.
  // "True" and an empty switch give false, and 70000 is kept with no port range check. A file
  // without a valid section gives every default.
  for (const TCase& C : Cases) {
    WriteWholeFile(Path, C.Lines);
    TSysOption S(Path.string());
    S.Load();
    EXPECT_EQ(S.DoorlockPortNo, C.DoorlockPortNo) << C.Lines;
    EXPECT_EQ(S.UseNativeDoorlockDb, C.UseNativeDoorlockDb) << C.Lines;
    EXPECT_EQ(S.Password, C.Password) << C.Lines;
  }
}

TEST_F(SettingsTest, FirstSaveCreatesTheFileWithAllNineKeysInOrder) {
  TSysOption S(Path.string());
  S.Load();
  S.Password = "secret";
  S.UseNativeDoorlockDb = true;
  S.DelayMinutes = -5;
  S.Save();
  // A first save writes all nine keys, [SysOption] then [DoorlockOption], each line ending in CR
  // LF. Switches are written as 1 or 0, and a negative DelayMinutes is written as it is.
  EXPECT_EQ(ReadWholeFile(Path),
            "[SysOption]\r\nPassword=secret\r\nDoorlockPortNo=8886\r\nPolicePortNo=8885\r\n"
            "MemberPortNo=8883\r\nScanPortNo=8881\r\n"
            "[DoorlockOption]\r\nDelayMinutes=-5\r\nDelayMinutes2=0\r\n"
            "UseNativeDoorlockDb=1\r\nSaveDoorlockRecord=0\r\n");
}

TEST_F(SettingsTest, PasswordChangeKeepsEveryOtherByteOfTheFile) {
  WriteWholeFile(Path, Fixture);
  TSysOption S(Path.string());
  S.Load();
  S.Password = "新密码";
  S.Save();
  // The lock options, the comment and the unknown key stay; the new password is GBK.
  EXPECT_EQ(ReadWholeFile(Path),
            Replaced(Fixture, "Password=tamzel", "Password=\xD0\xC2\xC3\xDC\xC2\xEB"));
  TSysOption Again(Path.string());
  Again.Load();
  EXPECT_EQ(Again.Password, "新密码");
}

TEST_F(SettingsTest, SaveWritesWhatIsInMemoryOverHandEdits) {
  WriteWholeFile(Path, Fixture);
  TSysOption S(Path.string());
  S.Load();
  // The hand edit comes after Load, so Save writes the loaded 60 back over 99 and the file equals
  // the fixture again.
  WriteWholeFile(Path, Replaced(Fixture, "DelayMinutes2=60", "DelayMinutes2=99"));
  S.Save();
  EXPECT_EQ(ReadWholeFile(Path), Fixture);
}

TEST_F(SettingsTest, ReadOnlyFileStopsTheSaveAndKeepsThePasswordInMemory) {
  WriteWholeFile(Path, Fixture);
  // Read bits only, so nobody may write the file.
  fs::permissions(Path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  TSysOption S(Path.string());
  S.Load();
  S.Password = "changed";
  try {
    S.Save();
    ADD_FAILURE() << "saved into a read-only file";
  } catch (const EIniWriteError& E) {
    // The error message names the file that could not be written.
    EXPECT_EQ(std::string(E.what()), "Unable to write to " + Path.string());
  }
  // A failed save leaves the in-memory value changed and the file untouched.
  EXPECT_EQ(S.Password, "changed");
  EXPECT_EQ(ReadWholeFile(Path), Fixture);
}

// The administrator's text keys are read as written and never written by a save: a file
// without them does not gain them, and a file with them keeps their lines byte for byte.
TEST_F(SettingsTest, TheAdministratorsTextKeysAreReadButNeverWritten) {
  // Each case is a line inserted after ScanPortNo and the member that line fills.
  const struct {
    const char* Line;  // in [SysOption]
    std::string TSysOption::*Member;
    const char* Expected;
  } Cases[] = {
      {"allowedclients = 10.0.0.5 ,10.1.0.0/16 \r\n", &TSysOption::AllowedClients,
       "10.0.0.5 ,10.1.0.0/16"},
      // The shared database's URI, password and all.
      {"RecordDatabase = postgresql://desk:s3cret@db:5432/doorlock\r\n",
       &TSysOption::RecordDatabase, "postgresql://desk:s3cret@db:5432/doorlock"},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Line);
    // Constructed before the file exists; this works because values are only read at Load.
    TSysOption Missing(Path.string());
    WriteWholeFile(Path, Fixture);
    Missing.Load();
    EXPECT_EQ(Missing.*Case.Member, "");
    Missing.Save();
    // A file without the key loads it as empty, and the save does not add it.
    EXPECT_EQ(ReadWholeFile(Path), Fixture);

    const std::string WithKey =
        Replaced(Fixture, "ScanPortNo=8881\r\n", std::string("ScanPortNo=8881\r\n") + Case.Line);
    WriteWholeFile(Path, WithKey);
    TSysOption Present(Path.string());
    Present.Load();
    // Surrounding spaces of the value are dropped but inner ones stay, and the lowercase key name
    // still matches.
    EXPECT_EQ(Present.*Case.Member, Case.Expected);
    Present.Password = "changed";
    Present.Save();
    // After the save only the Password line changes; the administrator's line keeps its spacing
    // and case byte for byte.
    EXPECT_EQ(ReadWholeFile(Path), Replaced(WithKey, "Password=tamzel", "Password=changed"));
  }
}

// RequestTimeout is read like the administrator's other key and never written; a value
// below zero, or one that does not parse, gives the default: never "no limit" by mistake.
TEST_F(SettingsTest, RequestTimeoutIsReadButNeverWritten) {
  const struct {
    const char* Line;  // in [SysOption]; empty: no key
    int Expected;
  } Cases[] = {{"", 60},
               {"RequestTimeout=30\r\n", 30},
               {"RequestTimeout=0\r\n", 0},
               {"RequestTimeout=-5\r\n", 60},
               {"RequestTimeout=soon\r\n", 60}};
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Line);
    const std::string File =
        Replaced(Fixture, "ScanPortNo=8881\r\n", std::string("ScanPortNo=8881\r\n") + Case.Line);
    WriteWholeFile(Path, File);
    TSysOption Options(Path.string());
    Options.Load();
    EXPECT_EQ(Options.RequestTimeout, Case.Expected);
    Options.Save();
    // The unchanged file shows that Save neither rewrites nor adds RequestTimeout.
    EXPECT_EQ(ReadWholeFile(Path), File);
  }
}

}  // namespace
