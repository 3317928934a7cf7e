/*
 * Streaming transfer decoders are checked here against tables of expected output and against two
 * small reference decoders that take a whole text at once. Decode feeds a decoder directly, in
 * pieces of a chosen size, and collects what it gives in a StringSink. ReadBodyOf takes the longer
 * way: it writes a mail to a temporary folder, parses it and reads the body back through
 * MailSource. The line tables run the reference decoders too, since the random test at the end
 * relies on them for its expected text.
 */
#include "body_reader.h"
#include "test_files.h"
#include "transfer_codecs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

using namespace std::string_literals;

using mail::codecs::Encoding;
using mail::codecs::Form;
using testing_support::TempDir;

namespace {

// A mark is a length of the text, so discarding cuts the text back to it: with "ab" marked and two
// blanks appended after it, DiscardToMark leaves "ab". Before the first Mark it empties the text.
class StringSink : public mail::codecs::ByteSink {
public:
    void Append(std::string_view bytes) override { text.append(bytes); }
    void Mark() override { mark = text.size(); }
    // This can only shorten the text: the mark is taken from its size, and the text is never cut
    // below the mark.
    void DiscardToMark() override { text.resize(mark); }
    std::string text;
    std::size_t mark = 0;
};

// Decodes `input` fed in pieces of `piece` bytes (all at once for 0).
std::string Decode(Encoding encoding, std::string_view input, Form form, std::size_t piece = 0) {
    StringSink sink;
    // The sink is handed over only here, so it is declared before the decoder and outlives it.
    const auto decoder = mail::codecs::MakeDecoder(encoding, sink, {form, true});
    // One more than the size makes the loop take everything in one step, and keeps the step above
    // 0 for an empty input.
    if (piece == 0)
        piece = input.size() + 1;
    // substr clips the last piece to what is left. An empty input never reaches Feed; Finish alone
    // has to cope with it.
    for (std::size_t i = 0; i < input.size(); i += piece)
        decoder->Feed(input.substr(i, piece));
    // The text is complete only after Finish: in "QUJDRA" nothing but the end of the input closes
    // the group "RA" that gives the "D".
    decoder->Finish();
    return sink.text;
}

// One quoted-printable line by the page rules: its text, and 1 when it ends in
// a soft line break (no LF added).
int DecodeQuotedPrintableLine(std::string& line) {
    // The added LF ends the line, so the output shows which break it was: "D" comes back as "D"
    // and LF, while "=41=42C=" comes back as "ABC" without one.
    std::string out = Decode(Encoding::QuotedPrintable, line + "\n", Form::Page);
    // An empty output counts as soft because a hard line end gives at least its LF: "   " gives LF
    // alone and returns 0, "=" gives nothing and returns 1. The test for empty also keeps back()
    // off an empty string.
    const bool soft = out.empty() || out.back() != '\n';
    if (!soft)
        out.pop_back();
    line = out;
    return soft ? 1 : 0;
}

// The page form cuts the output at its first zero byte, which ReferenceBase64 imitates in its last
// line.
std::string DecodeBase64(std::string_view text) {
    return Decode(Encoding::Base64, text, Form::Page);
}

// Plain reference decoders for the streaming ones: a whole text at a time.
std::string ReferenceBase64(std::string_view text) {
    // A character's position in this string is its 6-bit value, from 0 for "A" to 63 for "/".
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::uint32_t bits = 0;
    int count = 0;
    // Closes a short group. Two characters hold 12 bits, of which 4 are spare, and three hold 18,
    // of which 2 are spare. "QQ" is 16 * 64 + 16 = 1040, and 1040 >> 4 is 65, "A". A single
    // character has too few bits for a byte and gives nothing.
    auto endGroup = [&] {
        if (count >= 2)
            out.push_back(static_cast<char>(count == 2 ? bits >> 4 : bits >> 10));
        if (count == 3)
            out.push_back(static_cast<char>(bits >> 2));
        bits = 0;
        count = 0;
    };
    for (const char c : text) {
        const std::size_t v = alphabet.find(c);
        // Padding closes the group wherever it stands, so "QQ=QUI=" gives "A" and then "AB". With
        // no group begun it does nothing, as in "==QUJD".
        if (c == '=')
            endGroup();
        // Skipped bytes leave the group open: "QU", a line end and "JD" still make one group of
        // four.
        if (c == '=' || c == '\0' || v == std::string::npos)
            continue;
        bits = bits << 6 | static_cast<std::uint32_t>(v);
        if (++count == 4) {
            // The casts keep the low eight bits of each shift. "QUJD" gathers 0x414243, which
            // leaves as 0x41, 0x42 and 0x43.
            out.push_back(static_cast<char>(bits >> 16));
            out.push_back(static_cast<char>(bits >> 8));
            out.push_back(static_cast<char>(bits));
            bits = 0;
            count = 0;
        }
    }
    endGroup();
    // Without a zero byte find gives npos, and substr then returns the whole output.
    return out.substr(0, out.find('\0'));
}

// Takes a line without its line end, replaces it by the decoded text and returns 1 for a soft
// break, as DecodeQuotedPrintableLine does, so that the two can be compared.
int ReferenceQuotedPrintableLine(std::string& line) {
    std::size_t n = line.size();
    // Blanks go before anything is decoded. That makes "a= " a soft break, yet "a=20 " keeps its
    // encoded blank.
    while (n > 0 && (line[n - 1] == ' ' || line[n - 1] == '\t'))
        --n;
    std::string out;
    int soft = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (line[i] == '=' && i + 1 == n) {
            soft = 1;
            break;
        }
        // Both digits must lie within the trimmed line. In "x=4" the "=" is at 1 and n is 3, so 1
        // + 2 < 3 fails and the "=" stays as text.
        const int hi = i + 2 < n ? mail::codecs::HexDigitValue(line[i + 1]) : -1;
        const int lo = i + 2 < n ? mail::codecs::HexDigitValue(line[i + 2]) : -1;
        if (line[i] == '=' && hi >= 0 && lo >= 0) {
            // "=c3" gives 12 * 16 + 3 = 195, the byte 0xC3. The two digits are then stepped over.
            out.push_back(static_cast<char>(hi * 16 + lo));
            i += 2;
        } else {
            out.push_back(line[i]);
        }
    }
    // Only the text is cut at a zero byte; the kind of break was found on the whole line, so
    // "a\0b= " gives "a" and still returns 1.
    line = out.substr(0, out.find('\0'));
    return soft;
}

struct QpCase {
    std::string line;
    std::string out;
    int soft;
};

TEST(QuotedPrintableTest, Lines) {
    const std::vector<QpCase> cases = {
        {"=41=42C=", "ABC", 1},
        {"D", "D", 0},
        {"caf=c3=a9", "caf\xC3\xA9", 0},
        {"caf=C3=A9", "caf\xC3\xA9", 0},
        {"a=3d=3Db", "a==b", 0}, // lower-case hexadecimal digits too
        {"x=4", "x=4", 0},       // "=" with one byte after it stays
        {"=4 ", "=4", 0},
        {"ab=00cd", "ab", 0},
        {"=", "", 1},
        {"a= ", "a", 1}, // trailing blanks go first: a soft line break
        {"a=\t \t", "a", 1},
        {"a  \t", "a", 0},
        {"a \tb", "a \tb", 0},
        {"   ", "", 0},
        {"a=20", "a ", 0}, // an encoded blank stays
        {"a=20 ", "a ", 0},
        {"=zz", "=zz", 0}, // "=" before non-hexadecimal bytes stays
        {"=G1x", "=G1x", 0},
        {"=4g", "=4g", 0},
        {"a==", "a=", 1},
        {"==41", "=A", 0},
        {"= =  ", "= ", 1},
        {"a=\xFF", "a=\xFF", 0},
        {std::string("a\0b", 3), "a", 0},
        {std::string("a\0b= ", 5), "a", 1},
        {std::string("a \0 ", 4), "a ", 0},
        {"", "", 0},
    };
    for (const QpCase& c : cases) {
        std::string line = c.line;
        EXPECT_EQ(DecodeQuotedPrintableLine(line), c.soft) << c.line;
        EXPECT_EQ(line, c.out) << c.line;
        // The call above replaced the line by its decoded text, so the reference decoder needs a
        // fresh copy.
        line = c.line;
        EXPECT_EQ(ReferenceQuotedPrintableLine(line), c.soft) << c.line;
        EXPECT_EQ(line, c.out) << c.line;
    }
}

struct B64Case {
    std::string text;
    std::string bytes;
};

TEST(Base64Test, Texts) {
    // "QR==" shows the spare bits: 16 * 64 + 17 = 1041, and 1041 >> 4 is 65 as for "QQ==". In
    // "QQA=QUJD" the first group gives "A" and a zero byte, so the "ABC" after it is cut off.
    const std::vector<B64Case> cases = {
        {"QUJD", "ABC"},
        {"QUI=", "AB"},
        {"QQ==", "A"},
        {"QR==", "A"},    // spare bits are dropped
        {"QUJ D", "ABC"}, // bytes outside the alphabet are skipped
        {"-QUJ", "AB"},
        {"QU\r\nJD\r\n", "ABC"},
        {"REVG", "DEF"},
        {"", ""},
        {"QUJDRA", "ABCD"}, // the end ends the last group
        {"QUJ", "AB"},
        {"Q", ""},
        {"Q===", ""},
        {"QQ==QUJD", "AABC"}, // padding in the middle begins a new group
        {"QQ=QUI=", "AAB"},
        {"QUJ=REVG", "ABDEF"},
        {"==QUJD", "ABC"},
        {"QUFBAAAAQUFB", "AAA"}, // cut at the first zero byte
        {"QQA=QUJD", "A"},
        {std::string("QU\0JD", 5), "ABC"},
        {"/+/+", "\xFF\xEF\xFE"},
    };
    for (const B64Case& c : cases) {
        EXPECT_EQ(DecodeBase64(c.text), c.bytes) << c.text;
        EXPECT_EQ(ReferenceBase64(c.text), c.bytes) << c.text;
    }
}

// The name becomes part of the test's name, so it has to be unique and made of letters and digits.
struct CodecCase {
    const char* name;
    Encoding encoding;
    Form form;
    std::string input;
    std::string output;
};

class CodecTest : public testing::TestWithParam<CodecCase> {};

// The same output whole and fed in pieces of any size.
TEST_P(CodecTest, DecodesWholeAndInPieces) {
    const CodecCase& c = GetParam();
    // Pieces of one byte split each escape and each CR LF pair, so the decoder has to carry its
    // state from one Feed to the next. Piece 0 gives the input whole.
    for (const std::size_t piece : {0, 1, 2, 3, 5})
        EXPECT_EQ(Decode(c.encoding, c.input, c.form, piece), c.output) << piece;
}

// Texts with a zero byte inside are "s" literals, because a plain literal would end at that byte.
// The page form drops CRs and ends an unfinished last line with LF; the exact form keeps zero
// bytes and line ends as they came.
INSTANTIATE_TEST_SUITE_P(
    Forms, CodecTest,
    testing::Values(
        CodecCase{"PageBase64CutsAtZero", Encoding::Base64, Form::Page, "QUEAQkI=", "AA"},
        CodecCase{"ExactBase64KeepsZeros", Encoding::Base64, Form::Exact,
                  "QUEA\r\nQkI=", "AA\0BB"s},
        CodecCase{"PageQpDropsCrs", Encoding::QuotedPrintable, Form::Page, "a\rb=\r\nc \r\r\n",
                  "abc\n"},
        CodecCase{"PageQpCutsEachLine", Encoding::QuotedPrintable, Form::Page, "a=00b\r\nc\r\n",
                  "a\nc\n"},
        CodecCase{"PageQpLastLineGetsItsLf", Encoding::QuotedPrintable, Form::Page, "a\r\nb",
                  "a\nb\n"},
        CodecCase{"ExactQpKeepsLineEnds", Encoding::QuotedPrintable, Form::Exact,
                  "a=3D \r\nb\nc=\r\nd\r\r\n", "a=\r\nb\ncd\r\r\n"},
        CodecCase{"ExactQpLoneCrIsText", Encoding::QuotedPrintable, Form::Exact, "a\r b \n",
                  "a\r b\n"},
        CodecCase{"ExactQpKeepsZeros", Encoding::QuotedPrintable, Form::Exact, "a=00b\0c"s,
                  "a\0b\0c"s},
        CodecCase{"ExactQpEndAddsNoLineEnd", Encoding::QuotedPrintable, Form::Exact, "a\nb=4",
                  "a\nb=4"},
        CodecCase{"ExactQpCrAtTheEnd", Encoding::QuotedPrintable, Form::Exact, "a= \r", "a\r"},
        CodecCase{"PageIdentityLines", Encoding::Identity, Form::Page, "a\r\r\nb\rc", "a\nbc\n"},
        CodecCase{"PageIdentityLoneCrIsALine", Encoding::Identity, Form::Page, "a\n\r", "a\n\n"},
        CodecCase{"ExactIdentityAsItIs", Encoding::Identity, Form::Exact, "a\r\r\n\0b\r"s,
                  "a\r\r\n\0b\r"s}),
    [](const testing::TestParamInfo<CodecCase>& info) { return info.param.name; });

// The parameterized tests run as Forms/CodecTest, so this plain test can share the name without
// sharing their fixture.
TEST(CodecTest, EncodingNames) {
    EXPECT_EQ(mail::codecs::EncodingOf("base64"), Encoding::Base64);
    EXPECT_EQ(mail::codecs::EncodingOf("quoted-printable"), Encoding::QuotedPrintable);
    // The whole name has to match; one that merely begins with a known name is left undecoded.
    EXPECT_EQ(mail::codecs::EncodingOf("quoted-printablex"), Encoding::Identity);
    EXPECT_EQ(mail::codecs::EncodingOf("7bit"), Encoding::Identity);
    EXPECT_EQ(mail::codecs::EncodingOf(""), Encoding::Identity);
}

// The default length means "keep the one the parser found"; another value narrows or widens the
// range before reading.
std::string ReadBodyOf(const std::string& encoding, const std::string& body,
                       std::uint64_t length = UINT64_MAX) {
    TempDir dir;
    const std::string header = "Content-Transfer-Encoding: " + encoding + "\r\n\r\n";
    mail::MailSource src;
    // EXPECT and not ASSERT, as ASSERT returns without a value and cannot stand in a function that
    // returns a string.
    EXPECT_TRUE(src.Open(dir.Write("m", header + body)));
    src.Parse();
    mail::MimePart part = src.root;
    if (length != UINT64_MAX)
        part.bodyLength = length;
    // Old text shows that ReadBody replaces the output; the empty range must leave "" here.
    std::string out = "stale";
    src.ReadBody(part, out);
    return out;
}

struct BodyCase {
    const char* name;
    std::string encoding;
    std::string body;
    std::string decoded;
    std::uint64_t length = UINT64_MAX;
};

TEST(ReadBodyTest, Encodings) {
    // Ranges count raw bytes. "abc" and its line end take 5, so length 5 reads one line, while 6
    // touches the "d" and brings in the whole second line. The indented first line must not be
    // taken for a continuation of the header.
    const std::vector<BodyCase> cases = {
        {"7bitLines", "7bit", "a\r\nb\r\n", "a\nb\n"},
        {"7bitCrs", "7bit", "a\r\r\nb\rc\r\n", "a\nbc\n"},
        {"7bitLastLineWithoutEnd", "7bit", "a\r\nlast", "a\nlast\n"},
        {"7bitLoneCrAtEnd", "7bit", "a\r\n\r", "a\n\n"},
        {"BareLf", "", "a\nb\n", "a\nb\n"},
        {"7bitFirstLineIndented", "7bit", " a\r\n\tb\r\n", " a\n\tb\n"},
        {"QpSoftBreak", "quoted-printable", "=41=42C=\r\nD\r\n", "ABCD\n"},
        {"QpUpperCaseName", "QUOTED-PRINTABLE", "=\r\nx\r\n", "x\n"},
        {"QpOtherName", "quoted-printablex", "=41\r\n", "=41\n"},
        {"QpTrailingBlanks", "quoted-printable", "a  \r\nb\t\r\n", "a\nb\n"},
        {"QpSoftBreakAfterBlanks", "quoted-printable", "a= \t\r\nb\r\n", "ab\n"},
        {"QpLowerCaseHex", "quoted-printable", "1=3d2\r\n", "1=2\n"},
        {"QpNotHex", "quoted-printable", "<a href=3D\"x\" b=\"y\">\r\n",
         "<a href=\"x\" b=\"y\">\n"},
        {"QpLastLineWithoutEnd", "quoted-printable", "a\r\nb=41", "a\nbA\n"},
        {"QpSoftBreakAtEnd", "quoted-printable", "a\r\nb=", "a\nb"},
        {"QpDigitAtEnd", "quoted-printable", "a=4", "a=4\n"},
        {"Base64Lines", "Base64", "QUJD\r\nREVG\r\n", "ABCDEF"},
        {"Base64CrLfInside", "base64", "YQ0K\r\nYg0K\r\n", "a\r\nb\r\n"},
        {"Base64LastLineWithoutEnd", "base64", "QUJD\r\nREVG", "ABCDEF"},
        {"Base64LinesNotOfFour", "base64", "QUJDR\r\nEVGR0\r\ng=\r\n", "ABCDEFGH"},
        {"Base64PaddingInTheMiddle", "base64", "QQ==\r\nQUI=\r\nQUJD\r\n", "AABABC"},
        {"Base64BlanksAndDashes", "base64", " QU JD\t\r\n-RE-VG-\r\n", "ABCDEF"},
        {"Base64ZeroCutsTheBody", "base64", "QUFB\r\nAAAA\r\nQUFB\r\n", "AAA"},
        {"7bitNul", "7bit", std::string("a\0b\r\n", 5), std::string("a\0b\n", 4)},
        {"EmptyRange", "7bit", "a\r\nb\r\n", "", 0},
        // The last line read is read whole even where it runs past the range.
        {"RangeInFirstLine", "7bit", "abc\r\ndef\r\n", "abc\n", 1},
        {"RangeAtLf", "7bit", "abc\r\ndef\r\n", "abc\n", 5},
        {"RangeAtLineStart", "7bit", "abc\r\ndef\r\n", "abc\ndef\n", 6},
        {"Base64RangeInLine", "base64", "QUJD\r\nREVG\r\nR0hJ\r\n", "ABCDEF", 7},
        {"Base64RangeAtLf", "base64", "QUJD\r\nREVG\r\nR0hJ\r\n", "ABC", 6},
        {"Base64RangeInLastLine", "base64", "QUJD\r\nREVG", "ABCDEF", 8},
    };
    for (const BodyCase& c : cases)
        EXPECT_EQ(ReadBodyOf(c.encoding, c.body, c.length), c.decoded) << c.name;
}

TEST(ReadBodyTest, LongLinesAndALongLastLine) {
    // The last line has no line end: 7bit and quoted-printable add an LF to it, base64 adds
    // nothing.
    const std::string a(200000, 'a');
    const std::string b(200000, 'b');
    EXPECT_EQ(ReadBodyOf("7bit", "x\r\n" + a + "\r\n" + b), "x\n" + a + "\n" + b + "\n");
    std::string quads;
    for (int i = 0; i < 60000; ++i)
        quads += "QUJD";
    std::string abc;
    for (int i = 0; i < 60000; ++i)
        abc += "ABC";
    EXPECT_EQ(ReadBodyOf("base64", quads + "\r\n" + quads + "\r\n" + quads), abc + abc + abc);
    EXPECT_EQ(ReadBodyOf("quoted-printable", a + "=\r\n" + a + "\r\n" + b),
              a + a + "\n" + b + "\n");
}

// Trailing blanks that outgrow the decoder's runs were handed on before the
// line ended; they are taken back all the same.
TEST(ReadBodyTest, LongTrailingBlanksOfQuotedPrintable) {
    const std::string blanks = std::string(150000, ' ') + "\t" + std::string(150000, ' ');
    const std::string a(100000, 'a');
    EXPECT_EQ(ReadBodyOf("quoted-printable", "x" + blanks + "\r\ny\r\n"), "x\ny\n");
    EXPECT_EQ(ReadBodyOf("quoted-printable", a + "=" + blanks + "\r\ny" + blanks), a + "y\n");
    // The same run of blanks is text once something follows it, so here nothing may be taken back.
    // In the next case the "=" keeps the blanks before it.
    EXPECT_EQ(ReadBodyOf("quoted-printable", a + blanks + "z\r\n"), a + blanks + "z\n");
    EXPECT_EQ(ReadBodyOf("quoted-printable", blanks + "=\r\n" + blanks + "=41" + blanks + "\r\n"),
              blanks + blanks + "A\n");
}

TEST(ReadBodyTest, EmptyRangeReadsNothingAndUnclosedLastPartRunsToTheEnd) {
    TempDir dir;
    mail::MailSource src;
    ASSERT_TRUE(src.Open(dir.Write("m", "Content-Type: multipart/mixed; boundary=b\r\n\r\n"
                                        "--b\r\n\r\n--b\r\n\r\nlast\r\n")));
    src.Parse();
    ASSERT_EQ(src.root.children.size(), 2u);
    std::string out = "x";
    src.ReadBody(src.root.children[0], out);
    EXPECT_EQ(out, "");
    // The last part has no close delimiter after it: it runs to the end.
    src.ReadBody(src.root.children[1], out);
    EXPECT_EQ(out, "last\n");
    // Without an open file every body is empty.
    mail::MailSource closed;
    // The part is a valid one from the other source, and the output still holds "last"; the closed
    // source has to empty it.
    closed.ReadBody(src.root.children[1], out);
    EXPECT_EQ(out, "");
}

// The streaming decoders give what the reference decoders give, also when a
// line arrives in many small pieces (long lines cross read buffers) and when
// lines end in blanks.
TEST(ReadBodyTest, StreamingMatchesReferenceDecoders) {
    // A fixed seed gives the same bodies on every run, so the round number in a failure is enough
    // to find its body again.
    std::mt19937 rng(7);
    // There is no LF in it, so each text stays one line. The "s" keeps the characters after the
    // zero byte.
    const std::string alphabet = "=AB09afz+/ \t\x00\xFF-\r"s;
    auto randomText = [&](std::size_t len, const std::string& from) {
        std::string s;
        for (std::size_t i = 0; i < len; ++i)
            s.push_back(from[rng() % from.size()]);
        return s;
    };
    for (int round = 0; round < 100; ++round) {
        std::vector<std::string> lines;
        const int count = 1 + static_cast<int>(rng() % 5);
        for (int i = 0; i < count; ++i) {
            // About half the lines are shorter than 12 bytes, for the edge cases; the others may
            // reach 299999 bytes.
            std::string line = randomText(rng() % 2 ? rng() % 12 : rng() % 300000, alphabet);
            if (rng() % 3 == 0)
                line += randomText(rng() % 2 ? rng() % 4 : rng() % 200000, "= \t");
            lines.push_back(line);
        }
        std::string body;
        for (const auto& l : lines)
            body += l + "\r\n";
        std::string qpWant;
        for (auto l : lines) {
            // The page form drops CRs, but the reference decoder would take them for text, so they
            // go first. LF is added just for hard breaks.
            l.erase(std::remove(l.begin(), l.end(), '\r'), l.end());
            if (ReferenceQuotedPrintableLine(l) == 0)
                l += "\n";
            qpWant += l;
        }
        ASSERT_EQ(ReadBodyOf("quoted-printable", body), qpWant) << round;
        ASSERT_EQ(ReadBodyOf("base64", body), ReferenceBase64(body)) << round;
        // Characters that never give a zero byte, so that the whole body counts.
        std::string b64;
        // A zero byte needs an "A", or one of "Q", "g" and "w" followed by a character from "A" to
        // "D". This alphabet has none of "A", "Q", "g" and "w".
        for (int i = 0; i < count; ++i)
            b64 += randomText(rng() % 2 ? rng() % 12 : rng() % 300000, "BCDJKUZbcz19+/ \t-\r=") +
                   "\r\n";
        ASSERT_EQ(ReadBodyOf("base64", b64), ReferenceBase64(b64)) << round;
    }
}

} // namespace
