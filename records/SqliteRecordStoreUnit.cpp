#include "records/SqliteRecordStoreUnit.h"

#include <sqlite3.h>

#include <algorithm>
#include <type_traits>
#include <utility>

#include "platform/SqliteUnit.h"

namespace {

// WAL with synchronous=FULL: a record is on disk when its statement returns, and a durable
// insert costs a fraction of what the rollback journal costs. The tables are made here
// because a new installation has no database file yet.
constexpr const char* SetUpSql =
    "PRAGMA journal_mode=WAL;"
    "PRAGMA synchronous=FULL;"
    "CREATE TABLE IF NOT EXISTS T_Room(RoomNo TEXT, LastCheckInTime TEXT);"
    "CREATE INDEX IF NOT EXISTS IX_Room_RoomNo ON T_Room(RoomNo);"
    "CREATE TABLE IF NOT EXISTS T_IssueCardRecord(RegisterId TEXT, CardNo TEXT, RoomNo TEXT,"
    " CardType INTEGER, LastCheckInTime TEXT, CheckInTime TEXT, CheckOutTime TEXT,"
    " IsCopy INTEGER, GuestName TEXT, OpratingTime TEXT, Desk TEXT, RecordId TEXT);";

// A file made before records named their desk and had identifiers: the columns are added,
// and each old record gets an identifier of its own, so that copying it twice is noticed.
constexpr const char* IdentifySql =
    "CREATE INDEX IF NOT EXISTS IX_IssueCardRecord_RecordId ON T_IssueCardRecord(RecordId);"
    "UPDATE T_IssueCardRecord SET RecordId=lower(hex(randomblob(16))) WHERE RecordId IS NULL;";

void AddMissingColumns(TSqlConnection& Connection) {
  TSqlQuery Columns(Connection);
  Columns.AddSql("select name from pragma_table_info('T_IssueCardRecord')");
  bool HasDesk = false;
  bool HasRecordId = false;
  for (Columns.Open(); !Columns.Eof(); Columns.Next()) {
    const std::string Name = Columns.FieldAsText("name");
    HasDesk = HasDesk || sqlite3_stricmp(Name.c_str(), "Desk") == 0;
    HasRecordId = HasRecordId || sqlite3_stricmp(Name.c_str(), "RecordId") == 0;
  }
  Columns.Close();
  if (!HasDesk) {
    Connection.ExecDirect("ALTER TABLE T_IssueCardRecord ADD COLUMN Desk TEXT");
  }
  if (!HasRecordId) {
    Connection.ExecDirect("ALTER TABLE T_IssueCardRecord ADD COLUMN RecordId TEXT");
  }
}

std::string TimeParam(const std::optional<TDateTime>& Time) {
  return Time ? DateTimeToIsoText(*Time) : std::string();
}

// The record's fields as the statement's parameters of the columns' names.
void SetRecordParams(TSqlQuery& Q, const TIssueCardRecord& Record) {
  ForEachRecordColumn(Record, [&Q](const char* Name, const auto& Field) {
    using TField = std::remove_cvref_t<decltype(Field)>;
    if constexpr (std::is_same_v<TField, std::string>) {
      Q.SetTextParam(Name, Field);
    } else if constexpr (std::is_same_v<TField, TDateTime>) {
      Q.SetDateTimeParam(Name, Field);
    } else if constexpr (std::is_same_v<TField, bool>) {
      Q.SetBooleanParam(Name, Field);
    } else {
      Q.SetIntegerParam(Name, Field);
    }
  });
}

}  // namespace

TSqliteRecordStore::TSqliteRecordStore(std::string FileName, bool CreateFile,
                                       std::string ExtraSetUp)
    : FileName(std::move(FileName)),
      FCreateFile(CreateFile),
      FExtraSetUp(std::move(ExtraSetUp)),
      FConnection(std::make_unique<TSqlConnection>()),
      FQuery(std::make_unique<TSqlQuery>(*FConnection)) {}

TSqliteRecordStore::~TSqliteRecordStore() {
  FQuery.reset();
  FConnection.reset();
}

void TSqliteRecordStore::Open() {
  Close();
  OpenConnection();
}

void TSqliteRecordStore::Close() {
  FQuery->Close();
  FConnection->Close();
}

bool TSqliteRecordStore::Connected() const {
  return FConnection->Connected();
}

void TSqliteRecordStore::OpenConnection() {
  if (FConnection->Connected()) {
    return;
  }
  FConnection->Open(FileName, 5000, FCreateFile);
  try {
    FConnection->ExecDirect(SetUpSql);
    AddMissingColumns(*FConnection);
    FConnection->ExecDirect(IdentifySql + FExtraSetUp);
  } catch (...) {
    // A file that is not a database opens fine and fails here: stay closed so the next
    // statement tries again.
    FConnection->Close();
    throw;
  }
}

void TSqliteRecordStore::EndStatement() {
  FQuery->Close();
}

TSqlQuery& TSqliteRecordStore::Statement() {
  OpenConnection();
  FQuery->Close();
  FQuery->ClearSql();
  return *FQuery;
}

void TSqliteRecordStore::Begin() {
  OpenConnection();
  if (!InTransaction()) {
    // A deferred transaction could find the file changed under its reads and fail; an
    // IMMEDIATE one waits out another writer as a single write would.
    FConnection->ExecDirect("BEGIN IMMEDIATE");
  }
}

bool TSqliteRecordStore::InTransaction() const {
  sqlite3* Db = FConnection->Handle();
  return Db != nullptr && sqlite3_get_autocommit(Db) == 0;
}

void TSqliteRecordStore::Commit() {
  FQuery->Close();
  // Nothing was written, or SQLite ended the transaction itself on an error that its
  // statement reported: there is nothing to commit.
  if (!InTransaction()) {
    return;
  }
  try {
    FConnection->ExecDirect("COMMIT");
  } catch (...) {
    Rollback();
    throw;
  }
}

void TSqliteRecordStore::Rollback() {
  FQuery->Close();
  sqlite3* Db = FConnection->Handle();
  if (InTransaction() && sqlite3_exec(Db, "ROLLBACK", nullptr, nullptr, nullptr) != SQLITE_OK) {
    // Never leave the connection inside a transaction that nobody will end: closing it
    // rolls back, and the next statement opens it again.
    Close();
  }
}

TDateTime TSqliteRecordStore::RoomTime(const std::string& Select, const std::string& RoomNo) {
  TSqlQuery& Q = Statement();
  // The key is a parameter, never part of the text: a quote in it must not break the
  // statement or change what it does.
  Q.AddSql(Select);
  Q.SetTextParam("RoomNo", RoomNo);
  Q.Open();
  const TDateTime Result = Q.FieldAsDateTime("LastCheckInTime");
  Q.Close();
  return Result;
}

std::vector<TRoomTime> TSqliteRecordStore::RoomTimes(const std::string& Select) {
  TSqlQuery& Q = Statement();
  Q.AddSql(Select);
  std::vector<TRoomTime> Result;
  for (Q.Open(); !Q.Eof(); Q.Next()) {
    Result.push_back({Q.FieldAsText("RoomNo"), Q.FieldAsDateTime("LastCheckInTime")});
  }
  Q.Close();
  return Result;
}

TDateTime TSqliteRecordStore::GetLastCheckInTime(const std::string& RoomNo) {
  return RoomTime("select LastCheckInTime from T_Room where RoomNo=:RoomNo", RoomNo);
}

TRoomChange TSqliteRecordStore::UpdateLastCheckInTime(const std::string& RoomNo, TDateTime Time) {
  TSqlQuery& Q = Statement();
  Q.AddSql("update T_Room set LastCheckInTime=:LastCheckInTime where RoomNo=:RoomNo");
  Q.SetDateTimeParam("LastCheckInTime", Time);
  Q.SetTextParam("RoomNo", RoomNo);
  if (Q.ExecSql() > 0) {
    return TRoomChange::Updated;
  }
  return AddRoom(RoomNo, Time);
}

TRoomChange TSqliteRecordStore::AddRoom(const std::string& RoomNo, TDateTime Time) {
  TSqlQuery& Q = Statement();
  Q.AddSql("insert into T_Room(RoomNo, LastCheckInTime) Values(:RoomNo, :LastCheckInTime)");
  Q.SetTextParam("RoomNo", RoomNo);
  Q.SetDateTimeParam("LastCheckInTime", Time);
  Q.ExecSql();
  return TRoomChange::Added;
}

TRoomChange TSqliteRecordStore::MergeRoom(const std::string& RoomNo, TDateTime Time) {
  TSqlQuery& Q = Statement();
  Q.AddSql("select LastCheckInTime from T_Room where RoomNo=:RoomNo");
  Q.SetTextParam("RoomNo", RoomNo);
  bool Found = false;
  TDateTime Latest = 0;
  for (Q.Open(); !Q.Eof(); Q.Next()) {
    Found = true;
    Latest = std::max(Latest, Q.FieldAsDateTime("LastCheckInTime"));
  }
  Q.Close();
  if (!Found) {
    return AddRoom(RoomNo, Time);
  }
  if (Latest >= Time) {
    return TRoomChange::Unchanged;
  }
  UpdateLastCheckInTime(RoomNo, Time);
  return TRoomChange::Updated;
}

bool TSqliteRecordStore::AddIssueCardRecord(const TIssueCardRecord& Record) {
  TSqlQuery& Q = Statement();
  Q.AddSql("insert into T_IssueCardRecord(" + RecordColumnList() + ")");
  Q.AddSql(" select " +
           RecordColumnList([](const char* Name, const auto&) { return std::string(":") + Name; }));
  Q.AddSql(" where not exists (select 1 from T_IssueCardRecord where RecordId=:RecordId)");
  SetRecordParams(Q, Record);
  return Q.ExecSql() > 0;
}

std::vector<TRoomTime> TSqliteRecordStore::Rooms() {
  return RoomTimes("select RoomNo, LastCheckInTime from T_Room order by RoomNo, rowid");
}

TIssueCardRecord TSqliteRecordStore::RecordAt(const TSqlQuery& Q) {
  TIssueCardRecord Record;
  ForEachRecordColumn(Record, [&Q](const char* Name, auto& Field) {
    using TField = std::remove_cvref_t<decltype(Field)>;
    if constexpr (std::is_same_v<TField, std::string>) {
      Field = Q.FieldAsText(Name);
    } else if constexpr (std::is_same_v<TField, TDateTime>) {
      Field = Q.FieldAsDateTime(Name);
    } else if constexpr (std::is_same_v<TField, bool>) {
      Field = Q.FieldAsInteger(Name) != 0;
    } else {
      Field = static_cast<TField>(Q.FieldAsInteger(Name));
    }
  });
  return Record;
}

void TSqliteRecordStore::ListIssueCardRecords(
    const TRecordFilter& Filter, const std::function<void(const TIssueCardRecord&)>& Each) {
  TSqlQuery& Q = Statement();
  Q.AddSql("select " + RecordColumnList() + " from T_IssueCardRecord");
  Q.AddSql(" where (:RoomNo='' or RoomNo=:RoomNo) and (:Since='' or OpratingTime>=:Since)");
  // The shared database's order, so that a copy lists as its original does.
  Q.AddSql(" and (:Until='' or OpratingTime<:Until) order by OpratingTime, Desk, RecordId");
  Q.SetTextParam("RoomNo", Filter.RoomNo);
  Q.SetTextParam("Since", TimeParam(Filter.Since));
  Q.SetTextParam("Until", TimeParam(Filter.Until));
  for (Q.Open(); !Q.Eof(); Q.Next()) {
    Each(RecordAt(Q));
  }
  Q.Close();
}
