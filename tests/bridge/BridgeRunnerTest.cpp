// The bridge on its own, without the driver's lock: libMainDllWine.so in place of the
// simulator under orvo-sim-runner (see tests/sim), called from several threads at once.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/bridge/BridgeSupport.h"

namespace {

namespace fs = std::filesystem;

TEST(BridgeRunnerTest, ConcurrentCallersGetACardEachAndAllEightBytes) {
  ExpectConcurrentCallersGetACardEach(
      [](const fs::path& Dir, const fs::path& Library) { InstallBridge(Dir, Library); });
}

}  // namespace
