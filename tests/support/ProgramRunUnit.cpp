/*
 * Runs a program to its end with posix_spawn, standard input read from a file and both outputs
 * written to files in Dir named after the program, then reads them back into a TProgramRun. Those
 * files are overwritten on every run.
 */
#include "tests/support/ProgramRunUnit.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

#include "tests/support/TestFileUnit.h"

TProgramRun RunProgram(const std::filesystem::path& Program,
                       const std::vector<std::string>& Arguments, const std::filesystem::path& Dir,
                       const std::string& Stdin, const std::filesystem::path& StdoutPath) {
  const std::string Name = Program.filename().string();
  const std::filesystem::path In = Dir / (Name + "-stdin");
  const std::filesystem::path Out = StdoutPath.empty() ? Dir / (Name + "-stdout") : StdoutPath;
  const std::filesystem::path Err = Dir / (Name + "-stderr");
  WriteWholeFile(In, Stdin);
  std::vector<std::string> Words{Program.string()};
  Words.insert(Words.end(), Arguments.begin(), Arguments.end());
  std::vector<char*> Argv;
  // Argv points into Words, which must stay alive and unchanged until posix_spawn returns.
  for (std::string& Word : Words) {
    Argv.push_back(Word.data());
  }
  Argv.push_back(nullptr);

  posix_spawn_file_actions_t Files;
  posix_spawn_file_actions_init(&Files);
  posix_spawn_file_actions_addopen(&Files, 0, In.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&Files, 1, Out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&Files, 2, Err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t Pid = -1;
  // posix_spawn searches no PATH, so Program must name the file itself.
  const int Failed = posix_spawn(&Pid, Words[0].c_str(), &Files, nullptr, Argv.data(), environ);
  posix_spawn_file_actions_destroy(&Files);
  if (Failed != 0) {
    throw std::runtime_error("posix_spawn failed");
  }
  int Status = 0;
  waitpid(Pid, &Status, 0);
  TProgramRun Result;
  // The same convention as a shell: a signal shows as 128 plus its number.
  Result.ExitCode = WIFEXITED(Status) ? WEXITSTATUS(Status) : 128 + WTERMSIG(Status);
  // With StdoutPath set, nothing is read back from it, since it may be a device such as /dev/full.
  Result.Stdout = StdoutPath.empty() ? ReadWholeFile(Out) : "";
  Result.Stderr = ReadWholeFile(Err);
  return Result;
}
