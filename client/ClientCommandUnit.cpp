/*
 * Runs the orvo-doorlock-client command line. CLI11 parses global options and exactly one of five
 * commands into a TOptions; RunCommand turns the chosen command into a framed request, and
 * Exchange sends it, prints the answer in the chosen format and maps the outcome to an exit
 * status. ping instead only probes whether the port accepts a connection. A request that cannot be
 * built or read ends with ExitUsage before anything is sent. A connection closed without an answer
 * gives ExitRefused, and any other transport or parse failure gives ExitNoAnswer.
 */
#include "client/ClientCommandUnit.h"

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "client/ClientTransportUnit.h"
#include "client/DoorRequestUnit.h"
#include "client/DoorResponseUnit.h"
#include "client/PeerTextUnit.h"
#include "client/ResponseFormatUnit.h"
#include "platform/CommandLineUnit.h"
#include "platform/DateTimeUnit.h"
#include "platform/VersionUnit.h"

namespace {

const char* const ProgramName = "orvo-doorlock-client";

const char* const Description =
    "Sends one request to the door-lock interface (orvo-doorlockd or orvo-doorlock) and\n"
    "reports its answer: issue, read and erase guest cards, send a request of your own, or\n"
    "check that the service is listening.";

// This is the main help's footer, and the generated subcommand list is hidden in AddCommands, so
// this text is the only list of commands and must be kept in step with them.
const char* const CommandsHelp = R"(Commands:
  issue --room ROOM --check-in DATETIME --check-out DATETIME [--building CODE]
        [--floor CODE] [--guest NAME] [--register ID] [--copy]
                 issue a new guest card for the room and the stay, or with --copy a
                 duplicate of the room's current card; building, floor, guest and
                 registration id are empty unless given
  read           read the number of the card on the encoder
  erase          erase the card on the encoder
  send [FILE]    send the request in FILE (standard input when FILE is absent or "-") as
                 it is, adding the NUL that ends it unless the file ends in one
  ping           connect and close without sending anything: is the service listening?
Global options may also follow the command. "orvo-doorlock-client COMMAND --help" shows a
command's own options.
)";

// Shown both in the main help and in the footer of issue --help.
const char* const IssueHelp =
    R"(Dates and times (--check-in, --check-out): "YYYY-MM-DD hh:mm" or "YYYY-MM-DD hh:mm:ss",
24-hour clock, e.g. "2026-12-12 14:00". Month, day, hour, minute and second may have one
digit; a date alone means 00:00:00. They are checked with the service's own parser and sent
as YYYY-MM-DD and hh:mm:ss; what the service could not parse is refused before sending.

Texts (--room, --guest, ...) are sent as UTF-8 with &, <, >, " and ' escaped, so they arrive
exactly as typed. Text that is not UTF-8, holds a control character (tab, line break, ...)
or makes the request longer than 16384 bytes is refused before sending.
)";

const char* const OutputHelp =
    R"(Output: one line per answer on standard output: "CODE MESSAGE, card number N"; with --xml
the answer's XML as received (without its NUL); with --json one JSON object
{"RequestID":"","ResultCode":"200","ResultMessage":"...","CardNo":1000001}. ping prints
"HOST:PORT accepts connections", with --json {"Host":...,"Port":...,"Listening":true}.
Errors go to standard error.

Exit status:
  0   the service answered 200 (ping: the port accepts connections)
  1   the service answered 500: it tried, and the encoder failed (no card, a blank card,
      writing failed)
  2   the service closed the connection without an answer: it refused the request
      (malformed XML, unknown type, too few IssueCard children, a date it could not parse,
      text that is not UTF-8, more than 16384 bytes); its log shows what arrived. Also
      when AllowedClients in the service's Option.ini leaves this machine out; then only
      the service's standard error names the address
  3   no answer: could not connect, no whole answer within the time-out, the connection
      ended in the middle of the answer, the answer was not the service's, or it could not
      be written to standard output; the operation may or may not have been done
  64  usage error (unknown command, missing or bad option, bad date, an unreadable FILE or
      one with a NUL before its end); nothing was sent)";

const char* const SeeMainHelp =
    "Global options (--host, --port, --timeout, --xml, --json), output and exit statuses:\n"
    "orvo-doorlock-client --help";

struct TOptions {
  TServiceAddress Address;
  // Seconds as given on the command line; Timeout converts them to whole milliseconds.
  double TimeoutSeconds = 60;
  bool Xml = false;
  bool Json = false;
  TIssueCardFields Issue;
  // "-" means standard input, which send uses when no FILE is given.
  std::string File = "-";

  TOutputFormat Format() const {
    // --xml is checked first, although the parser already refuses both flags together.
    return Xml ? TOutputFormat::Xml : Json ? TOutputFormat::Json : TOutputFormat::Line;
  }
  std::chrono::milliseconds Timeout() const {
    // duration_cast truncates towards zero: 2.5 s gives 2500 ms, and the lowest allowed value,
    // 0.001 s, gives 1 ms.
    return std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::duration<double>(TimeoutSeconds));
  }
};

// An error may quote what the peer sent: it is shown cleaned, like the answer's line.
void PrintError(const std::string& Text) {
  std::fprintf(stderr, "%s: %s\n", ProgramName, CleanPeerText(Text).c_str());
}

// Prints one line on standard output; false when it could not be written (a full disk, a
// closed pipe), so that a lost answer is not reported as success.
bool PrintLine(const std::string& Line) {
  const std::string Text = Line + "\n";
  const bool Written = std::fwrite(Text.data(), 1, Text.size(), stdout) == Text.size();
  // With a buffered stdout, the flush is where a write error on a closed pipe or full disk shows
  // up. The line counts as printed only when fwrite took every byte, the flush succeeded and the
  // stream's error flag is clear.
  return std::fflush(stdout) == 0 && Written && !std::ferror(stdout);
}

std::string HostPort(const TServiceAddress& Address) {
  // Any colon marks an IPv6 literal, which gets brackets so the port stays separate: host ::1 and
  // port 4000 give [::1]:4000.
  const bool Ipv6 = Address.Host.find(':') != std::string::npos;
  return (Ipv6 ? "[" + Address.Host + "]" : Address.Host) + ":" + std::to_string(Address.Port);
}

std::string SecondsText(double Seconds) {
  std::ostringstream Text;
  // Default stream formatting: 60 prints as "60 s" and 0.5 as "0.5 s".
  Text << Seconds << " s";
  return Text.str();
}

// The whole file, or standard input for "-"; throws ERequestError when it cannot be read.
std::string ReadRequestFile(const std::string& Path) {
  const bool Stdin = Path == "-";
  // Owns only a file it opened: for "-" the pointer stays null, and unique_ptr never calls its
  // deleter on null, so stdin is not closed.
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> Owned(nullptr, std::fclose);
  std::FILE* File = stdin;
  if (!Stdin) {
    Owned.reset(std::fopen(Path.c_str(), "rb"));
    File = Owned.get();
  }
  const std::string Name = Stdin ? "standard input" : Path;
  // Only fopen can leave File null, and errno still holds its reason at this point.
  if (File == nullptr) {
    throw ERequestError("cannot read " + Name + ": " + std::strerror(errno));
  }
  std::string Bytes;
  char Chunk[65536];
  std::size_t Count;
  // fread returns 0 both at end of file and on error; the ferror check below tells the two apart.
  while ((Count = std::fread(Chunk, 1, sizeof Chunk, File)) > 0) {
    Bytes.append(Chunk, Count);
  }
  if (std::ferror(File)) {
    throw ERequestError("cannot read " + Name + ": " + std::strerror(errno));
  }
  return Bytes;
}

// Sends one framed request and reports the answer as the options ask.
int Exchange(const TOptions& Options, const std::string& Request) {
  const TTransportResult Result = ExchangeRequest(Options.Address, Request, Options.Timeout());
  const std::string Peer = HostPort(Options.Address);
  // Each transport outcome maps to one exit status, and only Answered goes on to parsing.
  switch (Result.Outcome) {
    case TTransportOutcome::NotConnected:
      PrintError("could not connect to " + Peer + ": " + Result.Error);
      return ExitNoAnswer;
    case TTransportOutcome::TimedOut:
      // A time-out before the connection was made is reported as a connect failure, so the message
      // tells whether the request could have arrived.
      PrintError(Result.Connected
                     ? "no answer from " + Peer + " within " + SecondsText(Options.TimeoutSeconds)
                     : "could not connect to " + Peer + " within " +
                           SecondsText(Options.TimeoutSeconds));
      return ExitNoAnswer;
    case TTransportOutcome::ClosedUnanswered:
      PrintError(Peer +
                 " closed the connection without an answer: the service refused the request "
                 "(its log shows what arrived; if nothing arrived, AllowedClients may leave this "
                 "machine out)");
      return ExitRefused;
    case TTransportOutcome::CutOff:
      PrintError("the connection to " + Peer + " ended after " +
                 std::to_string(Result.Answer.size()) +
                 " bytes of an answer, before the NUL that ends it: no whole answer");
      return ExitNoAnswer;
    case TTransportOutcome::Overlong:
      PrintError(Peer + " sent more than " + std::to_string(MaxAnswerLength) +
                 " bytes without a NUL: not an answer of the door-lock service");
      return ExitNoAnswer;
    case TTransportOutcome::Answered:
      break;
  }

  TDoorResponse Response;
  try {
    // An answer that arrived whole but does not parse as the service's response gives
    // ExitNoAnswer, not ExitRefused.
    Response = ParseDoorResponse(Result.Answer);
  } catch (const EResponseError& Error) {
    PrintError(Peer + " did not answer as the door-lock service does: " + Error.what());
    return ExitNoAnswer;
  }
  // Tells FormatResponse whether standard output is a terminal.
  const bool Terminal = ::isatty(STDOUT_FILENO) == 1;
  if (!PrintLine(FormatResponse(Options.Format(), Response, Result.Answer, Terminal))) {
    // The code and card number of the lost answer still go to standard error, so an issued card is
    // not lost silently.
    PrintError("could not write the answer (" + std::string(Response.ResultCode) +
               ", card number " + std::to_string(Response.CardNo) + ") to standard output");
    return ExitNoAnswer;
  }
  // Any code other than "200", not only "500", gives ExitAnswered500.
  return Response.ResultCode == "200" ? ExitAnswered200 : ExitAnswered500;
}

int PingService(const TOptions& Options) {
  const TTransportResult Result = ProbeService(Options.Address, Options.Timeout());
  const std::string Peer = HostPort(Options.Address);
  // Only NotConnected carries a reason; any other outcome that is not Answered is reported as no
  // connection within the time-out.
  if (Result.Outcome == TTransportOutcome::NotConnected) {
    PrintError("could not connect to " + Peer + ": " + Result.Error);
    return ExitNoAnswer;
  }
  if (Result.Outcome != TTransportOutcome::Answered) {
    PrintError("could not connect to " + Peer + " within " + SecondsText(Options.TimeoutSeconds));
    return ExitNoAnswer;
  }
  std::string Line = Peer + " accepts connections";
  if (Options.Format() == TOutputFormat::Json) {
    nlohmann::ordered_json Object;
    Object["Host"] = Options.Address.Host;
    Object["Port"] = Options.Address.Port;
    Object["Listening"] = true;
    // Compact output, with no indentation; the replace handler substitutes invalid UTF-8 in the
    // host name instead of letting dump throw.
    Line = Object.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  }
  if (!PrintLine(Line)) {
    PrintError("could not write to standard output");
    return ExitNoAnswer;
  }
  return ExitAnswered200;
}

void AddGlobalOptions(CLI::App& App, TOptions& Options) {
  App.get_formatter()->label("SUBCOMMAND", "COMMAND");
  App.set_version_flag("--version", std::string(ProgramName) + " " + ProgramVersion);
  // Exactly one command is required; none or two are a usage error. RunCommand relies on this when
  // it treats ping as the remaining case.
  App.require_subcommand(1);
  // Global options may also follow the command: "orvo-doorlock-client read --json".
  App.fallthrough();
  App.add_option("--host", Options.Address.Host, "name or address of the service")
      ->type_name("HOST")
      ->capture_default_str();
  App.add_option("--port", Options.Address.Port, "the service's door-lock port")
      ->type_name("PORT")
      ->check(CLI::Range(1, 65535))
      ->capture_default_str();
  App.add_option("--timeout", Options.TimeoutSeconds,
                 "seconds to wait for the connection and the whole answer")
      ->type_name("SECONDS")
      ->check(CLI::Range(0.001, 86400.0))
      ->capture_default_str();
  CLI::Option* Xml = App.add_flag("--xml", Options.Xml, "print the answer's XML as received");
  CLI::Option* Json = App.add_flag("--json", Options.Json, "print the answer as one JSON object");
  // Giving both --xml and --json is a usage error.
  Xml->excludes(Json);
}

// The five commands, each parsed or not once the command line has been read.
struct TCommands {
  CLI::App* Issue;
  CLI::App* Read;
  CLI::App* Erase;
  CLI::App* Send;
  CLI::App* Ping;
};

CLI::App* AddIssueCommand(CLI::App& App, TIssueCardFields& Fields) {
  CLI::App* Issue = App.add_subcommand("issue", "Issues a new or duplicate guest card.");
  Issue->add_option("--room", Fields.RoomNo, "room number")->type_name("ROOM")->required();
  Issue->add_option("--check-in", Fields.CheckIn, "check-in, \"YYYY-MM-DD hh:mm[:ss]\"")
      ->type_name("DATETIME")
      ->required();
  Issue->add_option("--check-out", Fields.CheckOut, "check-out, \"YYYY-MM-DD hh:mm[:ss]\"")
      ->type_name("DATETIME")
      ->required();
  Issue->add_option("--building", Fields.BuildingCode, "building code (default: empty)")
      ->type_name("CODE");
  Issue->add_option("--floor", Fields.FloorCode, "floor code (default: empty)")->type_name("CODE");
  Issue->add_option("--guest", Fields.GuestName, "guest name (default: empty)")->type_name("NAME");
  Issue->add_option("--register", Fields.RegisterId, "registration id (default: empty)")
      ->type_name("ID");
  Issue->add_flag("--copy", Fields.IsCopy,
                  "a duplicate of the room's current card (default: a new card)");
  Issue->footer(std::string(IssueHelp) + "\n" + SeeMainHelp);
  return Issue;
}

TCommands AddCommands(CLI::App& App, TOptions& Options) {
  TCommands Commands{};
  Commands.Issue = AddIssueCommand(App, Options.Issue);
  Commands.Read = App.add_subcommand("read", "Reads the number of the card on the encoder.");
  Commands.Erase = App.add_subcommand("erase", "Erases the card on the encoder.");
  Commands.Send = App.add_subcommand(
      "send",
      "Sends the request in FILE as it is (standard input when FILE is absent or \"-\"),\n"
      "with the NUL that ends it added unless the file ends in one.");
  Commands.Send->add_option("FILE", Options.File, "the request (default: standard input)")
      ->type_name("");
  Commands.Ping = App.add_subcommand(
      "ping", "Connects and closes without sending anything: is the service listening?");
  // The commands are listed in the footer with their syntax, so the generated list of
  // subcommands is hidden (an empty group).
  for (CLI::App* Command :
       {Commands.Issue, Commands.Read, Commands.Erase, Commands.Send, Commands.Ping}) {
    Command->group("");
    // issue already has a footer of IssueHelp plus SeeMainHelp; the other commands only point to
    // the main help.
    if (Command != Commands.Issue) {
      Command->footer(SeeMainHelp);
    }
  }
  // The main help carries all three texts, so it alone documents the commands, the output and the
  // exit statuses.
  App.footer(std::string(CommandsHelp) + "\n" + IssueHelp + "\n" + OutputHelp);
  return Commands;
}

int RunCommand(const TCommands& Commands, const TOptions& Options) {
  std::string Request;
  try {
    // The commands are checked in order; since exactly one is required, the final else is ping,
    // which sends no request.
    if (Commands.Issue->parsed()) {
      Request = FrameRequest(BuildIssueCardRequest(Options.Issue));
    } else if (Commands.Read->parsed()) {
      Request = FrameRequest(BuildSimpleRequest("ReadCard"));
    } else if (Commands.Erase->parsed()) {
      Request = FrameRequest(BuildSimpleRequest("EraseCard"));
    } else if (Commands.Send->parsed()) {
      Request = FrameFileRequest(ReadRequestFile(Options.File));
    } else {
      return PingService(Options);
    }
  } catch (const ERequestError& Error) {
    // An ERequestError comes from building or reading the request, before anything reaches the
    // network, so the run ends with ExitUsage.
    PrintError(std::string(Error.what()) + " (nothing was sent)");
    return ExitUsage;
  }
  return Exchange(Options, Request);
}

}  // namespace

int RunDoorlockClient(int Argc, char** Argv) {
  // Dates are read with the service's settings: year-month-day joined by '-', times by ':'.
  FixFormatSettings();

  TOptions Options;
  CLI::App App(Description, ProgramName);
  AddGlobalOptions(App, Options);
  const TCommands Commands = AddCommands(App, Options);
  // When ParseCommandLine returns a status, the run ends with it and no command runs; an empty
  // result means Options and Commands have been filled.
  if (const std::optional<int> Ended = ParseCommandLine(
          App, Argc, Argv, ProgramName, "issue, read, erase, send, ping", ExitUsage)) {
    return *Ended;
  }
  return RunCommand(Commands, Options);
}
