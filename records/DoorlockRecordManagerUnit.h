// The card-record database Client.db: each room's last check-in time (T_Room) and one
// record per card issuing attempt (T_IssueCardRecord).
//
// Every operation logs a failure's message text alone and returns normally; a look-up that
// fails gives 0. Statements are serialised by one lock, so any thread may call.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "platform/DateTimeUnit.h"

class TLogFile;
class TSqlConnection;
class TSqlQuery;

class TDoorlockRecordManager {
 public:
  explicit TDoorlockRecordManager(TLogFile& Log);
  ~TDoorlockRecordManager();

  // Opens the connection to DbFileName, creating the file and both tables when missing.
  // Throws std::runtime_error with the database's message on failure; each later statement
  // tries to open it again.
  void Open();

  // The stored time for the room key; 0 when there is no row, no value, or an error.
  TDateTime GetLastCheckInTime(const std::string& RoomNo);
  // Sets the time of every row with the key; adds the row when none changed.
  void UpdateLastCheckInTime(const std::string& RoomNo, TDateTime LastCheckInTime);
  // Adds a row and logs "新建房间" + the key.
  void AddRoom(const std::string& RoomNo, TDateTime LastCheckInTime);
  void AddIssueCardRecord(const std::string& RegisterId, const std::string& CardNo,
                          const std::string& RoomNo, int CardType, TDateTime LastCheckInTime,
                          TDateTime CheckInTime, TDateTime CheckOutTime, bool IsCopy,
                          const std::string& GuestName, TDateTime OpratingTime);

  std::string DbFileName;

 private:
  TLogFile& FLog;
  std::mutex FLock;                             // one statement at a time on the one connection
  std::unique_ptr<TSqlConnection> FConnection;  // guarded by FLock
  std::unique_ptr<TSqlQuery> FQuery;            // the one statement object; guarded by FLock

  // The parts below expect FLock held.
  void OpenConnection();
  void AddRoomRow(const std::string& RoomNo, TDateTime LastCheckInTime);
};

extern TDoorlockRecordManager* DoorlockRecordManager;

// Creates DoorlockRecordManager for ExeDir + "Client.db" and opens it; a failure is logged
// and start-up goes on.
void DoorlockRecordManagerUnitStartup(const std::string& ExeDir);
void DoorlockRecordManagerUnitShutdown();
