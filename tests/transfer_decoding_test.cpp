/*
 * Checks the line decoders for quoted-printable and base64 on short tables, then
 * MailSource::ReadBody on mails in a temporary folder. A last line without its line end is
 * expected to be left out, and base64 is decoded line by line, each line up to its first zero
 * byte. The last test joins both halves: random bodies read through ReadBody must equal the line
 * decoders' results put together.
 */
#include "test_files.h"
#include "transfer_decoding.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

using namespace std::string_literals;

using render::Base64Decoder;
using render::DecodeQuotedPrintableLine;
using testing_support::TempDir;

namespace {

struct QpCase {
    std::string line;
    std::string out;
    int soft;
};

TEST(QuotedPrintableTest, Lines) {
    // The unusual results fit one rule: 0 to 9 count as their digit, any other byte as its
    // upper-case code minus 55, and a missing byte as 0 - 55. So "=4" gives 4 * 16 - 55 = 9, and
    // "=zz" gives 35 * 16 + 35 = 595, whose low byte is 83 (S).
    const std::vector<QpCase> cases = {
        {"=41=42C=", "ABC", 1},
        {"D", "D", 0},
        {"caf=c3=a9", "caf\xC3\xA9", 0},
        {"caf=C3=A9", "caf\xC3\xA9", 0},
        {"x=4", "x\x09", 0},
        {"ab=00cd", "ab", 0},
        {"=", "", 1},
        {"a= ", "aY", 0}, // "=" before a blank is no soft line break
        {"=zz", "S", 0},  // no check for hexadecimal digits
        {"a==", "a)", 0},
        {std::string("a\0b", 3), "a", 0},
        {"", "", 0},
    };
    for (const QpCase& c : cases) {
        std::string line = c.line;
        EXPECT_EQ(DecodeQuotedPrintableLine(line), c.soft) << c.line;
        EXPECT_EQ(line, c.out) << c.line;
    }
}

struct B64Case {
    std::string line;
    std::string bytes; // up to the first zero byte
};

// The buffer size does not tell how many bytes were decoded, so the first zero byte is taken as
// the end. Padding counts as 0 and falls away in this manner: "QQ==" gives 0x41, 0, 0.
std::string DecodeUpToZero(Base64Decoder& d, const std::string& line) {
    const unsigned char* buf = d.Decode(line.c_str());
    std::string out;
    for (std::size_t i = 0; i < d.GetBufferSize() && buf[i] != 0; ++i)
        out.push_back(static_cast<char>(buf[i]));
    return out;
}

TEST(Base64Test, Lines) {
    // Spare bits are kept: R is 17, so "QR==" leaves 0x10 after the A. The blank in "QUJ D" counts
    // as a digit of value 0, which makes the third byte 0x40 and moves D into the next group,
    // where it gives 0x0C.
    const std::vector<B64Case> cases = {
        {"QUJD", "ABC"},
        {"QUI=", "AB"},
        {"QQ==", "A"},
        {"QR==", "A\x10"},
        {"QUJ D", "\x41\x42\x40\x0C"},
        {"REVG", "DEF"},
        {"", ""},
        {"QUJDRA", "ABCD"},
    };
    // One decoder serves all lines, so the empty line after "REVG" must show nothing of the
    // earlier DEF.
    Base64Decoder d;
    for (std::size_t k = 0; k < cases.size(); ++k)
        EXPECT_EQ(DecodeUpToZero(d, cases[k].line), cases[k].bytes) << cases[k].line;
    // A byte outside the alphabet takes the value 0 and fills its position.
    EXPECT_EQ(DecodeUpToZero(d, "-QUJ"), std::string("\x01\x05\x09", 3));
    // 6 although this line fills three bytes, so the size must not be used as the length of the
    // result.
    EXPECT_EQ(d.GetBufferSize(), 6u);
    EXPECT_EQ(Base64Decoder::Lookup('A'), 0);
    EXPECT_EQ(Base64Decoder::Lookup('/'), 63);
    EXPECT_EQ(Base64Decoder::Lookup('='), 0);
    EXPECT_EQ(Base64Decoder::Lookup(0xFF), 0);
}

std::string ReadBodyOf(const std::string& encoding, const std::string& body,
                       std::uint64_t length = UINT64_MAX) {
    TempDir dir;
    const std::string header = "Content-Transfer-Encoding: " + encoding + "\r\n\r\n";
    mail::MailSource src;
    EXPECT_TRUE(src.Open(dir.Write("m", header + body)));
    src.Parse();
    mail::MimePart part = src.root;
    if (length != UINT64_MAX)
        part.bodyLength = length;
    std::string out = "stale";
    EXPECT_TRUE(src.ReadBody(part, out));
    return out;
}

TEST(ReadBodyTest, Encodings) {
    EXPECT_EQ(ReadBodyOf("7bit", "a\r\nb\r\n"), "a\nb\n");
    EXPECT_EQ(ReadBodyOf("7bit", "a\r\r\nb\rc\r\n"), "a\nbc\n");
    // "lost" has no line end and is left out.
    EXPECT_EQ(ReadBodyOf("7bit", "a\r\nlost"), "a\n");
    EXPECT_EQ(ReadBodyOf("", "a\nb\n"), "a\nb\n"); // bare LF ends lines too
    EXPECT_EQ(ReadBodyOf("quoted-printable", "=41=42C=\r\nD\r\n"), "ABCD\n");
    EXPECT_EQ(ReadBodyOf("QUOTED-PRINTABLE", "=\r\nx\r\n"), "x\n");
    EXPECT_EQ(ReadBodyOf("quoted-printablex", "=41\r\n"), "=41\n");
    EXPECT_EQ(ReadBodyOf("Base64", "QUJD\r\nREVG\r\n"), "ABCDEF");
    // CRs are dropped from the encoded text, not from the decoded bytes: "YQ0K" gives a, CR, LF.
    EXPECT_EQ(ReadBodyOf("base64", "YQ0K\r\nYg0K\r\n"), "a\r\nb\r\n");
    EXPECT_EQ(ReadBodyOf("base64", "QUJD\r\nREVG"), "ABC");
    EXPECT_EQ(ReadBodyOf("7bit", std::string("a\0b\r\n", 5)), std::string("a\0b\n", 4));
    EXPECT_EQ(ReadBodyOf("7bit", "a\r\nb\r\n", 0), "");
    // The last line read is read whole even where it runs past the range.
    EXPECT_EQ(ReadBodyOf("7bit", "abc\r\ndef\r\n", 1), "abc\n");
    EXPECT_EQ(ReadBodyOf("7bit", "abc\r\ndef\r\n", 5), "abc\n");
    // Byte 6 is the d of the second line, so that line is read to its end; length 5 stops right
    // after the first LF.
    EXPECT_EQ(ReadBodyOf("7bit", "abc\r\ndef\r\n", 6), "abc\ndef\n");
}

TEST(ReadBodyTest, LongLinesAndACutLongLastLine) {
    const std::string a(200000, 'a');
    const std::string b(200000, 'b');
    // The length of the unended line makes no difference: all 200000 bytes of b are left out.
    EXPECT_EQ(ReadBodyOf("7bit", "x\r\n" + a + "\r\n" + b), "x\n" + a + "\n");
    std::string quads;
    for (int i = 0; i < 60000; ++i)
        quads += "QUJD";
    std::string abc;
    for (int i = 0; i < 60000; ++i)
        abc += "ABC";
    EXPECT_EQ(ReadBodyOf("base64", quads + "\r\n" + quads + "\r\n" + quads), abc + abc);
    EXPECT_EQ(ReadBodyOf("quoted-printable", a + "=\r\n" + a + "\r\n" + b), a + a + "\n");
}

TEST(ReadBodyTest, EmptyRangesReadNothing) {
    TempDir dir;
    mail::MailSource src;
    ASSERT_TRUE(src.Open(dir.Write("m", "Content-Type: multipart/mixed; boundary=b\r\n\r\n"
                                        "--b\r\n\r\n--b\r\n\r\nlast\r\n")));
    src.Parse();
    // Both parts must be found before they are indexed. The second has no delimiter after it and
    // is expected to read as empty, like the first.
    ASSERT_EQ(src.root.children.size(), 2u);
    std::string out = "x";
    src.ReadBody(src.root.children[0], out);
    EXPECT_EQ(out, "");
    src.ReadBody(src.root.children[1], out);
    EXPECT_EQ(out, "");
}

// The streaming decoders give what the line decoders give, line by line, also
// when a line arrives in many small pieces (long lines cross read buffers).
TEST(ReadBodyTest, StreamingMatchesLineDecoders) {
    std::mt19937 rng(7);
    // The s suffix keeps the zero byte and what follows it in the string.
    const std::string alphabet = "=AB09az+/ \t\x00\xFF-\r"s;
    auto randomLine = [&](std::size_t len) {
        std::string s;
        for (std::size_t i = 0; i < len; ++i)
            s.push_back(alphabet[rng() % alphabet.size()]);
        return s;
    };
    for (int round = 0; round < 100; ++round) {
        // The first line must not begin with a blank, which would fold it
        // into the header block.
        std::vector<std::string> lines{"first"};
        const int count = 1 + static_cast<int>(rng() % 5);
        for (int i = 0; i < count; ++i)
            lines.push_back(randomLine(rng() % 2 ? rng() % 12 : rng() % 300000));
        std::string body;
        for (const auto& l : lines)
            body += l + "\r\n";
        std::string qpWant;
        std::string b64Want;
        Base64Decoder d;
        for (auto l : lines) {
            // The line decoders get the line without CRs, as the expected body text has none from
            // the encoded input.
            l.erase(std::remove(l.begin(), l.end(), '\r'), l.end());
            // Must come before the quoted-printable call, which overwrites `l` with its own
            // result.
            b64Want += DecodeUpToZero(d, l);
            // A return of 0 means a hard line end, which adds LF; after a soft break the next line
            // follows directly.
            if (DecodeQuotedPrintableLine(l) == 0)
                l += "\n";
            qpWant += l;
        }
        ASSERT_EQ(ReadBodyOf("quoted-printable", body), qpWant) << round;
        ASSERT_EQ(ReadBodyOf("base64", body), b64Want) << round;
    }
}

} // namespace
