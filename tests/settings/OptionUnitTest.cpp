/*
 * Tests TOption, the lock options of Option.ini. It covers the defaults when no file exists,
 * loading the GBK fixture, a save that changes only the edited lines, a failed save into a
 * read-only file, and the tables that map each option name to the library's number. Most checks go
 * through LoadedLockValues, which compares the six texts and the four derived numbers in one
 * tuple.
 */
#include "settings/OptionUnit.h"

#include <string>
#include <tuple>
#include <vector>

#include "platform/IniFileUnit.h"
#include "settings/SysOptionUnit.h"
#include "tests/settings/SettingsTestUtil.h"

namespace {

// The lock options as loaded from the file: PortName, SoftwareName, Server, EncoderName,
// TMEncoderName and CommonGate, then the library's numbers GetPortNo, GetSoftwareNo,
// GetEncoderNo and GetTMEncoderNo.
using TLockValues = std::tuple<std::string, std::string, std::string, std::string, std::string,
                               std::string, int, int, int, int>;

// Builds and loads a fresh TOption each time, so the values come from the file and not from an
// earlier object.
TLockValues LoadedLockValues(const fs::path& Path) {
  TOption O(Path.string());
  O.Load();
  return {O.PortName,   O.SoftwareName, O.Server,          O.EncoderName,    O.TMEncoderName,
          O.CommonGate, O.GetPortNo(),  O.GetSoftwareNo(), O.GetEncoderNo(), O.GetTMEncoderNo()};
}

TEST_F(SettingsTest, LockOptionsDefaultToWhatTheLibraryNeedsFirst) {
  // With no file, COM1 maps to 1, Lock3200 to 1, 手动发行机 to 0 and DS9097U to 5, as the tables below
  // give. Load does not create the file.
  EXPECT_EQ(LoadedLockValues(Path),
            TLockValues("COM1", "Lock3200", "(local)", "手动发行机", "DS9097U", "00", 1, 1, 0, 5));
  EXPECT_FALSE(fs::exists(Path));
}

TEST_F(SettingsTest, LockOptionsLoadFromTheGbkFile) {
  WriteWholeFile(Path, Fixture);
  // The fixture's names map through the tables: COM3 to 3, A50 to 14, MSR206（磁卡） to 2.
  EXPECT_EQ(LoadedLockValues(Path),
            TLockValues("COM3", "A50", "(local)", "MSR206（磁卡）", "DS9097U", "01", 3, 14, 2, 5));
}

TEST_F(SettingsTest, LockOptionsSaveKeepsTheSystemOptionsAndUnknownKeys) {
  WriteWholeFile(Path, Fixture);
  TOption O(Path.string());
  O.Load();
  O.CommonGate = "07";
  O.EncoderName = "自动发行机";
  O.Save();
  // The expected file is the fixture with only the two edited lines changed. The encoder names
  // appear as raw GBK bytes because the file is saved in GBK. Loading TSysOption afterwards shows
  // that the system keys in the same file survived.
  EXPECT_EQ(ReadWholeFile(Path), Replaced(Replaced(Fixture, "CommonGate=01", "CommonGate=07"),
                                          "EncoderName=MSR206\xA3\xA8\xB4\xC5\xBF\xA8\xA3\xA9",
                                          "EncoderName=\xD7\xD4\xB6\xAF\xB7\xA2\xD0\xD0\xBB\xFA"));
  TSysOption S(Path.string());
  S.Load();
  EXPECT_EQ(S.DelayMinutes2, 60);
  EXPECT_TRUE(S.UseNativeDoorlockDb);
}

TEST_F(SettingsTest, LockOptionsSaveIntoAReadOnlyFileFails) {
  WriteWholeFile(Path, Fixture);
  // With owner_read only, the file cannot be written. Save throws EIniWriteError, keeps the edited
  // value in memory and leaves every byte of the file as it was.
  fs::permissions(Path, fs::perms::owner_read);
  TOption O(Path.string());
  O.Load();
  O.CommonGate = "07";
  EXPECT_THROW(O.Save(), EIniWriteError);
  EXPECT_EQ(O.CommonGate, "07");
  EXPECT_EQ(ReadWholeFile(Path), Fixture);
}

// Renders each entry as "Name=Number", so a whole table, its order included, is checked by one
// comparison.
std::vector<std::string> NamesOf(const std::vector<TOptionName>& Table) {
  std::vector<std::string> Names;
  for (const TOptionName& Entry : Table) {
    Names.push_back(std::string(Entry.Name) + "=" + std::to_string(Entry.Number));
  }
  return Names;
}

TEST(OptionTablesTest, HoldTheLibrarysNumbersInDialogOrder) {
  using V = std::vector<std::string>;
  EXPECT_EQ(NamesOf(PortNames()),
            (V{"USB=0", "COM1=1", "COM2=2", "COM3=3", "COM4=4", "COM5=5", "COM6=6"}));
  EXPECT_EQ(NamesOf(SoftwareNames()),
            (V{"Lock3200=1", "Lock3200K=2", "Lock4200=3", "Lock4200D=4", "Lock5200=5", "Lock6200=6",
               "Lock7200=7", "Lock7200D=8", "Lock9200=9", "Lock9200T=10", "A30=11", "A50=14",
               "A90=18", "A92=22"}));
  EXPECT_EQ(NamesOf(EncoderNames()), (V{"手动发行机=0", "自动发行机=1", "MSR206（磁卡）=2"}));
  EXPECT_EQ(NamesOf(TMEncoderNames()), (V{"DS9097E=1", "DS9097U=5"}));
}

TEST(OptionTablesTest, NamesOutsideTheTablesGiveMinusOne) {
  struct TCase {
    const char* PortName;
    const char* SoftwareName;
    const char* EncoderName;
    const char* TMEncoderName;
    int Expected[4];
  } Cases[] = {
      {"USB", "A92", "自动发行机", "DS9097E", {0, 22, 1, 1}},
      {"COM6", "Lock9200T", "手动发行机", "DS9097U", {6, 10, 0, 5}},
      {"com1", "lock3200", "MSR206(磁卡)", "ds9097u", {-1, -1, -1, -1}},  // case, half-width
      {" COM1", "Lock3200 ", "手动发行机 ", "DS9097", {-1, -1, -1, -1}},  // no trimming
      {"COM9", "A40", "", "", {-1, -1, -1, -1}},
  };
  // Lookup is exact: a different letter case, half-width parentheses, surrounding spaces, an
  // unknown name or an empty name each give -1.
  for (const TCase& C : Cases) {
    // No Load is called; the lookups use only the names set below, so the file name is never read.
    TOption O("unused");
    O.PortName = C.PortName;
    O.SoftwareName = C.SoftwareName;
    O.EncoderName = C.EncoderName;
    O.TMEncoderName = C.TMEncoderName;
    EXPECT_EQ(O.GetPortNo(), C.Expected[0]) << C.PortName;
    EXPECT_EQ(O.GetSoftwareNo(), C.Expected[1]) << C.SoftwareName;
    EXPECT_EQ(O.GetEncoderNo(), C.Expected[2]) << C.EncoderName;
    EXPECT_EQ(O.GetTMEncoderNo(), C.Expected[3]) << C.TMEncoderName;
  }
}

}  // namespace
