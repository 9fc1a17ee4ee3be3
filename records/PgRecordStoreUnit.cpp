/*
 * Implements the shared PostgreSQL store. The constructor checks the URI and collects the forms of
 * its password for masking; Connect opens a connection and makes the tables and indexes when they
 * are missing. Every statement then goes through Exec, which checks the connection, rethrows
 * errors with the password hidden and keeps FInTransaction in step with the server. Record rows
 * travel as text: fields become parameters and come back in the column order that
 * ForEachRecordColumn gives, with times read as text to the millisecond.
 */
#include "records/PgRecordStoreUnit.h"

#include <chrono>
#include <stdexcept>
#include <type_traits>
#include <utility>

namespace {

// The setting's name, put at the head of messages about the URI or about connecting.
const char* const Key = "RecordDatabase";

// Used by Rooms and ListIssueCardRecords in place of Exec's default limit of 5 seconds.
constexpr std::chrono::seconds ListLimit(300);

// Room times from several desks meet here: one statement, one row per room, the later time.
// xmax is 0 on a row this statement inserted.
const char* const MergeRoomSql =
    "insert into T_Room(RoomNo, LastCheckInTime) values($1, $2)"
    " on conflict (RoomNo) do update set LastCheckInTime=excluded.LastCheckInTime"
    " where T_Room.LastCheckInTime is null or T_Room.LastCheckInTime<excluded.LastCheckInTime"
    " returning xmax=0";

// Times are the records' local wall-clock times, to the millisecond, as on Client.db.
std::string TimeColumn(const char* Name) {
  // A null column stays null, because to_char of null is null, and TimeOf then turns it into 0.
  return std::string("to_char(") + Name + ", 'YYYY-MM-DD HH24:MI:SS.MS')";
}

// The record's columns as a listing selects them: the times in their text form.
std::string SelectedRecordColumns() {
  // Each column's select expression is chosen by the field's C++ type, in the same order that
  // RecordOf reads the row back column by column.
  return RecordColumnList([](const char* Name, const auto& Field) {
    return std::is_same_v<std::remove_cvref_t<decltype(Field)>, TDateTime> ? TimeColumn(Name)
                                                                           : std::string(Name);
  });
}

// Connect runs these in one transaction. The advisory lock on a fixed key is held until that
// commit, so a second desk doing the set-up at the same moment waits, then finds the tables
// through if not exists. The RecordId default, a UUID without dashes, is 32 hex digits.
const std::vector<const char*> SetUpSql = {
    "select pg_advisory_xact_lock(7301580)",  // two desks starting at once make them once
    "create table if not exists T_Room(RoomNo text primary key, LastCheckInTime timestamp(3))",
    "create table if not exists T_IssueCardRecord(RegisterId text, CardNo text, RoomNo text,"
    " CardType integer, LastCheckInTime timestamp(3), CheckInTime timestamp(3),"
    " CheckOutTime timestamp(3), IsCopy boolean, GuestName text, OpratingTime timestamp(3),"
    " Desk text, RecordId text not null unique"
    " default replace(gen_random_uuid()::text, '-', ''))",
    "create index if not exists IX_IssueCardRecord_Room on T_IssueCardRecord(RoomNo, OpratingTime)",
    "create index if not exists IX_IssueCardRecord_Time on T_IssueCardRecord(OpratingTime)",
};

// Only these two prefixes pass; key=value connection strings are refused by the constructor.
bool IsUri(const std::string& Text) {
  return Text.starts_with("postgresql://") || Text.starts_with("postgres://");
}

// The password as written in the URI: in the user part (user:password@) or as a parameter.
std::vector<std::string> WrittenPasswords(const std::string& Uri) {
  std::vector<std::string> Result;
  // IsUri has already ensured that "://" is present, so Start falls just after the scheme; the
  // authority runs up to the first '/' or '?', or to the end.
  const std::size_t Start = Uri.find("://") + 3;
  const std::size_t End = Uri.find_first_of("/?", Start);
  const std::string Authority = Uri.substr(Start, End == std::string::npos ? End : End - Start);
  // The last '@' and the first ':' bound the password, so "user:pa:ss@host" gives "pa:ss".
  // "user@host:5432" gives nothing, since its colon lies after the '@', and an empty password also
  // adds nothing.
  const std::size_t At = Authority.rfind('@');
  if (At != std::string::npos) {
    const std::size_t Colon = Authority.find(':');
    if (Colon < At && Colon + 1 < At) {
      Result.push_back(Authority.substr(Colon + 1, At - Colon - 1));
    }
  }
  // Every "password=" anywhere in the URI is taken, up to the next '&' or the end:
  // "?password=abc&sslmode=require" gives "abc". An empty value is skipped.
  for (std::size_t Pos = Uri.find("password="); Pos != std::string::npos;
       Pos = Uri.find("password=", Pos + 1)) {
    const std::size_t From = Pos + 9;
    const std::size_t To = Uri.find('&', From);
    if (To != From && From < Uri.size()) {
      Result.push_back(Uri.substr(From, To == std::string::npos ? To : To - From));
    }
  }
  return Result;
}

TDateTime TimeOf(const std::optional<std::string>& Text) {
  // Null and empty text both give 0, the value used for no time.
  return Text && !Text->empty() ? IsoTextToDateTime(*Text) : 0;
}

std::optional<std::string> TimeParam(const std::optional<TDateTime>& Time) {
  // An absent filter bound becomes a null parameter, which the listing's "is null" tests treat as
  // no bound.
  return Time ? std::optional(DateTimeToIsoText(*Time)) : std::nullopt;
}

// The record's fields as the parameters $1, $2, ... of its columns.
TPgParams RecordParams(const TIssueCardRecord& Record) {
  // The parameters follow the same column order as RecordColumnList, so $1, $2, ... in
  // AddIssueCardRecord line up with the columns.
  TPgParams Params;
  ForEachRecordColumn(Record, [&Params](const char*, const auto& Field) {
    using TField = std::remove_cvref_t<decltype(Field)>;
    if constexpr (std::is_same_v<TField, std::string>) {
      Params.push_back(Field);
    } else if constexpr (std::is_same_v<TField, TDateTime>) {
      Params.push_back(DateTimeToIsoText(Field));
    } else if constexpr (std::is_same_v<TField, bool>) {
      Params.push_back(Field ? "true" : "false");
    } else {
      Params.push_back(std::to_string(Field));
    }
  });
  return Params;
}

// The record on a row of SelectedRecordColumns().
TIssueCardRecord RecordOf(const std::vector<std::optional<std::string>>& Row) {
  TIssueCardRecord Record;
  std::size_t Column = 0;
  ForEachRecordColumn(Record, [&](const char*, auto& Field) {
    // Row.at throws std::out_of_range when the row has fewer columns than the record has fields.
    const std::optional<std::string>& Value = Row.at(Column++);
    using TField = std::remove_cvref_t<decltype(Field)>;
    if constexpr (std::is_same_v<TField, std::string>) {
      Field = Value.value_or("");
    } else if constexpr (std::is_same_v<TField, TDateTime>) {
      Field = TimeOf(Value);
    } else if constexpr (std::is_same_v<TField, bool>) {
      // A PostgreSQL boolean comes back as t or f as text; f and null both give false.
      Field = Value == "t";
    } else {
      // A null integer reads as 0; std::stoi throws on text that is not a number.
      Field = Value ? std::stoi(*Value) : 0;
    }
  });
  return Record;
}

TRoomChange ChangeOf(const TPgResult& Result) {
  // No row comes back when the conflict's where test fails, because the stored time was already as
  // late or later: Unchanged. Otherwise xmax=0 gives t for a fresh insert (Added) and f for an
  // updated row (Updated).
  if (Result.Rows.empty()) {
    return TRoomChange::Unchanged;
  }
  return Result.Rows.front().front() == "t" ? TRoomChange::Added : TRoomChange::Updated;
}

}  // namespace

TPgRecordStore::TPgRecordStore(std::string Uri) : FUri(std::move(Uri)) {
  if (!IsUri(FUri)) {
    // Not echoed: a connection string of another form may hold a password in the clear.
    throw std::runtime_error(std::string(Key) +
                             " is neither empty nor a PostgreSQL URI"
                             " (postgresql://user@host:port/dbname)");
  }
  // The password is kept both as written and as ConnInfoValue reads it (when non-empty), so either
  // spelling is masked in messages.
  FSecrets = WrittenPasswords(FUri);
  const std::string Meant = TPgConnection::ConnInfoValue(FUri, "password");
  if (!Meant.empty()) {
    FSecrets.push_back(Meant);
  }
  try {
    // A URI that does not parse fails here, before any connection; the parser's message goes
    // through Hide as well.
    TPgConnection::CheckConnInfo(FUri);
  } catch (const EPgError& Error) {
    throw std::runtime_error(std::string(Key) + " " + ShownUri() +
                             " does not parse: " + Hide(Error.what()));
  }
}

TPgRecordStore::~TPgRecordStore() = default;

std::string TPgRecordStore::Hide(const std::string& Text) const {
  std::string Result = Text;
  for (const std::string& Secret : FSecrets) {
    // The search resumes 3 past the start of the replacement, just after the inserted "***", so
    // text already replaced is not searched again; an empty secret is skipped entirely.
    for (std::size_t Pos = Result.find(Secret); !Secret.empty() && Pos != std::string::npos;
         Pos = Result.find(Secret, Pos + 3)) {
      Result.replace(Pos, Secret.size(), "***");
    }
  }
  return Result;
}

void TPgRecordStore::Fail(const std::string& Message) const {
  throw std::runtime_error(std::string(Key) + " " + ShownUri() + ": " + Hide(Message));
}

std::unique_ptr<TPgConnection> TPgRecordStore::Connect() const {
  auto Connection = std::make_unique<TPgConnection>();
  try {
    // An EPgError from any step below becomes a runtime_error through Fail, which names the key.
    // The runtime_error that Fail throws for the encoding is not an EPgError, so it passes the
    // catch untouched.
    Connection->Open(FUri, ConnectTimeoutSeconds);
    const std::string Encoding = Connection->ServerSetting("server_encoding");
    if (Encoding != "UTF8" && Encoding != "SQL_ASCII") {
      Fail("the database's encoding is " + Encoding + "; the card records need UTF8");
    }
    // to_regclass gives null for a missing table; unquoted names fold to lower case, hence
    // 't_room'. The set-up runs only when either table is missing, with 30 seconds allowed for
    // each step.
    const TPgResult Missing = Connection->Exec(
        "select to_regclass('t_room') is null or to_regclass('t_issuecardrecord') is null");
    if (Missing.Rows.front().front() == "t") {
      Connection->Exec("begin");
      for (const char* Sql : SetUpSql) {
        Connection->Exec(Sql, {}, std::chrono::seconds(30));
      }
      Connection->Exec("commit");
    }
  } catch (const EPgError& Error) {
    Fail(Error.what());
  }
  return Connection;
}

void TPgRecordStore::Adopt(std::unique_ptr<TPgConnection> Connection) {
  // The move destroys the previous connection; the new one starts outside any transaction.
  FConnection = std::move(Connection);
  FInTransaction = false;
}

void TPgRecordStore::Open() {
  Adopt(Connect());
}

void TPgRecordStore::Close() {
  FConnection.reset();
  FInTransaction = false;
}

bool TPgRecordStore::Connected() const {
  return FConnection != nullptr && FConnection->Connected();
}

TPgResult TPgRecordStore::Exec(const std::string& Sql, const TPgParams& Params,
                               std::chrono::milliseconds Limit) {
  if (!Connected()) {
    // The flag is also cleared here, so a caller whose connection is gone is not told a
    // transaction is still open.
    FInTransaction = false;
    throw std::runtime_error("not connected to the shared record database");
  }
  try {
    return FConnection->Exec(Sql, Params, Limit);
  } catch (const EPgError& Error) {
    if (Error.ConnectionLost) {
      FInTransaction = false;  // the server has rolled it back, or will
    }
    // Only the server's message is thrown, with the password masked and without the key.
    throw std::runtime_error(Hide(Error.what()));
  }
}

void TPgRecordStore::Begin() {
  if (!FInTransaction) {
    Exec("begin");
    // The flag is set only after "begin" succeeds; a failed begin leaves it false.
    FInTransaction = true;
  }
}

void TPgRecordStore::Commit() {
  if (!FInTransaction) {
    return;
  }
  // The flag is cleared before "commit" is sent: a commit that fails still ends the transaction,
  // so no later Commit or Rollback is sent for it.
  FInTransaction = false;
  Exec("commit");
}

void TPgRecordStore::Rollback() {
  if (!FInTransaction) {
    return;
  }
  FInTransaction = false;
  try {
    Exec("rollback");
  } catch (const std::exception&) {
    Close();  // a connection whose state is unknown is of no further use
  }
}

TDateTime TPgRecordStore::GetLastCheckInTime(const std::string& RoomNo) {
  const TPgResult Result =
      Exec("select " + TimeColumn("LastCheckInTime") + " from T_Room where RoomNo=$1", {RoomNo});
  // No row (an unknown room) gives 0; a row with a null time gives 0 through TimeOf.
  return Result.Rows.empty() ? 0 : TimeOf(Result.Rows.front().front());
}

TRoomChange TPgRecordStore::UpdateLastCheckInTime(const std::string& RoomNo, TDateTime Time) {
  // Update and add both go to MergeRoom, so this store never holds a second row for a room and
  // never keeps the earlier of two times.
  return MergeRoom(RoomNo, Time);
}

TRoomChange TPgRecordStore::AddRoom(const std::string& RoomNo, TDateTime Time) {
  return MergeRoom(RoomNo, Time);
}

TRoomChange TPgRecordStore::MergeRoom(const std::string& RoomNo, TDateTime Time) {
  return ChangeOf(Exec(MergeRoomSql, {RoomNo, DateTimeToIsoText(Time)}));
}

bool TPgRecordStore::AddIssueCardRecord(const TIssueCardRecord& Record) {
  int Number = 0;
  // One numbered placeholder per record column, counted in the same order as RecordParams fills
  // them.
  const std::string Values = RecordColumnList(
      [&Number](const char*, const auto&) { return "$" + std::to_string(++Number); });
  const TPgResult Result = Exec("insert into T_IssueCardRecord(" + RecordColumnList() +
                                    ") values(" + Values + ") on conflict (RecordId) do nothing",
                                RecordParams(Record));
  return Result.Changed > 0;
}

std::vector<TRoomTime> TPgRecordStore::Rooms() {
  const TPgResult Result =
      Exec("select RoomNo, " + TimeColumn("LastCheckInTime") + " from T_Room order by RoomNo", {},
           ListLimit);
  std::vector<TRoomTime> Rooms;
  for (const auto& Row : Result.Rows) {
    // A null room key becomes empty text and a null time becomes 0.
    Rooms.push_back({Row[0].value_or(""), TimeOf(Row[1])});
  }
  return Rooms;
}

void TPgRecordStore::ListIssueCardRecords(
    const TRecordFilter& Filter, const std::function<void(const TIssueCardRecord&)>& Each) {
  // Each filter is optional, because a null parameter makes its test true. The casts give even a
  // null parameter a type. Since is inclusive and Until exclusive. Ordering by time, then desk,
  // then RecordId gives a fixed order even for records from several desks that share a time.
  const std::string Sql =
      "select " + SelectedRecordColumns() +
      " from T_IssueCardRecord"
      " where ($1::text is null or RoomNo=$1) and ($2::timestamp is null or OpratingTime>=$2)"
      " and ($3::timestamp is null or OpratingTime<$3) order by OpratingTime, Desk, RecordId";
  const TPgResult Result =
      Exec(Sql,
           {Filter.RoomNo.empty() ? std::nullopt : std::optional(Filter.RoomNo),
            TimeParam(Filter.Since), TimeParam(Filter.Until)},
           ListLimit);
  for (const auto& Row : Result.Rows) {
    // The whole result is already in memory, and Each is called once per row in the query's order.
    Each(RecordOf(Row));
  }
}
