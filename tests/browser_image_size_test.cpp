// MeasureImage: width and height from the headers of the formats the engine
// decodes, at the bounds and beyond them, and headers cut short.
#include "image_size.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

using platform::ImageFormat;
using platform::MeasureImage;
using namespace std::string_literals;

std::string Be32(std::uint32_t v) {
    // The casts keep the low eight bits of each shifted value, so Be32(0x01020304) gives the bytes
    // 01 02 03 04.
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
            static_cast<char>(v)};
}
std::string Be16(std::uint32_t v) {
    return {static_cast<char>(v >> 8), static_cast<char>(v)};
}
std::string Le16(std::uint32_t v) {
    return {static_cast<char>(v), static_cast<char>(v >> 8)};
}
std::string Le24(std::uint32_t v) {
    return Le16(v) + static_cast<char>(v >> 16);
}
std::string Le32(std::uint32_t v) {
    return Le16(v) + Le16(v >> 16);
}

std::string Png(std::uint32_t w, std::uint32_t h) {
    // The s suffix makes strings that keep their zero bytes; passed as plain literals they would
    // end at the first one. The chunk length 13 covers two sizes of four bytes and five more
    // bytes. The checksum is four fixed letters, so these cases hold only while MeasureImage does
    // not verify it.
    return "\x89PNG\r\n\x1a\n"s + Be32(13) + "IHDR" + Be32(w) + Be32(h) + "\x08\x02\0\0\0"s +
           "CRC!";
}

// A JPEG with an APP0 segment and a comment before its frame header.
std::string Jpeg(std::uint32_t w, std::uint32_t h, char sof = '\xC0') {
    // Segment lengths count their own two bytes: 16 = 2 + 14, 7 = 2 + 5 and 17 = 2 + 1 + 2 + 2 +
    // 10. They have to be right for a reader that steps from segment to segment. The height comes
    // before the width.
    return "\xFF\xD8"s + "\xFF\xE0"s + Be16(16) + "JFIF\0\1\1\0\0\1\0\1\0\0"s + "\xFF\xFE"s +
           Be16(7) + "hello" + "\xFF\xFF"s /* fill */ + "\xFF"s + sof + Be16(17) + "\x08"s +
           Be16(h) + Be16(w) + "\x03\x01\x22\0\x02\x11\x01\x03\x11\x01"s;
}

// A GIF: its screen, then one frame whose rectangle may reach beyond it.
std::string Gif(std::uint32_t sw, std::uint32_t sh, std::uint32_t left, std::uint32_t fw,
                std::uint32_t fh) {
    // The frame's top is fixed at 0, so the whole reaches max(sw, left + fw) by max(sh, fh). A 10
    // x 10 screen with left 60000 and a frame of 5535 x 65535 comes to 65535 x 65535.
    return "GIF89a"s + Le16(sw) + Le16(sh) + "\x80\0\0"s + std::string(6, '\0') /* 2 colours */ +
           "\x21\xF9\x04\0\0\0\0\0"s /* graphic control */ + "\x2C"s + Le16(left) + Le16(0) +
           Le16(fw) + Le16(fh) + "\0"s + "\x02\x02\x44\x01\0"s + "\x3B"s;
}

std::string Riff(const std::string& chunk) {
    // The size counts the four letters WEBP and the chunk, but not the eight bytes before them.
    return "RIFF"s + Le32(static_cast<std::uint32_t>(4 + chunk.size())) + "WEBP" + chunk;
}
std::string WebPLossy(std::uint32_t w, std::uint32_t h) {
    // The length 30 is 3 + 3 + 2 + 2 + 20. Each size field has 14 bits for the size and two above
    // them for a scale, so 0xC000 | 100 must be measured as 100.
    return Riff("VP8 "s + Le32(30) + "\x30\x01\0"s + "\x9d\x01\x2a"s + Le16(w) + Le16(h) +
                std::string(20, '\0'));
}
std::string WebPLossless(std::uint32_t w, std::uint32_t h) {
    // Both sizes are stored less one in 14 bits each, the height above the width, so 16383 goes in
    // as 16382.
    return Riff("VP8L"s + Le32(6) + "\x2f"s + Le32((w - 1) | (h - 1) << 14) + "\0"s);
}
std::string WebPExtended(std::uint32_t w, std::uint32_t h) {
    return Riff("VP8X"s + Le32(10) + "\x10\0\0\0"s + Le24(w - 1) + Le24(h - 1));
}

std::string Bmp(std::int32_t w, std::int32_t h) {
    // The pixel offset 54 is the 14-byte file header plus the 40-byte header after it. A negative
    // h keeps its two's complement bits through the cast and marks rows stored top down; the
    // expected height is its absolute value.
    return "BM"s + Le32(0) + Le32(0) + Le32(54) + Le32(40) + Le32(static_cast<std::uint32_t>(w)) +
           Le32(static_cast<std::uint32_t>(h)) + Le16(1) + Le16(24) + std::string(24, '\0');
}
std::string BmpCore(std::uint32_t w, std::uint32_t h) {
    return "BM"s + Le32(0) + Le32(0) + Le32(26) + Le32(12) + Le16(w) + Le16(h) + Le16(1) + Le16(24);
}

// An icon whose one image is a PNG: its directory says 16 x 16.
std::string IcoOfPng(std::uint32_t w, std::uint32_t h) {
    const std::string png = Png(w, h);
    // The data offset 22 is the 6-byte directory plus one 16-byte entry. The entry claims 16 x 16
    // while the case expects the PNG's own size, so the image data itself has to be read.
    return "\0\0\1\0\1\0"s + "\x10\x10\0\0\1\0\x20\0"s +
           Le32(static_cast<std::uint32_t>(png.size())) + Le32(22) + png;
}

std::string Box(const std::string& type, const std::string& body) {
    return Be32(static_cast<std::uint32_t>(8 + body.size())) + type + body;
}
std::string Avif(std::uint32_t w, std::uint32_t h) {
    // The size sits four boxes deep, in ispe within ipco, iprp and meta. The contents of meta and
    // ispe begin with four bytes of version and flags, which a reader must step over first.
    const std::string ispe = Box("ispe", "\0\0\0\0"s + Be32(w) + Be32(h));
    return Box("ftyp", "avif"s + Be32(0) + "mif1avif") +
           Box("meta",
               "\0\0\0\0"s + Box("hdlr", std::string(24, '\0')) + Box("iprp", Box("ipco", ispe)));
}

struct SizeCase {
    const char* name;
    std::string bytes;
    ImageFormat format;
    bool measured;
    std::uint32_t width, height;
};

class ImageSizeTest : public ::testing::TestWithParam<SizeCase> {};

TEST_P(ImageSizeTest, ReadsTheSizeFromTheHeader) {
    const SizeCase& c = GetParam();
    const platform::ImageMeasure m = MeasureImage(c.bytes);
    EXPECT_EQ(m.format, c.format);
    EXPECT_EQ(m.measured, c.measured);
    if (c.measured) {
        EXPECT_EQ(m.width, c.width);
        EXPECT_EQ(m.height, c.height);
        // One factor is widened first, as a product of two 32-bit values would wrap. The largest
        // case, 0xFFFFFFFF squared, is 0xFFFFFFFE00000001 and still fits.
        EXPECT_EQ(m.Pixels(), std::uint64_t{c.width} * c.height);
    }
}

// Every header cut short is of the same format, and either not measured or
// measured as the whole (GIF frames aside, which count as far as they go).
TEST_P(ImageSizeTest, AHeaderCutShortIsNeverMisread) {
    const SizeCase& c = GetParam();
    const platform::ImageMeasure whole = MeasureImage(c.bytes);
    for (std::size_t n = 0; n < c.bytes.size(); ++n) {
        const platform::ImageMeasure cut = MeasureImage(std::string_view(c.bytes).substr(0, n));
        // A prefix too short to show its format may count as unknown.
        if (cut.format == ImageFormat::None)
            continue;
        EXPECT_EQ(cut.format, whole.format) << n;
        // A GIF cut before its frame can give the screen alone, 10 x 10 where the whole gives
        // 65535 x 65535.
        if (cut.measured && whole.format != ImageFormat::Gif) {
            EXPECT_EQ(cut.width, whole.width) << n;
            EXPECT_EQ(cut.height, whole.height) << n;
        }
    }
}

// 6325 x 6324 is just within 40 million pixels; 6325 x 6325 just beyond.
INSTANTIATE_TEST_SUITE_P(
    Headers, ImageSizeTest,
    ::testing::Values(
        SizeCase{"pngAtTheBound", Png(6325, 6324), ImageFormat::Png, true, 6325, 6324},
        SizeCase{"pngBeyond", Png(23000, 23000), ImageFormat::Png, true, 23000, 23000},
        SizeCase{"pngLargest", Png(0xFFFFFFFF, 0xFFFFFFFF), ImageFormat::Png, true, 0xFFFFFFFF,
                 0xFFFFFFFF},
        SizeCase{"pngWithoutIhdr", "\x89PNG\r\n\x1a\n"s + Be32(13) + "IDAT" + Be32(1) + Be32(1),
                 ImageFormat::Png, false, 0, 0},
        SizeCase{"jpegAtTheBound", Jpeg(6325, 6324), ImageFormat::Jpeg, true, 6325, 6324},
        SizeCase{"jpegProgressiveBeyond", Jpeg(65535, 65535, '\xC2'), ImageFormat::Jpeg, true,
                 65535, 65535},
        SizeCase{"jpegHeightLater", Jpeg(100, 0), ImageFormat::Jpeg, false, 0, 0},
        SizeCase{"jpegDataBeforeAFrame", "\xFF\xD8\xFF\xDA"s + Be16(8) + std::string(6, '\0'),
                 ImageFormat::Jpeg, false, 0, 0},
        SizeCase{"gifAtTheBound", Gif(6325, 6324, 0, 10, 10), ImageFormat::Gif, true, 6325, 6324},
        SizeCase{"gifFrameBeyondItsScreen", Gif(10, 10, 60000, 5535, 65535), ImageFormat::Gif, true,
                 65535, 65535},
        SizeCase{"webpLossyAtTheBound", WebPLossy(6325, 6324), ImageFormat::WebP, true, 6325, 6324},
        SizeCase{"webpLossyScaleBitsIgnored", WebPLossy(0xC000 | 100, 0x4000 | 50),
                 ImageFormat::WebP, true, 100, 50},
        SizeCase{"webpLosslessBeyond", WebPLossless(16383, 16383), ImageFormat::WebP, true, 16383,
                 16383},
        SizeCase{"webpExtendedBeyond", WebPExtended(1u << 24, 1u << 24), ImageFormat::WebP, true,
                 1u << 24, 1u << 24},
        SizeCase{"webpUnknownChunk", Riff("VP9 "s + Le32(4) + "abcd"), ImageFormat::WebP, false, 0,
                 0},
        SizeCase{"bmpAtTheBound", Bmp(6325, 6324), ImageFormat::Bmp, true, 6325, 6324},
        SizeCase{"bmpTopDownBeyond", Bmp(23000, -23000), ImageFormat::Bmp, true, 23000, 23000},
        SizeCase{"bmpCore", BmpCore(640, 480), ImageFormat::Bmp, true, 640, 480},
        SizeCase{"icoOfALargePng", IcoOfPng(23000, 23000), ImageFormat::Ico, true, 23000, 23000},
        SizeCase{"icoWithoutImages", "\0\0\1\0\0\0"s, ImageFormat::Ico, false, 0, 0},
        SizeCase{"avifBeyond", Avif(20000, 20000), ImageFormat::Avif, true, 20000, 20000},
        SizeCase{"avifWithoutExtents", Box("ftyp", "avif"s + Be32(0)), ImageFormat::Avif, false, 0,
                 0},
        SizeCase{"svg", "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"99999\"/>",
                 ImageFormat::None, false, 0, 0},
        SizeCase{"text", "hello", ImageFormat::None, false, 0, 0},
        SizeCase{"empty", "", ImageFormat::None, false, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
