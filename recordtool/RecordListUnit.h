// How the records tool shows issue records: a table for reading, or CSV (RFC 4180, a header
// line, CRLF line ends, UTF-8) for audits and spreadsheets.
#pragma once

#include <string>
#include <vector>

#include "records/RecordStoreUnit.h"

// The table: a header line and one line per record, columns padded to their widest value
// (the guest's name last, as it is the one of uneven width).
std::string RecordTable(const std::vector<TIssueCardRecord>& Records);

// The CSV text: the header line, then one line per record with every column.
std::string RecordCsv(const std::vector<TIssueCardRecord>& Records);

// One CSV field: quoted, with its quotes doubled, when it holds a comma, a quote or a line
// break.
std::string CsvField(const std::string& Text);
