// The bridge on its own, without the driver's lock: libMainDllWine.so in place of the
// simulator under orvo-sim-runner (see tests/sim), called from several threads at once.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/bridge/BridgeSupport.h"
#include "tests/sim/SimRunnerSupport.h"

namespace {

namespace fs = std::filesystem;

// The runner's output for the commands, run from Dir/tests with the library in Dir/bin.
std::string RunRunner(const fs::path& Dir, const std::vector<std::string>& Commands) {
  return RunSimRunner((Dir / "tests" / "orvo-sim-runner").string(), Commands);
}

TEST(BridgeRunnerTest, ConcurrentCallersGetACardEachAndAllEightBytes) {
  std::string Template = (fs::temp_directory_path() / "orvo-bridge-XXXXXX").string();
  ASSERT_NE(mkdtemp(Template.data()), nullptr);
  const fs::path Dir = Template;
  fs::create_directories(Dir / "tests");
  fs::create_directories(Dir / "bin");
  fs::copy_file(SIM_RUNNER, Dir / "tests" / "orvo-sim-runner");
  InstallBridge(Dir / "tests", Dir / "bin");

  // Four threads at once straight at the library; then one NewKey into a variable preset
  // to -1, which gets the DLL's 8 bytes back whole.
  EXPECT_EQ(RunRunner(Dir, {"init|1|1|0|5", "threads|4|25", "newkey"}),
            "init\t0\nthreads\t100\t1000001\t1000100\nnewkey\t0\t1000101\n");
  const std::string Journal = ReadWholeFile(Dir / "tests" / "MainDllSim.log");
  EXPECT_EQ(CountOf(Journal, "\nNewKey\t101\t00\t200803051407200803071200\t\t0\t1\t0\t0\n"), 101u);
  // The runner ended without EndSession: its host ended with it.
  EXPECT_TRUE(WaitUntil([&] { return HostPids(Dir / "tests").empty(); }));
  std::error_code Ignored;
  fs::remove_all(Dir, Ignored);
}

}  // namespace
