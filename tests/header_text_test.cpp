// Header texts decoded for display, and the header fields of a mail file.
#include "header_fields.h"
#include "header_text.h"
#include "scoped_env.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <glib.h>

#include <clocale>

namespace {

using mail::DecodeAddressList;
using mail::DecodeHeaderText;
using mail::DecodeParameter;
using mail::FormatHeaderDate;

// Checks how raw header bytes become text for display, and how the header block of a mail file is
// read. Encoded words run as a table of raw and decoded pairs through one parameterised test;
// address lists, dates, parameters, header fields and direction controls each have tests of their
// own with literal input. Header texts, address lists and dates share one rule: what cannot be
// decoded comes back as it was. The date test fixes time zone and locale first, and the header
// block test writes a real file.
struct TextCase {
    const char* raw;
    const char* decoded;
};

class HeaderTextTest : public testing::TestWithParam<TextCase> {};

TEST_P(HeaderTextTest, DecodesToUtf8) {
    EXPECT_EQ(DecodeHeaderText(GetParam().raw), GetParam().decoded);
}

// The blank between two neighbouring encoded words is dropped, so "a" and "b" give "ab", while a
// blank next to plain text stays. The split UTF-7 case needs the bytes of both words joined before
// the charset is converted: "+AP" and "Y-sche" only make "ö" (U+00F6, "+APY-") together. A bad
// word does not stop a good one after it from being decoded.
INSTANTIATE_TEST_SUITE_P(
    EncodedWords, HeaderTextTest,
    testing::Values(TextCase{"=?UTF-8?B?5pel5pys6Kqe?= mail", "日本語 mail"},
                    TextCase{"=?utf-8?q?caf=C3=A9?=", "café"},
                    TextCase{"=?ISO-2022-JP?B?GyRCRnxLXDhsGyhC?=", "日本語"},
                    TextCase{"=?ISO-8859-1?Q?Caf=E9_au_lait?=", "Café au lait"},
                    TextCase{"=?iso-8859-1?b?Q2Fm6Q==?=", "Café"},
                    TextCase{"=?utf-8?q?a?= =?utf-8?q?b?=", "ab"},
                    // UTF-7, under both its names, split words joined.
                    TextCase{"=?utf-7?Q?Fr+APY-sche_und_Kr+APY-ten?=", "Frösche und Kröten"},
                    TextCase{"Re: =?UTF-7?B?K1plVm5MSXFlLQ==?= mail", "Re: 日本語 mail"},
                    TextCase{"=?unicode-1-1-utf-7?Q?+AOk-t+AOk-?=", "été"},
                    TextCase{"=?utf-7?Q?Fr+AP?= =?utf-7?Q?Y-sche?=", "Frösche"},
                    TextCase{"plain words", "plain words"},
                    // Raw bytes: UTF-8, else Shift_JIS.
                    TextCase{"raw \xe6\x97\xa5", "raw 日"}, TextCase{"raw \x93\xfa", "raw 日"},
                    // What cannot be decoded stays as it is.
                    TextCase{"=?x-no-such-charset?Q?abc?= ok", "=?x-no-such-charset?Q?abc?= ok"},
                    TextCase{"=?UTF-8?B?!!!?=", "=?UTF-8?B?!!!?="},
                    TextCase{"=?UTF-8?Q?bad=ZZ?= and =?utf-8?q?good?=",
                             "=?UTF-8?Q?bad=ZZ?= and good"},
                    TextCase{"=?UTF-8?B?", "=?UTF-8?B?"}, TextCase{"", ""}));

TEST(AddressListTest, DecodesNamesAndKeepsAddresses) {
    EXPECT_EQ(DecodeAddressList("=?ISO-8859-1?Q?Andr=E9?= <andre@example.org>, bob@example.com"),
              "André <andre@example.org>, bob@example.com");
    EXPECT_EQ(DecodeAddressList("=?ISO-2022-JP?B?GyRCRnxLXDhsGyhC?= <a@example.jp>"),
              "日本語 <a@example.jp>");
    EXPECT_EQ(DecodeAddressList("=?utf-7?Q?J+APY-rg_M+APw-ller?= <j@example.de>, "
                                "=?Unicode-1-1-UTF-7?B?K1plVm5MSXFlLQ==?= <n@example.jp>"),
              "Jörg Müller <j@example.de>, 日本語 <n@example.jp>");
    EXPECT_EQ(DecodeAddressList("=?x-bad?Q?who?= <w@example.org>"),
              "=?x-bad?Q?who?= <w@example.org>");
    // The empty group gains a blank before its semicolon, so this text is not passed through byte
    // for byte.
    EXPECT_EQ(DecodeAddressList("undisclosed-recipients:;"), "undisclosed-recipients: ;");
}

TEST(HeaderDateTest, FormatsDatesAndKeepsOtherText) {
    // The expected hour depends on the zone of the process, so it is set before anything is
    // formatted.
    const testing_support::ScopedEnv tz("TZ", "UTC");
    std::setlocale(LC_ALL, "C");
    const std::string date = FormatHeaderDate("Tue, 22 Dec 2026 09:20:36 +0900");
    EXPECT_NE(date.find("2026"), std::string::npos) << date;
    // 09:20:36 at +0900 is 00:20:36 in UTC on the same day. Only the year and the time are looked
    // for, which leaves the rest of the layout free.
    EXPECT_NE(date.find("00:20:36"), std::string::npos) << date;
    EXPECT_EQ(FormatHeaderDate("not a date at all"), "not a date at all");
}

TEST(ParameterTest, DecodesRfc2231AndEncodedWords) {
    using Params = std::vector<std::pair<std::string, std::string>>;
    // A name ending in a star marks a percent-encoded section. The charset stands only in section
    // 0 and holds for section 1 too: %E6%97%A5 is 日 and %E6%9C%AC is 本.
    EXPECT_EQ(DecodeParameter(
                  Params{{"filename*0*", "utf-8''%E6%97%A5"}, {"filename*1*", "%E6%9C%AC.pdf"}},
                  "filename"),
              "日本.pdf");
    // The language between the two quotes, "fr", is not part of the value; %E9 is read as
    // ISO-8859-1.
    EXPECT_EQ(DecodeParameter(Params{{"filename*", "iso-8859-1'fr'caf%E9.txt"}}, "filename"),
              "café.txt");
    // An encoded word in a plain parameter is decoded too, even with ".txt" right behind it and no
    // blank between.
    EXPECT_EQ(DecodeParameter(Params{{"name", "=?UTF-8?B?5pel5pys6Kqe?=.txt"}}, "name"),
              "日本語.txt");
    EXPECT_EQ(DecodeParameter(Params{{"name", "a \"quoted\" name.txt"}}, "name"),
              "a \"quoted\" name.txt");
    // An absent parameter gives an empty string, not an error.
    EXPECT_EQ(DecodeParameter(Params{{"charset", "x"}}, "filename"), "");
    // The lookup of field values: the plain form first, sections up to a gap.
    EXPECT_EQ(DecodeParameter(Params{{"filename*", "utf-8''x"}, {"FileName", "plain"}}, "filename"),
              "plain");
    // Section 2 is absent, so joining stops after "b" and the "d" of section 3 is left out.
    EXPECT_EQ(DecodeParameter(Params{{"name*0", "a"}, {"name*1", "b"}, {"name*3", "d"}}, "name"),
              "ab");
    // Encoded and plain sections may be mixed: 93 FA is 日 in Shift_JIS, and ".txt" is taken as it
    // stands.
    EXPECT_EQ(DecodeParameter(Params{{"name*0*", "shift_jis''%93%FA"}, {"name*1", ".txt"}}, "name"),
              "日.txt");
}

TEST(HeaderFieldsTest, ReadsTheHeaderBlockUnfolded) {
    testing_support::TempDir dir;
    // Covers a name in capitals with a blank before its colon, a folded line, a field without a
    // body, and a Subject after the blank line that must not count as a header. That leaves three
    // fields.
    const std::string path = dir.Write("m.eml", "From: a@example.org\r\n"
                                                "SUBJECT : one\r\n two\r\n"
                                                "X-Empty:\r\n"
                                                "\r\n"
                                                "Subject: in the body\r\n");
    mail::MailSource source;
    ASSERT_TRUE(source.Open(path));
    const auto fields = mail::ReadHeaderFields(source.file());
    ASSERT_EQ(fields.size(), 3u);
    // Names are stored in lower case, and the lookups below ask for them that way.
    EXPECT_EQ(fields[0].name, "from");
    EXPECT_EQ(fields[0].body, "a@example.org");
    const mail::HeaderField* subject = mail::FindHeaderField(fields, "subject");
    ASSERT_NE(subject, nullptr);
    EXPECT_EQ(subject->body, "one two");
    // A field with nothing after its colon is kept with an empty body, so it can be told from an
    // absent one, for which the lookup gives null.
    EXPECT_EQ(mail::FindHeaderField(fields, "x-empty")->body, "");
    EXPECT_EQ(mail::FindHeaderField(fields, "date"), nullptr);
}

TEST(BidiControlsTest, AreDroppedAndNothingElse) {
    // After U+202E the text "fdp.exe" is drawn from right to left, so the first name would look
    // like "invoiceexe.pdf". The joiners U+200D and U+200C stay, because emoji sequences and some
    // scripts need them. Bytes that are not valid UTF-8 pass through unchanged, even a cut
    // sequence such as E2 80.
    const std::pair<std::string, std::string> cases[] = {
        {"invoice\u202Efdp.exe", "invoicefdp.exe"},
        {"\u202A\u202B\u202C\u202D\u202E\u2066\u2067\u2068\u2069\u200E\u200F\u061Cx", "x"},
        {"\u05E9\u05DC\u05D5\u05DD \u0627\u0644\u0633\u0644\u0627\u0645", // the letters stay
         "\u05E9\u05DC\u05D5\u05DD \u0627\u0644\u0633\u0644\u0627\u0645"},
        {"\U0001F469\u200D\U0001F4BB \u200Cx", "\U0001F469\u200D\U0001F4BB \u200Cx"},
        {"raw \xff\xe2\x80", "raw \xff\xe2\x80"},
    };
    for (const auto& [text, shown] : cases)
        EXPECT_EQ(mail::WithoutBidiControls(text), shown) << text;
}

TEST(ShownTextTest, IsValidUtf8WithoutDirectionControls) {
    // Unlike the function tested above, this one also repairs the encoding: the three stray bytes
    // FF E2 80 become three U+FFFD, one for each byte.
    const std::pair<std::string, std::string> cases[] = {
        {"application/\u202Efdp.exe", "application/fdp.exe"},
        {"\u2066Boss\u2069 \u200F<boss@example.org>\u061C", "Boss <boss@example.org>"},
        {"raw \xff\xe2\x80 end", "raw \uFFFD\uFFFD\uFFFD end"},
        {"\xe2\x80\xae", ""}, // U+202E
        {"\u05E9\u05DC\u05D5\u05DD", "\u05E9\u05DC\u05D5\u05DD"},
        {"", ""},
    };
    for (const auto& [text, shown] : cases) {
        EXPECT_EQ(mail::ShownText(text), shown) << text;
        // With length -1 GLib checks up to the terminating zero byte.
        EXPECT_TRUE(g_utf8_validate(mail::ShownText(text).c_str(), -1, nullptr)) << text;
    }
}

} // namespace
