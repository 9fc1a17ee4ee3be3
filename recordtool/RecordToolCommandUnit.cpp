/*
 * Builds the tool's command line with CLI11, parses it, then runs copy or list on stores opened by
 * OpenDatabase. Usage errors, including unparsable --since or --until dates, end with status 64
 * before any database is touched. Any std::exception from opening, copying or listing becomes one
 * message on standard error and status 1. Results reach standard output only through Print, so a
 * failed write is noticed and reported.
 */
#include "recordtool/RecordToolCommandUnit.h"

#include <CLI/CLI.hpp>
#include <cstdio>
#include <exception>
#include <iostream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/CommandLineUnit.h"
#include "platform/DateTimeUnit.h"
#include "platform/VersionUnit.h"
#include "records/RecordDatabaseUnit.h"
#include "recordtool/RecordCopyUnit.h"
#include "recordtool/RecordListUnit.h"
#include "settings/SysOptionUnit.h"

namespace {

const char* const ProgramName = "orvo-doorlock-records";

const char* const Description =
    "The card records of the door-lock interface, for the hotel's IT: copy them between a\n"
    "desk's Client.db and the database several desks share, and list the cards issued.";

const char* const FooterHelp = R"(Commands:
  copy SOURCE TARGET
                 copy the rooms' check-in times and the issue records of SOURCE into
                 TARGET: each room keeps the later check-in, and each record is copied
                 once however often the copy runs (so a desk's history moves into the
                 shared database, or the shared one into a Client.db)
  list [DATABASE] [--room ROOM] [--since DATETIME] [--until DATETIME] [--csv]
                 list the issue records, oldest first; without DATABASE, the database the
                 programs beside this one use (RecordDatabase in their Option.ini, or
                 their Client.db)

DATABASE, SOURCE, TARGET: a Client.db file (a TARGET file is made when missing), or the
shared database as a PostgreSQL URI, postgresql://user@host:port/dbname (the password from
the libpq password file ~/.pgpass, or in the URI). Opening a Client.db written by an older
version adds the columns Desk and RecordId to it.

--room takes the room key as the records hold it: building code, floor code and room
number joined (01, 02 and 0203 give 01020203). --since and --until take "YYYY-MM-DD",
"YYYY-MM-DD hh:mm" or "YYYY-MM-DD hh:mm:ss" and select records made from --since on and
before --until. --csv prints RFC 4180 CSV (UTF-8, CRLF) with every column, for audits.

Exit status:
  0   done: copied, or listed (perhaps no record)
  1   a database could not be opened, reached, read or written, or its URI does not
      parse; the message says which. A copy that fails leaves TARGET as it was
  64  usage error (unknown command, missing or bad option, bad date); nothing was done)";

// Filled in by CLI11 while parsing: Source and Target for copy, the rest for list. An empty string
// means the option was not given, and the dates stay as text until MomentOf reads them.
struct TOptions {
  std::string Source;
  std::string Target;
  std::string Database;
  std::string RoomNo;
  std::string Since;
  std::string Until;
  bool Csv = false;
};

void PrintError(const std::string& Text) {
  std::fprintf(stderr, "%s: %s\n", ProgramName, Text.c_str());
}

// Both the write and the flush must succeed. Because main ignores SIGPIPE, a closed pipe shows up
// here as a false result instead of ending the process.
bool Print(const std::string& Text) {
  const bool Written = std::fwrite(Text.data(), 1, Text.size(), stdout) == Text.size();
  return std::fflush(stdout) == 0 && Written;
}

// The store for a database named on the command line or in Option.ini; a file's failure
// names the file (a URI's names the key itself).
std::unique_ptr<TRecordStore> OpenDatabase(const std::string& Database, bool CreateFile) {
  try {
    return OpenRecordStore(Database, CreateFile);
  } catch (const std::exception& Error) {
    // A URI is not put in front of the message, since prefixing it here would print any password
    // it carries.
    if (IsDatabaseUri(Database)) {
      throw;
    }
    throw std::runtime_error(Database + ": " + Error.what());
  }
}

int Copy(const TOptions& Options) {
  // Both stores live until the end of this full expression, so they stay open for the whole copy
  // and close right after it.
  const TCopyCounts Counts =
      CopyRecords(*OpenDatabase(Options.Source, false), *OpenDatabase(Options.Target, true));
  const std::string Line =
      "copied " + std::to_string(Counts.Rooms) + " rooms (" + std::to_string(Counts.RoomsAdded) +
      " added, " + std::to_string(Counts.RoomsUpdated) + " given a later check-in) and " +
      std::to_string(Counts.RecordsAdded) + " of " + std::to_string(Counts.Records) +
      " issue records (the others were there)\n";
  // The counts are printed only after CopyRecords returned; a failed write of this line gives
  // status 1.
  return Print(Line) ? ExitDone : ExitDatabaseFailed;
}

int List(const TOptions& Options, const TRecordFilter& Filter, const std::string& ProgramDir) {
  std::string Database = Options.Database;
  // Without a DATABASE argument, the database is resolved from Option.ini in ProgramDir through
  // RecordDatabaseFor.
  if (Database.empty()) {
    TSysOption Settings(ProgramDir + "Option.ini");
    Settings.Load();
    Database = RecordDatabaseFor(Settings.RecordDatabase, ProgramDir);
  }
  std::vector<TIssueCardRecord> Records;
  // Records are collected first and printed in one go, so nothing is written when the store throws
  // part-way through.
  OpenDatabase(Database, false)->ListIssueCardRecords(Filter, [&](const TIssueCardRecord& Record) {
    Records.push_back(Record);
  });
  if (!Print(Options.Csv ? RecordCsv(Records) : RecordTable(Records))) {
    PrintError("could not write to standard output");
    return ExitDatabaseFailed;
  }
  return ExitDone;
}

// The moment a --since or --until names; throws CLI::ValidationError when it names none.
std::optional<TDateTime> MomentOf(const std::string& Text, const char* Option) {
  // An option not given means no bound on that side.
  if (Text.empty()) {
    return std::nullopt;
  }
  try {
    return StrToDateTime(Text);
  } catch (const EConvertError&) {
    // The CLI11 error lets RunRecordTool report it like any other usage error, with status 64.
    throw CLI::ValidationError(Option, "'" + Text + "' is not a date and time (YYYY-MM-DD hh:mm)");
  }
}

struct TCommands {
  CLI::App* Copy;
  CLI::App* List;
};

TCommands AddCommands(CLI::App& App, TOptions& Options) {
  App.set_version_flag("--version", std::string(ProgramName) + " " + ProgramVersion);
  // Exactly one of the two commands must be named; none or two is a usage error.
  App.require_subcommand(1);
  // The usage line says COMMAND; the commands themselves are hidden from the generated list by the
  // empty group, and FooterHelp describes them instead.
  App.get_formatter()->label("SUBCOMMAND", "COMMAND");
  TCommands Commands{};
  Commands.Copy = App.add_subcommand("copy", "Copies rooms and issue records into TARGET.");
  Commands.Copy->add_option("SOURCE", Options.Source, "a Client.db file or a URI")->required();
  Commands.Copy->add_option("TARGET", Options.Target, "a Client.db file or a URI")->required();
  Commands.List = App.add_subcommand("list", "Lists the issue records.");
  Commands.List->add_option("DATABASE", Options.Database, "a Client.db file or a URI");
  Commands.List->add_option("--room", Options.RoomNo, "only this room key")->type_name("ROOM");
  Commands.List->add_option("--since", Options.Since, "made from then on")->type_name("DATETIME");
  Commands.List->add_option("--until", Options.Until, "made before then")->type_name("DATETIME");
  Commands.List->add_flag("--csv", Options.Csv, "CSV with every column");
  for (CLI::App* Command : {Commands.Copy, Commands.List}) {
    Command->group("");
    Command->footer("Databases, dates and exit statuses: orvo-doorlock-records --help");
  }
  App.footer(FooterHelp);
  return Commands;
}

}  // namespace

int RunRecordTool(int Argc, char** Argv, const std::string& ProgramDir) {
  // Dates are read as the programs read them: year-month-day joined by '-', times by ':'.
  FixFormatSettings();
  TOptions Options;
  CLI::App App(Description, ProgramName);
  const TCommands Commands = AddCommands(App, Options);
  if (const std::optional<int> Ended =
          ParseCommandLine(App, Argc, Argv, ProgramName, "copy, list", ExitUsage)) {
    return *Ended;
  }
  TRecordFilter Filter;
  // Dates are read after CLI11 has parsed, so a bad one is reported through App.exit in the same
  // form as CLI11's own errors. The filter is built for copy too, where these options cannot be
  // given and stay empty.
  try {
    Filter.RoomNo = Options.RoomNo;
    Filter.Since = MomentOf(Options.Since, "--since");
    Filter.Until = MomentOf(Options.Until, "--until");
  } catch (const CLI::ParseError& Error) {
    App.exit(Error, std::cout, std::cerr);
    return ExitUsage;
  }
  try {
    // One command is always parsed by this point, so anything other than copy is list.
    return Commands.Copy->parsed() ? Copy(Options) : List(Options, Filter, ProgramDir);
  } catch (const std::exception& Error) {
    PrintError(Error.what());
    return ExitDatabaseFailed;
  }
}
