// The shared card-record store of several desks: a PostgreSQL database named by the
// RecordDatabase key as a URI (postgresql://user@host:port/dbname). Its tables are made when
// missing: T_Room with one row per room key, T_IssueCardRecord with the record's columns,
// the desk and a unique RecordId. Room times from several desks meet in one statement that
// keeps the later time, so two desks writing one room at once leave one row and no error.
//
// Connecting waits a few seconds at most per address; a statement at most a few seconds
// before the connection is given up. What is shown of the URI never holds its password:
// every message this store throws has it replaced by "***". Failures to connect name the key
// RecordDatabase; a failing statement throws the server's message alone.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "platform/PostgresUnit.h"
#include "records/RecordStoreUnit.h"

class TPgRecordStore : public TRecordStore {
 public:
  // Seconds a connection attempt may take per address.
  static constexpr int ConnectTimeoutSeconds = 3;

  // Throws std::runtime_error naming the key when Uri is not a PostgreSQL URI or does not
  // parse. Connects to nothing.
  explicit TPgRecordStore(std::string Uri);
  ~TPgRecordStore() override;

  // A new connection with the tables made when missing. Touches nothing of the store, so any
  // thread may call it while another uses the store. Throws naming the key.
  std::unique_ptr<TPgConnection> Connect() const;
  // Uses Connection (from Connect) from now on; the one before is closed.
  void Adopt(std::unique_ptr<TPgConnection> Connection);

  void Open() override;
  void Close() override;
  bool Connected() const override;

  void Begin() override;
  void Commit() override;
  void Rollback() override;
  bool InTransaction() const override { return FInTransaction; }

  TDateTime GetLastCheckInTime(const std::string& RoomNo) override;
  // The three keep one row per room and the later time (see the top).
  TRoomChange UpdateLastCheckInTime(const std::string& RoomNo, TDateTime Time) override;
  TRoomChange AddRoom(const std::string& RoomNo, TDateTime Time) override;
  TRoomChange MergeRoom(const std::string& RoomNo, TDateTime Time) override;
  bool AddIssueCardRecord(const TIssueCardRecord& Record) override;

  std::vector<TRoomTime> Rooms() override;
  void ListIssueCardRecords(const TRecordFilter& Filter,
                            const std::function<void(const TIssueCardRecord&)>& Each) override;

  // The URI with its password hidden.
  std::string ShownUri() const { return Hide(FUri); }
  // Text with every occurrence of the URI's password replaced by "***".
  std::string Hide(const std::string& Text) const;

 private:
  // A listing may take longer than the short statements of issuing a card.
  TPgResult Exec(const std::string& Sql, const TPgParams& Params = {},
                 std::chrono::milliseconds Limit = std::chrono::seconds(5));
  [[noreturn]] void Fail(const std::string& Message) const;

  std::string FUri;
  std::vector<std::string> FSecrets;  // the password as written in the URI and as meant
  std::unique_ptr<TPgConnection> FConnection;
  bool FInTransaction = false;
};
