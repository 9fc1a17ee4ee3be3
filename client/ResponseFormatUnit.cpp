#include "client/ResponseFormatUnit.h"

#include <algorithm>
#include <nlohmann/json.hpp>

std::string FormatResponseLine(const TDoorResponse& Response) {
  std::string Message = Response.ResultMessage;
  // One line of plain text whatever the peer answered: line breaks and other control
  // characters (never in the service's own messages) would break it or drive the terminal.
  std::replace_if(
      Message.begin(), Message.end(),
      [](char C) { return static_cast<unsigned char>(C) < 0x20 || C == 0x7F; }, ' ');
  Message.erase(Message.find_last_not_of(' ') + 1);
  return Response.ResultCode + " " + Message + ", card number " + std::to_string(Response.CardNo);
}

std::string FormatResponseJson(const TDoorResponse& Response) {
  // ordered_json keeps the fields in the answer's order.
  nlohmann::ordered_json Object;
  Object["RequestID"] = Response.RequestID;
  Object["ResultCode"] = Response.ResultCode;
  Object["ResultMessage"] = Response.ResultMessage;
  Object["CardNo"] = Response.CardNo;
  // The answer was checked to be UTF-8; replacing is only a guard against throwing here.
  return Object.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string FormatResponse(TOutputFormat Format, const TDoorResponse& Response,
                           const std::string& Xml) {
  switch (Format) {
    case TOutputFormat::Xml:
      return Xml;
    case TOutputFormat::Json:
      return FormatResponseJson(Response);
    default:
      return FormatResponseLine(Response);
  }
}
