/*
 * Checks how the charset of a page is chosen, from its raw bytes up to the final decision.
 * DetectCharset judges bytes alone and gives an empty string for plain ASCII; GuessCharset also
 * weighs the user's language, which matters for short text that is not UTF-8. CharsetForFile works
 * on the head of a file and answers with LocaleCharset when the bytes settle nothing.
 * CharsetForPage yields two names: a fallback from the declared label or the bytes, and the one
 * used, where the page's own declaration wins.
 */
#include "browser_support.h"
#include "locale_env.h"
#include "page_charset.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

namespace {

using browser_test::Encode;
using browser_test::ScratchDir;
using platform::CharsetForFile;
using platform::DetectCharset;
using platform::LocaleCharset;

const char kJapanese[] =
    "件名：会議の日程について。明日の午後三時から会議室で打ち合わせを行います。";

// Takes text that is already encoded and puts ASCII tags around it. The text goes in twice, which
// gives the detector double the bytes to judge.
std::string Page(const std::string& text) {
    return "<html><head><title>" + text + "</title></head><body><p>" + text + "</p></body></html>";
}

TEST(PageCharset, DetectsJapaneseEncodings) {
    EXPECT_EQ(DetectCharset(Page(Encode(kJapanese, "SHIFT_JIS"))), "SHIFT_JIS");
    // ISO-2022-JP has no byte above 0x7F: escape sequences mark the Japanese, so taking all 7-bit
    // input for ASCII would fail here.
    EXPECT_EQ(DetectCharset(Page(Encode(kJapanese, "ISO-2022-JP"))), "ISO-2022-JP");
    EXPECT_EQ(DetectCharset(Page(Encode(kJapanese, "EUC-JP"))), "EUC-JP");
    EXPECT_EQ(DetectCharset(Page(kJapanese)), "UTF-8");
}

TEST(PageCharset, MostlyAsciiUtf8IsUtf8) {
    // The last letter is C3 A9 in UTF-8; the cut before A9 below leaves a lone lead byte C3 at the
    // end.
    const std::string text = "<pre>This week: tabs at the bottom and caf\xC3\xA9 recipes.</pre>";
    EXPECT_EQ(DetectCharset(text), "UTF-8");
    // Cut inside the last letter, as the head of a longer file may be.
    EXPECT_EQ(DetectCharset(text.substr(0, text.find("\xA9"))), "UTF-8");
    // Latin-1 bytes are not UTF-8.
    EXPECT_NE(DetectCharset("<pre>caf\xE9 cr\xE8"
                            "me br\xFB"
                            "l\xE9"
                            "e</pre>"),
              "UTF-8");
}

TEST(PageCharset, PlainAsciiAndNothingGiveNoAnswer) {
    // Empty means "no answer", not "ASCII"; for a file the locale's charset then takes its place.
    EXPECT_EQ(DetectCharset("<html><title>plain</title></html>"), "");
    EXPECT_EQ(DetectCharset(""), "");
}

// Text that is not UTF-8 with too few bytes above 0x7F for the detector:
// windows-1252 unless the user reads Japanese; longer text as detected.
TEST(PageCharset, ShortTextIsWindows1252OutsideJapanese) {
    const std::string shortLatin1 = "<PRE>\r\nna\xEFve caf\xE9\r\n</PRE>";
    const std::string word = "<PRE>\r\ncaf\xE9\r\n</PRE>";
    const std::string longLatin1 = Encode("<PRE>Le naïf élève a mangé une crème brûlée près "
                                          "de la fenêtre. Déjà l'été.</PRE>",
                                          "ISO-8859-1");
    const std::string shortUtf8 = "<PRE>caf\xC3\xA9</PRE>";
    // The bytes are 89 EF 8B 63, so just three are above 0x7F: too few to overrule an English
    // user's language below.
    const std::string shortSjis = "<PRE>" + Encode("会議", "SHIFT_JIS") + "</PRE>"; // 4 bytes
    const std::string longRussian =
        Encode("<PRE>Привет, как дела? Сегодня хорошая погода.</PRE>", "WINDOWS-1251");
    struct Case {
        std::vector<std::string> language;
        std::string bytes;
        std::string charset;
    };
    // Rows that expect DetectCharset(...) say that the detector's answer passes through unchanged,
    // whatever it is. The language follows gettext's order: LANGUAGE outranks LC_MESSAGES, which
    // outranks LANG, so LANG=ja_JP with LC_MESSAGES=en_US does not count as Japanese.
    const Case cases[] = {
        {{"LANG=en_US.UTF-8"}, shortLatin1, "windows-1252"},
        {{"LANG=en_US.UTF-8"}, word, "windows-1252"},
        {{"LANG=en_US.UTF-8"}, longLatin1, DetectCharset(longLatin1)},
        {{"LANG=en_US.UTF-8"}, longRussian, "WINDOWS-1251"},
        {{"LANG=en_US.UTF-8"}, shortUtf8, "UTF-8"},
        {{"LANG=en_US.UTF-8"}, "<PRE>plain</PRE>", ""},
        {{"LANG=C"}, word, "windows-1252"},
        {{"LANG=en_US.UTF-8", "LC_MESSAGES=ja_JP.UTF-8"}, word, DetectCharset(word)},
        {{"LANG=ja_JP.UTF-8"}, shortLatin1, DetectCharset(shortLatin1)},
        {{"LANG=ja_JP.UTF-8"}, word, DetectCharset(word)},
        {{"LANG=en_US.UTF-8", "LANGUAGE=ja"}, word, DetectCharset(word)},
        {{"LANG=ja_JP.UTF-8", "LC_MESSAGES=en_US.UTF-8"}, word, "windows-1252"},
        {{"LANG=ja_JP.UTF-8"}, shortUtf8, "UTF-8"},
    };
    // The detector's own answer for the short word is no Western one.
    ASSERT_NE(DetectCharset(word), "windows-1252");
    // Names are compared as text and the detector writes its own in capitals, so both spellings
    // are ruled out. If it answered "windows-1252" itself, the Japanese rows for this word would
    // pass even with the language ignored.
    ASSERT_NE(DetectCharset(word), "WINDOWS-1252");
    // Pins the value that the longLatin1 row computed: longer text keeps the detector's ISO-8859-1
    // and is not renamed windows-1252.
    EXPECT_EQ(DetectCharset(longLatin1), "ISO-8859-1");
    for (const Case& c : cases) {
        const testing_support::ScopedLanguage language(c.language);
        EXPECT_EQ(platform::GuessCharset(c.bytes), c.charset)
            << c.language.back() << " " << c.bytes;
    }
    {
        const testing_support::ScopedLanguage japanese({"LANG=ja_JP.UTF-8"});
        EXPECT_TRUE(platform::IsJapaneseLocale());
        EXPECT_EQ(platform::GuessCharset(shortSjis), DetectCharset(shortSjis));
    }
    // Lives to the end of the test, so the file and page checks below also run as English.
    const testing_support::ScopedLanguage english({"LANG=en_US.UTF-8"});
    EXPECT_FALSE(platform::IsJapaneseLocale());
    EXPECT_EQ(platform::GuessCharset(shortSjis), "windows-1252");
    ScratchDir dir;
    EXPECT_EQ(CharsetForFile(dir.Write("short.txt", shortLatin1)), "windows-1252");
    const platform::PageCharset page = platform::CharsetForPage(dir.Write("p.html", word), "");
    EXPECT_EQ(page.fallback, "windows-1252");
    EXPECT_EQ(page.used, "windows-1252");
    // A declared charset is not guessed.
    EXPECT_EQ(platform::CharsetForPage(dir.Write("q.html", word), "iso-8859-2").fallback,
              "ISO-8859-2");
}

// Other tests expect LocaleCharset() as the fallback; an empty name could not be told from the
// detector's "no answer".
TEST(PageCharset, LocaleCharsetIsNamed) {
    EXPECT_FALSE(LocaleCharset().empty());
}

TEST(PageCharset, FileIsDetectedFromItsBytes) {
    ScratchDir dir;
    EXPECT_EQ(CharsetForFile(dir.Write("sjis.html", Page(Encode(kJapanese, "SHIFT_JIS")))),
              "SHIFT_JIS");
}

TEST(PageCharset, UnreadableOrSpecialFileFallsBackToLocale) {
    ScratchDir dir;
    EXPECT_EQ(CharsetForFile(dir.Path() + "/missing.html"), LocaleCharset());
    EXPECT_EQ(CharsetForFile(dir.Path()), LocaleCharset());
    std::string fifo = dir.Path() + "/fifo";
    // Must stop the test on failure: without the FIFO the next check would just repeat the
    // missing-file case and pass.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(CharsetForFile(fifo), LocaleCharset()); // and does not wait for a writer
    EXPECT_EQ(CharsetForFile(dir.Write("ascii.html", "<p>plain</p>")), LocaleCharset());
}

TEST(PageCharset, OnlyTheHeadOfAFileIsRead) {
    ScratchDir dir;
    // As many spaces as are scanned, so the page starts at the first byte beyond the limit and the
    // scanned part is plain ASCII.
    std::string bytes(platform::kCharsetScanLimit, ' ');
    bytes += Page(Encode(kJapanese, "SHIFT_JIS"));
    EXPECT_EQ(CharsetForFile(dir.Write("late.html", bytes)), LocaleCharset());
    bytes.erase(0, 1024); // now the Japanese starts inside the scanned part
    // The page now starts 1024 bytes before the limit. It takes 209 bytes (37 two-byte characters,
    // twice, and 61 of tags), so it is scanned whole.
    EXPECT_EQ(CharsetForFile(dir.Write("early.html", bytes)), "SHIFT_JIS");
}

} // namespace

namespace {

using platform::CharsetDeclaredByPage;
using platform::CharsetForPage;
using platform::KnownCharset;

TEST(PageCharset, KnownLabelsAndTheirNames) {
    // Labels match in any case and with spaces around them. Some map to a wider charset, such as
    // gb2312 to GBK; an empty name means that the label cannot be used.
    const std::pair<const char*, const char*> cases[] = {
        {"windows-1251", "windows-1251"},
        {"CP1251", "windows-1251"},
        {" ISO-2022-JP ", "ISO-2022-JP"},
        {"iso-8859-2", "ISO-8859-2"},
        {"Latin2", "ISO-8859-2"},
        {"shift_jis", "Shift_JIS"},
        {"x-sjis", "Shift_JIS"},
        {"utf8", "UTF-8"},
        {"ISO-8859-1", "windows-1252"},
        {"us-ascii", "windows-1252"},
        {"gb2312", "GBK"},
        {"ks_c_5601-1987", "EUC-KR"},
        {"iso-8859-9", "windows-1254"},
        {"koi8-r", "KOI8-R"},
        // Unknown, misspelt and unusable ones.
        {"shift-jiss", ""},
        {"windows-1251x", ""},
        {"utf-7", ""},
        {"iso-2022-kr", ""},
        {"x-user-defined", ""},
        {"", ""},
    };
    for (const auto& [label, name] : cases)
        EXPECT_EQ(KnownCharset(label), name) << label;
    // KnownCharset turns us-ascii into windows-1252, so ASCII has to be recognised from the label
    // itself. CharsetForPage passes over such a declaration and looks at the bytes.
    EXPECT_TRUE(platform::IsAsciiLabel("US-ASCII"));
    EXPECT_TRUE(platform::IsAsciiLabel(" ascii"));
    EXPECT_FALSE(platform::IsAsciiLabel("iso-8859-1"));
}

TEST(PageCharset, WhatAPageDeclaresItself) {
    // An unknown name does not end the search: after charset=bogus, the next meta's cp1251 still
    // gives windows-1251.
    const std::pair<std::string, const char*> cases[] = {
        {"\xEF\xBB\xBF<p>x</p>", "UTF-8"},
        {"\xFF\xFE<\0p\0", "UTF-16LE"},
        {"<html><head><META CHARSET=\"Shift_JIS\"></head>", "Shift_JIS"},
        {"<meta charset='koi8-r'/>", "KOI8-R"},
        {"<meta http-equiv=\"Content-Type\" content=\"text/html; charset=iso-2022-jp\">",
         "ISO-2022-JP"},
        {"<meta name=x><meta charset=bogus><meta charset=cp1251>", "windows-1251"},
        // A converted UTF-16 page that still says so is read as UTF-8.
        {"<meta charset=\"utf-16\"><p>x</p>", "UTF-8"},
        {"<meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-16BE\">", "UTF-8"},
        {"<meta name=\"description\" content=\"x\">", ""},
        {"<body><meta charset=\"Shift_JIS\">", ""}, // not before the body
        {"<PRE>charset=utf-8</PRE>", ""},
        {"", ""},
    };
    for (const auto& [head, name] : cases)
        EXPECT_EQ(CharsetDeclaredByPage(head), name) << head;
}

TEST(PageCharset, PageDeclarationThenPartThenDetection) {
    ScratchDir dir;
    const std::string sjis = dir.Write("sjis.html", Page(Encode(kJapanese, "SHIFT_JIS")));
    const std::string meta =
        dir.Write("meta.html", "<meta charset=\"euc-jp\">" + Page(Encode(kJapanese, "EUC-JP")));
    struct Case {
        std::string path, declared, fallback, used;
    };
    // The fallback leaves out the page's own declaration: for the meta page declared as
    // windows-1251 it is windows-1251, while EUC-JP is used. A detected name keeps the detector's
    // spelling, SHIFT_JIS, where a label would give Shift_JIS.
    const Case cases[] = {
        {sjis, "", "SHIFT_JIS", "SHIFT_JIS"},
        {sjis, "windows-1251", "windows-1251", "windows-1251"},
        {sjis, "CP1251", "windows-1251", "windows-1251"},
        {sjis, "us-ascii", "SHIFT_JIS", "SHIFT_JIS"},
        {sjis, "no-such-charset", "SHIFT_JIS", "SHIFT_JIS"},
        {meta, "windows-1251", "windows-1251", "EUC-JP"},
        {dir.Path() + "/missing.html", "", LocaleCharset(), LocaleCharset()},
    };
    for (const Case& c : cases) {
        const platform::PageCharset charset = CharsetForPage(c.path, c.declared);
        EXPECT_EQ(charset.fallback, c.fallback) << c.path << " " << c.declared;
        EXPECT_EQ(charset.used, c.used) << c.path << " " << c.declared;
    }
}

} // namespace
