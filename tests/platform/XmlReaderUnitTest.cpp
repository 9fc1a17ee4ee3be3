/*
 * Checks how the XML reader turns request text into values read by position: text is loaded with
 * LoadFromText, the root is taken with Root, and each child's Value is collected by index through
 * NodeByIndex. Parameterized suites cover which nodes take a position under the root, how
 * character and entity references are decoded, how the root's type attribute is found and trimmed,
 * and which texts are refused with EXmlError. Single tests then cover an index past the end, the
 * root's own text and node kinds, reading a nested element through AsElement, a declared encoding,
 * and loading a second text into the same document.
 */
#include "platform/XmlReaderUnit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/NamedCaseUnit.h"

namespace {

// The values at each position of the root, as the request handler reads them.
std::vector<std::string> ChildValues(const std::string& Text) {
  TXmlDocument Document;
  Document.LoadFromText(Text);
  TXmlElement Root = Document.Root();
  std::vector<std::string> Values;
  // NodeByIndex gives an optional; the loop stays below NodeCount, so each index it dereferences
  // is one that OutOfRangePositionGivesNothing shows to be filled.
  for (std::size_t I = 0; I < Root.NodeCount(); ++I) {
    Values.push_back(Root.NodeByIndex(I)->Value());
  }
  return Values;
}

// The first initializer of each case, such as "Plain", fills the TNamedCase base, and CaseName is
// handed to INSTANTIATE_TEST_SUITE_P as the name generator. Values lists the expected child values
// in document order.
struct TPositionCase : TNamedCase {
  std::string Text;
  std::vector<std::string> Values;
};

class XmlPositionTest : public testing::TestWithParam<TPositionCase> {};

TEST_P(XmlPositionTest, ChildValuesByPosition) {
  EXPECT_EQ(ChildValues(GetParam().Text), GetParam().Values);
}

// Not every node under the root takes a position. Whitespace-only indentation and text before the
// first child take none; comments, CDATA, processing instructions and text after the first child
// each take one. For example, "<r><a>1</a><!-- note --><b>2</b></r>" gives three values: "1", "
// note ", "2". An element's value is its leading text only, so "<a> x <y/>z</a>" gives " x ".
INSTANTIATE_TEST_SUITE_P(
    Documents, XmlPositionTest,
    testing::Values(
        TPositionCase{"Plain", "<r><a>1</a><b>2</b></r>", {"1", "2"}},
        TPositionCase{
            "IndentationIsNotAChild", "<r>\r\n  <a>1</a>\n\t<b>2</b>\r\n</r>", {"1", "2"}},
        TPositionCase{"PrologBeforeRoot",
                      "<?xml version=\"1.0\" encoding=\"GBK\"?>\n<!-- hms -->\n<?app x?>\n"
                      "<!DOCTYPE r>\n<r><a>1</a></r>",
                      {"1"}},
        TPositionCase{"RootNameNotExamined", "<AnyName><x>1</x></AnyName>", {"1"}},
        TPositionCase{"LaterTopLevelElementsIgnored", "<r><a>1</a></r><s><b>2</b></s>", {"1"}},
        TPositionCase{
            "CommentTakesAPosition", "<r><a>1</a><!-- note --><b>2</b></r>", {"1", " note ", "2"}},
        TPositionCase{"CDataTakesAPosition",
                      "<r><a>1</a><![CDATA[x&amp;]]><b>2</b></r>",
                      {"1", "x&amp;", "2"}},
        TPositionCase{"PITakesAPosition", "<r><a>1</a><?pi data?><b>2</b></r>", {"1", "data", "2"}},
        TPositionCase{"LeadingTextIsTheRootsOwn", "<r>lead<a>1</a><b>2</b></r>", {"1", "2"}},
        TPositionCase{"TextAfterFirstChildTakesAPosition",
                      "<r><a>1</a> tail &amp; more <b>2</b></r>",
                      {"1", " tail & more ", "2"}},
        TPositionCase{"LeadingTextBeforeAComment", "<r>lead<!--c-->text</r>", {"c", "text"}},
        TPositionCase{"BlanksKept", "<r><a> 1 </a><b>\t</b><c>\r\n</c></r>", {" 1 ", "\t", "\r\n"}},
        TPositionCase{"EmptyElements", "<r><a/><b></b></r>", {"", ""}},
        TPositionCase{"OnlyCDataGivesEmpty", "<r><a><![CDATA[x]]></a></r>", {""}},
        TPositionCase{
            "OnlySubElementsGiveEmpty", "<r><a>\n  <x>1</x>\n</a><b><x/></b></r>", {"", ""}},
        TPositionCase{"MixedContentGivesLeadingText", "<r><a> x <y/>z</a></r>", {" x "}},
        TPositionCase{"ChildNamesNotExamined", "<r><Same>1</Same><Same>2</Same></r>", {"1", "2"}}),
    CaseName);

// Written is the raw reference text as it stands in the document; Decoded is the UTF-8 bytes
// expected after decoding.
struct TEntityCase : TNamedCase {
  std::string Written;
  std::string Decoded;
};

class XmlEntityTest : public testing::TestWithParam<TEntityCase> {};

// Each case is checked as an element value and as the decoder's own result.
TEST_P(XmlEntityTest, DecodedInValues) {
  // The decoder is checked on its own and through an element's value, so both paths must agree.
  EXPECT_EQ(DecodeXmlEntities(GetParam().Written), GetParam().Decoded);
  EXPECT_EQ(ChildValues("<r><a>" + GetParam().Written + "</a></r>").at(0), GetParam().Decoded);
}

// Numeric references become UTF-8: "&#233;" gives two bytes and "&#x20BB7;" gives four. A
// reference is kept as written when it is above U+10FFFF, a surrogate, zero, without digits, with
// a bad digit, an unknown or wrongly cased name, or without a semicolon. Decoding runs once, so
// "&amp;lt;" ends as "&lt;".
INSTANTIATE_TEST_SUITE_P(
    References, XmlEntityTest,
    testing::Values(
        TEntityCase{"FivePredefined", "&amp;&lt;&gt;&apos;&quot;", "&<>'\""},
        TEntityCase{"AmpInName", "Smith &amp; Jones", "Smith & Jones"},
        TEntityCase{"Decimal", "&#65;&#066;", "AB"},
        TEntityCase{"HexEitherCase", "&#x41;&#X42;&#x4a;", "ABJ"},
        TEntityCase{"Below255", "&#233;", "\xC3\xA9"},
        TEntityCase{"Exactly255", "&#255;", "\xC3\xBF"},
        TEntityCase{"BasicMultilingualPlane", "&#x5F20;&#24352;", "\xE5\xBC\xA0\xE5\xBC\xA0"},
        TEntityCase{"BeyondBasicPlane", "&#x20BB7;", "\xF0\xA0\xAE\xB7"},
        TEntityCase{"HighestCharacter", "&#x10FFFF;", "\xF4\x8F\xBF\xBF"},
        TEntityCase{"AboveUnicodeKept", "&#x110000;", "&#x110000;"},
        TEntityCase{"HugeNumberKept", "&#99999999999999999999;", "&#99999999999999999999;"},
        TEntityCase{"SurrogateKept", "&#xD800;", "&#xD800;"},
        TEntityCase{"NulKept", "&#0;", "&#0;"}, TEntityCase{"NoDigitsKept", "&#;&#x;", "&#;&#x;"},
        TEntityCase{"BadDigitKept", "&#12a;&#xG1;", "&#12a;&#xG1;"},
        TEntityCase{"UnknownNameKept", "&nbsp;&AMP;", "&nbsp;&AMP;"},
        TEntityCase{"NoSemicolonKept", "a & b &amp", "a & b &amp"},
        TEntityCase{"BareAmpersandBeforeReference", "&&amp;", "&&"},
        TEntityCase{"UnknownBeforeReference", "&x &lt;", "&x <"},
        TEntityCase{"NotDecodedTwice", "&amp;lt;", "&lt;"}),
    CaseName);

struct TTypeCase : TNamedCase {
  std::string Root;
  std::string Type;
};

class XmlTypeAttributeTest : public testing::TestWithParam<TTypeCase> {};

// AttributeByName matches the name without regard to case and returns the first match. It decodes
// references first and then strips ASCII blanks and control characters from both ends, so
// "&#32;Read&#x43;ard&#9;" gives "ReadCard". Inner blanks and non-ASCII bytes are kept, and a
// missing attribute gives "".
TEST_P(XmlTypeAttributeTest, FoundStrippedAndDecoded) {
  TXmlDocument Document;
  Document.LoadFromText(GetParam().Root);
  EXPECT_EQ(Document.Root().AttributeByName("type"), GetParam().Type);
}

INSTANTIATE_TEST_SUITE_P(
    Roots, XmlTypeAttributeTest,
    testing::Values(
        TTypeCase{"Plain", "<r type=\"IssueCard\"/>", "IssueCard"},
        TTypeCase{"SingleQuotes", "<r type='ReadCard'/>", "ReadCard"},
        TTypeCase{"NameCaseIgnored", "<r TyPe=\"ReadCard\"/>", "ReadCard"},
        TTypeCase{"NameUpperCase", "<r TYPE=\"ReadCard\"/>", "ReadCard"},
        TTypeCase{"ValueCaseKept", "<r type=\"issuecard\"/>", "issuecard"},
        TTypeCase{"BlanksStripped", "<r type=\" IssueCard \"/>", "IssueCard"},
        TTypeCase{"ControlsStripped", "<r type=\"\t\r\n\x01IssueCard\x1f \"/>", "IssueCard"},
        TTypeCase{"InnerBlankKept", "<r type=\"Issue Card\"/>", "Issue Card"},
        TTypeCase{"EntitiesDecodedThenStripped", "<r type=\"&#32;Read&#x43;ard&#9;\"/>",
                  "ReadCard"},
        TTypeCase{"NonAsciiNotStripped", "<r type=\"\xE3\x80\x80X\"/>", "\xE3\x80\x80X"},
        TTypeCase{"Missing", "<r other=\"ReadCard\"/>", ""},
        TTypeCase{"FirstOfTwo", "<r Type=\"ReadCard\" type=\"EraseCard\"/>", "ReadCard"},
        TTypeCase{"Empty", "<r type=\"\"/>", ""}),
    CaseName);

struct TMalformedCase : TNamedCase {
  std::string Text;
  std::string Error;  // the whole message, or empty for the parser's own description
};

class XmlMalformedTest : public testing::TestWithParam<TMalformedCase> {};

// A case expects either a fixed message or the parser's own. The parser's own message must differ
// from the no-root message and must contain " at offset ".
TEST_P(XmlMalformedTest, Rejected) {
  TXmlDocument Document;
  try {
    Document.LoadFromText(GetParam().Text);
    FAIL() << "loaded";
  } catch (const EXmlError& Error) {
    if (GetParam().Error.empty()) {
      EXPECT_NE(std::string(Error.what()), "No root element found in xml");
      EXPECT_NE(std::string(Error.what()).find(" at offset "), std::string::npos) << Error.what();
    } else {
      EXPECT_EQ(std::string(Error.what()), GetParam().Error);
    }
  }
  // Once loading fails, Root throws too, so no part of the refused text can be read afterwards.
  EXPECT_THROW(Document.Root(), EXmlError);
}

// Texts with no element at all, even an empty or blank one or one with only a prolog, all give
// this single message.
const std::string NoRoot = "No root element found in xml";

INSTANTIATE_TEST_SUITE_P(
    Texts, XmlMalformedTest,
    testing::Values(TMalformedCase{"Empty", "", NoRoot}, TMalformedCase{"Blank", " \r\n", NoRoot},
                    TMalformedCase{"TextOnly", "IssueCard", NoRoot},
                    TMalformedCase{"PrologOnly", "<?xml version=\"1.0\"?><!-- c -->", NoRoot},
                    TMalformedCase{"MissingEndTag", "<r><a>1</a>", ""},
                    TMalformedCase{"MissingChildEndTag", "<r><a>1</r>", ""},
                    TMalformedCase{"MismatchedEndTag", "<r><a>1</b></r>", ""},
                    TMalformedCase{"LessThanAtEnd", "<r><a>1</a><", ""},
                    TMalformedCase{"LessThanAlone", "<", ""},
                    TMalformedCase{"StartTagWithoutName", "<r><>1</></r>", ""},
                    TMalformedCase{"BlankAfterLessThan", "<r>< a/></r>", ""},
                    TMalformedCase{"UnterminatedComment", "<r><!-- c </r>", ""},
                    TMalformedCase{"BrokenLaterTopLevelElement", "<r/><s>", ""},
                    TMalformedCase{"UnquotedAttribute", "<r type=ReadCard/>", ""}),
    CaseName);

// With one child, index 1 is past the end and gives an empty optional rather than throwing.
TEST(XmlReaderTest, OutOfRangePositionGivesNothing) {
  TXmlDocument Document;
  Document.LoadFromText("<r><a>1</a></r>");
  TXmlElement Root = Document.Root();
  EXPECT_TRUE(Root.NodeByIndex(0).has_value());
  EXPECT_FALSE(Root.NodeByIndex(1).has_value());
}

// The root's own value is its leading text, decoded: " own & text ". The trailing "later" still
// takes position 1 as a Text node, whose Name is empty.
TEST(XmlReaderTest, RootOwnTextAndNames) {
  TXmlDocument Document;
  Document.LoadFromText("<Req> own &amp; text <a>1</a>later</Req>");
  TXmlElement Root = Document.Root();
  EXPECT_EQ(Root.Name(), "Req");
  EXPECT_EQ(Root.Value(), " own & text ");
  ASSERT_EQ(Root.NodeCount(), 2u);
  EXPECT_EQ(Root.NodeByIndex(0)->Kind(), TXmlNodeKind::Element);
  EXPECT_EQ(Root.NodeByIndex(0)->Name(), "a");
  EXPECT_EQ(Root.NodeByIndex(1)->Kind(), TXmlNodeKind::Text);
  EXPECT_EQ(Root.NodeByIndex(1)->Name(), "");
}

// AsElement turns an element node into a TXmlElement with positions of its own: x, the comment and
// y give 3. On the text node at root position 1 it gives nothing. The TYPE attribute ' v ' is
// trimmed to "v".
TEST(XmlReaderTest, SubElementReadThroughAsElement) {
  TXmlDocument Document;
  Document.LoadFromText("<r><a><x TYPE=' v '>1</x><!--c--><y/></a>text</r>");
  std::optional<TXmlElement> A = Document.Root().NodeByIndex(0)->AsElement();
  ASSERT_TRUE(A.has_value());
  ASSERT_EQ(A->NodeCount(), 3u);
  EXPECT_EQ(A->NodeByIndex(0)->AsElement()->AttributeByName("type"), "v");
  EXPECT_FALSE(Document.Root().NodeByIndex(1)->AsElement().has_value());
}

// A document's declaration cannot turn the UTF-8 text into anything else.
TEST(XmlReaderTest, DeclaredEncodingHasNoEffect) {
  // The declaration names ISO-8859-1, yet the 3-byte and 4-byte UTF-8 sequences come back byte for
  // byte.
  EXPECT_EQ(ChildValues("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>"
                        "<r><a>\xE5\xBC\xA0\xF0\xA0\xAE\xB7</a></r>"),
            std::vector<std::string>{"\xE5\xBC\xA0\xF0\xA0\xAE\xB7"});
}

// The second load leaves nothing of the first: the root is now "s" with its single child "3".
TEST(XmlReaderTest, LoadAgainReplacesTheDocument) {
  TXmlDocument Document;
  Document.LoadFromText("<r><a>1</a><b>2</b></r>");
  Document.LoadFromText("<s><c>3</c></s>");
  EXPECT_EQ(Document.Root().Name(), "s");
  ASSERT_EQ(Document.Root().NodeCount(), 1u);
  EXPECT_EQ(Document.Root().NodeByIndex(0)->Value(), "3");
}

}  // namespace
