/*
 * Picks one of the two record stores from the form of the database name and opens it; any name
 * containing "://" counts as a URI.
 */
#include "records/RecordDatabaseUnit.h"

#include "records/PgRecordStoreUnit.h"
#include "records/SqliteRecordStoreUnit.h"

bool IsDatabaseUri(const std::string& Database) {
  return Database.find("://") != std::string::npos;
}

std::string RecordDatabaseFor(const std::string& RecordDatabase, const std::string& Dir) {
  return RecordDatabase.empty() ? Dir + "Client.db" : RecordDatabase;
}

std::unique_ptr<TRecordStore> OpenRecordStore(const std::string& Database, bool CreateFile) {
  std::unique_ptr<TRecordStore> Store;
  // A URI of another scheme also goes here, and TPgRecordStore's constructor refuses it.
  if (IsDatabaseUri(Database)) {
    Store = std::make_unique<TPgRecordStore>(Database);
  } else {
    Store = std::make_unique<TSqliteRecordStore>(Database, CreateFile);
  }
  Store->Open();
  return Store;
}
