// Plain-text pages in blocks: where they are cut, and the stream that hands
// them over.
#include "browser_support.h"
#include "pieces_copy.h"
#include "text_pieces.h"
#include "text_pieces_convert.h"
#include "text_pieces_stream.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

using platform::CutIntoPieces;
using platform::JoinPieces;
using platform::PiecesSize;

const std::string kHead = "<HTML><HEAD></HEAD><BODY><PRE>";
const std::string kTail = "</PRE></BODY></HTML>";

std::string Page(const std::string& text) {
    return kHead + text + kTail;
}

TEST(TextPieces, CutsAfterLineEndsIntoBlocks) {
    struct Case {
        std::string text;
        std::size_t pieceSize;
        std::string joined; // the text part of the result
    };
    // A block as the engine is given it.
    const auto d = [](std::uint32_t rows, const std::string& text) {
        return platform::PieceOpen(rows) + text + "</DIV>";
    };
    // A block grows by whole lines until it reaches the piece size. In the first case aa and its
    // line end are 4 bytes, short of 5, so bb joins them and the block closes at 8; cc is what is
    // left. A text that is empty or one line break gives no blocks, yet the page is still
    // accepted.
    const Case cases[] = {
        // The break after <PRE> stays outside the blocks, in any of its forms.
        {"\r\naa\r\nbb\r\ncc\r\n", 5, "\r\n" + d(2, "aa\r\nbb\r\n") + d(1, "cc\r\n")},
        {"\naa\nbb\ncc\n", 3, "\n" + d(1, "aa\n") + d(1, "bb\n") + d(1, "cc\n")},
        {"\r\r\nx\n", 100, "\r" + d(2, "\r\nx\n")},
        // Blocks of empty lines; a block holds at least the piece size.
        {"\r\na\r\n\r\n\r\nb", 3, "\r\n" + d(1, "a\r\n") + d(2, "\r\n\r\n") + d(1, "b")},
        // A line longer than a block is not cut; a last line without LF ends the text.
        {"\r\nlong line here\r\nx", 4, "\r\n" + d(1, "long line here\r\n") + d(1, "x")},
        {"\r\n", 4, "\r\n"},
        {"", 4, ""},
        // Escaped markup is text.
        {"\r\n&lt;b&gt; &amp;\r\n", 4, "\r\n" + d(1, "&lt;b&gt; &amp;\r\n")},
    };
    for (const Case& c : cases) {
        const std::string page = Page(c.text);
        const auto cuts = CutIntoPieces(page, c.pieceSize);
        ASSERT_TRUE(cuts) << c.text;
        const std::string joined = JoinPieces(page, *cuts);
        EXPECT_EQ(joined, kHead + c.joined + kTail) << c.text;
        // PiecesSize is given the page's size and the cuts but no row counts, so it can agree with
        // the joined length only while every opening has the same size.
        EXPECT_EQ(PiecesSize(page.size(), *cuts), joined.size()) << c.text;
    }
}

TEST(TextPieces, EveryBlockOpensWithMarkupOfOneSizeThatCountsItsRows) {
    struct Case {
        std::uint32_t rows;
        std::string count; // as the markup gives it
    };
    // Row counts are padded to six digits and capped at 999999. A seventh digit would make an
    // opening longer than kPieceOpenSize and put the computed sizes out.
    const Case cases[] = {{0, "000000lh"},
                          {1, "000001lh"},
                          {4321, "004321lh"},
                          {999999, "999999lh"},
                          {5000000, "999999lh"}};
    for (const Case& c : cases) {
        const std::string open = platform::PieceOpen(c.rows);
        EXPECT_EQ(open.size(), platform::kPieceOpenSize) << c.rows;
        EXPECT_EQ(open.rfind("<DIV ", 0), 0u) << open;
        EXPECT_NE(open.find("content-visibility:auto"), std::string::npos) << open;
        EXPECT_NE(open.find(" " + c.count + "\">"), std::string::npos) << open;
    }
}

TEST(TextPieces, ABlockCountsItsLinesWrappedNarrowly) {
    const std::size_t w = platform::kNarrowColumns;
    struct Case {
        std::string text;
        std::uint32_t rows;
    };
    // A line takes its length divided by w, rounded up, and an empty one takes 1. So 2 * w + 1
    // characters give 3 rows, and the short line after them makes 4. The break right after the PRE
    // tag lies outside the block and is not counted.
    const Case cases[] = {
        {"\r\na\r\nb\r\n", 2},
        {"\r\n\r\n\r\n", 2}, // empty lines
        {"\r\n" + std::string(w, 'x') + "\r\n", 1},
        {"\r\n" + std::string(w + 1, 'x') + "\r\n", 2},
        {"\r\n" + std::string(2 * w + 1, 'x') + "\nshort\n", 4},
        {"\r\nlast line without LF", 1},
    };
    for (const Case& c : cases) {
        const std::string page = Page(c.text);
        // The piece size exceeds every text here, so each makes a single block with two cuts and
        // one row count.
        const auto cuts = CutIntoPieces(page, 1 << 20);
        ASSERT_TRUE(cuts && cuts->size() == 2) << c.text;
        EXPECT_EQ(platform::PieceRows(page, *cuts), std::vector<std::uint32_t>{c.rows}) << c.text;
    }
}

TEST(TextPieces, BlocksHoldAboutThePieceSize) {
    std::string text = "\r\n";
    for (int i = 0; i < 5000; ++i)
        text += "line " + std::to_string(i) + " of the text\r\n";
    const std::string page = Page(text);
    const auto cuts = CutIntoPieces(page, 1000);
    ASSERT_TRUE(cuts);
    ASSERT_GT(cuts->size(), 50u);
    EXPECT_EQ(cuts->front(), kHead.size() + 2);
    EXPECT_EQ(cuts->back(), page.size() - kTail.size());
    for (std::size_t i = 1; i < cuts->size(); ++i) {
        EXPECT_EQ(page[(*cuts)[i] - 1], '\n');
        if (i + 1 < cuts->size()) {
            EXPECT_GE((*cuts)[i] - (*cuts)[i - 1], 1000u);
        }
        // The longest line has 23 bytes. A block that closes with the line that brings it to 1000
        // has at most 999 + 23 = 1022, within the 40 allowed.
        EXPECT_LT((*cuts)[i] - (*cuts)[i - 1], 1000u + 40);
    }
}

// A line that runs on for blocks (a word of megabytes) is cut too, where the
// page's character set splits no character and no character reference.
TEST(TextPieces, ALongLineIsCutWhereNoCharacterIsSplit) {
    struct Case {
        const char* charset;
        std::string line;
        // Whether the text may be cut after byte i - 1 of the line (i > 0).
        bool (*mayCut)(const std::string& line, std::size_t i);
    };
    const auto repeat = [](const std::string& unit, std::size_t bytes) {
        std::string text;
        // Whole units are added until the size is reached, so the line does not end inside a
        // character or a reference.
        while (text.size() < bytes)
            text += unit;
        return text;
    };
    const Case cases[] = {
        {"windows-1252", repeat("x&amp;\xE9", 1000),
         [](const std::string& line, std::size_t i) {
             // Finds the last & before the cut and asks whether its semicolon comes before the cut
             // too. In the first unit they are at 1 and 5, so i = 4 fails and i = 6 passes. With
             // no semicolon, find gives npos, which is not below i.
             const std::size_t amp = line.rfind('&', i - 1);
             return amp == std::string::npos || line.find(';', amp) < i;
         }},
        {"UTF-8", repeat("\xE6\x97\xA5\xF0\x9F\x98\x80&lt;a", 1000),
         [](const std::string& line, std::size_t i) {
             const std::size_t amp = line.rfind('&', i - 1);
             // line[i] is the first byte after the cut, and the bit pattern 10xxxxxx would place
             // it inside a character. The index is valid because the loop below asks only about
             // cuts before the line's end.
             return (static_cast<unsigned char>(line[i]) & 0xC0) != 0x80 &&
                    (amp == std::string::npos || line.find(';', amp) < i);
         }},
        // Shift_JIS: a second byte may be '@' or a letter; GB18030's may be a digit.
        {"Shift_JIS", repeat("\x93\xFA\x96\x7B\x81\x40 &gt;9", 1000),
         [](const std::string& line, std::size_t i) {
             // No second byte in this set is below 0x30, so after such a byte the character is
             // complete. In this unit only the space and the & are that low, and a cut after the &
             // would split the reference, which leaves the space.
             return static_cast<unsigned char>(line[i - 1]) < 0x30 && line[i - 1] != '&';
         }},
        {"gb18030", repeat("\x81\x30\x81\x30-", 1000),
         [](const std::string& line, std::size_t i) { return line[i - 1] == '-'; }},
    };
    for (const Case& c : cases) {
        const std::string page = Page("\r\n" + c.line + "\r\nend\r\n");
        const std::size_t start = kHead.size() + 2;
        const auto cuts = CutIntoPieces(page, 100, c.charset);
        ASSERT_TRUE(cuts) << c.charset;
        // Blocks of one to two piece sizes; the text whole, in order.
        ASSERT_GT(cuts->size(), 10u) << c.charset;
        std::string joined;
        for (std::size_t i = 0; i + 1 < cuts->size(); ++i) {
            const std::uint64_t cut = (*cuts)[i + 1];
            joined += page.substr((*cuts)[i], cut - (*cuts)[i]);
            if (cut < start + c.line.size()) {
                EXPECT_TRUE(platform::CutsInsideALine(page, cut));
                EXPECT_TRUE(c.mayCut(c.line, cut - start)) << c.charset << " at " << cut - start;
                EXPECT_GE(cut - (*cuts)[i], 100u) << c.charset;
                EXPECT_LE(cut - (*cuts)[i], 200u) << c.charset;
            }
        }
        EXPECT_EQ(joined, page.substr(start, page.size() - kTail.size() - start)) << c.charset;
        EXPECT_FALSE(platform::CutsInsideALine(page, cuts->back()));
        // Without a character set, lines are cut at their ends only.
        const auto atLineEnds = CutIntoPieces(page, 100);
        ASSERT_TRUE(atLineEnds);
        EXPECT_EQ(*atLineEnds, (std::vector<std::uint64_t>{start, start + c.line.size() + 2,
                                                           page.size() - kTail.size()}))
            << c.charset;
    }
}

TEST(TextPieces, LeavesEveryOtherPageAlone) {
    const std::string others[] = {
        "<HTML><HEAD></HEAD><BODY><PRE>a<b>bold</b>" + kTail, // markup in the text
        "<html><head></head><body><pre>text</pre></body></html>",
        "<HTML><HEAD></HEAD><BODY><PRE>no end",
        kHead + "text</PRE></BODY></HTML>\r\n",
        "<HTML><HEAD></HEAD><BODY>error page</BODY></HTML>",
        kHead,
        "",
    };
    for (const std::string& page : others)
        EXPECT_FALSE(CutIntoPieces(page, 4)) << page;
    // Only the start of a text page is worth reading whole.
    EXPECT_TRUE(platform::StartsAsTextPage(kHead + "\r\nline"));
    // The start above passes without its closing tags, while CutIntoPieces turns down a page that
    // lacks them. Refused here are lower-case tags, a body without PRE and an opening of which
    // just ten bytes have arrived.
    EXPECT_FALSE(platform::StartsAsTextPage(others[1]));
    EXPECT_FALSE(platform::StartsAsTextPage(others[4]));
    EXPECT_FALSE(platform::StartsAsTextPage(kHead.substr(0, 10)));
}

TEST(TextPieces, CutsOnlyTextWithoutShiftStates) {
    for (const char* name : {"UTF-8", "Shift_JIS", "EUC-JP", "windows-1252", "ISO-8859-2", "GBK",
                             "gb18030", "Big5", "EUC-KR", "KOI8-R", "utf-8"})
        EXPECT_TRUE(platform::CutsAtLineEnds(name)) << name;
    // In UTF-16 a byte 0A can be half of another character: U+010A is 0A 01 in UTF-16LE. In
    // ISO-2022-JP the meaning of a byte depends on the last escape sequence, so a block could not
    // be read from its own start.
    for (const char* name : {"UTF-16LE", "UTF-16BE", "utf-16le", "ISO-2022-JP", "replacement", ""})
        EXPECT_FALSE(platform::CutsAtLineEnds(name)) << name;
}

std::string ReadStream(GInputStream* stream, gsize chunk, GError** error) {
    std::string out;
    std::vector<char> buffer(chunk);
    for (;;) {
        const gssize n = g_input_stream_read(stream, buffer.data(), chunk, nullptr, error);
        // Zero is the end of the stream and a negative count an error. Both return what was read
        // so far, and callers tell them apart by error.
        if (n <= 0)
            return out;
        out.append(buffer.data(), static_cast<std::size_t>(n));
    }
}

TEST(TextPiecesStream, GivesThePageInBlocksInAnyReadSize) {
    std::string text = "\r\n";
    for (int i = 0; i < 300; ++i)
        text += "caf\xC3\xA9 " + std::to_string(i) + "\r\n";
    const std::string page = Page(text);
    browser_test::ScratchDir dir;
    const std::string path = dir.Write("pml00001.html", page);
    const auto cuts = CutIntoPieces(page, 100);
    ASSERT_TRUE(cuts);
    // Reads of 1 and 7 bytes can end in the midst of an opening, a closing tag or a two-byte
    // character, so the stream has to keep its place inside each of them. A read of 4096 can cross
    // several blocks.
    for (gsize chunk : {1u, 7u, 4096u}) {
        GInputStream* stream =
            platform::NewTextPiecesStream(open(path.c_str(), O_RDONLY), page.size(), *cuts,
                                          platform::PieceRows(page, *cuts), nullptr);
        GError* error = nullptr;
        EXPECT_EQ(ReadStream(stream, chunk, &error), JoinPieces(page, *cuts)) << chunk;
        EXPECT_EQ(error, nullptr);
        g_clear_error(&error);
        g_object_unref(stream);
    }
}

TEST(TextPiecesStream, GroupsOfBlocksAreWrappedOnceMore) {
    std::string text = "\r\n";
    for (int i = 0; i < 300; ++i)
        text += "line " + std::to_string(i) + "\r\n";
    const std::string page = Page(text);
    browser_test::ScratchDir dir;
    const std::string path = dir.Write("pml00001.html", page);
    const auto cuts = CutIntoPieces(page, 100);
    ASSERT_TRUE(cuts);
    const std::vector<std::uint32_t> rows = platform::PieceRows(page, *cuts);
    const std::size_t pieces = cuts->size() - 1;
    // More than nine blocks make at least three groups: ten give 4 + 4 + 2.
    ASSERT_GT(pieces, 9u);
    // Groups of four: the last one holds what is left.
    std::string expected = page.substr(0, cuts->front());
    for (std::size_t i = 0; i < pieces; ++i) {
        if (i % 4 == 0) {
            // A group's opening carries the sum of its blocks' rows. The min keeps a short last
            // group from reading past the end of rows.
            std::uint32_t sum = 0;
            for (std::size_t k = i; k < std::min(pieces, i + 4); ++k)
                sum += rows[k];
            expected += platform::PieceOpen(sum);
        }
        expected += platform::PieceOpen(rows[i]) +
                    page.substr((*cuts)[i], (*cuts)[i + 1] - (*cuts)[i]) +
                    std::string(platform::kPieceClose);
        // A group closes when it is full or at the last block. Without the second condition, a
        // last group of one to three blocks would stay open.
        if ((i + 1) % 4 == 0 || i + 1 == pieces)
            expected += platform::kPieceClose;
    }
    expected += page.substr(cuts->back());
    GInputStream* stream = platform::NewTextPiecesStream(open(path.c_str(), O_RDONLY), page.size(),
                                                         *cuts, rows, nullptr, 4);
    GError* error = nullptr;
    const std::string bytes = ReadStream(stream, 7, &error);
    EXPECT_EQ(bytes, expected);
    EXPECT_EQ(bytes.size(), PiecesSize(page.size(), *cuts, 4));
    EXPECT_EQ(error, nullptr);
    g_clear_error(&error);
    g_object_unref(stream);
}

TEST(TextPiecesStream, AFileThatShrankEndsWithAnError) {
    const std::string page = Page("\r\n" + std::string(50, 'x') + "\r\n" + std::string(50, 'y'));
    browser_test::ScratchDir dir;
    const std::string path = dir.Write("pml00001.html", page);
    const auto cuts = CutIntoPieces(page, 10);
    ASSERT_TRUE(cuts);
    const int fd = open(path.c_str(), O_RDONLY);
    // The file shrinks after it was opened and after the cuts were taken. kHead and the line break
    // are 32 bytes, so 60 falls 28 bytes into the first long line of a page of 154.
    ASSERT_EQ(truncate(path.c_str(), 60), 0);
    GInputStream* stream = platform::NewTextPiecesStream(fd, page.size(), *cuts,
                                                         platform::PieceRows(page, *cuts), nullptr);
    GError* error = nullptr;
    const std::string read = ReadStream(stream, 4096, &error);
    // Part of the page may be handed over before the failure, so the bytes alone do not show that
    // the page is incomplete; the error does.
    EXPECT_LT(read.size(), PiecesSize(page.size(), *cuts));
    EXPECT_TRUE(g_error_matches(error, G_IO_ERROR, G_IO_ERROR_FAILED)) << read;
    g_clear_error(&error);
    g_object_unref(stream);
}

// What the engine reads in a character set that is converted first: the
// same characters, each sequence that does not decode one U+FFFD.
TEST(TextPiecesConvert, ReadsTheBytesAsTheEngineDoes) {
    struct Case {
        const char* charset;
        std::string bytes;
        std::string utf8;
    };
    const std::string replacement = "\xEF\xBF\xBD";
    // Explicit lengths keep the zero bytes, and literals are split where a hex escape would
    // swallow the letter after it. In the big-endian case D8 3D DE 00 is a surrogate pair, two
    // units that make one character of four bytes in UTF-8.
    const Case cases[] = {
        {"UTF-16LE", std::string("a\0\xE5\x65\n\0", 6), "a\xE6\x97\xA5\n"},
        {"utf-16le",
         std::string("\xFF\xFE"
                     "a\0",
                     4),
         "a"}, // its byte-order mark is dropped
        {"UTF-16BE", std::string("\0a\xD8\x3D\xDE\x00", 6), "a\xF0\x9F\x98\x80"},
        {"UTF-16LE",
         std::string("\x00\xDC"
                     "b\0",
                     4),
         replacement + "b"},                                     // lone trail
        {"UTF-16LE", std::string("b\0c", 3), "b" + replacement}, // odd last byte
        {"ISO-2022-JP", "a\x1B$BF|\x1B(B &lt;", "a\xE6\x97\xA5 &lt;"},
        {"ISO-2022-JP",
         "a\x80"
         "b",
         "a" + replacement + "b"},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(platform::ConvertsForPieces(c.charset)) << c.charset;
        // A refusal becomes the word none, so it cannot pass for an empty text.
        EXPECT_EQ(platform::ToUtf8(c.bytes, c.charset).value_or("none"), c.utf8) << c.charset;
    }
    // An unfinished character at the end of a start waits for the rest.
    EXPECT_EQ(platform::ToUtf8(std::string("a\0b", 3), "UTF-16LE", false).value_or("none"), "a");
    for (const char* name : {"UTF-8", "Shift_JIS", "replacement", ""}) {
        EXPECT_FALSE(platform::ConvertsForPieces(name)) << name;
        EXPECT_FALSE(platform::ToUtf8("x", name)) << name;
    }
}

TEST(TextPiecesConvert, ConvertsATextPageIntoAFileWithoutAName) {
    std::string text = "\r\n";
    for (int i = 0; i < 300; ++i)
        text += "\x1B$BF|\x1B(B " + std::to_string(i) + " &amp;\r\n";
    const std::string page = Page(text);
    browser_test::ScratchDir dir;
    std::optional<platform::ConvertedPage> converted =
        platform::ConvertTextPage(page, "ISO-2022-JP", dir.Path());
    ASSERT_TRUE(converted);
    const std::string utf8 = *platform::ToUtf8(page, "ISO-2022-JP");
    const std::string expected = "\xEF\xBB\xBF" + utf8;
    ASSERT_EQ(converted->size, expected.size());
    std::string written(expected.size(), '\0');
    // pread starts at offset 0, wherever writing has left the descriptor's own position.
    ASSERT_EQ(pread(converted->file.Fd(), written.data(), written.size(), 0),
              static_cast<ssize_t>(written.size()));
    EXPECT_EQ(written, expected);
    // Cut as the converted page is, after its byte-order mark.
    const auto cuts = CutIntoPieces(utf8);
    ASSERT_TRUE(cuts);
    // The mark moves each cut by its three bytes: the first one is at 30 + 2 = 32 in utf8 and at
    // 35 in the file. Row counts are not affected.
    std::vector<std::uint64_t> shifted = *cuts;
    for (auto& cut : shifted)
        cut += 3;
    EXPECT_EQ(converted->cuts, shifted);
    EXPECT_EQ(converted->rows, platform::PieceRows(utf8, *cuts));
    // Nothing in the folder bears its name.
    EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
    struct stat st {};
    ASSERT_EQ(fstat(converted->file.Fd(), &st), 0);
    // With no link left, the system frees the file once its last descriptor is closed, so nothing
    // has to delete it by name.
    EXPECT_EQ(st.st_nlink, 0u);

    // A page that is no text page once converted (markup in two-byte text
    // reads as characters, a "<" in the single-byte state as markup) is not
    // converted.
    for (const std::string& other : {Page("\r\nx<b>y\r\n"), "\x1B$B" + Page("\r\nx\r\n")})
        EXPECT_FALSE(platform::ConvertTextPage(other, "ISO-2022-JP", dir.Path())) << other;
}

TEST(PiecesCopy, TextIsThePagesAsShown) {
    // References are decoded in one pass: an escaped ampersand followed by lt; comes out as the
    // text of a reference and is not decoded again. Line ends become a single newline, and the
    // last one is dropped along with an extra carriage return before it. Incomplete references
    // stay as they are.
    const std::pair<std::string, std::string> cases[] = {
        {"a &amp; b &lt;c&gt;\r\n", "a & b <c>"},
        {"&amp;lt; &amp;amp;\r\n\r\n", "&lt; &amp;\n"},
        {"\r\n\tx \r\r\n", "\n\tx "},
        {"& &am &amp", "& &am &amp"},
        {"", ""},
        {"\n", ""},
    };
    for (const auto& [bytes, text] : cases)
        EXPECT_EQ(platform::PiecesText(bytes), text) << bytes;
}

} // namespace
