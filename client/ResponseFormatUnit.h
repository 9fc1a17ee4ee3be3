// How the client prints an answer on standard output; each form is one line.
#pragma once

#include <string>

#include "client/DoorResponseUnit.h"

enum class TOutputFormat { Line, Xml, Json };

// The readable line: result code, message (its control and bidirectional characters shown
// as blanks, its trailing blanks dropped) and card number, e.g. "200 发卡成功, card number
// 1000001".
std::string FormatResponseLine(const TDoorResponse& Response);

// One JSON object on one line with the answer's four fields in their order; CardNo is a
// number, the others strings as answered, every control and bidirectional character
// escaped.
std::string FormatResponseJson(const TDoorResponse& Response);

// The line to print for an answer in Format; Xml is the answer's text as received (without
// its NUL), printed as it is, but on a Terminal with its control and bidirectional
// characters escaped.
std::string FormatResponse(TOutputFormat Format, const TDoorResponse& Response,
                           const std::string& Xml, bool Terminal);
