// The tokens of header field bodies and the sets of special characters.
#include "header_tokenizer.h"

#include <gtest/gtest.h>

using namespace mail;

namespace {

// Checks how a header field body is split into atoms, specials, quoted strings, comments and
// domain literals. Each table case gives a text, the extra bytes that count as special, and the
// tokens wanted; one test runs them all and adds the closing End token itself. Two further tests
// check the set of special characters byte by byte and that the tokenizer appends to the list it
// is given.
struct TokenCase {
    const char* name;
    std::string text;
    std::string extra;
    std::vector<HeaderToken> tokens; // without the final End
};

class TokenizerTest : public ::testing::TestWithParam<TokenCase> {};

TEST_P(TokenizerTest, Tokens) {
    const TokenCase& c = GetParam();
    std::vector<HeaderToken> got;
    TokenizeHeader(c.text, got, c.extra);
    std::vector<HeaderToken> want = c.tokens;
    // The tokenizer closes its list with an End token, even for empty text, so it is added here
    // once instead of in each case.
    want.push_back({End, ""});
    // Stops the test on a different count, since the loop below indexes both lists up to the
    // wanted size.
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(got[i].kind, want[i].kind) << "token " << i;
        EXPECT_EQ(got[i].text, want[i].text) << "token " << i;
    }
}

// Quotes, comments and domain literals left open run to the end of the text, and a backslash with
// nothing after it is dropped. Nested parentheses stay in the comment's text. The case with a zero
// byte gives its length, 3, as the string would otherwise end after "a".
INSTANTIATE_TEST_SUITE_P(
    Cases, TokenizerTest,
    ::testing::Values(
        TokenCase{"Empty", "", "", {}}, TokenCase{"BlanksOnly", " \t  ", "", {}},
        TokenCase{"ExtraSpecials",
                  "text/html; charset=x",
                  ";=/",
                  {{Atom, "text"},
                   {Special, "/"},
                   {Atom, "html"},
                   {Special, ";"},
                   {Atom, "charset"},
                   {Special, "="},
                   {Atom, "x"}}},
        TokenCase{"NoExtraSpecials",
                  "text/html; charset=x",
                  "",
                  {{Atom, "text/html"}, {Special, ";"}, {Atom, "charset=x"}}},
        TokenCase{"EscapedQuote", "\"a\\\"b\"", "", {{QuotedString, "a\"b"}}},
        TokenCase{"EmptyQuoted", "\"\"", "", {{QuotedString, ""}}},
        TokenCase{"UnclosedQuoted", "x \"abc def", "", {{Atom, "x"}, {QuotedString, "abc def"}}},
        TokenCase{"TrailingBackslashInQuoted", "\"ab\\", "", {{QuotedString, "ab"}}},
        TokenCase{"NestedComment", "(a (b) c)", "", {{Comment, "a (b) c"}}},
        TokenCase{"EscapedParenInComment", "(a\\)b)", "", {{Comment, "a)b"}}},
        TokenCase{"UnclosedComment", "(a (b", "", {{Comment, "a (b"}}},
        TokenCase{"BackslashOutside", "a\\b", "", {{Atom, "a"}, {Special, "\\"}, {Atom, "b"}}},
        TokenCase{"LoneClosers", ") ]", "", {{Special, ")"}, {Special, "]"}}},
        TokenCase{"DomainLiteral", "[1.2\\]3]x", "", {{DomainLiteral, "1.2]3"}, {Atom, "x"}}},
        TokenCase{"UnclosedDomainLiteral", "[abc", "", {{DomainLiteral, "abc"}}},
        TokenCase{"ControlAndHighBytes", "\x01\r\n\x80\xff", "", {{Atom, "\x01\r\n\x80\xff"}}},
        TokenCase{"AllSpecials",
                  "<@,.:;>",
                  "",
                  {{Special, "<"},
                   {Special, "@"},
                   {Special, ","},
                   {Special, "."},
                   {Special, ":"},
                   {Special, ";"},
                   {Special, ">"}}},
        // Shift-JIS trail bytes that equal specials act as specials.
        TokenCase{"ShiftJisTrailBytes",
                  "\x95\x5C\x8E\xA6 \x83\x5B\x83\x5D",
                  "",
                  {{Atom, "\x95"},
                   {Special, "\\"},
                   {Atom, "\x8E\xA6"},
                   {Atom, "\x83"},
                   {DomainLiteral, "\x83"}}},
        TokenCase{"BackslashEscapesInQuoted", "\"\x95\x5C\"x\"", "", {{QuotedString, "\x95\"x"}}},
        TokenCase{"NulIsAtomByte", std::string("a\0b", 3), "", {{Atom, std::string("a\0b", 3)}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(IsHeaderSpecialTest, FixedAndExtraSets) {
    const std::string fixed = "\"(),.:;<>@[\\]";
    // The counter is an int because an unsigned char would wrap from 255 to 0 and never end the
    // loop. For byte 0 the search finds nothing, as the terminator is not part of the string.
    for (int b = 0; b < 256; ++b) {
        const auto c = static_cast<unsigned char>(b);
        EXPECT_EQ(IsHeaderSpecial(c, ""), fixed.find(static_cast<char>(c)) != std::string::npos)
            << b;
    }
    // The slash is special only when the caller asks for it, which is why "text/html" can be one
    // atom or three tokens.
    EXPECT_FALSE(IsHeaderSpecial('/', ""));
    EXPECT_TRUE(IsHeaderSpecial('/', ";=/"));
    EXPECT_TRUE(IsHeaderSpecial('=', ";=/"));
    // A blank separates tokens but is not a special itself.
    EXPECT_FALSE(IsHeaderSpecial(' ', ""));
}

TEST(TokenizerTest, AppendsWithoutClearing) {
    std::vector<HeaderToken> tokens{{Atom, "keep"}};
    TokenizeHeader("x", tokens, "");
    // The old token, the new atom "x" and the End token.
    ASSERT_EQ(tokens.size(), 3u);
    EXPECT_EQ(tokens[0].text, "keep");
    EXPECT_EQ(tokens[2].kind, End);
}

} // namespace
