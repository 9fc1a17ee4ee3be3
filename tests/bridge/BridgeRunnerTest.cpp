// The bridge on its own, without the driver's lock: libMainDllWine.so in place of the
// simulator under orvo-sim-runner (see tests/sim), called from several threads at once.
#include <gtest/gtest.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/bridge/BridgeSupport.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// The runner's output for the commands, run from Dir/tests with the library in Dir/bin.
std::string RunRunner(const fs::path& Dir, const std::vector<std::string>& Commands) {
  int Pipe[2];
  if (pipe(Pipe) != 0) {
    throw std::runtime_error("pipe failed");
  }
  posix_spawn_file_actions_t Actions;
  posix_spawn_file_actions_init(&Actions);
  posix_spawn_file_actions_adddup2(&Actions, Pipe[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&Actions, Pipe[0]);
  posix_spawn_file_actions_addclose(&Actions, Pipe[1]);
  const std::string Program = (Dir / "tests" / "orvo-sim-runner").string();
  std::vector<char*> Argv{const_cast<char*>(Program.c_str())};
  for (const std::string& Command : Commands) {
    Argv.push_back(const_cast<char*>(Command.c_str()));
  }
  Argv.push_back(nullptr);
  pid_t Pid = -1;
  const int Spawned = posix_spawn(&Pid, Program.c_str(), &Actions, nullptr, Argv.data(), environ);
  posix_spawn_file_actions_destroy(&Actions);
  close(Pipe[1]);
  std::string Output;
  char Buffer[4096];
  for (ssize_t N; (N = read(Pipe[0], Buffer, sizeof Buffer)) > 0;) {
    Output.append(Buffer, static_cast<std::size_t>(N));
  }
  close(Pipe[0]);
  if (Spawned != 0) {
    throw std::runtime_error("posix_spawn failed");
  }
  int Status = 0;
  waitpid(Pid, &Status, 0);
  EXPECT_TRUE(WIFEXITED(Status) && WEXITSTATUS(Status) == 0) << "runner status " << Status;
  return Output;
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
