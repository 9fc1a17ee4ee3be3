/*
 * Checks where the program finds its own folder and its data folder. ExeDir gives the running
 * binary's directory with a trailing slash. DataDirFor maps a program folder to the installed data
 * folder only when it is the installed program folder; any other folder comes back as given. A
 * Linux pair and a Wine pair of installed folders drive the table, and TPathCase chooses whether
 * letter case and slash direction count.
 */
#include "platform/ExePathUnit.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/DataDirUnit.h"

namespace {

TEST(ExePathTest, IsTheTestBinarysDirectoryWithItsSlash) {
  const std::string Dir = ExeDir();
  ASSERT_FALSE(Dir.empty());
  EXPECT_EQ(Dir.back(), '/');
  EXPECT_EQ(Dir.front(), '/');
  // test_platform is expected to be the binary running these tests, so finding it proves the
  // directory is the executable's own.
  EXPECT_TRUE(std::filesystem::exists(Dir + "test_platform"));
}

// The build tree is not the installed folder: its programs keep their files beside them.
TEST(DataDirTest, TheBuildTreeKeepsItsFilesBesideTheExecutable) {
  EXPECT_EQ(DataDir(), ExeDir());
}

// The folders this build decides against, as the packages install them.
TEST(DataDirTest, TheInstalledProgramsFolderMapsToTheInstalledDataFolder) {
  const TInstalledDirs Installed = InstalledDirs();
  ASSERT_TRUE(Installed.ProgramDir.starts_with('/') && Installed.ProgramDir.ends_with('/'));
  ASSERT_TRUE(Installed.DataDir.starts_with('/') && Installed.DataDir.ends_with('/'));
  EXPECT_NE(Installed.ProgramDir, Installed.DataDir);
  // The configured program folder itself, compared exactly, must map to the configured data
  // folder.
  EXPECT_EQ(DataDirFor(Installed.ProgramDir, Installed, TPathCase::Exact), Installed.DataDir);
}

const TInstalledDirs Linux{"/opt/orvo-doorlock/", "/var/lib/orvo-doorlock/"};
const TInstalledDirs Wine{"Z:\\opt\\orvo-doorlock\\", "Z:\\var\\lib\\orvo-doorlock\\"};

struct TDataDirCase {
  const char* Name;
  // Held by reference, so each case's pair must outlive the table; the two namespace-level
  // constants above do.
  const TInstalledDirs& Installed;
  const char* ProgramDir;
  TPathCase Case;
  const char* Expected;
};

TEST(DataDirTest, RuleForEachProgramFolder) {
  const TDataDirCase Cases[] = {
      {"installed", Linux, "/opt/orvo-doorlock/", TPathCase::Exact, "/var/lib/orvo-doorlock/"},
      {"build tree", Linux, "/work/build/bin/", TPathCase::Exact, "/work/build/bin/"},
      {"copied folder", Linux, "/home/op/doorlock/", TPathCase::Exact, "/home/op/doorlock/"},
      {"a copy under the installed folder", Linux, "/opt/orvo-doorlock/old/", TPathCase::Exact,
       "/opt/orvo-doorlock/old/"},
      {"a folder named like the installed one", Linux, "/opt/orvo-doorlock-1.0/", TPathCase::Exact,
       "/opt/orvo-doorlock-1.0/"},
      {"installed without the trailing slash", Linux, "/opt/orvo-doorlock", TPathCase::Exact,
       "/opt/orvo-doorlock"},
      {"Linux names letter case", Linux, "/opt/Orvo-Doorlock/", TPathCase::Exact,
       "/opt/Orvo-Doorlock/"},
      {"no /proc: the working directory", Linux, "./", TPathCase::Exact, "./"},
      {"the DLL beside the installed host", Wine, "Z:\\opt\\orvo-doorlock\\", TPathCase::Ignore,
       "Z:\\var\\lib\\orvo-doorlock\\"},
      {"Windows ignores letter case and slashes", Wine, "z:/OPT/Orvo-Doorlock/", TPathCase::Ignore,
       "Z:\\var\\lib\\orvo-doorlock\\"},
      {"the build tree under Wine", Wine, "Z:\\work\\build\\bin\\", TPathCase::Ignore,
       "Z:\\work\\build\\bin\\"},
      {"another drive", Wine, "C:\\opt\\orvo-doorlock\\", TPathCase::Ignore,
       "C:\\opt\\orvo-doorlock\\"},
  };
  // Only the whole installed program folder maps. A subfolder, a longer name sharing its start, a
  // missing trailing slash or another drive is kept as given. Under Ignore a lower-case,
  // forward-slash spelling still maps, and the result is the installed data folder's own spelling.
  for (const TDataDirCase& Case : Cases) {
    EXPECT_EQ(DataDirFor(Case.ProgramDir, Case.Installed, Case.Case), Case.Expected) << Case.Name;
  }
  // A build configured without installed folders keeps every file beside the program.
  EXPECT_EQ(DataDirFor("", TInstalledDirs{}, TPathCase::Exact), "");
  // With empty installed folders, even a drive root maps to itself.
  EXPECT_EQ(DataDirFor("Z:\\", TInstalledDirs{}, TPathCase::Ignore), "Z:\\");
}

TEST(DataDirTest, WineNamesUnixFoldersOnItsZDrive) {
  // Each Unix path becomes drive Z: with every slash turned into a backslash, the root included.
  EXPECT_EQ(WineDosPath("/opt/orvo-doorlock/"), "Z:\\opt\\orvo-doorlock\\");
  EXPECT_EQ(WineDosPath("/var/lib/orvo-doorlock/"), "Z:\\var\\lib\\orvo-doorlock\\");
  EXPECT_EQ(WineDosPath("/"), "Z:\\");
}

}  // namespace
