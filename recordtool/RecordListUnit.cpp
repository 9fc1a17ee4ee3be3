/*
 * Turns issue records into text: an aligned table for reading, or CSV with a header line. Both
 * build every row first and return one string, so the caller writes the whole output in a single
 * call. The table shows times to the second and leaves zero times blank; the CSV keeps each time
 * in ISO text and adds the columns the table drops.
 */
#include "recordtool/RecordListUnit.h"

#include <algorithm>
#include <array>
#include <cstddef>

namespace {

std::string Shown(TDateTime Time) {
  // A zero time is shown as an empty cell rather than as a date.
  return Time == 0 ? std::string() : FormatDateTime("yyyy-mm-dd hh:nn:ss", Time);
}

std::string Exact(TDateTime Time) {
  // Unlike Shown, no zero case: the CSV carries each time exactly as stored.
  return DateTimeToIsoText(Time);
}

// Must match the header in RecordTable and the nine values TableRow returns.
constexpr std::size_t TableColumns = 9;
using TTableRow = std::array<std::string, TableColumns>;

TTableRow TableRow(const TIssueCardRecord& R) {
  return {Shown(R.OpratingTime),
          R.Desk,
          R.RoomNo,
          R.CardNo,
          R.IsCopy ? "duplicate" : "new",
          Shown(R.LastCheckInTime),
          Shown(R.CheckOutTime),
          R.RegisterId,
          R.GuestName};
}

}  // namespace

std::string RecordTable(const std::vector<TIssueCardRecord>& Records) {
  std::vector<TTableRow> Rows = {{"made", "desk", "room", "card number", "card", "valid from",
                                  "valid until", "registration", "guest"}};
  for (const TIssueCardRecord& Record : Records) {
    Rows.push_back(TableRow(Record));
  }
  // Each column is as wide as its longest cell, header included: a room header "room" (4) under
  // key "01020203" (8) gives width 8.
  std::array<std::size_t, TableColumns> Widths{};
  for (const TTableRow& Row : Rows) {
    for (std::size_t Column = 0; Column < TableColumns; ++Column) {
      Widths[Column] = std::max(Widths[Column], Row[Column].size());
    }
  }
  std::string Text;
  for (const TTableRow& Row : Rows) {
    std::string Line;
    for (std::size_t Column = 0; Column < TableColumns; ++Column) {
      Line += Row[Column];
      if (Column + 1 < TableColumns) {
        // Pads each cell but the last to its column's width plus a two-space gap: width 8 and cell
        // "room" give 8 - 4 + 2 = 6 spaces.
        Line += std::string(Widths[Column] - Row[Column].size() + 2, ' ');
      }
    }
    // Drops the padding left when the trailing cells are empty, such as a record without a guest
    // name.
    Line.erase(Line.find_last_not_of(' ') + 1);
    Text += Line + "\n";
  }
  return Text;
}

std::string CsvField(const std::string& Text) {
  // Fields without a comma, quote, CR or LF go out as they are; a"b,c becomes "a""b,c".
  if (Text.find_first_of(",\"\r\n") == std::string::npos) {
    return Text;
  }
  std::string Quoted = "\"";
  for (const char C : Text) {
    Quoted += C == '"' ? std::string("\"\"") : std::string(1, C);
  }
  return Quoted + "\"";
}

std::string RecordCsv(const std::vector<TIssueCardRecord>& Records) {
  std::string Text =
      "OpratingTime,Desk,RoomNo,CardNo,CardType,IsCopy,LastCheckInTime,CheckInTime,"
      "CheckOutTime,GuestName,RegisterId,RecordId\r\n";
  for (const TIssueCardRecord& R : Records) {
    const std::string Fields[] = {Exact(R.OpratingTime),
                                  R.Desk,
                                  R.RoomNo,
                                  R.CardNo,
                                  std::to_string(R.CardType),
                                  R.IsCopy ? "1" : "0",
                                  Exact(R.LastCheckInTime),
                                  Exact(R.CheckInTime),
                                  Exact(R.CheckOutTime),
                                  R.GuestName,
                                  R.RegisterId,
                                  R.RecordId};
    for (std::size_t Index = 0; Index < std::size(Fields); ++Index) {
      Text += (Index == 0 ? "" : ",") + CsvField(Fields[Index]);
    }
    Text += "\r\n";
  }
  return Text;
}
