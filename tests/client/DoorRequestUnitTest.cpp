// The requests the client builds, read back with the service's own XML reader and date
// parser: what the user typed must reach the service unchanged, and what the service would
// refuse must never leave the client.
#include "client/DoorRequestUnit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/DateTimeUnit.h"
#include "platform/XmlReaderUnit.h"
#include "tests/support/NamedCaseUnit.h"

namespace {

// The request's type and the values at each child position, as the service reads them.
struct TReadBack {
  std::string Type;
  std::vector<std::string> Values;
};

// Loads the text with the service's XML reader and returns the root's "type" attribute and each
// child's value in document order, so a value is checked by its position, not by its element name.
TReadBack ReadAsService(const std::string& Xml) {
  TXmlDocument Document;
  Document.LoadFromText(Xml);
  const TXmlElement Root = Document.Root();
  TReadBack Result{Root.AttributeByName("type"), {}};
  for (std::size_t I = 0; I < Root.NodeCount(); ++I) {
    Result.Values.push_back(Root.NodeByIndex(I)->Value());
  }
  return Result;
}

// A stay the builder accepts, used as the base of each test: check-in gives minutes only and
// check-out gives seconds, so both date forms are built, and the guest name is not ASCII.
TIssueCardFields Stay() {
  TIssueCardFields Fields;
  Fields.RegisterId = "R20261212001";
  Fields.BuildingCode = "01";
  Fields.FloorCode = "02";
  Fields.RoomNo = "0203";
  Fields.GuestName = "张三";
  Fields.CheckIn = "2026-12-12 14:00";
  Fields.CheckOut = "2026-12-14 12:00:30";
  return Fields;
}

struct TTextCase : TNamedCase {
  std::string Text;
};

// Texts that arrive exactly as typed in every text field.
class IssueCardTextTest : public testing::TestWithParam<TTextCase> {};

TEST_P(IssueCardTextTest, EveryFieldReachesItsPositionUnchanged) {
  const std::string& Text = GetParam().Text;
  // Each text field gets its own suffix, so a value landing in a neighbour's position fails at
  // that position rather than passing unnoticed.
  TIssueCardFields Fields = Stay();
  Fields.RegisterId = Text + "r";
  Fields.BuildingCode = Text + "b";
  Fields.FloorCode = Text + "f";
  Fields.RoomNo = Text + "n";
  Fields.GuestName = Text;
  Fields.IsCopy = true;
  const TReadBack Read = ReadAsService(BuildIssueCardRequest(Fields));
  EXPECT_EQ(Read.Type, "IssueCard");
  // The first child reads back empty. Each stay time becomes two children, date then time with
  // seconds filled in: "2026-12-12 14:00" gives "2026-12-12" and "14:00:00". The copy flag comes
  // last, as "1".
  const std::vector<std::string> Expected{"",           Text + "r", Text + "b",   Text + "f",
                                          Text + "n",   Text,       "2026-12-12", "14:00:00",
                                          "2026-12-14", "12:00:30", "1"};
  EXPECT_EQ(Read.Values, Expected);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, IssueCardTextTest,
    testing::Values(TTextCase{"Empty", ""}, TTextCase{"Plain", "Smith"},
                    TTextCase{"MarkupCharacters", "&<>\"' a&b <c> \"d\" 'e'"},
                    TTextCase{"EntityLookalikesStayLiteral", "&amp; &lt; &#65; &#x41; &"},
                    TTextCase{"CDataEnd", "]]>"}, TTextCase{"Chinese", "张三丰"},
                    TTextCase{"OutsideTheBasicPlane", "😀𠀀"}, TTextCase{"BlanksAround", "  A  "},
                    TTextCase{"OnlyBlanks", "   "}),
    CaseName);

TEST(IssueCardRequestTest, CopyFlagAndTheStayByDefault) {
  TIssueCardFields Fields = Stay();
  // The eleventh child is the copy flag; Stay leaves IsCopy false, which reads back as "0".
  EXPECT_EQ(ReadAsService(BuildIssueCardRequest(Fields)).Values.at(10), "0");
  Fields.IsCopy = true;
  EXPECT_EQ(ReadAsService(BuildIssueCardRequest(Fields)).Values.at(10), "1");
}

TEST(IssueCardRequestTest, LengthLimitCountsBytes) {
  TIssueCardFields Fields = Stay();
  Fields.GuestName.clear();
  // Bare is the request's length with an empty guest name, so Room is the number of bytes the name
  // may take.
  const std::size_t Bare = BuildIssueCardRequest(Fields).size();
  // A guest name of three-byte characters, then single bytes up to the limit exactly.
  const std::size_t Room = MaxRequestLength - Bare;
  Fields.GuestName.clear();
  // With Room at 10, for example, the loop adds three "张" (9 bytes) and stops because 12 > 10, and
  // the append then adds one 'x' to reach exactly 10.
  while (Fields.GuestName.size() + 3 <= Room) {
    Fields.GuestName += "张";
  }
  Fields.GuestName.append(Room - Fields.GuestName.size(), 'x');
  EXPECT_EQ(BuildIssueCardRequest(Fields).size(), MaxRequestLength);
  Fields.GuestName += "x";
  EXPECT_THROW(BuildIssueCardRequest(Fields), ERequestError);
  // An escaped character counts as the bytes it is sent as.
  Fields.GuestName.resize(Fields.GuestName.size() - 2);
  Fields.GuestName += "&";
  EXPECT_THROW(BuildIssueCardRequest(Fields), ERequestError);
}

TEST(SimpleRequestTest, TypeOnly) {
  for (const char* Type : {"ReadCard", "EraseCard"}) {
    // A ReadCard or EraseCard request carries only its type attribute and no child elements.
    const TReadBack Read = ReadAsService(BuildSimpleRequest(Type));
    EXPECT_EQ(Read.Type, Type);
    EXPECT_TRUE(Read.Values.empty());
  }
}

struct TFieldCase : TNamedCase {
  std::string Value;
  bool Accepted;
  // A piece of text the error message must contain; it is unused for an accepted value.
  const char* Reason;  // part of the message when refused
};

class FieldTextTest : public testing::TestWithParam<TFieldCase> {};

TEST_P(FieldTextTest, RefusesWhatTheServiceCouldNotCarry) {
  // An accepted value must pass CheckFieldText. A refused one must throw a message that begins
  // with the option name and a blank and that contains Reason. Used as the guest name, it must
  // also make the whole build throw.
  const TFieldCase& Case = GetParam();
  if (Case.Accepted) {
    EXPECT_NO_THROW(CheckFieldText("--guest", Case.Value));
    return;
  }
  try {
    CheckFieldText("--guest", Case.Value);
    ADD_FAILURE() << "accepted";
  } catch (const ERequestError& Error) {
    const std::string Message = Error.what();
    EXPECT_TRUE(Message.starts_with("--guest ")) << Message;
    EXPECT_NE(Message.find(Case.Reason), std::string::npos) << Message;
  }
  // The whole request is refused just the same.
  TIssueCardFields Fields = Stay();
  Fields.GuestName = Case.Value;
  EXPECT_THROW(BuildIssueCardRequest(Fields), ERequestError);
}

// "~" is U+007E, the last character before DEL, and "\xC2\xA0" is U+00A0, the first after the C1
// controls. Controls are refused with their code point in the message. Bytes that are not valid
// UTF-8 are refused as "not UTF-8", including cut, overlong and surrogate sequences.
INSTANTIATE_TEST_SUITE_P(
    Values, FieldTextTest,
    testing::Values(TFieldCase{"Chinese", "张三", true, ""},
                    TFieldCase{"FourByteCharacter", "😀", true, ""},
                    TFieldCase{"Markup", "O'Brien & <Co>", true, ""},
                    TFieldCase{"LastBeforeControls", "~\xC2\xA0", true, ""},
                    TFieldCase{"Tab", "a\tb", false, "U+0009"},
                    TFieldCase{"LineFeed", "a\nb", false, "U+000A"},
                    TFieldCase{"CarriageReturn", "a\r", false, "U+000D"},
                    TFieldCase{"Escape", "\x1B[1m", false, "U+001B"},
                    TFieldCase{"Delete", "\x7F", false, "U+007F"},
                    TFieldCase{"C1Control", "a\xC2\x85", false, "U+0085"},
                    TFieldCase{"Latin1Byte", "caf\xE9", false, "not UTF-8"},
                    TFieldCase{"GbkBytes", "\xD5\xC5\xC8\xFD", false, "not UTF-8"},
                    TFieldCase{"CutSequence", "\xE5\xBC", false, "not UTF-8"},
                    TFieldCase{"Overlong", "\xC0\xAF", false, "not UTF-8"},
                    TFieldCase{"Surrogate", "\xED\xA0\x80", false, "not UTF-8"}),
    CaseName);

struct TDateCase : TNamedCase {
  std::string Text;
  std::string Date;  // empty: refused
  std::string Time;
};

class RequestDateTimeTest : public testing::TestWithParam<TDateCase> {};

TEST_P(RequestDateTimeTest, TakesWhatTheServiceParses) {
  // The service's own StrToDateTime decides: whatever it refuses, the client must refuse too. For
  // an accepted text, the two children the client builds must join back into the same moment.
  const TDateCase& Case = GetParam();
  bool ServiceParses = true;
  TDateTime Meant = 0;
  try {
    Meant = StrToDateTime(Case.Text);
  } catch (const EConvertError&) {
    ServiceParses = false;
  }
  // An empty Date marks a text that both sides must refuse.
  if (Case.Date.empty()) {
    EXPECT_FALSE(ServiceParses);
    EXPECT_THROW(ParseRequestDateTime("--check-in", Case.Text), ERequestError);
    return;
  }
  ASSERT_TRUE(ServiceParses);
  const TRequestDateTime Sent = ParseRequestDateTime("--check-in", Case.Text);
  EXPECT_EQ(Sent.Date, Case.Date);
  EXPECT_EQ(Sent.Time, Case.Time);
  // The service joins the two children with a blank and reads the same moment.
  EXPECT_EQ(StrToDateTime(Sent.Date + " " + Sent.Time), Meant);
}

// Fields are zero-padded and missing seconds become ":00", so "2026-1-5 9:5:7" gives "2026-01-05"
// and "09:05:07", and a date alone gives midnight.
INSTANTIATE_TEST_SUITE_P(
    Forms, RequestDateTimeTest,
    testing::Values(TDateCase{"Minutes", "2026-12-12 14:00", "2026-12-12", "14:00:00"},
                    TDateCase{"Seconds", "2026-12-12 14:00:59", "2026-12-12", "14:00:59"},
                    TDateCase{"SingleDigits", "2026-1-5 9:5:7", "2026-01-05", "09:05:07"},
                    TDateCase{"DateAlone", "2026-12-12", "2026-12-12", "00:00:00"},
                    TDateCase{"BlanksAround", "  2026-12-12   23:59  ", "2026-12-12", "23:59:00"},
                    TDateCase{"LeapDay", "2028-02-29 00:00", "2028-02-29", "00:00:00"},
                    TDateCase{"Empty", "", "", ""}, TDateCase{"TimeAlone", "14:00", "", ""},
                    TDateCase{"IsoT", "2026-12-12T14:00", "", ""},
                    TDateCase{"Slashes", "2026/12/12 14:00", "", ""},
                    TDateCase{"DayFirst", "12-12-2026 14:00", "", ""},
                    TDateCase{"TwoDigitYear", "26-12-12 14:00", "", ""},
                    TDateCase{"Hour24", "2026-12-12 24:00", "", ""},
                    TDateCase{"NoLeapDay", "2026-02-29 10:00", "", ""},
                    TDateCase{"HourAlone", "2026-12-12 14", "", ""},
                    TDateCase{"Milliseconds", "2026-12-12 14:00:00.500", "", ""},
                    TDateCase{"AmPm", "2026-12-12 2:00 PM", "", ""}),
    CaseName);

TEST(IssueCardRequestTest, BadDateNamesItsOption) {
  TIssueCardFields Fields = Stay();
  // Day 32 does not exist. The error must name --check-out and quote the text as typed.
  Fields.CheckOut = "2026-12-32 12:00";
  try {
    BuildIssueCardRequest(Fields);
    ADD_FAILURE() << "accepted";
  } catch (const ERequestError& Error) {
    EXPECT_TRUE(std::string(Error.what()).starts_with("--check-out '2026-12-32 12:00'"))
        << Error.what();
  }
}

TEST(FrameTest, OneNulEndsEveryRequest) {
  // FrameRequest adds one NUL, so the four bytes "<a/>" go out as five.
  EXPECT_EQ(FrameRequest("<a/>"), std::string("<a/>\0", 5));
  struct TCase {
    const char* Name;
    std::string File;
    std::string Sent;  // empty: refused
  };
  // FrameFileRequest sends a file as its request. It adds a NUL when there is none and keeps one
  // trailing NUL. CR LF stays as it is, and an empty file goes out as a single NUL. A NUL anywhere
  // but the last byte is refused.
  const TCase Cases[] = {
      {"no NUL", "<a/>\r\n", std::string("<a/>\r\n\0", 7)},
      {"ends in its NUL", std::string("<a/>\0", 5), std::string("<a/>\0", 5)},
      {"empty file", "", std::string(1, '\0')},
      {"NUL inside", std::string("<a/>\0<b/>", 9), ""},
      {"two NULs at the end", std::string("<a/>\0\0", 6), ""},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    // Every framed request holds at least its NUL, so an empty Sent can only mean a refused case.
    if (Case.Sent.empty()) {
      EXPECT_THROW(FrameFileRequest(Case.File), ERequestError);
    } else {
      EXPECT_EQ(FrameFileRequest(Case.File), Case.Sent);
    }
  }
}

}  // namespace
