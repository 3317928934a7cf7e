// The exact decoded bytes of a part, as Save and Open write them.
#include "part_export.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using namespace std::string_literals;
using testing_support::TempDir;

// Runs render::ExportPart on small temporary files and compares the bytes that reach the sink with
// the expected ones. Each MimePart is filled in by hand with a range and an encoding, so no parser
// takes part. The table covers the decoding; the later tests cover a range the file does not fill,
// a missing file, a sink that refuses, and the size estimate, which needs no file.
struct ExportCase {
    const char* name;
    const char* encoding;
    std::string body;     // the part's body range
    // When true, the last line end belongs to the delimiter and is not exported: "b\nc\r\n" ends
    // as "b\nc". The root case passes false and keeps it.
    bool endsAtDelimiter; // a body part followed by a delimiter line
    std::string expected;
};

class PartExportTest : public testing::TestWithParam<ExportCase> {};

TEST_P(PartExportTest, WritesTheDecodedBytes) {
    const ExportCase& c = GetParam();
    TempDir dir;
    const std::string head = "Content-Type: application/octet-stream\r\n\r\n";
    // The closing delimiter lies outside the range, so reading too far would show up in the
    // output.
    const std::string path = dir.Write("m.eml", head + c.body + "--b--\r\n");
    mail::MimePart part;
    part.bodyOffset = head.size();
    part.bodyLength = c.body.size();
    part.contentTransferEncoding.value = c.encoding;
    std::string out;
    const render::PartExport result =
        render::ExportPart(path, part, c.endsAtDelimiter, [&](std::string_view bytes) {
            out.append(bytes);
            return true;
        });
    EXPECT_TRUE(result.opened);
    EXPECT_TRUE(result.complete);
    EXPECT_FALSE(result.truncated);
    EXPECT_EQ(result.written, out.size());
    EXPECT_EQ(out, c.expected);
}

// Base64Junk skips the space, the line end and the '-', then decodes QUJD to ABC and QQ== to A. In
// the quoted-printable case "=\r\n" joins lines, blanks before a line end go, and the malformed
// =ZZ stays as written.
INSTANTIATE_TEST_SUITE_P(
    Encodings, PartExportTest,
    testing::Values(
        // Zero bytes and line ends inside base64 stay; lines run into each other.
        ExportCase{"Base64Binary", "base64", "AAEC\r\nAw0K/w==\r\n", true, "\0\1\2\3\r\n\xff"s},
        ExportCase{"Base64Junk", "base64", "QU JD\r\n-QQ==\r\n", true, "ABCA"},
        ExportCase{"Base64ThreeChars", "base64", "QUI\r\n", true, "AB"},
        ExportCase{"QuotedPrintable", "quoted-printable", "caf=C3=A9 =\r\nsoft  \r\nx=00y=ZZ=\r\n",
                   true, "caf\xc3\xa9 soft\r\nx\0y=ZZ"s},
        ExportCase{"QuotedPrintableLf", "quoted-printable", "a=3D\nb\n", true, "a=\nb"},
        ExportCase{"SevenBitKeepsLineEnds", "7bit", "a\r\n\r\nb\nc\r\n", true, "a\r\n\r\nb\nc"},
        ExportCase{"RootKeepsItsLastLineEnd", "", "a\r\nb\r\n", false, "a\r\nb\r\n"},
        ExportCase{"Empty", "base64", "", true, ""}),
    [](const testing::TestParamInfo<ExportCase>& info) { return info.param.name; });

TEST(PartExportTruncationTest, ShrunkenFileSavesWhatThereIsAndSaysSo) {
    TempDir dir;
    // Six bytes, of which the range starts at the third: QUJD is all there is of the 1000
    // promised.
    const std::string path = dir.Write("m.eml", "\r\nQUJD");
    mail::MimePart part;
    part.bodyOffset = 2;
    part.bodyLength = 1000;
    part.contentTransferEncoding.value = "base64";
    std::string out;
    const auto result = render::ExportPart(path, part, true, [&](std::string_view bytes) {
        out.append(bytes);
        return true;
    });
    EXPECT_TRUE(result.truncated);
    EXPECT_FALSE(result.complete);
    EXPECT_EQ(out, "ABC");

    part.bodyOffset = 5000; // wholly past the end
    out.clear();
    EXPECT_TRUE(render::ExportPart(path, part, true, [&](std::string_view b) {
                    out.append(b);
                    return true;
                }).truncated);
    EXPECT_EQ(out, "");
}

TEST(PartExportTruncationTest, MissingFileAndFailedWrites) {
    mail::MimePart part;
    part.bodyLength = 3;
    EXPECT_FALSE(render::ExportPart("/nonexistent/m.eml", part, true, [](std::string_view) {
                     return true;
                 }).opened);
    TempDir dir;
    const std::string path = dir.Write("m.eml", "abcdef\r\n");
    // The range now fits the file exactly, so the failure can come from the sink alone.
    part.bodyLength = 8;
    const auto result =
        render::ExportPart(path, part, true, [](std::string_view) { return false; });
    EXPECT_TRUE(result.writeFailed);
    EXPECT_FALSE(result.complete);
}

TEST(EstimateTest, SizesComeFromTheRange) {
    mail::MimePart part;
    // Ten lines of 76 characters and a CRLF: 760 / 4 * 3 = 570, so line ends do not count for
    // base64.
    part.bodyLength = 78 * 10;
    part.contentTransferEncoding.value = "base64";
    EXPECT_EQ(render::EstimateDecodedSize(part), 570u);
    part.contentTransferEncoding.value = "7bit";
    EXPECT_EQ(render::EstimateDecodedSize(part), 780u);
}

} // namespace
