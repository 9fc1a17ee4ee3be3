/*
 * Checks that DecodeRequestText keeps its input whole when every byte forms well-formed UTF-8 and
 * returns the empty text when any sequence is bad, with one parameterized case per kind of
 * sequence. CaseName names each instance after the case's first field.
 */
#include "service/RequestTextUnit.h"
#include "tests/support/NamedCaseUnit.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct TDecodeCase : TNamedCase {
  std::string Bytes;
  bool Kept;  // the text is the bytes themselves; otherwise it is empty
};

class DecodeRequestTextTest : public testing::TestWithParam<TDecodeCase> {};

// Whole or nothing: one bad sequence anywhere empties the whole text, even between two valid
// requests as in BadContinuation. It does not just drop the bad bytes. The Empty case passes
// either way, since the kept text and the empty text are the same.
TEST_P(DecodeRequestTextTest, WholeOrNothing) {
  const std::string Text = DecodeRequestText(GetParam().Bytes);
  EXPECT_EQ(Text, GetParam().Kept ? GetParam().Bytes : std::string());
}

// A plain ASCII request, reused so that bad bytes can sit before, between or after valid text.
const std::string Request = "<r type=\"ReadCard\"/>";

INSTANTIATE_TEST_SUITE_P(
    Bytes, DecodeRequestTextTest,
    testing::Values(TDecodeCase{"Empty", "", true}, TDecodeCase{"Ascii", Request + "\r\n", true},
                    TDecodeCase{"TwoByte", "<n>\xC3\xA9</n>", true},
                    TDecodeCase{"ThreeByte", "<n>\xE5\xBC\xA0\xE4\xB8\x89</n>", true},
                    TDecodeCase{"FourByteKept", "<n>\xF0\xA0\xAE\xB7\xE5\xBC\xA0</n>", true},
                    TDecodeCase{"HighestCharacter", "\xF4\x8F\xBF\xBF", true},
                    TDecodeCase{"BadContinuation", Request + "\xC3\x28" + Request, false},
                    TDecodeCase{"LoneContinuation", "\x80" + Request, false},
                    TDecodeCase{"CutTwoByte", Request + "\xC3", false},
                    TDecodeCase{"CutThreeByte", Request + "\xE5\xBC", false},
                    TDecodeCase{"CutFourByte", Request + "\xF0\xA0\xAE", false},
                    TDecodeCase{"OverlongTwoByte", "\xC0\xAF", false},
                    TDecodeCase{"OverlongThreeByte", "\xE0\x80\xAF", false},
                    TDecodeCase{"OverlongFourByte", "\xF0\x80\x80\xAF", false},
                    TDecodeCase{"Surrogate", "\xED\xA0\x80", false},
                    TDecodeCase{"AboveUnicode", "\xF4\x90\x80\x80", false},
                    TDecodeCase{"FiveByteLead", "\xF8\x88\x80\x80\x80", false},
                    TDecodeCase{"InvalidByte", "\xFF", false}),
    CaseName);

}  // namespace
