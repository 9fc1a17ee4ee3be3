// The command line of a program of commands (CLI11 subcommands), as the system's
// command-line tools read it: every usage error names the program and points to --help.
// Runs on the program's one thread.
#pragma once

#include <CLI/CLI.hpp>
#include <optional>
#include <string>

// Parses Argv into App. The exit status when the run ends there: 0 for --help and --version
// (printed on standard output), UsageStatus for any usage error (on standard error; a
// missing or unknown command lists Commands, e.g. "copy, list"); nothing when a command is
// to run.
std::optional<int> ParseCommandLine(CLI::App& App, int Argc, char** Argv,
                                    const std::string& ProgramName, const std::string& Commands,
                                    int UsageStatus);
