#include "platform/CommandLineUnit.h"

#include <iostream>
#include <vector>

std::optional<int> ParseCommandLine(CLI::App& App, int Argc, char** Argv,
                                    const std::string& ProgramName, const std::string& Commands,
                                    int UsageStatus) {
  App.failure_message([ProgramName](const CLI::App*, const CLI::Error& Error) {
    return ProgramName + ": " + Error.what() + "\nRun \"" + ProgramName +
           " --help\" for the commands and options.\n";
  });
  try {
    App.parse(Argc, Argv);
  } catch (const CLI::ParseError& Error) {
    // Without a command the parser only says that one is missing; a word that names no
    // command is left over.
    if (dynamic_cast<const CLI::RequiredError*>(&Error) != nullptr &&
        App.get_subcommands().empty()) {
      const std::vector<std::string> Unknown = App.remaining();
      const std::string Text =
          Unknown.empty() ? "no command given" : "unknown command '" + Unknown.front() + "'";
      App.exit(CLI::ParseError(Text + " (commands: " + Commands + ")", UsageStatus), std::cout,
               std::cerr);
      return UsageStatus;
    }
    // Help and --version end here as successes; every parse error is a usage error.
    const int Code = App.exit(Error, std::cout, std::cerr);
    return Code == 0 ? 0 : UsageStatus;
  }
  return std::nullopt;
}
