// The requests the client sends, built so that the service takes them as meant.
//
// Every check here mirrors what the service does with a request: a value it could not carry,
// a date and time it could not parse or a request longer than it reads is refused before
// anything is sent, with a message that names the option at fault. Pure functions of their
// arguments; any thread.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

// A request the service would refuse or misread; the message names the option and the fault.
class ERequestError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The most bytes the service reads before the NUL that ends a request.
inline constexpr std::size_t MaxRequestLength = 16384;

// What an IssueCard request carries, as the user gave it on the command line.
struct TIssueCardFields {
  std::string RegisterId;
  std::string BuildingCode;
  std::string FloorCode;
  std::string RoomNo;
  std::string GuestName;
  std::string CheckIn;   // "YYYY-MM-DD hh:mm[:ss]"
  std::string CheckOut;  // the same form
  bool IsCopy = false;
};

// A date and time as the two IssueCard children carry it: "yyyy-MM-dd" and "hh:mm:ss".
struct TRequestDateTime {
  std::string Date;
  std::string Time;
};

// Text as XML character data: &, <, >, " and ' become entity references; every other byte
// (UTF-8 included) stays as it is.
std::string EscapeXmlText(std::string_view Text);

// Refuses (ERequestError naming Option) a value that is not UTF-8, or holds a control
// character (U+0000 to U+001F, U+007F to U+009F): the service would drop a request that is
// not UTF-8 unanswered, and a tab or line break has no place on a card or in the log line it
// leaves.
void CheckFieldText(std::string_view Option, std::string_view Value);

// Parses Text with the service's own date and time parser and gives it back in the
// canonical form, which the service reads as the same moment. Accepted: "YYYY-MM-DD
// hh:mm[:ss]" with one or two digits for month, day, hour, minute and second, blanks around
// it, or the date alone (00:00:00). Anything else throws ERequestError naming Option.
TRequestDateTime ParseRequestDateTime(std::string_view Option, const std::string& Text);

// The IssueCard request's XML text (without its NUL): the root with the 11 children the
// service reads by position (an empty RequestID, the registration id, building, floor, room,
// guest, check-in date and time, check-out date and time, the copy flag 0 or 1), every value
// escaped. Throws ERequestError when a value fails the checks above or the request would be
// longer than MaxRequestLength.
std::string BuildIssueCardRequest(const TIssueCardFields& Fields);

// A request without children, for ReadCard and EraseCard.
std::string BuildSimpleRequest(std::string_view Type);

// The request as sent: its text followed by one NUL.
std::string FrameRequest(std::string_view Text);

// An integrator's own request (the bytes of a file) as sent: unchanged, with one NUL
// appended unless the bytes already end in one. A NUL anywhere before the last byte throws
// ERequestError: the service would take the bytes before it as the whole request, and the
// rest would be lost without a word.
std::string FrameFileRequest(std::string Bytes);
