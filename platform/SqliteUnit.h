// A small wrapper over the SQLite C API: one connection to a database file and a statement
// object with named, typed parameters.
//
// A statement's text is set as lines; parameters are written in it as ':Name' and given
// values by name (text, 32-bit integer, Boolean, date-time). A date-time is stored as the
// text 'YYYY-MM-DD HH:MM:SS.mmm' in local time, so the sqlite3 shell shows it readably.
// Every failure throws ESqlError carrying SQLite's own message text.
//
// Neither class takes a lock: the owner serialises use of one connection and its queries.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "platform/DateTimeUnit.h"

struct sqlite3;
struct sqlite3_stmt;

class ESqlError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TSqlConnection {
 public:
  TSqlConnection() = default;
  ~TSqlConnection();
  TSqlConnection(const TSqlConnection&) = delete;
  TSqlConnection& operator=(const TSqlConnection&) = delete;

  // Opens FileName for reading and writing (never through a link), creating the file when
  // missing (mode 0666 less the file creation mask; with Create false a missing file
  // fails), and sets the busy timeout. A connection already open is closed first. Throws
  // ESqlError.
  void Open(const std::string& FileName, int BusyTimeoutMs = 5000, bool Create = true);
  // Closes the connection; a query still open on it must be closed first.
  void Close();
  bool Connected() const { return FHandle != nullptr; }

  // Runs one or more statements without parameters (pragmas, table definitions); any rows
  // they deliver are dropped. Throws ESqlError.
  void ExecDirect(const std::string& Sql);

  sqlite3* Handle() const { return FHandle; }

 private:
  friend class TSqlQuery;

  // Statements prepared on this connection and idle, with their texts: compiling a text
  // costs more than running a short statement, and the owner runs the same few texts over
  // and over. A query takes one for its text and gives it back reset when it closes; Close
  // finalizes them all.
  sqlite3_stmt* TakePrepared(const std::string& Text);
  void GivePrepared(std::string Text, sqlite3_stmt* Statement);

  sqlite3* FHandle = nullptr;
  std::vector<std::pair<std::string, sqlite3_stmt*>> FPrepared;
};

class TSqlQuery {
 public:
  // The query uses Connection's handle at each Open or ExecSql, so it works across a
  // reopening of the connection. Connection must outlive the query.
  explicit TSqlQuery(TSqlConnection& Connection);
  ~TSqlQuery();
  TSqlQuery(const TSqlQuery&) = delete;
  TSqlQuery& operator=(const TSqlQuery&) = delete;

  // Ends the statement and any result set; the text and the parameter values stay. The
  // compiled statement goes back to the connection for the next use of the same text.
  void Close();

  // Clears the text and the parameter values.
  void ClearSql();
  // Appends one line to the text; lines are joined with line feeds.
  void AddSql(const std::string& Line);
  std::string SqlText() const;

  // Give the parameter ':Name' its value. A name the text does not hold fails at Open or
  // ExecSql, and so does a parameter in the text that was given no value.
  void SetTextParam(const std::string& Name, std::string Value);
  void SetIntegerParam(const std::string& Name, std::int32_t Value);
  void SetBooleanParam(const std::string& Name, bool Value);
  void SetDateTimeParam(const std::string& Name, TDateTime Value);

  // Runs the text as a result set positioned on its first row (Eof when none).
  void Open();
  bool Eof() const { return FEof; }
  void Next();

  // The column of the current row by name. On Eof, or for a NULL value, a field reads as
  // the empty text, 0, or the date-time 0. A date-time also reads as 0 from the empty text;
  // other text must have the storage form. An unknown name throws ESqlError.
  std::string FieldAsText(const std::string& Name) const;
  std::int64_t FieldAsInteger(const std::string& Name) const;
  TDateTime FieldAsDateTime(const std::string& Name) const;

  // Runs the text as one statement and gives the number of rows it changed.
  int ExecSql();

 private:
  using TValue = std::variant<std::string, std::int64_t, TDateTime>;
  struct TParam {
    std::string Name;  // with its leading ':'
    TValue Value;
  };

  void SetParam(const std::string& Name, TValue Value);
  void Prepare();
  void Step();
  int ColumnIndex(const std::string& Name) const;
  [[noreturn]] void Fail() const;

  TSqlConnection& FConnection;
  std::vector<std::string> FLines;
  std::vector<TParam> FParams;
  sqlite3_stmt* FStatement = nullptr;
  std::string FStatementText;  // the text FStatement was compiled from
  bool FEof = true;
};
