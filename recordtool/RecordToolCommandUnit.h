// The records tool's command line: parses the arguments, runs `copy` or `list` and turns
// what happened into the exit status that scripts rely on.
//
// Results go to standard output, errors to standard error (a URI's password never shown).
// Runs on the program's one thread.
#pragma once

#include <string>

// What the exit status tells a script.
enum TRecordToolExit : int {
  ExitDone = 0,            // copied, or listed (perhaps nothing)
  ExitDatabaseFailed = 1,  // a database could not be opened, reached, read or written
  ExitUsage = 64,          // bad command line; nothing was done
};

// Runs the tool on the program's arguments; ProgramDir (with its trailing '/') is where the
// installed programs keep Option.ini, for `list` without a database. The exit status.
int RunRecordTool(int Argc, char** Argv, const std::string& ProgramDir);
