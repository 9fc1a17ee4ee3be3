// Runs orvo-sim-runner with its commands and returns what it printed, for the tests that
// drive an encoder library through it (the simulator here, the Wine bridge in tests/bridge).
#pragma once

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <string>
#include <vector>

// posix_spawn takes the environment explicitly; passing environ gives the runner the test's own.
extern char** environ;

// Spawns Program with one argument per command and its standard output on a pipe, reads until end
// of file, then reaps it and marks a nonzero or abnormal exit as a test failure without throwing.
inline std::string RunSimRunner(const std::string& Program,
                                const std::vector<std::string>& Commands) {
  int Pipe[2];
  if (pipe(Pipe) != 0) {
    throw std::runtime_error("pipe failed");
  }
  posix_spawn_file_actions_t Actions;
  posix_spawn_file_actions_init(&Actions);
  posix_spawn_file_actions_adddup2(&Actions, Pipe[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&Actions, Pipe[0]);
  posix_spawn_file_actions_addclose(&Actions, Pipe[1]);
  std::vector<char*> Argv{const_cast<char*>(Program.c_str())};
  for (const std::string& Command : Commands) {
    Argv.push_back(const_cast<char*>(Command.c_str()));
  }
  Argv.push_back(nullptr);
  pid_t Pid = -1;
  const int Spawned = posix_spawn(&Pid, Program.c_str(), &Actions, nullptr, Argv.data(), environ);
  posix_spawn_file_actions_destroy(&Actions);
  // The parent's write end must be closed before reading, or read would never see end of file and
  // the loop would hang.
  close(Pipe[1]);
  std::string Output;
  char Buffer[4096];
  for (ssize_t N; (N = read(Pipe[0], Buffer, sizeof Buffer)) > 0;) {
    Output.append(Buffer, static_cast<std::size_t>(N));
  }
  close(Pipe[0]);
  // Checked only after both pipe ends are closed, so a failed spawn leaves no descriptor open.
  if (Spawned != 0) {
    throw std::runtime_error("posix_spawn failed");
  }
  int Status = 0;
  waitpid(Pid, &Status, 0);
  EXPECT_TRUE(WIFEXITED(Status) && WEXITSTATUS(Status) == 0) << "runner status " << Status;
  return Output;
}
