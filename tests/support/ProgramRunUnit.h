// A program run to its end as a script runs it: arguments, standard input, its exit status
// and both outputs kept.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

struct TProgramRun {
  int ExitCode = -1;
  std::string Stdout;
  std::string Stderr;
};

// Runs Program with Arguments and Stdin as standard input; the three streams go through
// files in Dir (standard output to StdoutPath instead, e.g. /dev/full, when given; Stdout
// is then empty). Throws std::runtime_error when it cannot be started.
TProgramRun RunProgram(const std::filesystem::path& Program,
                       const std::vector<std::string>& Arguments, const std::filesystem::path& Dir,
                       const std::string& Stdin = "", const std::filesystem::path& StdoutPath = {});
