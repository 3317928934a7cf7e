/*
 * Checks how a header field's text is split into a main value, a subtype and a list of parameters,
 * and how a parameter is then found by name. One table drives the parse alone. A second one parses
 * a text and asks for the same name in two ways, which must agree on the found flag and the value.
 * Single tests cover a second parse into the same object, duplicate names and the lower-casing of
 * ASCII letters.
 */
#include "mime_part.h"

#include <gtest/gtest.h>

using mail::FieldParam;
using mail::FieldValue;

namespace {

// One row of the parse table: text goes in, the other members must come out. The parameters are
// compared by position, so a row also fixes the order in which they are stored.
struct FieldCase {
    // Becomes the end of the test's name, so it must be unique in its table and made of letters,
    // digits and underscores.
    const char* name;
    std::string text;
    std::string value;
    std::string subtype;
    std::vector<std::pair<std::string, std::string>> params;
};

class FieldValueTest : public ::testing::TestWithParam<FieldCase> {};

TEST_P(FieldValueTest, Parses) {
    const FieldCase& c = GetParam();
    FieldValue f;
    f.Parse(c.text);
    EXPECT_EQ(f.value, c.value);
    EXPECT_EQ(f.subtype, c.subtype);
    // Fatal on a mismatch, because the loop below indexes f.params by the expected count.
    ASSERT_EQ(f.params.size(), c.params.size());
    for (std::size_t i = 0; i < c.params.size(); ++i) {
        EXPECT_EQ(f.params[i].name, c.params[i].first);
        EXPECT_EQ(f.params[i].value, c.params[i].second);
    }
}

// Main value, subtype and parameter names come out in lower case; parameter values keep theirs.
// What does not fit ends the parse quietly and keeps what was read before it: in CommentEnds the
// parenthesis stops after format=flowed, so charset is lost. A name without an equals sign costs
// just that parameter, while an equals sign without a value ends the list, so "a=; b=c" stores
// nothing. Words of one value are joined without the blanks between them: a, b and "c d" give "abc
// d".
INSTANTIATE_TEST_SUITE_P(
    Cases, FieldValueTest,
    ::testing::Values(
        FieldCase{"TypeSubtype", "text/html", "text", "html", {}},
        FieldCase{"UpperCase", "TEXT/HTML", "text", "html", {}},
        FieldCase{"ParamCaseKept",
                  "text/HTML; charset=ISO-2022-JP",
                  "text",
                  "html",
                  {{"charset", "ISO-2022-JP"}}},
        FieldCase{"QuotedBoundary",
                  "multipart/alternative; boundary=\"b1\"",
                  "multipart",
                  "alternative",
                  {{"boundary", "b1"}}},
        FieldCase{"UnquotedBoundary",
                  "multipart/alternative; boundary=b1",
                  "multipart",
                  "alternative",
                  {{"boundary", "b1"}}},
        FieldCase{"EqualsAndDotsInValue",
                  "multipart/mixed; BOUNDARY=----=_NextPart_000.01",
                  "multipart",
                  "mixed",
                  {{"boundary", "----=_NextPart_000.01"}}},
        FieldCase{
            "BlanksAroundEquals", "text/plain; charset = x", "text", "plain", {{"charset", "x"}}},
        FieldCase{
            "WordsJoined", "text/plain; name=a b \"c d\"", "text", "plain", {{"name", "abc d"}}},
        FieldCase{"CommentEnds",
                  "text/plain; format=flowed (c); charset=x",
                  "text",
                  "plain",
                  {{"format", "flowed"}}},
        FieldCase{"NameWithoutEquals", "text/plain; a; b=c", "text", "plain", {{"b", "c"}}},
        FieldCase{"EqualsWithoutValue", "text/plain; a=; b=c", "text", "plain", {}},
        // An empty parameter is skipped, however many follow each other.
        FieldCase{"DoubleSemicolon", "text/plain;; b=c", "text", "plain", {{"b", "c"}}},
        FieldCase{"SemicolonsAfterValue", "text; ; ;charset=x", "text", "", {{"charset", "x"}}},
        FieldCase{"DoubledBetweenParams",
                  "multipart/alternative;; boundary=\"foo\";;;a=b;",
                  "multipart",
                  "alternative",
                  {{"boundary", "foo"}, {"a", "b"}}},
        FieldCase{"QuotedSemicolonsStay", "a/b; n=\";;\"", "a", "b", {{"n", ";;"}}},
        FieldCase{"EmptySubtype", "text/", "text", "", {}},
        FieldCase{"QuotedMainValue", "\"text\"/html", "text", "html", {}},
        FieldCase{"LeadingSemicolon", "; charset=x", "", "", {}},
        FieldCase{"Empty", "", "", "", {}},
        FieldCase{"LeadingComment", "(c) text/html", "", "", {}},
        FieldCase{"NoSubtypeWithParams", "base64; x=y", "base64", "", {{"x", "y"}}},
        FieldCase{"SubtypeNotFollowedBySpecial", "text/html charset=x", "text", "html", {}},
        FieldCase{"SubtypeThenOtherSpecial", "text/html, charset=x", "text", "html", {}},
        FieldCase{"QuotedParamName", "text/plain; \"Name\"=v", "text", "plain", {{"name", "v"}}},
        FieldCase{"DomainLiteralEndsValue", "a/b; n=x[y]z", "a", "b", {{"n", "x"}}},
        FieldCase{"HighBytesKept", "TEXT/\xC4X; N\xC4=\xE4", "text", "\xC4x", {{"n\xC4", "\xE4"}}}),
    [](const auto& info) { return std::string(info.param.name); });

// Parse does not reset the object. A part that the new text lacks keeps its old content, so a
// caller who wants the result of one text alone needs a fresh FieldValue.
TEST(FieldValueRepeatTest, SecondParseKeepsWhatItDoesNotSupply) {
    FieldValue f;
    f.Parse("text/html; charset=x");
    f.Parse("text");
    EXPECT_EQ(f.value, "text");
    EXPECT_EQ(f.subtype, "html");
    ASSERT_EQ(f.params.size(), 1u);

    // Value and subtype are replaced, but parameters are appended: charset from the first call
    // stays at index 0 and name goes behind it.
    f.Parse("image/gif; name=a");
    EXPECT_EQ(f.value, "image");
    EXPECT_EQ(f.subtype, "gif");
    ASSERT_EQ(f.params.size(), 2u);
    EXPECT_EQ(f.params[0].name, "charset");
    EXPECT_EQ(f.params[1].name, "name");
    EXPECT_EQ(f.params[1].value, "a");
}

TEST(FieldValueGetParamTest, CaseBlindFirstWins) {
    FieldValue f;
    f.params = {FieldParam{"boundary", "one"}, FieldParam{"boundary", "two"}};
    // Filled beforehand to show that a hit overwrites it and that a miss clears it.
    std::string result = "old";
    EXPECT_TRUE(f.GetParam("BOUNDARY", result));
    EXPECT_EQ(result, "one");
    EXPECT_FALSE(f.GetParam("charset", result));
    EXPECT_EQ(result, "");
    // The whole name must match; the beginning of "boundary" does not count.
    EXPECT_FALSE(f.GetParam("bound", result));
}

struct LookupCase {
    const char* name;
    std::string text;
    std::string wanted;
    bool found;
    std::string value;
    // The charset named in front of an extended value, not the value of a parameter called
    // charset. CharsetContinued therefore finds "iso-2022-jp" and still expects this to be empty.
    std::string charset;
};

class FieldValueLookupTest : public ::testing::TestWithParam<LookupCase> {};

TEST_P(FieldValueLookupTest, FindsPlainExtendedAndContinuedParameters) {
    const LookupCase& c = GetParam();
    FieldValue f;
    f.Parse(c.text);
    // A miss has to empty this text, as the rows with found set to false expect.
    std::string value = "old";
    EXPECT_EQ(f.GetParam(c.wanted, value), c.found);
    EXPECT_EQ(value, c.value);
    mail::ParamLookup lookup;
    EXPECT_EQ(f.LookUpParam(c.wanted, lookup), c.found);
    EXPECT_EQ(lookup.value, c.value);
    EXPECT_EQ(lookup.charset, c.charset);
}

// Behind charset'language' the escapes are decoded; %zz and a cut-off %4 stay as written, so
// 50%25%zz%4 gives 50%%zz%4. Without two quotes the whole text is the value. Sections are joined
// by number from 0 up to the first gap, whatever their order in the text. In Continued, x*0* gives
// "Ab", x*1 has no closing star and keeps "c%41", x*2* gives "D", together "Abc%41D".
INSTANTIATE_TEST_SUITE_P(
    Cases, FieldValueLookupTest,
    ::testing::Values(
        LookupCase{"Extended", "multipart/mixed; boundary*=us-ascii''EeQf%2dx", "BOUNDARY", true,
                   "EeQf-x", "us-ascii"},
        LookupCase{"ExtendedWithLanguage", "a/b; name*=iso-8859-1'fr'caf%e9", "name", true,
                   "caf\xE9", "iso-8859-1"},
        LookupCase{"ExtendedWithoutPrefix", "a/b; x*=50%25%zz%4", "x", true, "50%%zz%4", ""},
        LookupCase{"ExtendedOneQuote", "a/b; x*=it's", "x", true, "it's", ""},
        LookupCase{"PlainWins", "a/b; x*=u''y; x=z", "x", true, "z", ""},
        LookupCase{"Continued", "a/b; x*0*=utf-8''%41b; x*1=c%41; x*2*=%44", "x", true, "Abc%41D",
                   "utf-8"},
        LookupCase{"ContinuedOutOfOrder", "a/b; x*1=B; x*0=A; x*3=D", "x", true, "AB", ""},
        LookupCase{"ContinuationWithGapAtStart", "a/b; x*1=B", "x", false, "", ""},
        LookupCase{"CharsetContinued", "text/plain; charset*0=iso-2022; charset*1=-jp", "charset",
                   true, "iso-2022-jp", ""},
        LookupCase{"NoneOfThem", "a/b; xy=1; x**0=2; x*01=3", "z", false, "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ToLowerAsciiTest, OnlyAsciiLetters) {
    // The signs @ [ ` and { stand right beside the letter ranges and catch a bound that is off by
    // one. 0xC0 and 0xDD are capitals in ISO-8859-1 and must stay, as the bytes may belong to
    // another charset.
    std::string s = "AZaz09@[`{\xC0\xDD";
    mail::ToLowerAscii(s);
    EXPECT_EQ(s, "azaz09@[`{\xC0\xDD");
    std::string empty;
    mail::ToLowerAscii(empty);
    EXPECT_TRUE(empty.empty());
}

} // namespace
