/*
 * Checks what render::LoadMailFile makes of a mail: page files in the directory that TMPDIR names,
 * and calls on a PageList that hand over pages, errors and the preferred page. A fixture writes
 * the mail, runs the load with a recording list and compares the files' bytes, names, labels and
 * charsets. Tables cover escaping, charsets, line ends, the choice between alternatives and the
 * language of the error pages. Tests near the end make creating or writing a file fail and look at
 * what is reported and what stays on disk.
 */
#include "locale_env.h"
#include "page_builder.h"
#include "page_file.h"
#include "scoped_env.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using testing_support::ReadAll;
using testing_support::ScopedLanguage;
using testing_support::TempDir;

namespace {

// Records what a load reports, in the order of the calls. It deletes no file, so the pages are
// still on disk when a test reads them, and a later load in the same test has to pass over their
// names.
class Pages : public render::PageList {
public:
    void AddPage(render::PageInfo page) override {
        // Must come before the move in the next line, which may leave the page's strings empty.
        charsets.push_back(page.charset);
        list.push_back(std::move(page));
    }
    // Answers from the recorded pages, so the loader sees the count grow with each page it adds.
    int GetPageCount() const override { return static_cast<int>(list.size()); }
    // Keeps the calls as a list, so a test can tell no call at all from a call with index 0.
    void OnPreferredPage(int index) override { preferred.push_back(index); }
    void OnPageError(const render::PageError& error) override { errors.push_back(error); }
    // Gives just the labels, in page order, so that one comparison checks their number, order and
    // wording.
    std::vector<std::string> Labels() const {
        std::vector<std::string> out;
        for (const auto& p : list)
            out.push_back(p.label);
        return out;
    }
    std::vector<std::string> charsets;
    std::vector<render::PageInfo> list;
    std::vector<int> preferred;
    std::vector<render::PageError> errors;
};

// Pages go into a private temporary directory.
class PageBuilderTest : public ::testing::Test {
protected:
    // Writes the mail under a fixed name, replacing that of an earlier call, and returns what
    // LoadMailFile returns. The counters are the fixture's members, so a test can read them after
    // the load.
    bool Load(const std::string& mail, Pages& pages) {
        return render::LoadMailFile(m_mails.Write("m.eml", mail), pages, m_nText, m_nHtml);
    }
    // The full path that a page file of this name must have, since TMPDIR points to m_tmp.
    std::string TmpFile(const std::string& name) const { return m_tmp.prefix() + name; }

    // Pages and mails have separate directories, so a mail file can never take a name that the
    // tests expect for a page.
    TempDir m_tmp;
    TempDir m_mails;
    // A start value that no test expects, so a load that failed to set the counters would be
    // noticed. After a load they hold the next free label number: two text pages leave 3, one HTML
    // page leaves 2.
    std::uint16_t m_nText = 77;
    std::uint16_t m_nHtml = 77;

private:
    // Members are built in the order of their declaration and destroyed in reverse, so this one
    // reads the path of a directory object that exists and goes away before it. Placed above
    // m_tmp, it would use an object not yet built.
    testing_support::ScopedEnv m_tmpEnv{"TMPDIR", m_tmp.path().string()};
};

// Four outer parts: an alternative of plain text and HTML, a text marked as attachment, an
// enclosed mail and an image. Three of the texts become pages; the enclosed mail, its inner text
// included, and the image do not.
const std::string kMixed = "Content-Type: multipart/mixed; boundary=o\r\n\r\n"
                           "--o\r\nContent-Type: multipart/alternative; boundary=i\r\n\r\n"
                           "--i\r\nContent-Type: text/plain\r\n\r\nplain <b>x</b> &lt;\r\n"
                           "--i\r\nContent-Type: Text/HTML\r\n\r\n<p>html</p>\r\n--i--\r\n"
                           "--o\r\nContent-Type: text/plain\r\nContent-Disposition: attachment\r\n"
                           "\r\nsecond\r\n"
                           "--o\r\nContent-Type: message/rfc822\r\n\r\nContent-Type: text/plain\r\n"
                           "\r\ninner\r\n"
                           "--o\r\nContent-Type: image/png\r\nContent-Transfer-Encoding: base64\r\n"
                           "\r\niVBORw0K\r\n--o--\r\n";

// The attachment mark does not keep a text from getting a page, and "Text/HTML" counts as HTML
// whatever its case. The text part already contains a reference, whose ampersand must be escaped
// again, so that the reader sees it as it was typed.
TEST_F(PageBuilderTest, PagesLabelsAndBytesOfNestedMail) {
    Pages pages;
    EXPECT_TRUE(Load(kMixed, pages));
    EXPECT_EQ(pages.Labels(), (std::vector<std::string>{"Text-1", "HTML-1", "Text-2"}));
    ASSERT_EQ(pages.list.size(), 3u);
    // File numbers run over text and HTML pages together, while the labels count each kind for
    // itself.
    EXPECT_EQ(pages.list[0].path, TmpFile("pml00001.html"));
    EXPECT_EQ(pages.list[2].path, TmpFile("pml00003.html"));
    for (const auto& p : pages.list)
        EXPECT_TRUE(p.owned);
    EXPECT_EQ(pages.list[0].kind, render::PageKind::Text);
    EXPECT_EQ(pages.list[1].kind, render::PageKind::Html);
    EXPECT_EQ(pages.list[2].kind, render::PageKind::Text);
    EXPECT_EQ(ReadAll(pages.list[0].path),
              "<HTML><HEAD></HEAD><BODY><PRE>\r\nplain &lt;b&gt;x&lt;/b&gt; &amp;lt;\r\n"
              "</PRE></BODY></HTML>");
    EXPECT_EQ(ReadAll(pages.list[1].path), "<p>html</p>\r\n");
    // One more than the last label of each kind: Text-2 gives 3 and HTML-1 gives 2.
    EXPECT_EQ(m_nText, 3);
    EXPECT_EQ(m_nHtml, 2);

    // The labels restart with the next load.
    Pages second;
    // The file number goes on to 4 because the three pages of the first load are still on disk. It
    // follows from the taken names, not from the label counters.
    EXPECT_TRUE(Load("Content-Type: text/html\r\n\r\nx\r\n", second));
    EXPECT_EQ(second.Labels(), (std::vector<std::string>{"HTML-1"}));
    EXPECT_EQ(second.list[0].path, TmpFile("pml00004.html"));
}

// The text stops at the first zero byte, later lines included, yet the closing tags are still
// written, so the page stays well formed. The mail is built with an explicit length because a
// plain literal would end at that zero.
TEST_F(PageBuilderTest, ZeroByteCutsTheBodyOnly) {
    Pages pages;
    Load(std::string("Content-Type: text/plain\r\n\r\nab\0cd\r\nmore\r\n", 38), pages);
    ASSERT_EQ(pages.list.size(), 1u);
    EXPECT_EQ(ReadAll(pages.list[0].path),
              "<HTML><HEAD></HEAD><BODY><PRE>\r\nab</PRE></BODY></HTML>");
}

TEST_F(PageBuilderTest, LastLineWithoutLineEndIsShown) {
    Pages pages;
    // Long enough that the last line crosses the page writer's buffer.
    const std::string tail(300000, 'x');
    // Both lines have no transfer encoding and are read as lines, so the unfinished last one gets
    // a CR LF on the page that the mail does not have.
    Load("Content-Type: text/html\r\n\r\nkept\r\n" + tail, pages);
    ASSERT_EQ(pages.list.size(), 1u);
    EXPECT_EQ(ReadAll(pages.list[0].path), "kept\r\n" + tail + "\r\n");
}

// The frame around a plain text page. The body is inserted as given, so callers must pass it
// already escaped and with its line ends.
std::string PlainPage(const std::string& body) {
    return "<HTML><HEAD></HEAD><BODY><PRE>\r\n" + body + "</PRE></BODY></HTML>";
}

// A mail and the exact page expected for it, where the mail has one text part.
struct PlainCase {
    const char* name;
    std::string mail;
    std::string page; // the page's bytes
};

// Takes the temporary directories and Load from PageBuilderTest and adds just the parameter, so
// each row runs with fresh directories.
class PlainTextPageTest : public PageBuilderTest,
                          public ::testing::WithParamInterface<PlainCase> {};

// Plain text is escaped, whatever the text subtype.
TEST_P(PlainTextPageTest, WritesEscapedTextPage) {
    const PlainCase& c = GetParam();
    Pages pages;
    EXPECT_TRUE(Load(c.mail, pages));
    // Whatever the subtype, the page is labelled as text and is the only one.
    EXPECT_EQ(pages.Labels(), std::vector<std::string>{"Text-1"});
    ASSERT_EQ(pages.list.size(), 1u);
    EXPECT_EQ(ReadAll(pages.list[0].path), c.page);
}

// A mail that starts with CR LF has an empty header block and so is plain text by default.
// Escaping comes after decoding: "=3Cb=3E =26" is first "<b> &" and then "&lt;b&gt; &amp;". Quotes
// stay as they are here, unlike in the path on an error page. A mail that ends in its header still
// gets a page, with an empty body.
INSTANTIATE_TEST_SUITE_P(
    Cases, PlainTextPageTest,
    ::testing::Values(
        PlainCase{"Address", "\r\nTaro <taro@example.org> wrote:\r\n",
                  PlainPage("Taro &lt;taro@example.org&gt; wrote:\r\n")},
        PlainCase{"Comparison", "\r\nif (a<b && c>d)\r\n}\r\n",
                  PlainPage("if (a&lt;b &amp;&amp; c&gt;d)\r\n}\r\n")},
        PlainCase{"ReferenceStaysText", "\r\n&lt; &amp; &#60;\r\n",
                  PlainPage("&amp;lt; &amp;amp; &amp;#60;\r\n")},
        PlainCase{"QuotePrefix", "\r\n> quoted\r\n>> twice\r\n",
                  PlainPage("&gt; quoted\r\n&gt;&gt; twice\r\n")},
        PlainCase{"QuotesAndCrStay", "\r\n\"a\" 'b'\r\n", PlainPage("\"a\" 'b'\r\n")},
        PlainCase{"EscapedAfterDecoding",
                  "Content-Transfer-Encoding: quoted-printable\r\n\r\n=3Cb=3E =26\r\n",
                  PlainPage("&lt;b&gt; &amp;\r\n")},
        PlainCase{"Base64", "Content-Transfer-Encoding: base64\r\n\r\nPGI+Jg==\r\n",
                  PlainPage("&lt;b&gt;&amp;")},
        PlainCase{"ZeroByteCutFirst", std::string("\r\na<b\0<c>\r\n", 12), PlainPage("a&lt;b")},
        PlainCase{"FirstLineIndented", "Content-Type: text/plain\r\n\r\n  Dear <you>,\r\n",
                  PlainPage("  Dear &lt;you&gt;,\r\n")},
        PlainCase{"Enriched", "Content-Type: text/enriched\r\n\r\n<bold>x</bold>\r\n",
                  PlainPage("&lt;bold&gt;x&lt;/bold&gt;\r\n")},
        PlainCase{"Diff", "Content-Type: text/x-diff\r\n\r\n-a<b\r\n+a>b\r\n",
                  PlainPage("-a&lt;b\r\n+a&gt;b\r\n")},
        PlainCase{"Calendar", "Content-Type: TEXT/Calendar\r\n\r\nBEGIN:VCALENDAR\r\n",
                  PlainPage("BEGIN:VCALENDAR\r\n")},
        PlainCase{"Rfc822Headers", "Content-Type: text/rfc822-headers\r\n\r\nTo: <a@b>\r\n",
                  PlainPage("To: &lt;a@b&gt;\r\n")},
        PlainCase{"NoSubtype", "Content-Type: text\r\n\r\nx\r\n", PlainPage("x\r\n")},
        PlainCase{"HeaderOnly", "Content-Type: text/x-diff", PlainPage("")}),
    [](const auto& info) { return std::string(info.param.name); });

// Encodes without line breaks, three bytes to four digits. For "a" the group has one byte, v is
// 0x610000, its first two sextets are 24 and 16, and the result is "YQ==".
std::string Base64(std::string_view bytes) {
    static const char* const kDigits =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        // The bytes in this group: 3, or 1 or 2 in the last one.
        const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
        // Collects 24 bits, with zeros for the bytes missing in the last group. The cast to
        // unsigned char keeps a byte of 0x80 or more from being sign-extended over the bits
        // collected before it.
        std::uint32_t v = 0;
        for (std::size_t k = 0; k < 3; ++k)
            v = v << 8 | (k < n ? static_cast<unsigned char>(bytes[i + k]) : 0u);
        // n bytes need n + 1 digits, hence k <= n; the other places are filled with '='.
        for (std::size_t k = 0; k < 4; ++k)
            out += k <= n ? kDigits[(v >> (18 - 6 * k)) & 0x3F] : '=';
    }
    return out;
}

// A one-part mail of `type` whose body is `bytes` in base64.
std::string Base64Mail(const std::string& type, std::string_view bytes) {
    // The CR LF after the digits belongs to the encoding and not to the text, so a page shows a
    // last line end just when `bytes` has one.
    return "Content-Type: " + type + "\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
           Base64(bytes) + "\r\n";
}

// A multipart whose only part has this type and transfer encoding (none
// when empty) and these bytes.
std::string InMultipart(const std::string& type, const std::string& encoding,
                        std::string_view bytes) {
    // The header of the part stays open here, so that the transfer encoding can still be added
    // below.
    std::string mail =
        "Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\nContent-Type: " + type + "\r\n";
    if (!encoding.empty())
        mail += "Content-Transfer-Encoding: " + encoding + "\r\n";
    // The empty line ends the part's header. The line break after the bytes belongs to the
    // delimiter line that follows it, which matters for UTF-16, where two stray bytes would turn
    // into a character.
    return mail + "\r\n" + std::string(bytes) + "\r\n--b--\r\n";
}

// Like PlainCase, but with the label and the charset, since these rows also hold HTML pages and
// converted texts.
struct TextFormCase {
    const char* name;
    std::string mail;
    std::string page;    // the page's bytes
    std::string label;   // of the only page
    std::string charset; // handed on with the page
};

// Shared by the five tables below, whose prefixes Stateful, LineEnds, Utf16, Utf7 and Reports keep
// the test names apart.
class TextFormTest : public PageBuilderTest, public ::testing::WithParamInterface<TextFormCase> {};

// Text is written as it was meant: stateful encodings keep their two-byte
// characters, CR LF stays CR LF, UTF-16 becomes UTF-8, reports are text.
TEST_P(TextFormTest, WritesTheTextAsItWasWritten) {
    const TextFormCase& c = GetParam();
    Pages pages;
    EXPECT_TRUE(Load(c.mail, pages));
    EXPECT_EQ(pages.Labels(), std::vector<std::string>{c.label});
    ASSERT_EQ(pages.list.size(), 1u);
    EXPECT_EQ(ReadAll(pages.list[0].path), c.page);
    // The charset tells how the page's bytes are to be read: "UTF-8" after a conversion, otherwise
    // the name as the mail wrote it. A mail without a Content-Type gives "us-ascii", and a type
    // without a charset gives an empty string.
    EXPECT_EQ(pages.charsets, std::vector<std::string>{c.charset});
}

// Ends with the empty line, so a row just appends the body.
const std::string kJis = "Content-Type: text/plain; charset=iso-2022-jp\r\n\r\n";
// The same charset in capitals with quoted-printable. The name must be recognised in this form
// too, and handed on in capitals.
const std::string kJisQp = "Content-Type: text/plain; "
                           "charset=ISO-2022-JP\r\nContent-Transfer-Encoding: quoted-printable\r\n"
                           "\r\n";
// A bare type for Base64Mail and InMultipart, which write the field name themselves; rows that
// build their own header put it in front.
const std::string kLe = "text/plain; charset=utf-16le";
// U+1F600 as a surrogate pair, in UTF-16LE and in UTF-8.
const std::string kPairLe("\x3D\xD8\x00\xDE", 4);
// Both forms are spelled as bytes so that the expected page does not depend on the code under
// test. The pair is D83D DE00, since 0x1F600 - 0x10000 is 0xF600, which gives 0x3D and 0x200 for
// the two halves.
const std::string kPairUtf8 = "\xF0\x9F\x98\x80";
// U+FFFD in UTF-8, which stands on the page for input that does not convert.
const std::string kFffd = "\xEF\xBF\xBD";

// In a two-byte state the bytes of '<', '>' and '&' can be halves of a character, and escaping
// them would destroy it. So ">o" after ESC $ B stays, while "<&>" after ESC ( B is escaped. The
// state goes on over line ends, and also when an escape sequence is split by a soft line break. It
// applies to the named charsets alone: "iso-2022" is escaped everywhere, as the row
// OtherCharsetsEscapeEverywhere shows.
INSTANTIATE_TEST_SUITE_P(
    Stateful, TextFormTest,
    ::testing::Values(
        // 正常に動作する <&>
        TextFormCase{"Iso2022JpTwoByteHalvesStay", kJis + "\x1B$B@5>o$KF0:n$9$k\x1B(B <&>\r\n",
                     PlainPage("\x1B$B@5>o$KF0:n$9$k\x1B(B &lt;&amp;&gt;\r\n"), "Text-1",
                     "iso-2022-jp"},
        TextFormCase{"StateHoldsAcrossLines", kJis + "<\x1B$B>o\r\n<&\x1B(J>\r\n",
                     PlainPage("&lt;\x1B$B>o\r\n<&\x1B(J&gt;\r\n"), "Text-1", "iso-2022-jp"},
        TextFormCase{"Jisx0201Katakana", kJis + "\x1B(I<>&\x1B(B<\r\n",
                     PlainPage("\x1B(I<>&\x1B(B&lt;\r\n"), "Text-1", "iso-2022-jp"},
        TextFormCase{"Jisx0212", kJis + "\x1B$(D<>\x1B(B>\r\n",
                     PlainPage("\x1B$(D<>\x1B(B&gt;\r\n"), "Text-1", "iso-2022-jp"},
        TextFormCase{"DesignationsChangeNothing", kJis + "\x1B)I<\x1B$)C>\r\n",
                     PlainPage("\x1B)I&lt;\x1B$)C&gt;\r\n"), "Text-1", "iso-2022-jp"},
        TextFormCase{"Iso2022KrShifts",
                     "Content-Type: text/plain; charset=iso-2022-kr\r\n\r\n"
                     "\x1B$)C<\x0E<>&\r\n>\x0F>\r\n",
                     PlainPage("\x1B$)C&lt;\x0E<>&\r\n>\x0F&gt;\r\n"), "Text-1", "iso-2022-kr"},
        // ESC $ SP starts nothing; ESC ( < is a sequence that leaves the
        // single-byte state; ESC $ ( & starts nothing.
        TextFormCase{"BrokenEscapesAreOrdinaryBytes", kJis + "\x1B$ <\x1B\x1B(<&\x1B(B\x1B$(&\r\n",
                     PlainPage("\x1B$ &lt;\x1B\x1B(<&\x1B(B\x1B$(&amp;\r\n"), "Text-1",
                     "iso-2022-jp"},
        TextFormCase{"TruncatedEscapeAtTheEnd",
                     Base64Mail("text/plain; charset=iso-2022-jp", "<\x1B$("),
                     PlainPage("&lt;\x1B$("), "Text-1", "iso-2022-jp"},
        TextFormCase{"ZeroInAnEscapeCuts", kJis + std::string("\x1B$\0<\r\n", 6),
                     PlainPage("\x1B$"), "Text-1", "iso-2022-jp"},
        // A soft line break inside an escape sequence, after the trailing
        // blanks were written out and taken back.
        TextFormCase{"SoftBreakInsideAnEscape",
                     kJisQp + "\x1B$B\x1B(=" + std::string(300000, ' ') + "\r\nB<\r\n",
                     PlainPage("\x1B$B\x1B(B&lt;\r\n"), "Text-1", "ISO-2022-JP"},
        TextFormCase{"OtherCharsetsEscapeEverywhere",
                     "Content-Type: text/plain; charset=iso-2022\r\n\r\n\x1B$B<\x1B(B\r\n",
                     PlainPage("\x1B$B&lt;\x1B(B\r\n"), "Text-1", "iso-2022"},
        TextFormCase{"HtmlIsNotEscaped",
                     "Content-Type: text/html; charset=iso-2022-jp\r\n\r\n<p>\x1B$B>o\x1B(B\r\n",
                     "<p>\x1B$B>o\x1B(B\r\n", "HTML-1", "iso-2022-jp"}),
    [](const auto& info) { return std::string(info.param.name); });

// A lone LF becomes CR LF, an existing CR LF is not doubled and a lone CR stays. Base64 text gets
// no line end added at its end. In the quoted-printable row the decoded CR of "a=0D" and the
// line's own end make one CR LF, whereas "b=0D=0A" already holds a full one, so an empty line
// follows it.
INSTANTIATE_TEST_SUITE_P(
    LineEnds, TextFormTest,
    ::testing::Values(TextFormCase{"Base64CrLfStays", Base64Mail("text/plain", "a\r\nb\r\n"),
                                   PlainPage("a\r\nb\r\n"), "Text-1", ""},
                      TextFormCase{"Base64CrCrLf", Base64Mail("text/plain", "a\r\r\nb"),
                                   PlainPage("a\r\r\nb"), "Text-1", ""},
                      TextFormCase{"Base64LoneCr", Base64Mail("text/plain", "a\rb\r"),
                                   PlainPage("a\rb\r"), "Text-1", ""},
                      TextFormCase{"Base64LoneLf", Base64Mail("text/plain", "a\nb\n"),
                                   PlainPage("a\r\nb\r\n"), "Text-1", ""},
                      TextFormCase{"Base64Html", Base64Mail("text/html", "<p>\r\n</p>\n\r"),
                                   "<p>\r\n</p>\r\n\r", "HTML-1", ""},
                      TextFormCase{
                          "QuotedPrintableCr",
                          "Content-Transfer-Encoding: quoted-printable\r\n\r\na=0D\r\nb=0D=0A\r\n",
                          PlainPage("a\r\nb\r\n\r\n"), "Text-1", "us-ascii"}),
    [](const auto& info) { return std::string(info.param.name); });

// A byte order mark wins over the declared byte order and is left out of the page; "utf-16"
// without a mark is read as little-endian. The text is cut at a zero code unit, not at a zero
// byte, since "ab" already has zeros in it. Half a surrogate pair and an odd last byte each give
// one U+FFFD. Some literals are split before an 'a' because a hex escape takes in the hex digits
// that follow it.
INSTANTIATE_TEST_SUITE_P(
    Utf16, TextFormTest,
    ::testing::Values(
        TextFormCase{"LittleEndianMark",
                     Base64Mail("text/plain; charset=utf-16be", std::string("\xFF\xFE"
                                                                            "a\0<\0\xE5\x65",
                                                                            8)),
                     PlainPage("a&lt;\xE6\x97\xA5"), "Text-1", "UTF-8"},
        TextFormCase{
            "BigEndianMark",
            Base64Mail("text/plain; charset=utf-16", std::string("\xFE\xFF\0a\x65\xE5", 6)),
            PlainPage("a\xE6\x97\xA5"), "Text-1", "UTF-8"},
        TextFormCase{"Utf16WithoutMarkIsLittleEndian",
                     Base64Mail("text/plain; charset=UTF-16", std::string("a\0b\0", 4)),
                     PlainPage("ab"), "Text-1", "UTF-8"},
        TextFormCase{"Utf16leWithoutMark", Base64Mail(kLe, std::string("a\0&\0", 4)),
                     PlainPage("a&amp;"), "Text-1", "UTF-8"},
        TextFormCase{"Utf16beWithoutMark",
                     Base64Mail("text/plain; charset=utf-16BE", std::string("\0a\0>", 4)),
                     PlainPage("a&gt;"), "Text-1", "UTF-8"},
        TextFormCase{"SurrogatePair", Base64Mail(kLe, kPairLe + std::string("!\0", 2)),
                     PlainPage(kPairUtf8 + "!"), "Text-1", "UTF-8"},
        TextFormCase{"LoneSurrogates",
                     Base64Mail(kLe, std::string("\x3D\xD8"
                                                 "a\0\x00\xDE\x3D\xD8",
                                                 8)),
                     PlainPage(kFffd + "a" + kFffd + kFffd), "Text-1", "UTF-8"},
        TextFormCase{"OddLastByte", Base64Mail(kLe, std::string("a\0b", 3)), PlainPage("a" + kFffd),
                     "Text-1", "UTF-8"},
        TextFormCase{"ZeroInTheMiddleCuts", Base64Mail(kLe, std::string("a\0\0\0b\0", 6)),
                     PlainPage("a"), "Text-1", "UTF-8"},
        TextFormCase{"CrLf", Base64Mail(kLe, std::string("a\0\r\0\n\0b\0\n\0", 10)),
                     PlainPage("a\r\nb\r\n"), "Text-1", "UTF-8"},
        TextFormCase{"Html",
                     Base64Mail("text/html; charset=utf-16", std::string("\xFF\xFE<\0p\0>\0", 8)),
                     "<p>", "HTML-1", "UTF-8"},
        // Every other transfer encoding: the exact bytes of the part, the
        // line break before a delimiter line left out.
        TextFormCase{"QuotedPrintable",
                     InMultipart("text/plain; charset=utf-16", "quoted-printable",
                                 "=FF=FEa=00=\r\nb=00=0D=00=0A=00<=00"),
                     PlainPage("ab\r\n&lt;"), "Text-1", "UTF-8"},
        TextFormCase{"EightBitKeepsItsCrLf",
                     InMultipart(kLe, "8bit", std::string("a\0\r\0\n\0\xE5\x65\n\0", 10)),
                     PlainPage("a\r\n\xE6\x97\xA5\r\n"), "Text-1", "UTF-8"},
        TextFormCase{"SevenBit", InMultipart(kLe, "7bit", std::string("a\0b\0", 4)),
                     PlainPage("ab"), "Text-1", "UTF-8"},
        TextFormCase{
            "BinaryBigEndian",
            InMultipart("text/plain; charset=utf-16be", "binary", std::string("\0<\0\r\0\n", 6)),
            PlainPage("&lt;\r\n"), "Text-1", "UTF-8"},
        TextFormCase{"NoTransferEncoding", InMultipart(kLe, "", std::string("x\0y\0", 4)),
                     PlainPage("xy"), "Text-1", "UTF-8"},
        TextFormCase{"LfOnlyDelimiter",
                     "Content-Type: multipart/mixed; boundary=b\n\n--b\nContent-Type: " + kLe +
                         "\n\n" + std::string("a\0b\0", 4) + "\n--b--\n",
                     PlainPage("ab"), "Text-1", "UTF-8"},
        TextFormCase{"EightBitZeroCuts", InMultipart(kLe, "8bit", std::string("a\0\0\0b\0", 6)),
                     PlainPage("a"), "Text-1", "UTF-8"},
        // At the top level the body runs to the end of the file.
        TextFormCase{"TopLevelEightBit",
                     "Content-Type: " + kLe + "\r\nContent-Transfer-Encoding: 8bit\r\n\r\n" +
                         std::string("a\0\n\0b\0", 6),
                     PlainPage("a\r\nb"), "Text-1", "UTF-8"},
        TextFormCase{"TopLevelOddLastByte",
                     "Content-Type: " + kLe + "\r\n\r\n" + std::string("a\0\n", 3),
                     PlainPage("a" + kFffd), "Text-1", "UTF-8"},
        // A multipart without its close delimiter: its last part runs to the
        // end of the file too.
        TextFormCase{"UnclosedMultipart",
                     "Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\nContent-Type: " +
                         kLe + "\r\n\r\n" + std::string("a\0\r\0\n\0", 6),
                     PlainPage("a\r\n"), "Text-1", "UTF-8"},
        TextFormCase{
            "HtmlEightBit",
            InMultipart("text/html; charset=utf-16", "8bit", std::string("\xFF\xFE<\0p\0>\0", 8)),
            "<p>", "HTML-1", "UTF-8"}),
    [](const auto& info) { return std::string(info.param.name); });

// The text is converted first and escaped afterwards. "+AOk-" holds the sextets 0, 14 and 36,
// whose first 16 bits are 0x00E9, so the page gets C3 A9. "+AAA-" is U+0000 and cuts the text
// there, although the mail has no zero byte. A charset that merely begins with "utf-7" is neither
// converted nor renamed.
INSTANTIATE_TEST_SUITE_P(
    Utf7, TextFormTest,
    ::testing::Values(
        TextFormCase{"Plain",
                     "Content-Type: text/plain; charset=utf-7\r\n\r\n"
                     "Fr+APY-sche <&> +ZeVnLIqe-\r\nnext\r\n",
                     PlainPage("Fr\xC3\xB6sche &lt;&amp;&gt; \xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E"
                               "\r\nnext\r\n"),
                     "Text-1", "UTF-8"},
        TextFormCase{"OtherNameAndCase",
                     "Content-Type: text/plain; charset=\"Unicode-1-1-UTF-7\"\r\n\r\n+AOk-\r\n",
                     PlainPage("\xC3\xA9\r\n"), "Text-1", "UTF-8"},
        TextFormCase{"Html", "Content-Type: text/html; charset=UTF-7\r\n\r\n<p>+AOk-</p>\r\n",
                     "<p>\xC3\xA9</p>\r\n", "HTML-1", "UTF-8"},
        TextFormCase{"Base64", Base64Mail("text/plain; charset=utf-7", "a+AOk-\r\nb\r\n"),
                     PlainPage("a\xC3\xA9\r\nb\r\n"), "Text-1", "UTF-8"},
        // Trailing blanks go, a soft line break joins a base64 run.
        TextFormCase{"QuotedPrintable",
                     "Content-Type: text/plain; charset=utf-7\r\n"
                     "Content-Transfer-Encoding: quoted-printable\r\n\r\n"
                     "=2BZeVn=\r\nLIqe- \t\r\nx" +
                         std::string(300000, ' ') + "\r\ny\r\n",
                     PlainPage("\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\r\nx\r\ny\r\n"), "Text-1",
                     "UTF-8"},
        // Bytes iconv refuses: each is U+FFFD and the next one is read in the
        // direct state (a run that ends with bits left over is refused at its
        // end).
        TextFormCase{
            "BytesThatDoNotConvert",
            "Content-Type: text/plain; charset=utf-7\r\n"
            "Content-Transfer-Encoding: 8bit\r\n\r\na~b\\c\xE9" +
                std::string("\0", 1) + "d+AG-e\r\n",
            PlainPage("a" + kFffd + "b" + kFffd + "c" + kFffd + kFffd + "d" + kFffd + "e\r\n"),
            "Text-1", "UTF-8"},
        // The cut at the first zero is made in the converted text.
        TextFormCase{"ZeroCuts", "Content-Type: text/plain; charset=utf-7\r\n\r\na+AAA-b\r\nc\r\n",
                     PlainPage("a"), "Text-1", "UTF-8"},
        TextFormCase{"OtherNamesAreNotConverted",
                     "Content-Type: text/plain; charset=utf-7x\r\n\r\n+AOk-\r\n",
                     PlainPage("+AOk-\r\n"), "Text-1", "utf-7x"}),
    [](const auto& info) { return std::string(info.param.name); });

// These message subtypes are shown as plain text, escaped and with a text label, whatever the case
// of the type. They get no default charset, so an empty one is handed on.
INSTANTIATE_TEST_SUITE_P(
    Reports, TextFormTest,
    ::testing::Values(
        TextFormCase{"DeliveryStatus",
                     "Content-Type: message/delivery-status\r\n\r\n"
                     "Final-Recipient: rfc822; <a@example.org>\r\nStatus: 5.1.1\r\n",
                     PlainPage("Final-Recipient: rfc822; &lt;a@example.org&gt;\r\n"
                               "Status: 5.1.1\r\n"),
                     "Text-1", ""},
        TextFormCase{"GlobalDeliveryStatus",
                     "Content-Type: Message/Global-Delivery-Status\r\n\r\nAction: failed\r\n",
                     PlainPage("Action: failed\r\n"), "Text-1", ""},
        TextFormCase{"DispositionNotification",
                     "Content-Type: message/disposition-notification\r\n\r\n"
                     "Disposition: manual-action/MDN-sent-manually; displayed\r\n",
                     PlainPage("Disposition: manual-action/MDN-sent-manually; displayed\r\n"),
                     "Text-1", ""},
        TextFormCase{"FeedbackReport",
                     "Content-Type: message/feedback-report\r\n\r\nFeedback-Type: abuse\r\n",
                     PlainPage("Feedback-Type: abuse\r\n"), "Text-1", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// A CR LF stays whole when the two bytes reach the page in different pieces
// of one text, also after a take-back; a CR that ends one text does not join
// an LF that begins the next.
TEST_F(PageBuilderTest, CrLfIsJoinedWithinOneTextOnly) {
    // Used directly, without a load; the fixture still matters, because the file is to land in its
    // TMPDIR.
    render::CPageFile file;
    ASSERT_TRUE(file.CreateNew());
    file.BeginText();
    file.AppendText("a\r");
    // The LF joins the CR that ended the previous call, although that call did not escape and this
    // one does.
    file.AppendEscapedText("\n<\r");
    // Remembers the place after the CR. Taking back the "x" must bring back the knowledge that a
    // CR came last, so that the LF below completes it to one CR LF.
    file.Mark();
    file.AppendText("x");
    file.DiscardToMark();
    file.AppendText("\n");
    // Written as it is, outside the text handling. After the new BeginText the LF does not see
    // this CR and gets one of its own, hence the two CRs after "c" in the result.
    file.WriteString("c\r");
    file.BeginText();
    file.AppendText("\nd\n");
    // Close comes before the file is read back, since the writer buffers and the last bytes may
    // not be on disk earlier.
    ASSERT_TRUE(file.Close());
    EXPECT_EQ(ReadAll(file.GetFilePath()), "a\r\n&lt;\r\nc\r\r\nd\r\n");
}

// A bounce shows its explanation and its status report; the returned message
// is no page of its own.
TEST_F(PageBuilderTest, BounceShowsItsReport) {
    // Three parts but two pages: the status report counts as the second text, and the returned
    // mail adds no label and no page.
    Pages pages;
    Load("Content-Type: multipart/report; report-type=delivery-status; boundary=r\r\n\r\n"
         "--r\r\nContent-Type: text/plain\r\n\r\nNot delivered.\r\n"
         "--r\r\nContent-Type: message/delivery-status\r\n\r\nStatus: 5.1.1\r\n"
         "--r\r\nContent-Type: message/rfc822\r\n\r\nContent-Type: text/plain\r\n\r\nhi\r\n"
         "--r--\r\n",
         pages);
    EXPECT_EQ(pages.Labels(), (std::vector<std::string>{"Text-1", "Text-2"}));
    ASSERT_EQ(pages.list.size(), 2u);
    EXPECT_EQ(ReadAll(pages.list[1].path), PlainPage("Status: 5.1.1\r\n"));
}

// A multipart of `type` with these parts; each is a full entity.
std::string Multipart(const std::string& type, const std::vector<std::string>& parts) {
    // Built from the type and the number of parts, so that nested multiparts differ: an
    // alternative of two gets "b2alt79", a mixed of two "b2mix37". A multipart directly or
    // indirectly inside one of the same type and size would share its boundary and be split
    // wrongly, so such nesting must not be built with this helper.
    const std::string boundary = "b" + std::to_string(parts.size()) + type.substr(0, 3) +
                                 std::to_string(type.size() * 7 + parts.size());
    std::string body = "Content-Type: multipart/" + type + "; boundary=" + boundary + "\r\n\r\n";
    // The line break added after a part goes with the next delimiter line, so the parts below are
    // written without a final one. A part may itself be the result of this function.
    for (const std::string& part : parts)
        body += "--" + boundary + "\r\n" + part + "\r\n";
    return body + "--" + boundary + "--\r\n";
}
// The four building blocks of the table below. Each is a header, an empty line and a body, ready
// to be put into Multipart or loaded on its own.
const std::string kPlainPart = "Content-Type: text/plain\r\n\r\nplain";
const std::string kHtmlPart = "Content-Type: text/html\r\n\r\n<p>html</p>";
// Gives no page, so it takes no index in the list.
const std::string kImagePart = "Content-Type: image/png\r\n\r\npng";
// Gives a text page and so takes an index, but must not be the one shown first.
const std::string kCalendarPart =
    "Content-Type: text/calendar; method=REQUEST\r\n\r\nBEGIN:VCALENDAR\r\nEND:VCALENDAR";

// A mail and the calls of OnPreferredPage that loading it must cause.
struct PreferredCase {
    const char* name;
    std::string mail;
    // Indexes into the page list, counted from 0. An empty list means that no call may come.
    std::vector<int> preferred; // what the page list was told
};

class PreferredPageTest : public PageBuilderTest,
                          public ::testing::WithParamInterface<PreferredCase> {};

// Comparing the whole list also catches a second call, not just a wrong index.
TEST_P(PreferredPageTest, LastAlternativeWithAPageIsShownFirst) {
    Pages pages;
    EXPECT_TRUE(Load(GetParam().mail, pages));
    EXPECT_EQ(pages.preferred, GetParam().preferred);
}

// The index counts pages, not parts. In OutermostChooses the inner mixed gives pages 0 and 1, so
// the HTML after it is 2. No call comes when the choice is page 0 anyway, as in
// CalendarAfterPlain, or when page 0 does not belong to an alternative, as in
// FirstPageNotFromAnAlternative. An alternative without pages is passed over, and the next one may
// still choose. In LargeAlternatives the choice must be the same although the pages are written at
// the same time.
INSTANTIATE_TEST_SUITE_P(
    Cases, PreferredPageTest,
    ::testing::Values(
        PreferredCase{"PlainAndHtml", Multipart("alternative", {kPlainPart, kHtmlPart}), {1}},
        PreferredCase{"ThreeAlternatives",
                      Multipart("alternative",
                                {kPlainPart, "Content-Type: text/enriched\r\n\r\nx", kHtmlPart}),
                      {2}},
        PreferredCase{
            "LastWithoutAPage", Multipart("alternative", {kPlainPart, kHtmlPart, kImagePart}), {1}},
        PreferredCase{"InsideMixed",
                      Multipart("mixed", {Multipart("related", {Multipart("alternative",
                                                                          {kPlainPart, kHtmlPart}),
                                                                kImagePart}),
                                          kPlainPart}),
                      {1}},
        PreferredCase{
            "RelatedAlternative",
            Multipart("alternative", {kPlainPart, Multipart("related", {kHtmlPart, kImagePart})}),
            {1}},
        PreferredCase{
            "OutermostChooses",
            Multipart("alternative", {Multipart("mixed", {kPlainPart, kPlainPart}), kHtmlPart}),
            {2}},
        PreferredCase{
            "FirstPageNotFromAnAlternative",
            Multipart("mixed", {kPlainPart, Multipart("alternative", {kPlainPart, kHtmlPart})}),
            {}},
        PreferredCase{
            "OnlyOneAlternativeHasAPage", Multipart("alternative", {kImagePart, kPlainPart}), {}},
        PreferredCase{"AlternativeWithoutPagesFirst",
                      Multipart("mixed", {Multipart("alternative", {kImagePart}),
                                          Multipart("alternative", {kPlainPart, kHtmlPart})}),
                      {1}},
        // Bodies this large are written on threads of their own.
        PreferredCase{
            "LargeAlternatives",
            Multipart("mixed", {Multipart("alternative",
                                          {kPlainPart + std::string(3 << 20, 'p'),
                                           kHtmlPart + std::string(3 << 20, 'h'), kImagePart}),
                                kPlainPart + std::string(3 << 20, 'q')}),
            {1}},
        PreferredCase{"NoAlternative", kPlainPart, {}},
        // A calendar's text is for programs: the last plain or HTML version is shown.
        PreferredCase{
            "CalendarLast", Multipart("alternative", {kPlainPart, kHtmlPart, kCalendarPart}), {1}},
        PreferredCase{
            "CalendarAfterPlain", Multipart("alternative", {kPlainPart, kCalendarPart}), {}},
        PreferredCase{"CalendarFirst",
                      Multipart("alternative", {kCalendarPart, kPlainPart, kHtmlPart}),
                      {2}}),
    [](const auto& info) { return std::string(info.param.name); });

// Every text part gets a labelled page, in file order; the two counters stay apart.
TEST_F(PageBuilderTest, OtherTextSubtypesCountAsText) {
    // Five boundaries, four parts, three pages: the PDF gives none. The HTML page between the two
    // texts does not use up a text label.
    Pages pages;
    Load("Content-Type: multipart/mixed; boundary=b\r\n\r\n"
         "--b\r\nContent-Type: text/enriched\r\n\r\n<bold>x</bold>\r\n"
         "--b\r\nContent-Type: text/html\r\n\r\n<p>y</p>\r\n"
         "--b\r\nContent-Type: text/x-diff\r\n\r\n+z\r\n"
         "--b\r\nContent-Type: application/pdf\r\n\r\n%PDF\r\n--b--\r\n",
         pages);
    EXPECT_EQ(pages.Labels(), (std::vector<std::string>{"Text-1", "HTML-1", "Text-2"}));
    ASSERT_EQ(pages.list.size(), 3u);
    EXPECT_EQ(ReadAll(pages.list[1].path), "<p>y</p>\r\n");
    EXPECT_EQ(ReadAll(pages.list[2].path), PlainPage("+z\r\n"));
}

// The last part of a multipart without close delimiter, nested or not, runs
// to the end of the file.
TEST_F(PageBuilderTest, UnclosedMultipartsShowTheirLastParts) {
    // Neither the inner nor the outer multipart is closed. The first text ends at the inner
    // delimiter, and the HTML part takes everything after it, with a CR LF added to the unfinished
    // line "end".
    Pages pages;
    Load("Content-Type: multipart/mixed; boundary=o\r\n\r\n"
         "--o\r\nContent-Type: multipart/alternative; boundary=i\r\n\r\n"
         "--i\r\nContent-Type: text/plain\r\n\r\nP\r\n"
         "--i\r\nContent-Type: text/html\r\n\r\n<p>H</p>\r\nend",
         pages);
    EXPECT_EQ(pages.Labels(), (std::vector<std::string>{"Text-1", "HTML-1"}));
    ASSERT_EQ(pages.list.size(), 2u);
    EXPECT_EQ(ReadAll(pages.list[0].path), PlainPage("P\r\n"));
    EXPECT_EQ(ReadAll(pages.list[1].path), "<p>H</p>\r\nend\r\n");
}

// Trailing blanks of a quoted-printable line are taken back from the page
// file too, also after they were written out.
TEST_F(PageBuilderTest, QuotedPrintableTrailingBlanksLeaveThePage) {
    // The first run of blanks ends a line and is dropped. The second stands between '=' and the
    // line end, where it is dropped as well, and the '=' still works as a soft line break, so "b"
    // and "c" come together.
    Pages pages;
    // As long as the tail in LastLineWithoutLineEndIsShown, so part of the run has left the
    // writer's buffer before the line end shows that it must go.
    const std::string blanks(300000, ' ');
    Load("Content-Type: text/plain\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n"
         "a<" +
             blanks + "\r\nb=" + blanks + "\r\nc\r\n",
         pages);
    ASSERT_EQ(pages.list.size(), 1u);
    EXPECT_EQ(ReadAll(pages.list[0].path), PlainPage("a&lt;\r\nbc\r\n"));
}

// What follows the path on the Japanese page for a mail without a part to show. It is given as
// bytes, since the comparison is made byte by byte and this source is not in that encoding.
const std::string kNoPartTail = "<BR>\x82\xC9\x82\xCD\x95\x5C\x8E\xA6\x82\xC5\x82\xAB\x82\xE9"
                                "\x83\x70\x81\x5B\x83\x67\x82\xAA\x82\xA0\x82\xE8\x82\xDC\x82\xB9"
                                "\x82\xF1</P>\r\n</BODY></HTML>";
// What precedes the path on either Japanese error page. A test puts its own escaped path between
// this and one of the two tails.
const std::string kHead = "<HTML><HEAD></HEAD><BODY bgcolor=\"#ff0080\">\r\n<P>"
                          "\x8E\x77\x92\xE8\x82\xB3\x82\xEA\x82\xBD\x83\x74\x83\x40\x83\x43\x83\x8B"
                          "<BR>";

// The load counts as a success, because the mail could be opened; the message page merely takes
// the place of a missing text page and has no label. The mail is written under its own name here,
// as the one Load uses has nothing to escape.
TEST_F(PageBuilderTest, ImageOnlyMailGivesNoDisplayablePartPage) {
    // Must exist before the load and until it is done, since the wording depends on the language
    // in force at that time.
    const ScopedLanguage japanese({"LANG=ja_JP.UTF-8"});
    Pages pages;
    const std::string mail = m_mails.Write("a&b.eml", "Content-Type: image/gif\r\n\r\nGIF89a\r\n");
    EXPECT_TRUE(render::LoadMailFile(mail, pages, m_nText, m_nHtml));
    ASSERT_EQ(pages.list.size(), 1u);
    EXPECT_EQ(pages.list[0].label, "");
    const std::string escaped = m_mails.prefix() + "a&amp;b.eml";
    EXPECT_EQ(ReadAll(pages.list[0].path), kHead + escaped + kNoPartTail);
}

// The page is handed over like any other although the load returns false, so the caller has
// something to show. In the path the quotes are escaped too, which plain text pages do not do.
TEST_F(PageBuilderTest, MissingFileGivesNotFoundPageWithEscapedPath) {
    const ScopedLanguage japanese({"LANG=ja_JP.UTF-8"});
    Pages pages;
    // Another value than the fixture's, to show that a failed load leaves the caller's numbers
    // alone.
    m_nText = m_nHtml = 9;
    EXPECT_FALSE(render::LoadMailFile("/no/such/<a href=\"x\">&.eml", pages, m_nText, m_nHtml));
    ASSERT_EQ(pages.list.size(), 1u);
    EXPECT_EQ(pages.list[0].label, "");
    EXPECT_TRUE(pages.list[0].owned);
    EXPECT_EQ(pages.list[0].kind, render::PageKind::Error);
    // An error page comes from no part of a mail, so there is no offset to report.
    EXPECT_FALSE(pages.list[0].partOffset);
    EXPECT_EQ(ReadAll(pages.list[0].path),
              kHead + "/no/such/&lt;a href=&quot;x&quot;&gt;&amp;.eml" +
                  "<BR>\x82\xAA\x8C\xA9\x82\xC2\x82\xA9\x82\xE8\x82\xDC\x82\xB9\x82\xF1</P>\r\n"
                  "</BODY></HTML>");
    EXPECT_EQ(m_nText, 9); // counters untouched when nothing was opened
    // A directory counts as not found too.
    Pages dir;
    // A directory exists and yet is no mail: the result is false, again with one page.
    EXPECT_FALSE(render::LoadMailFile(m_mails.path().string(), dir, m_nText, m_nHtml));
    EXPECT_EQ(dir.list.size(), 1u);
}

// What follows the path on the Japanese page for a file that was not found; it pairs with kHead.
const std::string kNotFoundTail =
    "<BR>\x82\xAA\x8C\xA9\x82\xC2\x82\xA9\x82\xE8\x82\xDC\x82\xB9\x82\xF1</P>\r\n</BODY></HTML>";

// Non-ASCII characters of the path become character references after the
// escaping; bytes that are not UTF-8 stay as they are.
TEST_F(PageBuilderTest, ErrorPagesShowAnyFileName) {
    // The order matters: if the references were made first, the escaping would turn "&#26085;"
    // into "&amp;#26085;" and the page would show digits.
    const ScopedLanguage japanese({"LANG=ja_JP.UTF-8"});
    // Two characters of three bytes, an ampersand, one of four bytes, a byte that is never valid
    // in UTF-8, and a sequence cut short by a blank.
    const std::string name = "\xE6\x97\xA5\xE6\x9C\xAC&\xF0\x9F\x98\x80\xFF\xE6\x97 <x>.eml";
    // 0x65E5 is 26085 and 0x672C is 26412. The stray FF and the cut sequence pass through
    // unchanged, and what follows them is still escaped.
    const std::string shown = "&#26085;&#26412;&amp;&#128512;\xFF\xE6\x97 &lt;x&gt;.eml";
    Pages missing;
    EXPECT_FALSE(render::LoadMailFile("/no/" + name, missing, m_nText, m_nHtml));
    ASSERT_EQ(missing.list.size(), 1u);
    EXPECT_EQ(ReadAll(missing.list[0].path), kHead + "/no/" + shown + kNotFoundTail);

    // The same name for a file that exists, so the second kind of error page is held to the same
    // rules as the first.
    Pages image;
    const std::string mail = m_mails.Write(name, "Content-Type: image/gif\r\n\r\nGIF89a\r\n");
    EXPECT_TRUE(render::LoadMailFile(mail, image, m_nText, m_nHtml));
    ASSERT_EQ(image.list.size(), 1u);
    EXPECT_EQ(ReadAll(image.list[0].path), kHead + m_mails.prefix() + shown + kNoPartTail);
}

// Environment settings in the form NAME=value, and whether the error pages must then be Japanese.
struct LanguageCase {
    const char* name;
    std::vector<std::string> settings;
    bool japanese;
};

// Joins the page fixture with the language rows, so TMPDIR and the language are both set for each
// of them.
class ErrorPageLanguageTest : public PageBuilderTest,
                              public ::testing::WithParamInterface<LanguageCase> {};

// The error pages speak the user's language: Japanese in Shift-JIS, else
// English in ASCII, around the same path.
TEST_P(ErrorPageLanguageTest, FollowsTheLocale) {
    // Both error pages are checked under one language, as they share the head and differ in what
    // follows the path.
    const LanguageCase& c = GetParam();
    // A locale that is not installed would look like a wrong translation, so the test stops here
    // with a hint. Both are checked for each row, whichever it uses.
    for (const char* locale : {"ja_JP.UTF-8", "en_US.UTF-8"})
        ASSERT_TRUE(ScopedLanguage::Available(locale))
            << locale << " is missing: bash scripts/setup-deps.sh makes it";
    const ScopedLanguage language(c.settings);
    // If the settings did not take effect, the comparisons below would say nothing about the row.
    ASSERT_TRUE(language.Applied());
    const std::string head = c.japanese ? kHead
                                        : "<HTML><HEAD></HEAD><BODY bgcolor=\"#ff0080\">\r\n"
                                          "<P>The file<BR>";
    const std::string notFound =
        c.japanese ? kNotFoundTail : "<BR>was not found</P>\r\n</BODY></HTML>";
    const std::string noPart =
        c.japanese ? kNoPartTail : "<BR>has no part to show</P>\r\n</BODY></HTML>";
    Pages missing;
    EXPECT_FALSE(render::LoadMailFile("/no/\xE6\x97\xA5.eml", missing, m_nText, m_nHtml));
    ASSERT_EQ(missing.list.size(), 1u);
    // The path is the same in either language: its non-ASCII characters are references, so they do
    // not depend on the page's encoding.
    EXPECT_EQ(ReadAll(missing.list[0].path), head + "/no/&#26085;.eml" + notFound);
    Pages image;
    const std::string mail = m_mails.Write("i.eml", "Content-Type: image/gif\r\n\r\nGIF89a\r\n");
    EXPECT_TRUE(render::LoadMailFile(mail, image, m_nText, m_nHtml));
    ASSERT_EQ(image.list.size(), 1u);
    EXPECT_EQ(ReadAll(image.list[0].path), head + mail + noPart);
}

// The usual gettext order: LC_ALL beats LC_MESSAGES, which beats LANG. LANGUAGE comes before the
// locale's own language, except under the C locale, and is a list, so "fr:ja" ends at Japanese
// because there is no French catalog. Without a matching catalog the English text is used.
INSTANTIATE_TEST_SUITE_P(
    Locales, ErrorPageLanguageTest,
    ::testing::Values(
        LanguageCase{"NoLocale", {}, false}, LanguageCase{"English", {"LANG=en_US.UTF-8"}, false},
        LanguageCase{"Japanese", {"LANG=ja_JP.UTF-8"}, true},
        LanguageCase{"CLocaleOverridesLang", {"LANG=ja_JP.UTF-8", "LC_ALL=C"}, false},
        LanguageCase{"MessagesJapanese", {"LANG=en_US.UTF-8", "LC_MESSAGES=ja_JP.UTF-8"}, true},
        LanguageCase{"LanguageListFirstWithCatalog", {"LANG=en_US.UTF-8", "LANGUAGE=fr:ja"}, true},
        LanguageCase{"LanguageOverJapaneseLocale", {"LANG=ja_JP.UTF-8", "LANGUAGE=en"}, false},
        LanguageCase{"NoCatalog", {"LANG=en_US.UTF-8", "LANGUAGE=de"}, false}),
    [](const auto& info) { return std::string(info.param.name); });

// An input and what ToCharacterReferences must return for it; the two are equal where nothing may
// change.
struct ReferenceCase {
    std::string text;
    std::string out;
};

// Calls the function on its own, so no file name is needed that the file system would accept. It
// does no escaping: the "&amp;" of the first row stays as it is. For C3 A9 the value is 3 * 64 +
// 41 = 233. After a broken sequence it picks up again at the next byte, as the rows with a
// character behind stray bytes show.
TEST(CharacterReferencesTest, WellFormedUtf8Only) {
    const std::vector<ReferenceCase> cases = {
        {"plain ascii &amp;", "plain ascii &amp;"},
        {"caf\xC3\xA9", "caf&#233;"},
        {"\xC2\x80\xDF\xBF", "&#128;&#2047;"},
        {"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", "&#26085;&#26412;&#35486;"},
        {"\xEF\xBF\xBD", "&#65533;"},
        {"\xF0\x9F\x98\x80", "&#128512;"},
        {"\xF4\x8F\xBF\xBF", "&#1114111;"},
        {"\xFF\xFE", "\xFF\xFE"},
        {"\xC0\xAF", "\xC0\xAF"},                 // overlong
        {"\xE0\x80\xAF", "\xE0\x80\xAF"},         // overlong
        {"\xED\xA0\x80", "\xED\xA0\x80"},         // surrogate
        {"\xF4\x90\x80\x80", "\xF4\x90\x80\x80"}, // above U+10FFFF
        {"\xE6\x97", "\xE6\x97"},                 // cut short
        {"\xE6\x97x\xC3\xA9", "\xE6\x97x&#233;"},
        {"\x80\xC3\xA9", "\x80&#233;"},
        {"\x8E\x77\x92\xE8", "\x8E\x77\x92\xE8"}, // Shift-JIS stays bytes
    };
    for (const auto& c : cases)
        EXPECT_EQ(render::ToCharacterReferences(c.text), c.out) << c.text;
}

// Four kinds of taken names: a file, a link to a file, a link to nothing and a directory. The page
// must get the fifth name, and nothing behind the first four may change.
TEST_F(PageBuilderTest, TakenNamesArePassedOverAndNeverWrittenThrough) {
    m_tmp.Write("pml00001.html", "someone else's");
    const std::string victim = m_mails.Write("victim", "keep");
    std::filesystem::create_symlink(victim, TmpFile("pml00002.html"));
    // Opening this name for creation in the usual way would create the link's target, which is why
    // the test looks for that file afterwards.
    std::filesystem::create_symlink(m_mails.prefix() + "dangling", TmpFile("pml00003.html"));
    std::filesystem::create_directory(TmpFile("pml00004.html"));
    Pages pages;
    Load("Content-Type: text/html\r\n\r\nnew\r\n", pages);
    ASSERT_EQ(pages.list.size(), 1u);
    EXPECT_EQ(pages.list[0].path, TmpFile("pml00005.html"));
    EXPECT_EQ(ReadAll(victim), "keep");
    EXPECT_FALSE(std::filesystem::exists(m_mails.prefix() + "dangling"));
    EXPECT_EQ(ReadAll(TmpFile("pml00001.html")), "someone else's");
    // Readable and writable by the owner alone, mode 0600, since the page holds the text of
    // someone's mail in a directory that others may share.
    EXPECT_EQ(std::filesystem::status(pages.list[0].path).permissions() &
                  std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

// With number 2 taken, three pages get 1, 3 and 4: the search starts at the lowest free number and
// not after the highest taken one.
TEST_F(PageBuilderTest, GapsAreFilledInNameOrder) {
    m_tmp.Write("pml00002.html", "");
    Pages pages;
    Load(kMixed, pages);
    ASSERT_EQ(pages.list.size(), 3u);
    EXPECT_EQ(pages.list[0].path, TmpFile("pml00001.html"));
    EXPECT_EQ(pages.list[1].path, TmpFile("pml00003.html"));
    EXPECT_EQ(pages.list[2].path, TmpFile("pml00004.html"));
}

// Large bodies are written on threads of their own; the pages still come in
// walk order, with their numbers and labels, each with its whole text.
TEST_F(PageBuilderTest, LargeBodiesWrittenMeanwhileComeInWalkOrder) {
    // 72 bytes with its line end, repeated up to at least 3 MiB.
    const std::string line(70, 'x');
    std::string plain, b64;
    while (plain.size() < (3u << 20))
        plain += line + "\r\n";
    // Each line has 72 digits, a multiple of 4, so it decodes to 54 bytes on its own and no
    // padding occurs in the middle of the body.
    while (b64.size() < (3u << 20))
        b64 += "PGI+" + line.substr(0, 68) + "\r\n"; // "<b>" and then 'x' bits
    std::string mail = "Content-Type: multipart/mixed; boundary=b\r\n\r\n";
    // Each round puts a small page between two large ones. The small one is finished early, yet
    // must keep its place, number and label.
    for (int round = 0; round < 3; ++round)
        mail += "--b\r\n\r\n" + plain + "--b\r\nContent-Type: text/html\r\n\r\nsmall\r\n" +
                "--b\r\nContent-Type: text/html\r\nContent-Transfer-Encoding: base64\r\n\r\n" + b64;
    mail += "--b--\r\n";
    Pages pages;
    ASSERT_TRUE(Load(mail, pages));
    ASSERT_EQ(pages.list.size(), 9u);
    EXPECT_EQ(pages.Labels(),
              (std::vector<std::string>{"Text-1", "HTML-1", "HTML-2", "Text-2", "HTML-3", "HTML-4",
                                        "Text-3", "HTML-5", "HTML-6"}));
    // The expected bytes come from reading the same body directly with MailSource, so the page on
    // disk is compared with a read that does not go through the page writer.
    std::string decoded;
    {
        mail::MailSource src;
        ASSERT_TRUE(
            src.Open(m_mails.Write("b.eml", "Content-Transfer-Encoding: base64\r\n\r\n" + b64)));
        src.Parse();
        src.ReadBody(src.root, decoded);
    }
    const std::string plainPage =
        std::string("<HTML><HEAD></HEAD><BODY><PRE>\r\n") + plain + "</PRE></BODY></HTML>";
    for (std::size_t i = 0; i < pages.list.size(); ++i) {
        char name[32];
        // File numbers start at 1 and list indexes at 0, hence i + 1.
        std::snprintf(name, sizeof name, "pml%05zu.html", i + 1);
        EXPECT_EQ(pages.list[i].path, TmpFile(name));
        const std::string bytes = ReadAll(pages.list[i].path);
        // The three parts of a round in turn: for i = 4, 4 % 3 is 1, so the small page of the
        // second round is expected.
        const std::string want = i % 3 == 0 ? plainPage : i % 3 == 1 ? "small\r\n" : decoded;
        EXPECT_EQ(bytes.size(), want.size()) << i;
        // Compared as a truth value, with the size checked before it, so that a failure does not
        // print megabytes of text.
        EXPECT_TRUE(bytes == want) << i;
    }
}

// Large converted texts, written on threads of their own, come out whole:
// UTF-16 from the exact bytes before each delimiter line, UTF-7 from lines.
TEST_F(PageBuilderTest, LargeConvertedTextsAreWholeOnTheirThreads) {
    // Each input grows together with the text expected from it, one line at a time, so the two
    // cannot drift apart.
    std::string utf16;
    std::string utf16Text;
    std::string utf7;
    std::string utf7Text;
    while (utf16.size() < (3u << 20)) {
        // Five code units in 10 bytes: 'a', '<', U+65E5, CR and LF. The length is given because
        // the literal is full of zeros.
        utf16 += std::string("a\0<\0\xE5\x65\r\0\n\0", 10);
        utf16Text += "a&lt;\xE6\x97\xA5\r\n";
    }
    while (utf7.size() < (3u << 20)) {
        utf7 += "b+AOk-c\r\n";
        // The literal is split because 'c' is a hex digit and would be read as part of the escape
        // before it.
        utf7Text += "b\xC3\xA9"
                    "c\r\n";
    }
    // The UTF-16 bodies are followed by an extra CR LF that goes with the delimiter line and must
    // not reach the page. The UTF-7 body has none, since the end of its last line already stands
    // before the delimiter. The third part has no transfer encoding and must come out like the
    // first, which is binary.
    const std::string mail = "Content-Type: multipart/mixed; boundary=b\r\n\r\n"
                             "--b\r\nContent-Type: text/plain; charset=utf-16le\r\n"
                             "Content-Transfer-Encoding: binary\r\n\r\n" +
                             utf16 + "\r\n--b\r\nContent-Type: text/plain; charset=utf-7\r\n\r\n" +
                             utf7 + "--b\r\nContent-Type: text/plain; charset=utf-16le\r\n\r\n" +
                             utf16 + "\r\n--b--\r\n";
    Pages pages;
    ASSERT_TRUE(Load(mail, pages));
    ASSERT_EQ(pages.list.size(), 3u);
    // One name for the three pages, because the texts were converted from two different charsets.
    EXPECT_EQ(pages.charsets, (std::vector<std::string>{"UTF-8", "UTF-8", "UTF-8"}));
    const std::string want[] = {PlainPage(utf16Text), PlainPage(utf7Text), PlainPage(utf16Text)};
    for (std::size_t i = 0; i < 3; ++i) {
        const std::string bytes = ReadAll(pages.list[i].path);
        EXPECT_EQ(bytes.size(), want[i].size()) << i;
        EXPECT_TRUE(bytes == want[i]) << i;
    }
}

// A run of names taken by earlier loads, with gaps and look-alike names that
// are no page names: the gaps are used in order.
TEST_F(PageBuilderTest, RunsOfTakenNamesArePassedOverInOrder) {
    // Numbers 1, 2, 4 and 6 are taken. The other four names have too few or too many digits,
    // another ending or a letter in front, so they must not block 3 or 5. The pages therefore get
    // 3, 5 and 7.
    for (const char* name : {"pml00001.html", "pml00002.html", "pml00004.html", "pml00006.html",
                             "pml3.html", "pml00005.htm", "xpml00005.html", "pml000005.html"})
        m_tmp.Write(name, "");
    Pages pages;
    Load(kMixed, pages);
    ASSERT_EQ(pages.list.size(), 3u);
    EXPECT_EQ(pages.list[0].path, TmpFile("pml00003.html"));
    EXPECT_EQ(pages.list[1].path, TmpFile("pml00005.html"));
    EXPECT_EQ(pages.list[2].path, TmpFile("pml00007.html"));
}

// A folder where no file can be created: the error names it and the reason.
std::string UnwritableFolder(const TempDir& tmp) {
    // Root is not stopped by a directory's permission bits, so the second way would not make
    // creation fail for it.
    if (::geteuid() == 0)
        return "/sys"; // root may write anywhere else
    std::filesystem::create_directory(tmp.path() / "ro");
    // Read and search but no write permission, so the folder can be listed while creating a file
    // in it fails.
    std::filesystem::permissions(tmp.path() / "ro", std::filesystem::perms::owner_read |
                                                        std::filesystem::perms::owner_exec);
    return (tmp.path() / "ro").string();
}

TEST_F(PageBuilderTest, UncreatablePageNamesFolderAndReason) {
    // The next line replaces the TMPDIR that the fixture set, after its directories were made, so
    // writing the mail itself still works.
    const std::string folder = UnwritableFolder(m_tmp);
    ::setenv("TMPDIR", folder.c_str(), 1);
    Pages pages;
    // True although no page came out: the result tells whether the mail could be opened, and
    // failed pages are reported through OnPageError.
    EXPECT_TRUE(Load("Content-Type: text/plain\r\n\r\nx\r\n", pages));
    EXPECT_TRUE(pages.list.empty());
    // The text page, then the error page that stands in for it.
    ASSERT_EQ(pages.errors.size(), 2u);
    for (const auto& e : pages.errors) {
        // The folder is reported with its final slash and the file name is empty, because no file
        // was created that could be named. Compare IncompletePageIsRemoved, where a file existed
        // and is named.
        EXPECT_EQ(e.folder, folder + "/");
        EXPECT_EQ(e.file, "");
        EXPECT_EQ(e.error, EACCES);
        EXPECT_EQ(e.Reason(), std::strerror(EACCES));
    }
}

// The number is filled up with zeros to five digits and is not cut when it has more.
TEST(PageFileNameTest, FiveDigitsOrMore) {
    EXPECT_EQ(render::PageFileName("/t/", 1), "/t/pml00001.html");
    EXPECT_EQ(render::PageFileName("/t/", 123456), "/t/pml123456.html");
}

// A page that cannot be written completely is removed and not handed over.
TEST_F(PageBuilderTest, IncompletePageIsRemoved) {
    // Written before the fork, while no size limit is in force; the mail is itself larger than the
    // limit set in the child.
    const std::string mail = m_mails.Write(
        "big.eml", "Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\n"
                   "Content-Type: text/html\r\n\r\n" +
                       std::string(200000, 'x') +
                       "\r\n--b\r\nContent-Type: text/html\r\n\r\nsmall\r\n--b--\r\n");
    // Carries the child's findings as text, since checks that fail in a child process would be
    // lost to the test run.
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    // The size limit and the ignored signal apply to a whole process, so the load runs in a child
    // and the other tests are not affected.
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        // Without this the signal would end the child at the limit; ignored, the write fails with
        // EFBIG, and that is the reason to be reported.
        std::signal(SIGXFSZ, SIG_IGN);
        // Half of the large body's 200000 bytes, and far more than the small page needs.
        rlimit limit{100000, 100000};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        Pages pages;
        render::LoadMailFile(mail, pages, m_nText, m_nHtml);
        // One line for each page, then the number of errors, then one line for each error with its
        // parts separated by '|'.
        std::string report;
        for (const auto& p : pages.list)
            report += p.path + "\n";
        report += "errors " + std::to_string(pages.errors.size()) + "\n";
        for (const auto& e : pages.errors)
            report += e.folder + "|" + e.file + "|" + e.Reason() + "\n";
        // The child leaves by _exit right after this, so neither the fixture's destructors nor the
        // test framework run in it, and the parent keeps its directories.
        [[maybe_unused]] auto n = ::write(fds[1], report.data(), report.size());
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string report;
    char buf[4096];
    // Reads until the end of the pipe, which comes when the child is gone, because the parent
    // closed its own writing end above. Waiting for the child comes after the reading, so a full
    // pipe could not block it.
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;)
        report.append(buf, static_cast<std::size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // The big page failed and its number was used again for the small one.
    EXPECT_EQ(report, TmpFile("pml00001.html") + "\nerrors 1\n" + m_tmp.prefix() + "|" +
                          TmpFile("pml00001.html") + "|" + std::strerror(EFBIG) + "\n");
    // The name was free again after the large page was removed, so it now holds the small page
    // alone, and no second file was made.
    EXPECT_EQ(ReadAll(TmpFile("pml00001.html")), "small\r\n");
    EXPECT_FALSE(std::filesystem::exists(TmpFile("pml00002.html")));
}

} // namespace
