// Naming a card-record database: a PostgreSQL URI (postgresql://user@host:port/dbname, the
// shared database of several desks) or the path of a Client.db file. For the programs'
// start-up and the hotel IT's records tool alike.
#pragma once

#include <memory>
#include <string>

#include "records/RecordStoreUnit.h"

// Whether Database names the shared database rather than a file.
bool IsDatabaseUri(const std::string& Database);

// The database the programs use with the RecordDatabase setting and the folder of their
// files (with its trailing '/'): the setting's URI, or Client.db in Dir when it is empty.
std::string RecordDatabaseFor(const std::string& RecordDatabase, const std::string& Dir);

// The store for Database, opened (tables made when missing). With CreateFile false a
// Client.db that does not exist is an error, not a new file. Throws std::runtime_error with
// the database's message; for a URI naming the key RecordDatabase, the password hidden.
std::unique_ptr<TRecordStore> OpenRecordStore(const std::string& Database, bool CreateFile);
