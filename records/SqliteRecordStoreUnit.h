// The embedded card-record store: an SQLite file (Client.db beside the program). The file,
// its tables and the two columns added since (Desk, RecordId) are made when missing; a
// record written before them gets a RecordId of its own when the file is opened.
//
// The connection is opened by Open and again by any statement after a failure, so a file
// that was missing or locked is taken up once it is there. WAL with synchronous=FULL: a
// write is on disk when its statement (or its transaction's Commit) returns.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "records/RecordStoreUnit.h"

class TSqlConnection;
class TSqlQuery;

class TSqliteRecordStore : public TRecordStore {
 public:
  // CreateFile false: a missing file is an error rather than a new database (for reading).
  // ExtraSetUp: statements of an owner's own (tables, indexes) run after the store's.
  explicit TSqliteRecordStore(std::string FileName, bool CreateFile = true,
                              std::string ExtraSetUp = "");
  ~TSqliteRecordStore() override;

  void Open() override;
  void Close() override;
  bool Connected() const override;

  // IMMEDIATE: the write lock is taken at once. Commit rolls back what it could not commit.
  void Begin() override;
  void Commit() override;
  void Rollback() override;
  bool InTransaction() const override;

  TDateTime GetLastCheckInTime(const std::string& RoomNo) override;
  // Sets the time of every row with the key (later or not); adds a row when none changed.
  TRoomChange UpdateLastCheckInTime(const std::string& RoomNo, TDateTime Time) override;
  // Always adds a row, also beside one with the same key.
  TRoomChange AddRoom(const std::string& RoomNo, TDateTime Time) override;
  TRoomChange MergeRoom(const std::string& RoomNo, TDateTime Time) override;
  bool AddIssueCardRecord(const TIssueCardRecord& Record) override;

  std::vector<TRoomTime> Rooms() override;
  void ListIssueCardRecords(const TRecordFilter& Filter,
                            const std::function<void(const TIssueCardRecord&)>& Each) override;

  // Ends a statement that a failure left half-run, so that it holds no lock on the file.
  void EndStatement();

  const std::string FileName;

 protected:
  // Opens the connection when it is closed (creating the tables); the statement object.
  TSqlQuery& Statement();
  // The LastCheckInTime of Select's first row, the room key bound as :RoomNo; 0 for none.
  TDateTime RoomTime(const std::string& Select, const std::string& RoomNo);
  // Select's rows (columns RoomNo and LastCheckInTime) in its order.
  std::vector<TRoomTime> RoomTimes(const std::string& Select);
  // The issue record on the statement's current row (the columns of RecordColumnList()).
  static TIssueCardRecord RecordAt(const TSqlQuery& Query);

 private:
  void OpenConnection();

  bool FCreateFile;
  std::string FExtraSetUp;
  std::unique_ptr<TSqlConnection> FConnection;
  std::unique_ptr<TSqlQuery> FQuery;  // the one statement object
};
