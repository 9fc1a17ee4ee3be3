/*
 * Wraps SQLite. TSqlConnection owns the database handle and a small cache of compiled statements
 * keyed by their text, and TSqlQuery builds one statement from lines and named parameters. A query
 * is used in this order: AddSql and Set*Param, then either Open (first row) followed by Next and
 * the Field* readers, or ExecSql. Close, which the destructor and each new Prepare also run,
 * resets the statement and hands it back to the connection, so a later Prepare of the same text
 * skips compiling. A query keeps a reference to its connection, which must therefore outlive it.
 */
#include "platform/SqliteUnit.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sqlite3.h>
#include <unistd.h>

#include <utility>

namespace {

[[noreturn]] void ThrowFrom(sqlite3* Handle) {
  // A null handle means SQLite could not even allocate the connection, the one case without a
  // message of its own.
  throw ESqlError(Handle != nullptr ? sqlite3_errmsg(Handle) : "out of memory");
}

}  // namespace

TSqlConnection::~TSqlConnection() {
  Close();
}

void TSqlConnection::Open(const std::string& FileName, int BusyTimeoutMs, bool Create) {
  Close();
  // SQLite would create a missing file 0644 whatever the file creation mask allows, and its
  // -wal and -shm files take the database's mode: create it here (an empty file is an
  // empty database) so the mask alone decides who else may read and write the records.
  if (Create) {
    // O_EXCL leaves an existing file untouched and O_NOFOLLOW fails on a link. A failure here is
    // ignored, and the checks below decide.
    const int Fd =
        ::open(FileName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (Fd >= 0) {
      ::close(Fd);
    }
  }
  // Only a regular file holds records: a pipe in its place would leave the open waiting.
  struct stat Info {};
  // lstat does not follow links, so a link here is refused as not regular. A missing name passes
  // on to the open, which creates the file or fails.
  if (::lstat(FileName.c_str(), &Info) == 0 && !S_ISREG(Info.st_mode)) {
    throw ESqlError("unable to open database file");
  }
  sqlite3* Handle = nullptr;
  // The records are never opened through a link put in the database's place.
  const int Rc = sqlite3_open_v2(
      FileName.c_str(), &Handle,
      SQLITE_OPEN_READWRITE | (Create ? SQLITE_OPEN_CREATE : 0) | SQLITE_OPEN_NOFOLLOW, nullptr);
  if (Rc != SQLITE_OK) {
    // The handle carries the message even when the open failed; it must still be closed.
    const std::string Message = Handle != nullptr ? sqlite3_errmsg(Handle) : sqlite3_errstr(Rc);
    // sqlite3_close accepts null, so this also covers a handle that was never allocated.
    sqlite3_close(Handle);
    throw ESqlError(Message);
  }
  // With extended codes off, the result codes compared below are the primary ones, such as
  // SQLITE_ROW and SQLITE_DONE.
  sqlite3_extended_result_codes(Handle, 0);
  // A database locked by another connection is retried for up to BusyTimeoutMs before a statement
  // fails as busy.
  sqlite3_busy_timeout(Handle, BusyTimeoutMs);
  FHandle = Handle;
}

void TSqlConnection::Close() {
  // Cached statements are finalized before the handle goes. sqlite3_close_v2 lets the handle wait
  // for a statement that a query still holds; GivePrepared finalizes that statement once it finds
  // the connection closed.
  for (auto& [Text, Statement] : FPrepared) {
    sqlite3_finalize(Statement);
  }
  FPrepared.clear();
  if (FHandle != nullptr) {
    sqlite3_close_v2(FHandle);
    FHandle = nullptr;
  }
}

void TSqlConnection::ExecDirect(const std::string& Sql) {
  if (FHandle == nullptr) {
    throw ESqlError("Connection is not open");
  }
  char* Error = nullptr;
  // sqlite3_exec runs each statement of the text in turn, without parameters, whereas Prepare
  // takes exactly one. Error is SQLite's own allocation and is freed with sqlite3_free.
  if (sqlite3_exec(FHandle, Sql.c_str(), nullptr, nullptr, &Error) != SQLITE_OK) {
    const std::string Message = Error != nullptr ? Error : sqlite3_errmsg(FHandle);
    sqlite3_free(Error);
    throw ESqlError(Message);
  }
}

sqlite3_stmt* TSqlConnection::TakePrepared(const std::string& Text) {
  // A taken statement leaves the cache, so two queries open with the same text never share one.
  // The search is linear over at most 16 entries.
  for (auto It = FPrepared.begin(); It != FPrepared.end(); ++It) {
    if (It->first == Text) {
      sqlite3_stmt* Statement = It->second;
      FPrepared.erase(It);
      return Statement;
    }
  }
  return nullptr;
}

void TSqlConnection::GivePrepared(std::string Text, sqlite3_stmt* Statement) {
  // Few texts are in use; a bound keeps a caller that builds texts freely from piling up
  // statements.
  constexpr std::size_t MaxPrepared = 16;
  // A statement whose handle is not the open one is finalized instead of cached.
  if (FHandle == nullptr || sqlite3_db_handle(Statement) != FHandle) {
    sqlite3_finalize(Statement);  // compiled on a connection since closed
    return;
  }
  // The front is the oldest entry: giving back a 17th statement finalizes the one returned longest
  // ago. The same text can be cached twice when two queries each gave one back.
  if (FPrepared.size() >= MaxPrepared) {
    sqlite3_finalize(FPrepared.front().second);
    FPrepared.erase(FPrepared.begin());
  }
  FPrepared.emplace_back(std::move(Text), Statement);
}

TSqlQuery::TSqlQuery(TSqlConnection& Connection) : FConnection(Connection) {}

TSqlQuery::~TSqlQuery() {
  Close();
}

void TSqlQuery::Close() {
  if (FStatement != nullptr) {
    // Reset, it holds no lock on the file and keeps no value of this use.
    sqlite3_reset(FStatement);
    // Clearing the bindings makes every parameter NULL, so the next user of this statement starts
    // without this use's values.
    sqlite3_clear_bindings(FStatement);
    FConnection.GivePrepared(std::move(FStatementText), FStatement);
    FStatement = nullptr;
    FStatementText.clear();
  }
  // With FEof true, the Field* readers give empty values until the next Open.
  FEof = true;
}

void TSqlQuery::ClearSql() {
  FLines.clear();
  FParams.clear();
}

void TSqlQuery::AddSql(const std::string& Line) {
  FLines.push_back(Line);
}

// Lines are joined with one line feed between them and none at the end, so the same lines always
// give the same cache key.
std::string TSqlQuery::SqlText() const {
  std::string Text;
  for (const std::string& Line : FLines) {
    if (!Text.empty()) {
      Text += '\n';
    }
    Text += Line;
  }
  return Text;
}

void TSqlQuery::SetParam(const std::string& Name, TValue Value) {
  // The stored name carries the colon because sqlite3_bind_parameter_index matches the whole
  // placeholder, so only :name placeholders can be given values here. A name set twice keeps the
  // later value.
  const std::string Key = ":" + Name;
  for (TParam& Param : FParams) {
    if (Param.Name == Key) {
      Param.Value = std::move(Value);
      return;
    }
  }
  FParams.push_back({Key, std::move(Value)});
}

void TSqlQuery::SetTextParam(const std::string& Name, std::string Value) {
  SetParam(Name, std::move(Value));
}

void TSqlQuery::SetIntegerParam(const std::string& Name, std::int32_t Value) {
  SetParam(Name, std::int64_t{Value});
}

void TSqlQuery::SetBooleanParam(const std::string& Name, bool Value) {
  SetParam(Name, std::int64_t{Value ? 1 : 0});
}

void TSqlQuery::SetDateTimeParam(const std::string& Name, TDateTime Value) {
  // Kept as TDateTime; Prepare turns it into ISO text when it binds it.
  SetParam(Name, Value);
}

[[noreturn]] void TSqlQuery::Fail() const {
  ThrowFrom(FConnection.Handle());
}

void TSqlQuery::Prepare() {
  // Closing first hands back any statement this query still holds.
  Close();
  sqlite3* Handle = FConnection.Handle();
  if (Handle == nullptr) {
    throw ESqlError("Connection is not open");
  }
  std::string Text = SqlText();
  // A cached statement already passed the checks below when it was compiled, and its bindings were
  // cleared when it was given back.
  FStatement = FConnection.TakePrepared(Text);
  if (FStatement == nullptr) {
    const char* Tail = nullptr;
    // The count includes the terminating zero, which tells SQLite that the text is terminated.
    if (sqlite3_prepare_v2(Handle, Text.c_str(), static_cast<int>(Text.size() + 1), &FStatement,
                           &Tail) != SQLITE_OK) {
      FStatement = nullptr;
      Fail();
    }
    // SQLite succeeds without a statement when the text holds only blanks or comments.
    if (FStatement == nullptr) {
      throw ESqlError("No statement in the text");
    }
    // After the first statement only blanks and semicolons may follow; anything else, a trailing
    // comment included, counts as a further statement.
    for (const char* P = Tail; P != nullptr && *P != '\0'; ++P) {
      if (*P != ' ' && *P != '\t' && *P != '\r' && *P != '\n' && *P != ';') {
        sqlite3_finalize(FStatement);
        FStatement = nullptr;
        throw ESqlError("More than one statement in the text");
      }
    }
  }
  FStatementText = std::move(Text);

  for (const TParam& Param : FParams) {
    const int Index = sqlite3_bind_parameter_index(FStatement, Param.Name.c_str());
    // Index 0 means the statement has no such placeholder, so a parameter that is set but not used
    // is refused.
    if (Index == 0) {
      Close();
      throw ESqlError("Parameter " + Param.Name + " not found");
    }
    int Rc = SQLITE_OK;
    if (const auto* Text = std::get_if<std::string>(&Param.Value)) {
      // SQLITE_TRANSIENT makes SQLite copy the bytes. The local Iso text below needs this, since
      // it is gone before the statement runs.
      Rc = sqlite3_bind_text(FStatement, Index, Text->data(), static_cast<int>(Text->size()),
                             SQLITE_TRANSIENT);
    } else if (const auto* Integer = std::get_if<std::int64_t>(&Param.Value)) {
      Rc = sqlite3_bind_int64(FStatement, Index, *Integer);
    } else {
      const std::string Iso = DateTimeToIsoText(std::get<TDateTime>(Param.Value));
      Rc = sqlite3_bind_text(FStatement, Index, Iso.data(), static_cast<int>(Iso.size()),
                             SQLITE_TRANSIENT);
    }
    if (Rc != SQLITE_OK) {
      Close();
      Fail();
    }
  }
  // A parameter left without a value would silently be NULL: treat it as the mistake it is.
  const int Count = sqlite3_bind_parameter_count(FStatement);
  // Unnamed ? placeholders have a null name, so they can never be given a value and always fail
  // here. For example, ":a AND :b" with only a set throws for :b.
  for (int Index = 1; Index <= Count; ++Index) {
    const char* Name = sqlite3_bind_parameter_name(FStatement, Index);
    bool Given = false;
    for (const TParam& Param : FParams) {
      Given = Given || (Name != nullptr && Param.Name == Name);
    }
    if (!Given) {
      Close();
      throw ESqlError(std::string("No value given for parameter ") +
                      (Name != nullptr ? Name : "?"));
    }
  }
}

void TSqlQuery::Step() {
  const int Rc = sqlite3_step(FStatement);
  if (Rc == SQLITE_ROW) {
    FEof = false;
  } else if (Rc == SQLITE_DONE) {
    FEof = true;
  } else {
    // The message is copied before Close resets the statement; the statement still goes back to
    // the cache.
    const std::string Message = sqlite3_errmsg(FConnection.Handle());
    Close();
    throw ESqlError(Message);
  }
}

void TSqlQuery::Open() {
  Prepare();
  // After Open, FEof false means a current row can be read, and true means there was none.
  Step();
}

void TSqlQuery::Next() {
  // Past the last row, or on a closed query, Next does nothing.
  if (FStatement == nullptr || FEof) {
    return;
  }
  Step();
}

int TSqlQuery::ColumnIndex(const std::string& Name) const {
  if (FStatement != nullptr) {
    const int Count = sqlite3_column_count(FStatement);
    for (int Index = 0; Index < Count; ++Index) {
      // Names match without regard to ASCII case. A missing name throws even on a closed query or
      // past the last row, because the lookup comes before the FEof test.
      if (sqlite3_stricmp(sqlite3_column_name(FStatement, Index), Name.c_str()) == 0) {
        return Index;
      }
    }
  }
  throw ESqlError("Field '" + Name + "' not found");
}

std::string TSqlQuery::FieldAsText(const std::string& Name) const {
  const int Index = ColumnIndex(Name);
  if (FEof) {
    return {};
  }
  // The text is fetched before its byte count, so the count is that of the text SQLite converted
  // the value to. NULL gives an empty text.
  const auto* Text = reinterpret_cast<const char*>(sqlite3_column_text(FStatement, Index));
  return Text != nullptr
             ? std::string(Text, static_cast<std::size_t>(sqlite3_column_bytes(FStatement, Index)))
             : std::string();
}

std::int64_t TSqlQuery::FieldAsInteger(const std::string& Name) const {
  const int Index = ColumnIndex(Name);
  // NULL gives 0; any other value is converted by SQLite.
  return FEof ? 0 : sqlite3_column_int64(FStatement, Index);
}

TDateTime TSqlQuery::FieldAsDateTime(const std::string& Name) const {
  const int Index = ColumnIndex(Name);
  if (FEof) {
    return 0;
  }
  // Date-times are read as day counts: numbers as they stand, text through IsoTextToDateTime, and
  // NULL or empty text as 0.
  switch (sqlite3_column_type(FStatement, Index)) {
    case SQLITE_NULL:
      return 0;
    case SQLITE_INTEGER:
    case SQLITE_FLOAT:
      // A day count written by another program: take it as it stands.
      return sqlite3_column_double(FStatement, Index);
    default: {
      const std::string Text = FieldAsText(Name);
      return Text.empty() ? 0 : IsoTextToDateTime(Text);
    }
  }
}

int TSqlQuery::ExecSql() {
  Prepare();
  sqlite3* Handle = FConnection.Handle();
  // Any rows the statement gives back are stepped over and dropped until SQLITE_DONE.
  for (;;) {
    const int Rc = sqlite3_step(FStatement);
    if (Rc == SQLITE_DONE) {
      break;
    }
    if (Rc != SQLITE_ROW) {
      const std::string Message = sqlite3_errmsg(Handle);
      Close();
      throw ESqlError(Message);
    }
  }
  // sqlite3_changes counts the rows changed by the last completed INSERT, UPDATE or DELETE on the
  // connection, and it is read before Close. For a statement that changes nothing, it is the count
  // of an earlier statement.
  const int Changed = sqlite3_changes(Handle);
  Close();
  return Changed;
}
