/*
 * Wraps one libpq connection. Open connects in one blocking call and then puts the connection in
 * non-blocking mode. Exec sends one statement with text parameters, then flushes and reads its
 * results while WaitForSocket polls the socket against a single deadline, and turns the kept
 * result into rows of optional texts. Every failure ends in EPgError. When the connection is found
 * broken or a deadline passes, Close runs first, so FHandle is null afterwards and Connected
 * reports false.
 */
#include "platform/PostgresUnit.h"

#include <libpq-fe.h>
#include <poll.h>

#include <cerrno>
#include <memory>
#include <string>
#include <string_view>

namespace {

// Clears each PGresult when its holder goes, so results already taken are freed even when the
// reading loop in Exec throws.
struct TResultFree {
  void operator()(PGresult* Result) const { PQclear(Result); }
};
using TResultPtr = std::unique_ptr<PGresult, TResultFree>;

}  // namespace

// Runs of blanks, tabs and line breaks become one blank, and none is kept at either end: "\n
// ERROR:\tx \n" gives "ERROR: x".
std::string OneLine(const std::string& Message) {
  std::string Line;
  bool Blank = false;
  for (const char C : Message) {
    if (C == '\n' || C == '\r' || C == '\t' || C == ' ') {
      // Blank is set only once something is in Line, and a blank is written only before a
      // following character; that is what trims both ends.
      Blank = !Line.empty();
      continue;
    }
    if (Blank) {
      Line += ' ';
      Blank = false;
    }
    Line += C;
  }
  return Line;
}

TPgConnection::~TPgConnection() {
  Close();
}

void TPgConnection::CheckConnInfo(const std::string& ConnInfo) {
  char* Error = nullptr;
  PQconninfoOption* Options = PQconninfoParse(ConnInfo.c_str(), &Error);
  // A null result is the parse failure; a null Error along with it is how libpq reports a lack of
  // memory.
  if (Options == nullptr) {
    const std::string Message = Error != nullptr ? OneLine(Error) : "out of memory";
    PQfreemem(Error);
    throw EPgError(Message, "", true);
  }
  PQconninfoFree(Options);
}

std::string TPgConnection::ConnInfoValue(const std::string& ConnInfo, const char* Key) {
  char* Error = nullptr;
  // Any parse error is dropped here: a null Options skips the loop and gives the empty value.
  PQconninfoOption* Options = PQconninfoParse(ConnInfo.c_str(), &Error);
  PQfreemem(Error);
  std::string Value;
  for (PQconninfoOption* Option = Options; Option != nullptr && Option->keyword != nullptr;
       ++Option) {
    if (std::string_view(Option->keyword) == Key && Option->val != nullptr) {
      Value = Option->val;
    }
  }
  PQconninfoFree(Options);
  return Value;
}

void TPgConnection::Open(const std::string& ConnInfo, int ConnectTimeoutSeconds) {
  // FHandle is set only at the very end, so after closing first, a failed attempt leaves no
  // connection at all.
  Close();
  const std::string Timeout = std::to_string(ConnectTimeoutSeconds);
  // Keywords are taken in order, the last value winning: ConnInfo (as dbname, expanded) may
  // set its own time-outs, never another encoding. A peer that stops acknowledging is given
  // up after ten seconds rather than the kernel's quarter of an hour.
  const char* const Keys[] = {"connect_timeout",
                              "tcp_user_timeout",
                              "keepalives_idle",
                              "application_name",
                              "dbname",
                              "client_encoding",
                              nullptr};
  // tcp_user_timeout is in milliseconds and keepalives_idle in seconds, so keepalive probes start
  // after 30 idle seconds.
  const char* const Values[] = {Timeout.c_str(),  "10000", "30",   "orvo-doorlock",
                                ConnInfo.c_str(), "UTF8",  nullptr};
  // The last argument 1 makes libpq expand the dbname value, ConnInfo, as a whole connection
  // string or URI rather than take it as a database name.
  PGconn* Handle = PQconnectdbParams(Keys, Values, 1);
  if (Handle == nullptr) {
    throw EPgError("out of memory", "", true);
  }
  // A failed attempt still returns a handle that holds the message, and that handle must be
  // finished.
  if (PQstatus(Handle) != CONNECTION_OK) {
    const std::string Message = OneLine(PQerrorMessage(Handle));
    PQfinish(Handle);
    throw EPgError(Message, "", true);
  }
  // Non-blocking, so that sending a statement never waits on a full socket past its limit.
  PQsetnonblocking(Handle, 1);
  // The server's notices ("already exists, skipping") are no failures: not printed.
  PQsetNoticeProcessor(
      Handle, [](void*, const char*) {}, nullptr);
  FHandle = Handle;
}

void TPgConnection::Close() {
  if (FHandle != nullptr) {
    PQfinish(FHandle);
    FHandle = nullptr;
  }
}

bool TPgConnection::Connected() const {
  // PQstatus turns bad once libpq has seen the socket fail, so an open handle can still report
  // false here.
  return FHandle != nullptr && PQstatus(FHandle) == CONNECTION_OK;
}

std::string TPgConnection::ServerSetting(const char* Name) const {
  // Empty both when closed and when the server reported no such setting.
  const char* Value = FHandle != nullptr ? PQparameterStatus(FHandle, Name) : nullptr;
  return Value != nullptr ? Value : "";
}

void TPgConnection::FailFromConnection() {
  // The message is copied before Close, which frees the handle it lives in. A send failure on a
  // connection still healthy throws without closing it, with ConnectionLost false.
  const std::string Message = OneLine(PQerrorMessage(FHandle));
  const bool Lost = PQstatus(FHandle) != CONNECTION_OK;
  if (Lost) {
    Close();
  }
  throw EPgError(Message.empty() ? "lost the connection to the server" : Message, "", Lost);
}

void TPgConnection::WaitForSocket(bool Write, std::chrono::steady_clock::time_point Deadline) {
  // POLLIN is always asked for. In non-blocking mode libpq may have to read the server's input
  // before it can send more, and Exec then calls PQconsumeInput before flushing again.
  pollfd Poll{PQsocket(FHandle), static_cast<short>(POLLIN | (Write ? POLLOUT : 0)), 0};
  for (;;) {
    // The time left is recomputed on each pass, so a poll interrupted by a signal resumes with
    // what remains. Truncating to milliseconds makes less than one millisecond left count as
    // expired.
    const auto Left = std::chrono::duration_cast<std::chrono::milliseconds>(
        Deadline - std::chrono::steady_clock::now());
    const int Ready = Left.count() > 0 ? ::poll(&Poll, 1, static_cast<int>(Left.count())) : 0;
    if (Ready > 0) {
      return;
    }
    if (Ready < 0 && errno == EINTR) {
      continue;
    }
    // The server did not answer in time: the statement's fate is unknown, and the
    // connection is of no further use.
    Close();
    throw EPgError("no answer from the server in time", "", true);
  }
}

TPgResult TPgConnection::Exec(const std::string& Sql, const TPgParams& Params,
                              std::chrono::milliseconds Limit) {
  // A handle found broken is closed here too, so the caller afterwards always sees a closed
  // connection.
  if (!Connected()) {
    Close();
    throw EPgError("not connected to the server", "", true);
  }
  const auto Deadline = std::chrono::steady_clock::now() + Limit;
  std::vector<const char*> Values;
  for (const std::optional<std::string>& Param : Params) {
    // These pointers point into Params, which outlives the call. A null pointer sends SQL NULL,
    // and the null type and format arrays let the server infer the types and take every value as
    // text.
    Values.push_back(Param ? Param->c_str() : nullptr);
  }
  if (PQsendQueryParams(FHandle, Sql.c_str(), static_cast<int>(Values.size()), nullptr,
                        Values.data(), nullptr, nullptr, 0) == 0) {
    FailFromConnection();
  }
  // PQflush gives 1 while part of the statement is still queued, 0 once all is sent and -1 on
  // failure. The same deadline bounds both the sending and the reading.
  for (int Flushed = PQflush(FHandle); Flushed != 0; Flushed = PQflush(FHandle)) {
    if (Flushed < 0) {
      FailFromConnection();
    }
    WaitForSocket(true, Deadline);
    if (PQconsumeInput(FHandle) == 0) {
      FailFromConnection();
    }
  }
  // A statement gives one result; the first failure among them (there is none other) wins.
  TResultPtr Kept;
  // Results are read until PQgetResult gives null, which libpq needs before the connection takes
  // another statement. PQisBusy tells when the next PQgetResult would block.
  for (;;) {
    while (PQisBusy(FHandle) != 0) {
      WaitForSocket(false, Deadline);
      if (PQconsumeInput(FHandle) == 0) {
        FailFromConnection();
      }
    }
    TResultPtr Next(PQgetResult(FHandle));
    if (Next == nullptr) {
      break;
    }
    const ExecStatusType Status = PQresultStatus(Next.get());
    const bool Failed = Status != PGRES_COMMAND_OK && Status != PGRES_TUPLES_OK;
    // The first result is kept unless a later one failed. A failed result replaces it, unless the
    // kept one is already a fatal error. Each result that is replaced or dropped is cleared by its
    // holder.
    if (Kept == nullptr || (Failed && PQresultStatus(Kept.get()) != PGRES_FATAL_ERROR)) {
      Kept = std::move(Next);
    }
  }
  // No result at all means the connection broke while reading.
  if (Kept == nullptr) {
    FailFromConnection();
  }
  const ExecStatusType Status = PQresultStatus(Kept.get());
  if (Status != PGRES_COMMAND_OK && Status != PGRES_TUPLES_OK) {
    // The SQLSTATE comes from the server. A failure that took the connection with it also closes
    // the connection.
    const char* State = PQresultErrorField(Kept.get(), PG_DIAG_SQLSTATE);
    const bool Lost = PQstatus(FHandle) != CONNECTION_OK;
    std::string Message = OneLine(PQresultErrorMessage(Kept.get()));
    if (Lost) {
      Close();
    }
    throw EPgError(Message, State != nullptr ? State : "", Lost);
  }
  TPgResult Result;
  const int RowCount = PQntuples(Kept.get());
  const int ColumnCount = PQnfields(Kept.get());
  for (int Row = 0; Row < RowCount; ++Row) {
    auto& Out = Result.Rows.emplace_back();
    for (int Column = 0; Column < ColumnCount; ++Column) {
      // NULL becomes nullopt and an empty value an empty string, so the two stay apart. The length
      // comes from PQgetlength.
      if (PQgetisnull(Kept.get(), Row, Column) != 0) {
        Out.emplace_back();
      } else {
        Out.emplace_back(
            std::string(PQgetvalue(Kept.get(), Row, Column),
                        static_cast<std::size_t>(PQgetlength(Kept.get(), Row, Column))));
      }
    }
  }
  const char* Changed = PQcmdTuples(Kept.get());
  // PQcmdTuples gives the count as digits, or an empty text for a command without one, which
  // counts as 0.
  Result.Changed = Changed != nullptr && *Changed != '\0' ? std::stoi(Changed) : 0;
  return Result;
}
