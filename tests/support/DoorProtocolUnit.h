// The door-lock protocol as a client writes and reads it: requests and the exact answers.
#pragma once

#include <string>

// Fixed texts that tests compare output against; each must match to the byte, newline included.
inline const std::string StartLine = "门锁接口监听服务器已经启动...\n";
inline const std::string StopLine = "接口监听服务器已经停止。\n";
inline const std::string Receipt = "收到消息: ";

// A one-byte NUL string; a plain "\0" literal would convert to an empty std::string.
inline std::string Nul() {
  return std::string(1, '\0');
}

// Builds a complete response with an empty RequestID and a trailing NUL, e.g. Answer("0", "ok",
// "1") ends in "<CardNo>1</CardNo></DoorResponse>" then NUL.
inline std::string Answer(const std::string& Code, const std::string& Message,
                          const std::string& CardNo) {
  return "<DoorResponse><RequestID></RequestID><ResultCode>" + Code +
         "</ResultCode><ResultMessage>" + Message + "</ResultMessage><CardNo>" + CardNo +
         "</CardNo></DoorResponse>" + Nul();
}

inline std::string Simple(const std::string& Type) {
  return "<DoorRequest type=\"" + Type + "\"/>";
}

// An IssueCard request with CRLF line ends and fixed fields; only RoomNo and IsCopy vary, and both
// are inserted as given, without escaping.
inline std::string Issue(const std::string& Room, const std::string& IsCopy) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
         "<DoorRequest type=\"IssueCard\">\r\n"
         "  <RequestID>1</RequestID>\r\n"
         "  <RegisterId>R20240501001</RegisterId>\r\n"
         "  <BuildingCode>01</BuildingCode>\r\n"
         "  <FloorCode>02</FloorCode>\r\n"
         "  <RoomNo>" +
         Room +
         "</RoomNo>\r\n"
         "  <GuestName>张三</GuestName>\r\n"
         "  <CheckInDate>2024-05-01</CheckInDate>\r\n"
         "  <CheckInTime>14:00:00</CheckInTime>\r\n"
         "  <CheckOutDate>2024-05-03</CheckOutDate>\r\n"
         "  <CheckOutTime>12:00:00</CheckOutTime>\r\n"
         "  <IsCopy>" +
         IsCopy +
         "</IsCopy>\r\n"
         "</DoorRequest>";
}
