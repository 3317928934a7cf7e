// MailSource: its lines with their positions, and opening, seeking and telling.
#include "mail_source.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

using mail::MailSource;
using testing_support::TempDir;

namespace {

// Checks how header and body lines are cut out of a mail file and which byte position is reported
// after each read. A table of cases runs through one parameterised test: the bytes go into a
// temporary file, then each expected Read is compared in turn with what the reader gives. The
// tests after it work on MailSource directly, with failed opens, seeks, refills of the read
// buffer, files that grow or report no size, and offsets past 32 bits. Reads share one position in
// the source, so their order matters throughout.
struct Read {
    bool ok;
    // Text without its line end and without CRs; a failed read is expected to leave it empty.
    std::string line;
    // Offset in the file, so it also counts dropped CRs, line ends and bytes cut at the cap.
    std::uint64_t tellAfter;
};

struct ReaderCase {
    // Becomes part of the test's name, so it has to be unique and made of letters, digits or
    // underscores.
    const char* name;
    bool header; // ReadHeaderLine, else ReadBodyLine
    std::string bytes;
    // Only the reads listed are made; a case may stop before the end of its bytes.
    std::vector<Read> reads;
};

class LineReaderTest : public ::testing::TestWithParam<ReaderCase> {};

// Both sizes come from the program's own constants, so the boundary cases move along when a limit
// changes.
constexpr std::size_t kCap = mail::kMaxHeaderLineLength;
constexpr std::size_t kBuffer = platform::InputFile::kBufferSize;

std::string Repeat(std::string_view unit, std::size_t times) {
    std::string out;
    out.reserve(unit.size() * times);
    for (std::size_t i = 0; i < times; ++i)
        out += unit;
    return out;
}

TEST_P(LineReaderTest, ReadsLinesWithPositions) {
    const ReaderCase& c = GetParam();
    TempDir dir;
    MailSource src;
    ASSERT_TRUE(src.Open(dir.Write("m", c.bytes)));
    for (std::size_t i = 0; i < c.reads.size(); ++i) {
        // Filled beforehand so that a read which fails, or finds an empty line, has to clear the
        // string.
        std::string line = "junk";
        const bool ok = c.header ? mail::ReadHeaderLine(src.file(), line)
                                 : mail::ReadBodyLine(src.file(), line);
        EXPECT_EQ(ok, c.reads[i].ok) << "read " << i;
        EXPECT_EQ(line, c.reads[i].line) << "read " << i;
        // Checked after every read: a header reader that looks at the next line's first byte to
        // find a fold must not leave it consumed.
        EXPECT_EQ(src.Tell(), c.reads[i].tellAfter) << "read " << i;
    }
}

// In FoldWithSpace the first line takes 12 bytes and " b" with its end 4, so the position is 16,
// before the X. In HeaderCutAfterUnfolding the first line gives kCap - 3 characters and the fold's
// blank one more, which leaves room for two of the 100 y's; the position still passes all of them:
// kCap - 3 + 2 + 1 + 100 + 2 = kCap + 102. In HeaderCapCountsNoCr the CRs take no room under the
// cap but do count in the position, 2 * kCap + 3.
INSTANTIATE_TEST_SUITE_P(
    Cases, LineReaderTest,
    ::testing::Values(
        ReaderCase{"FoldWithSpace", true, "Subject: a\r\n b\r\nX", {{true, "Subject: a b", 16}}},
        ReaderCase{"FoldWithTab", true, "a\r\n\tb\r\nX", {{true, "a\tb", 7}}},
        ReaderCase{"EmptyLine", true, "\r\nX", {{true, "", 2}, {true, "X", 3}}},
        // An empty line ends at its LF: the line after it never folds onto it.
        ReaderCase{"EmptyLineNeverFolds",
                   true,
                   "\r\n body\r\nX",
                   {{true, "", 2}, {true, " body", 9}, {true, "X", 10}}},
        ReaderCase{"EmptyLineBeforeTab", true, "\n\tx\n", {{true, "", 1}, {true, "\tx", 4}}},
        ReaderCase{"EmptyLineOfCrs", true, "\r\r\n x", {{true, "", 3}, {true, " x", 5}}},
        ReaderCase{
            "EmptyLineLast", true, "A\r\n\r\n", {{true, "A", 3}, {true, "", 5}, {false, "", 5}}},
        ReaderCase{"CrInsideDropped", true, "a\rb\r\r\nX", {{true, "ab", 6}}},
        ReaderCase{"BodyCrInsideDropped", false, "a\rb\r\r\nX", {{true, "ab", 6}, {true, "X", 7}}},
        // The end of the file ends a line that has at least one byte.
        ReaderCase{"FinalLineWithoutEnd", false, "x", {{true, "x", 1}, {false, "", 1}}},
        ReaderCase{"FinalCrOnly", false, "a\n\r", {{true, "a", 2}, {true, "", 3}, {false, "", 3}}},
        ReaderCase{"HeaderFinalCrOnly", true, "\r", {{true, "", 1}, {false, "", 1}}},
        ReaderCase{"AfterLastLineEnd", false, "a\r\n", {{true, "a", 3}, {false, "", 3}}},
        ReaderCase{"HeaderEndsAtEof", true, "A: b\r\n", {{true, "A: b", 6}, {false, "", 6}}},
        ReaderCase{"HeaderWithoutEndAtEof", true, "A: b", {{true, "A: b", 4}, {false, "", 4}}},
        ReaderCase{"HeaderFoldAtEof", true, "A: b\r\n c", {{true, "A: b c", 8}, {false, "", 8}}},
        ReaderCase{
            "HeaderFoldBeforeEof", true, "A: b\n c\n", {{true, "A: b c", 8}, {false, "", 8}}},
        ReaderCase{"HeaderFoldOfBlankAtEof", true, "A\n ", {{true, "A ", 3}, {false, "", 3}}},
        ReaderCase{"HeaderAfterLastEnd", true, "A: b\r\nC", {{true, "A: b", 6}, {true, "C", 7}}},
        // Bare LF ends a line, as CR LF does.
        ReaderCase{"BareLfBody", false, "a\nb\n", {{true, "a", 2}, {true, "b", 4}, {false, "", 4}}},
        ReaderCase{"BareLfHeaderFold", true, "A: b\n c\nD", {{true, "A: b c", 8}}},
        ReaderCase{"MixedEnds",
                   false,
                   "a\r\nb\nc\r\r\n",
                   {{true, "a", 3}, {true, "b", 5}, {true, "c", 9}}},
        ReaderCase{
            "NulBytesKept", false, std::string("a\0b\r\n", 5), {{true, std::string("a\0b", 3), 5}}},
        ReaderCase{"EmptyFile", true, "", {{false, "", 0}}},
        // A header line keeps its first kCap bytes; the rest of it is consumed.
        ReaderCase{"HeaderAtCapKept",
                   true,
                   std::string(kCap, 'a') + "\r\nX",
                   {{true, std::string(kCap, 'a'), kCap + 2}, {true, "X", kCap + 3}}},
        ReaderCase{"HeaderOverCapCut",
                   true,
                   std::string(kCap + 1, 'a') + "\r\nB: c\r\nX",
                   {{true, std::string(kCap, 'a'), kCap + 3}, {true, "B: c", kCap + 9}}},
        ReaderCase{"HeaderCutAfterUnfolding",
                   true,
                   "A: " + std::string(kCap - 6, 'x') + "\r\n " + std::string(100, 'y') + "\r\nX",
                   {{true, "A: " + std::string(kCap - 6, 'x') + " yy", kCap + 102},
                    {true, "X", kCap + 103}}},
        ReaderCase{"HeaderCapCountsNoCr",
                   true,
                   Repeat("a\r", kCap) + "b\r\nX",
                   {{true, std::string(kCap, 'a'), 2 * kCap + 3}, {true, "X", 2 * kCap + 4}}},
        ReaderCase{"LongFinalLineWithoutEnd",
                   false,
                   "a\n" + std::string(kBuffer + 10, 'b'),
                   {{true, "a", 2},
                    {true, std::string(kBuffer + 10, 'b'), kBuffer + 12},
                    {false, "", kBuffer + 12}}},
        ReaderCase{"HeaderCapDoesNotCutBody",
                   false,
                   std::string(kCap + 1, 'a') + "\n",
                   {{true, std::string(kCap + 1, 'a'), kCap + 2}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MailSourceTest, OpenFailsForMissingPathAndDirectory) {
    TempDir dir;
    MailSource missing;
    EXPECT_FALSE(missing.Open(dir.prefix() + "nothing.eml"));
    // Closing a source that never opened, even twice, has to be harmless, and reading or parsing
    // it has to fail quietly.
    missing.Close();
    missing.Close();
    EXPECT_FALSE(missing.IsOpen());
    std::string line;
    EXPECT_FALSE(missing.ReadLine(line));
    EXPECT_FALSE(missing.Parse());

    MailSource folder;
    // A plain read-only open of a directory succeeds on Linux, so the refusal needs a check of its
    // own.
    EXPECT_FALSE(folder.Open(dir.path().string()));
}

TEST(MailSourceTest, OpenFailsForUnreadableFile) {
    // Permission bits do not hold root back, so the open would succeed there.
    if (::geteuid() == 0)
        GTEST_SKIP() << "root reads every file";
    TempDir dir;
    const std::string p = dir.Write("secret.eml", "x");
    std::filesystem::permissions(p, std::filesystem::perms::none);
    MailSource src;
    EXPECT_FALSE(src.Open(p));
}

TEST(MailSourceTest, SeekAndTellAcrossBufferRefills) {
    TempDir dir;
    // Lines that straddle the read buffer's refills keep exact positions.
    std::string bytes;
    // Line lengths vary with the digits of i, 8 to 12 bytes with the end, 468,890 bytes in all, so
    // line ends fall at varying places in the buffer.
    for (int i = 0; i < 40000; ++i)
        bytes += "line " + std::to_string(i) + "\r\n";
    MailSource src;
    ASSERT_TRUE(src.Open(dir.Write("m", bytes)));
    std::string line;
    std::uint64_t pos = 0;
    for (int i = 0; i < 40000; ++i) {
        ASSERT_TRUE(src.ReadLine(line));
        ASSERT_EQ(line, "line " + std::to_string(i));
        // The two bytes are the CR LF that the returned text lacks.
        pos += line.size() + 2;
        ASSERT_EQ(src.Tell(), pos);
    }
    EXPECT_EQ(src.SeekFromEnd(0), bytes.size());
    // Offset 5 is just behind "line " in the first line, so the rest reads "0". That read ends at
    // 8, and three back from there is 5 again.
    EXPECT_EQ(src.SeekTo(5), 5u);
    ASSERT_TRUE(src.ReadLine(line));
    EXPECT_EQ(line, "0");
    EXPECT_EQ(src.Seek(-3, mail::SeekOrigin::Current), 5u);
    // Only the last CR LF is left: one empty line that still counts as read, then the end.
    EXPECT_EQ(src.SeekFromEnd(-2), bytes.size() - 2);
    ASSERT_TRUE(src.ReadLine(line));
    EXPECT_EQ(line, "");
    EXPECT_FALSE(src.ReadLine(line));
}

TEST(MailSourceTest, HeaderStepBackAtBufferBoundary) {
    TempDir dir;
    // Put a line end exactly at the end of the first read buffer so that the
    // look-ahead byte comes from the next refill.
    for (std::size_t size : {kBuffer - 2, kBuffer - 1, kBuffer, 2 * kBuffer}) {
        // "A: " and the CR LF take 5 bytes, so the first line ends exactly at size. For kBuffer -
        // 1 the B after it is the last byte of the first buffer; for kBuffer it is the first byte
        // of the next fill.
        std::string bytes = "A: " + std::string(size - 5, 'x') + "\r\nB: y\r\n\r\n";
        MailSource src;
        ASSERT_TRUE(src.Open(dir.Write("m", bytes)));
        std::string line;
        ASSERT_TRUE(mail::ReadHeaderLine(src.file(), line));
        // The look-ahead at B has to be taken back, also when it caused a refill; otherwise the
        // next line would lose its first letter.
        EXPECT_EQ(src.Tell(), size);
        ASSERT_TRUE(mail::ReadHeaderLine(src.file(), line));
        EXPECT_EQ(line, "B: y");
    }
}

TEST(MailSourceTest, ReadsTheSizeItHadWhenOpened) {
    TempDir dir;
    const std::string head = "Subject: x\r\n\r\nold\r\n";
    const std::string p = dir.Write("m", head);
    MailSource src;
    ASSERT_TRUE(src.Open(p));
    // The temporary stream is destroyed at the end of this statement, so the added bytes are in
    // the file before Parse runs.
    std::ofstream(p, std::ios::binary | std::ios::app) << "new\r\n" << std::string(100000, 'z');
    ASSERT_TRUE(src.Parse());
    EXPECT_EQ(src.root.bodyOffset, 14u);
    EXPECT_EQ(src.root.bodyLength, head.size() - 14);
    EXPECT_EQ(src.SeekFromEnd(0), head.size());
    EXPECT_EQ(src.SeekFromEnd(-5), head.size() - 5);
    std::string line;
    ASSERT_TRUE(src.ReadLine(line));
    EXPECT_EQ(line, "old");
    EXPECT_FALSE(src.ReadLine(line));
    EXPECT_EQ(line, "");
    EXPECT_EQ(src.Tell(), head.size());
    // Past the end nothing is read either.
    EXPECT_EQ(src.SeekTo(head.size() + 2), head.size() + 2);
    EXPECT_FALSE(src.ReadLine(line));
    EXPECT_EQ(line, "");
}

TEST(MailSourceTest, FileThatReportsSizeZeroIsEmpty) {
    // These report size 0 yet yield bytes (pagemap without end).
    for (const char* p : {"/proc/self/status", "/proc/self/pagemap"}) {
        // The size taken at opening is the limit, not the end of the data; reading until the end
        // would go on and on with pagemap.
        MailSource src;
        if (!src.Open(p))
            continue;
        std::string line = "junk";
        EXPECT_FALSE(mail::ReadHeaderLine(src.file(), line)) << p;
        EXPECT_EQ(line, "") << p;
        EXPECT_EQ(src.Tell(), 0u) << p;
        // An empty source still parses, with a body of length 0 at offset 0.
        ASSERT_TRUE(src.Parse());
        EXPECT_EQ(src.root.bodyOffset, 0u);
        EXPECT_EQ(src.root.bodyLength, 0u);
        EXPECT_EQ(src.SeekFromEnd(0), 0u);
    }
}

TEST(MailSourceTest, PositionsBeyondFourGiB) {
    TempDir dir;
    const std::string p = dir.Write("sparse", "");
    // A sparse file: 5 GiB of zeros, then a line.
    const std::uint64_t hole = 5ull << 30;
    {
        // Sets the length without writing the zeros. 5 GiB is 5,368,709,120, and an offset kept in
        // 32 bits would wrap to 1,073,741,824.
        std::filesystem::resize_file(p, hole);
        // Opening with in as well keeps the contents; out alone would cut the file back to
        // nothing. The stream closes with this block, before the source opens the file.
        std::ofstream out(p, std::ios::binary | std::ios::in | std::ios::out);
        out.seekp(static_cast<std::streamoff>(hole));
        out << "tail\r\n";
        if (!out)
            GTEST_SKIP() << "no room for a sparse file";
    }
    MailSource src;
    ASSERT_TRUE(src.Open(p));
    EXPECT_EQ(src.SeekFromEnd(0), hole + 6);
    // Goes straight to the tail; reading there from the start would pass 5 GiB of zeros without a
    // line end.
    EXPECT_EQ(src.SeekTo(hole), hole);
    std::string line;
    ASSERT_TRUE(src.ReadLine(line));
    EXPECT_EQ(line, "tail");
    EXPECT_EQ(src.Tell(), hole + 6);
}

} // namespace
