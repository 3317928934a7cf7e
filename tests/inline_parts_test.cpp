// Inline parts of a mail (by Content-ID) and the charsets its pages declare.
#include "inline_parts.h"
#include "page_builder.h"
#include "part_export.h"
#include "scoped_env.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <thread>

using render::InlineParts;
using testing_support::TempDir;

namespace {

// Checks that the parts of a mail are decoded exactly and served by Content-ID, and that pages
// carry the charset of their part. The decoding table exports a byte range described by hand,
// without the parser. The inline part tests write a mail, parse it into an InlineParts object and
// then read parts by ID, with a limit for each read and a total for the object; its counters show
// what was decoded and kept. The last test loads a whole mail and records what the page builder
// reports.
struct DecodeCase {
    const char* name;
    std::string encoding;
    std::vector<std::string> pieces; // fed one after the other
    // True when a boundary line follows the part: the line break before it then belongs to the
    // boundary and not to the data. False when the part ends with the file, where a last break is
    // data.
    bool endsAtDelimiter;
    std::string decoded;
};

// GoogleTest finds this by the argument's type and prints the case name in its messages instead of
// the raw bytes of the struct.
void PrintTo(const DecodeCase& c, std::ostream* os) {
    *os << c.name;
}

class ExactDecodingTest : public ::testing::TestWithParam<DecodeCase> {};

// What a cid: reference is served: the exact decoding of the part's range.
TEST_P(ExactDecodingTest, DecodesEveryByte) {
    TempDir dir;
    const std::string head = "Content-Type: application/octet-stream\r\n\r\n";
    // The pieces are joined into one body in the file, so the export gets a single range.
    std::string body;
    for (const std::string& piece : GetParam().pieces)
        body += piece;
    // The closing delimiter is written after the body in every case; only the length set below
    // keeps it out of the output.
    const std::string path = dir.Write("m.eml", head + body + "--b--\r\n");
    mail::MimePart part;
    // The head ends with the blank line, so its size is the offset of the first body byte.
    part.bodyOffset = head.size();
    part.bodyLength = body.size();
    part.contentTransferEncoding.value = GetParam().encoding;
    std::string out;
    const render::PartExport result =
        render::ExportPart(path, part, GetParam().endsAtDelimiter, [&](std::string_view bytes) {
            // Appends, so the result is right however many chunks the export hands over.
            out.append(bytes);
            return true;
        });
    ASSERT_TRUE(result.complete);
    EXPECT_EQ(out, GetParam().decoded);
}

using namespace std::string_literals;

// "QQ==QUI=QUJD" holds three groups, "A", "AB" and "ABC": padding ends a group, not the data. A
// lone "R" carries six bits, too few for a byte, and gives nothing. In the quoted-printable case
// "=" at a line end joins the lines, "=3D" is "=", the incomplete "=4" stays as text, and the
// blanks after "d" go. Expected texts with a zero byte need the s suffix, or they would be cut
// there.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExactDecodingTest,
    ::testing::Values(
        // Zero bytes stay; groups may be split between pieces and lines.
        DecodeCase{"Base64KeepsZeros", "base64", {"AAEC", "/w==\r\n"}, true, "\0\1\2\xFF"s},
        DecodeCase{"Base64AcrossPieces", "base64", {"QU", "JD\r\nR", "EVG\r\n"}, true, "ABCDEF"},
        DecodeCase{"Base64SkipsJunk", "base64", {"Q U-J*D\r\n"}, false, "ABC"},
        DecodeCase{"Base64PadEndsAGroup", "base64", {"QQ==QUI=QUJD"}, false, "AABABC"},
        DecodeCase{"Base64LoneCharacterGivesNothing", "base64", {"QUJDR"}, false, "ABC"},
        DecodeCase{"QuotedPrintable",
                   "quoted-printable",
                   {"a=00b=\r\n", "c=3D=4\r\nd  \r\n"},
                   true,
                   "a\0bc==4\r\nd"s},
        DecodeCase{
            "QuotedPrintableAtTheEndOfTheFile", "quoted-printable", {"x\r\ny"}, false, "x\r\ny"},
        DecodeCase{"QuotedPrintableKeepsALastBreakWithoutDelimiter",
                   "quoted-printable",
                   {"x\r\n"},
                   false,
                   "x\r\n"},
        DecodeCase{
            "IdentityDropsTheDelimitersLineBreak", "7bit", {"a\0\r\nb\r\n"s}, true, "a\0\r\nb"s},
        DecodeCase{"IdentityAtTheEndOfTheFile", "binary", {"a\r\n"}, false, "a\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ContentIdKey, DropsBlanksAndAngleBrackets) {
    EXPECT_EQ(render::ContentIdKey(" <a@b> "), "a@b");
    EXPECT_EQ(render::ContentIdKey("a@b"), "a@b");
    EXPECT_EQ(render::ContentIdKey("<>"), "");
    // Angle brackets are taken off only as a pair.
    EXPECT_EQ(render::ContentIdKey("<a"), "<a");
}

// Three leaf parts have a Content-ID: a PNG and a later GIF that share img@x, and the text inside
// the nested multipart. The multipart has an ID of its own, and the HTML part has none. The PNG's
// base64 spans two lines and decodes to 00 01 02 FF.
const std::string kRelated =
    "Content-Type: multipart/related; boundary=b\r\n\r\n"
    "--b\r\nContent-Type: text/html\r\n\r\n<img src=cid:img@x>\r\n"
    "--b\r\nContent-Type: image/png\r\nContent-ID: <img@x>\r\n"
    "Content-Transfer-Encoding: base64\r\n\r\nAAEC\r\n/w==\r\n"
    "--b\r\nContent-Type: multipart/alternative; boundary=c\r\n"
    "Content-ID: <multi@x>\r\n\r\n"
    "--c\r\nContent-Type: text/plain\r\nContent-ID: <text@x>\r\n\r\n"
    "plain\r\n--c--\r\n"
    "--b\r\nContent-Type: image/gif\r\nContent-ID: <img@x>\r\n\r\nsecond\r\n"
    "--b--\r\n";

InlineParts Parsed(const std::string& path, std::size_t total = render::kMaxInlineTotal) {
    mail::MailSource source;
    // EXPECT and not ASSERT, because ASSERT returns without a value and cannot stand in a function
    // that returns one.
    EXPECT_TRUE(source.Open(path));
    source.Parse();
    InlineParts parts;
    // The source ends with this function, so what is returned must serve later reads without it.
    parts.Take(path, source.root, total);
    return parts;
}

TEST(InlinePartLimit, LargerBodiesFail) {
    TempDir dir;
    for (const char* encoding : {"base64", "quoted-printable", "7bit"}) {
        // Both forms decode to the same six bytes; "QUJDREVG" is eight characters in the file.
        const std::string raw = std::string(encoding) == "base64" ? "QUJDREVG" : "ABCDEF";
        const std::string path = dir.Write(
            std::string(encoding) + ".eml",
            "Content-Type: multipart/related; boundary=b\r\n\r\n--b\r\nContent-ID: <i@x>\r\n"
            "Content-Transfer-Encoding: " +
                std::string(encoding) + "\r\n\r\n" + raw + "\r\n--b--\r\n");
        const InlineParts parts = Parsed(path);
        std::string type, bytes;
        // The limit counts decoded bytes and includes its own value: six bytes fit a limit of 6
        // and fail one of 5, though the base64 form takes eight bytes in the file.
        EXPECT_TRUE(parts.Read("i@x", type, bytes, 6)) << encoding;
        EXPECT_EQ(bytes, "ABCDEF") << encoding;
        EXPECT_FALSE(parts.Read("i@x", type, bytes, 5)) << encoding;
    }
}

TEST(InlineParts, ReadsThePartOfAnIdWhenAsked) {
    TempDir dir;
    const std::string path = dir.Write("m.eml", kRelated);
    const InlineParts parts = Parsed(path);
    EXPECT_EQ(parts.Count(), 3u); // not the multipart itself
    std::string type, bytes;
    // Two parts have this ID, and the first in the mail wins: the type is image/png, not
    // image/gif.
    ASSERT_TRUE(parts.Read("img@x", type, bytes));
    EXPECT_EQ(type, "image/png");
    // The length is given because the first byte is zero and would end a plain literal at once.
    EXPECT_EQ(bytes, std::string("\0\1\2\xFF", 4));
    ASSERT_TRUE(parts.Read("text@x", type, bytes));
    EXPECT_EQ(type, "text/plain");
    EXPECT_EQ(bytes, "plain");
    // Keys must come without angle brackets and in the same case. The ID of a multipart finds
    // nothing, nor does an empty key.
    for (const char* missing : {"<img@x>", "multi@x", "IMG@x", "none", ""})
        EXPECT_FALSE(parts.Read(missing, type, bytes)) << missing;
    EXPECT_FALSE(parts.Read("img@x", type, bytes, 3)); // larger than the limit
}

TEST(InlineParts, OnlyTheFileAsItWasParsed) {
    TempDir dir;
    const std::string path = dir.Write("m.eml", kRelated);
    InlineParts parts = Parsed(path);
    std::string type, bytes;
    // Reads this part before the file is replaced, while img@x stays unread; the two differ below
    // for that reason.
    ASSERT_TRUE(parts.Read("text@x", type, bytes));
    // Replaced by another file of the same size: its bytes are not served.
    std::string other = kRelated;
    // Swaps four characters for four, so the size of the file cannot give the change away. The new
    // body decodes to "ABC" and FF.
    other.replace(other.find("AAEC"), 4, "QUJD");
    const std::string replacement = dir.Write("n.eml", other);
    // Puts a different file under the old path instead of writing into the parsed one.
    std::filesystem::rename(replacement, path);
    EXPECT_FALSE(parts.Read("img@x", type, bytes));
    // What was read from the parsed file stays what it was.
    ASSERT_TRUE(parts.Read("text@x", type, bytes));
    EXPECT_EQ(bytes, "plain");
    // Parsing again takes the new file as the valid one, so the read that failed above now
    // succeeds.
    parts = Parsed(path);
    ASSERT_TRUE(parts.Read("img@x", type, bytes));
    EXPECT_EQ(bytes, std::string("ABC\xFF", 4));
    parts.Clear();
    EXPECT_FALSE(parts.Read("img@x", type, bytes));
}

// A mail with one part per body, Content-IDs p1@x, p2@x, ...
std::string Related(const std::vector<std::pair<std::string, std::string>>& bodies) {
    std::string mail = "Content-Type: multipart/related; boundary=b\r\n\r\n";
    int n = 0;
    for (const auto& [encoding, body] : bodies)
        mail += "--b\r\nContent-Type: image/png\r\nContent-ID: <p" + std::to_string(++n) +
                "@x>\r\nContent-Transfer-Encoding: " + encoding + "\r\n\r\n" + body + "\r\n";
    return mail + "--b--\r\n";
}

TEST(InlineParts, EveryReferenceSharesOneDecoding) {
    TempDir dir;
    const std::string path = dir.Write("m.eml", Related({{"base64", "QUJD"}}));
    const InlineParts parts = Parsed(path);
    // The copy shares its decoded bytes with the original: the threads read through the copy, and
    // the counts at the end are taken from the original.
    const InlineParts copy = parts; // as the view's lookups hold it
    // Has its full size before any thread starts. Each thread writes one element by reference, so
    // the vector must not grow while they run.
    std::vector<std::shared_ptr<const std::string>> got(16);
    std::vector<std::thread> readers;
    for (auto& bytes : got)
        readers.emplace_back([&copy, &bytes] {
            std::string type;
            EXPECT_TRUE(copy.Read("p1@x", type, bytes));
        });
    // All threads must have ended before their results are compared.
    for (std::thread& reader : readers)
        reader.join();
    for (const auto& bytes : got) {
        ASSERT_TRUE(bytes);
        EXPECT_EQ(bytes.get(), got[0].get()); // the same bytes, not a copy
    }
    EXPECT_EQ(*got[0], "ABC");
    // Sixteen reads led to one decoding, and its three bytes are counted once.
    EXPECT_EQ(parts.DecodeCount(), 1u);
    EXPECT_EQ(parts.KeptBytes(), 3u);
}

TEST(InlineParts, ARangeTooLargeIsRefusedUnread) {
    TempDir dir;
    // Four lines of 76 characters are 304 base64 characters, or 76 groups of three bytes: 228
    // bytes, the limit at which p1@x fits.
    std::string base64Lines;
    for (int i = 0; i < 4; ++i)
        base64Lines += std::string(76, 'Q') + "\r\n";
    const std::string path =
        dir.Write("m.eml", Related({{"base64", base64Lines},
                                    {"7bit", std::string(200, 'a')},
                                    {"quoted-printable", std::string(400, 'b')}}));
    const InlineParts parts = Parsed(path);
    struct Case {
        const char* id;
        // For 7bit the length in the file is the decoded length, so 199 is refused for 200 bytes.
        // Quoted-printable spends at most three characters on an encoded byte: 400 characters of
        // escapes would still give 133 bytes, more than 130.
        std::size_t fits, refused; // the least limit it fits, one it cannot
    } cases[] = {{"p1@x", 228, 100}, {"p2@x", 200, 199}, {"p3@x", 400, 130}};
    std::string type, bytes;
    for (const Case& c : cases) {
        // Asks twice, since a repeated request must not start a decoding either. The count of 0
        // shows that the refusal comes before any decoding.
        for (int twice = 0; twice < 2; ++twice)
            EXPECT_FALSE(parts.Read(c.id, type, bytes, c.refused)) << c.id;
        EXPECT_EQ(parts.DecodeCount(), 0u) << c.id;
    }
    // An earlier refusal is not remembered: the same parts are served once the limit is large
    // enough.
    for (const Case& c : cases)
        EXPECT_TRUE(parts.Read(c.id, type, bytes, c.fits)) << c.id;
    EXPECT_EQ(parts.DecodeCount(), 3u);
}

TEST(InlineParts, PartsBeyondTheTotalAreRefused) {
    TempDir dir;
    const std::string path =
        dir.Write("m.eml", Related({{"7bit", "123456"}, {"7bit", "abcdef"}, {"7bit", "xyz"}}));
    // Room for 10 decoded bytes in all. p1@x takes 6 and p2@x would make 12; p3@x still fits with
    // 3, so one refusal does not shut out later parts.
    const InlineParts parts = Parsed(path, 10);
    std::string type, bytes;
    EXPECT_TRUE(parts.Read("p1@x", type, bytes));
    EXPECT_FALSE(parts.Read("p2@x", type, bytes)); // 12 bytes would be kept
    EXPECT_TRUE(parts.Read("p3@x", type, bytes));
    EXPECT_TRUE(parts.Read("p1@x", type, bytes));
    // 6 and 3 bytes: the refused part adds nothing, and the second read of p1@x is not counted
    // again.
    EXPECT_EQ(parts.KeptBytes(), 9u);
}

// Records what the page builder hands over.
class Recorder : public render::PageList {
public:
    void AddPage(render::PageInfo page) override { charsets.emplace_back(page.path, page.charset); }
    int GetPageCount() const override { return static_cast<int>(charsets.size()); }
    void OnMailParsed(const render::ParsedMail& mail) override {
        // Builds a string of its own from the mail, so the recorder keeps no reference to it after
        // the call.
        parsed.push_back(mail.file.Path() + " " + mail.root->contentType.value);
    }
    std::vector<std::pair<std::string, std::string>> charsets;
    std::vector<std::string> parsed;
};

TEST(PageCharsets, EachPageCarriesItsPartsCharset) {
    // Two folders, so that files made through TMPDIR stay apart from the mail itself.
    TempDir tmp, mails;
    const testing_support::ScopedEnv tmpEnv("TMPDIR", tmp.path().string());
    // The parameter name is matched in either case and the quotes are dropped, but the charset
    // keeps its spelling. HTML without a charset gives an empty one.
    const std::string path =
        mails.Write("m.eml", "Content-Type: multipart/mixed; boundary=b\r\n\r\n"
                             "--b\r\nContent-Type: text/plain; charset=\"ISO-2022-JP\"\r\n\r\nx\r\n"
                             "--b\r\nContent-Type: text/html; Charset=windows-1251\r\n\r\nx\r\n"
                             "--b\r\nContent-Type: text/html\r\n\r\nx\r\n"
                             "--b\r\n\r\nx\r\n--b--\r\n");
    std::uint16_t text = 1, html = 1;
    Recorder pages;
    EXPECT_TRUE(render::LoadMailFile(path, pages, text, html));
    Recorder missing;
    // A file that cannot be opened makes the load fail, yet one page is still added, the error
    // page checked below.
    EXPECT_FALSE(render::LoadMailFile(path + ".none", missing, text, html));
    std::vector<std::string> charsets;
    for (const auto& [page, charset] : pages.charsets)
        charsets.push_back(charset);
    // A part without a Content-Type is US-ASCII text.
    EXPECT_EQ(charsets, (std::vector<std::string>{"ISO-2022-JP", "windows-1251", "", "us-ascii"}));
    // The callback came once, and the root's type value is "multipart" without its subtype.
    EXPECT_EQ(pages.parsed, std::vector<std::string>{path + " multipart"});
    // Error pages declare none.
    ASSERT_EQ(missing.charsets.size(), 1u);
    EXPECT_EQ(missing.charsets[0].second, "");
    // For the absent file the parsed callback is not called at all.
    EXPECT_TRUE(missing.parsed.empty());
}

} // namespace
