// The answer as the client reads and prints it: every answer the service gives comes out
// exactly, and text that is not such an answer is never reported as one.
#include "client/DoorResponseUnit.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "client/ResponseFormatUnit.h"

namespace {

std::string Answer(const std::string& Code, const std::string& Message, const std::string& CardNo) {
  return "<DoorResponse><RequestID></RequestID><ResultCode>" + Code +
         "</ResultCode><ResultMessage>" + Message + "</ResultMessage><CardNo>" + CardNo +
         "</CardNo></DoorResponse>";
}

TEST(DoorResponseTest, ReadsEveryAnswerAndPrintsItInEachForm) {
  struct TCase {
    std::string Text;
    std::string Line;
    std::string Json;
  };
  const TCase Cases[] = {
      {Answer("200", "发卡成功", "1000001"), "200 发卡成功, card number 1000001",
       R"({"RequestID":"","ResultCode":"200","ResultMessage":"发卡成功","CardNo":1000001})"},
      // The erase messages end in a blank: kept in JSON, dropped from the readable line.
      {Answer("200", "注销卡成功 ", "0"), "200 注销卡成功, card number 0",
       R"({"RequestID":"","ResultCode":"200","ResultMessage":"注销卡成功 ","CardNo":0})"},
      {Answer("500", "读卡失败", "0"), "500 读卡失败, card number 0",
       R"({"RequestID":"","ResultCode":"500","ResultMessage":"读卡失败","CardNo":0})"},
      {Answer("200", "读卡成功", "-5"), "200 读卡成功, card number -5",
       R"({"RequestID":"","ResultCode":"200","ResultMessage":"读卡成功","CardNo":-5})"},
      {Answer("200", "读卡成功", "9223372036854775807"),
       "200 读卡成功, card number 9223372036854775807",
       R"({"RequestID":"","ResultCode":"200","ResultMessage":"读卡成功","CardNo":9223372036854775807})"},
      // A RequestID, were one ever answered, travels through; quotes are escaped in JSON.
      {"<DoorResponse><RequestID>7 \"x\"</RequestID><ResultCode>200</ResultCode>"
       "<ResultMessage>ok</ResultMessage><CardNo>1</CardNo></DoorResponse>",
       "200 ok, card number 1",
       R"({"RequestID":"7 \"x\"","ResultCode":"200","ResultMessage":"ok","CardNo":1})"},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Text);
    const TDoorResponse Response = ParseDoorResponse(Case.Text);
    for (const bool Terminal : {false, true}) {
      EXPECT_EQ(FormatResponse(TOutputFormat::Line, Response, Case.Text, Terminal), Case.Line);
      EXPECT_EQ(FormatResponse(TOutputFormat::Json, Response, Case.Text, Terminal), Case.Json);
      EXPECT_EQ(FormatResponse(TOutputFormat::Xml, Response, Case.Text, Terminal), Case.Text);
    }
    // CardNo is a JSON number, the rest strings.
    const nlohmann::json Parsed = nlohmann::json::parse(Case.Json);
    EXPECT_TRUE(Parsed.at("CardNo").is_number_integer());
    EXPECT_EQ(Parsed.at("CardNo").get<int64_t>(), Response.CardNo);
    EXPECT_EQ(Parsed.at("ResultMessage").get<std::string>(), Response.ResultMessage);
  }
}

// Not the service's message: what a wrong or hostile peer answers never drives the terminal
// (C0 and C1 controls, DEL) nor turns a line around (bidirectional controls). The readable
// line shows them as blanks, JSON escapes them, and the XML is escaped on a terminal only:
// a script that reads it from a pipe gets the bytes as answered.
TEST(DoorResponseTest, ControlsFromThePeerAreNeverPrintedAsTheyAre) {
  struct TCase {
    std::string Message;
    std::string Line;
    std::string JsonMessage;
    std::string TerminalMessage;
  };
  const TCase Cases[] = {
      {"a\r\nb\tc\x1B[2J\x7F", "500 a  b c [2J, card number 0", R"(a\r\nb\tc\u001b[2J\u007f)",
       "a&#xD;&#xA;b&#x9;c&#x1B;[2J&#x7F;"},
      {"\xE2\x80\xAE"
       "evil\xC2\x9B"
       "31m",
       "500  evil 31m, card number 0", R"(\u202eevil\u009b31m)", "&#x202E;evil&#x9B;31m"},
      {"\xE2\x81\xA6"
       "x\xE2\x81\xA9\xE2\x80\x8F\xD8\x9C"
       "y",
       "500  x   y, card number 0", R"(\u2066x\u2069\u200f\u061cy)",
       "&#x2066;x&#x2069;&#x200F;&#x61C;y"},
      // Other characters outside ASCII are the answer's own text and stay.
      {"读卡失败 é", "500 读卡失败 é, card number 0", "读卡失败 é", "读卡失败 é"},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Message);
    const std::string Text = Answer("500", Case.Message, "0");
    const TDoorResponse Response = ParseDoorResponse(Text);
    EXPECT_EQ(FormatResponse(TOutputFormat::Line, Response, Text, true), Case.Line);
    EXPECT_EQ(FormatResponse(TOutputFormat::Json, Response, Text, true),
              R"({"RequestID":"","ResultCode":"500","ResultMessage":")" + Case.JsonMessage +
                  R"(","CardNo":0})");
    EXPECT_EQ(nlohmann::json::parse(FormatResponse(TOutputFormat::Json, Response, Text, false))
                  .at("ResultMessage")
                  .get<std::string>(),
              Case.Message);
    EXPECT_EQ(FormatResponse(TOutputFormat::Xml, Response, Text, false), Text);
    EXPECT_EQ(FormatResponse(TOutputFormat::Xml, Response, Text, true),
              Answer("500", Case.TerminalMessage, "0"));
  }
}

TEST(DoorResponseTest, RefusesWhatIsNotTheServicesAnswer) {
  struct TCase {
    const char* Name;
    std::string Text;
  };
  const TCase Cases[] = {
      {"empty", ""},
      {"not XML", "HTTP/1.1 400 Bad Request\r\n"},
      {"cut markup", Answer("200", "读卡成功", "1").substr(0, 60)},
      {"other root", "<Hello><ResultCode>200</ResultCode></Hello>"},
      {"no ResultCode",
       "<DoorResponse><ResultMessage>x</ResultMessage><CardNo>0</CardNo>"
       "</DoorResponse>"},
      {"no ResultMessage",
       "<DoorResponse><ResultCode>200</ResultCode><CardNo>0</CardNo>"
       "</DoorResponse>"},
      {"no CardNo",
       "<DoorResponse><ResultCode>200</ResultCode><ResultMessage>x</ResultMessage>"
       "</DoorResponse>"},
      {"unknown result code", Answer("404", "x", "0")},
      {"empty result code", Answer("", "x", "0")},
      {"empty card number", Answer("200", "x", "")},
      {"card number with text", Answer("200", "x", "12a")},
      {"card number with blank", Answer("200", "x", " 12")},
      {"card number with plus", Answer("200", "x", "+12")},
      {"card number beyond 64 bits", Answer("200", "x", "9223372036854775808")},
      {"not UTF-8", Answer("200", "\xB6\xC1\xBF\xA8", "0")},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    EXPECT_THROW(ParseDoorResponse(Case.Text), EResponseError);
  }
}

}  // namespace
