#include "browser_support.h"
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

std::string Page(const std::string& text) {
    return "<html><head><title>" + text + "</title></head><body><p>" + text + "</p></body></html>";
}

TEST(PageCharset, DetectsJapaneseEncodings) {
    EXPECT_EQ(DetectCharset(Page(Encode(kJapanese, "SHIFT_JIS"))), "SHIFT_JIS");
    EXPECT_EQ(DetectCharset(Page(Encode(kJapanese, "ISO-2022-JP"))), "ISO-2022-JP");
    EXPECT_EQ(DetectCharset(Page(Encode(kJapanese, "EUC-JP"))), "EUC-JP");
    EXPECT_EQ(DetectCharset(Page(kJapanese)), "UTF-8");
}

TEST(PageCharset, MostlyAsciiUtf8IsUtf8) {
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
    EXPECT_EQ(DetectCharset("<html><title>plain</title></html>"), "");
    EXPECT_EQ(DetectCharset(""), "");
}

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
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(CharsetForFile(fifo), LocaleCharset()); // and does not wait for a writer
    EXPECT_EQ(CharsetForFile(dir.Write("ascii.html", "<p>plain</p>")), LocaleCharset());
}

TEST(PageCharset, OnlyTheHeadOfAFileIsRead) {
    ScratchDir dir;
    std::string bytes(platform::kCharsetScanLimit, ' ');
    bytes += Page(Encode(kJapanese, "SHIFT_JIS"));
    EXPECT_EQ(CharsetForFile(dir.Write("late.html", bytes)), LocaleCharset());
    bytes.erase(0, 1024); // now the Japanese starts inside the scanned part
    EXPECT_EQ(CharsetForFile(dir.Write("early.html", bytes)), "SHIFT_JIS");
}

} // namespace
