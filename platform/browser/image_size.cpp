/*
 * Tells an image's format from its first bytes and reads its width and height from header fields,
 * without decoding pixels. MeasureImage compares signatures and hands the bytes to one reader;
 * some readers look at fixed offsets, others walk segments, blocks or boxes. Numbers come from a
 * view that gives nothing past its end, and a missing side makes the result unmeasured while it
 * keeps its format. A caller can thus tell a header cut short from bytes of no known format.
 */
#include "image_size.h"

#include <algorithm>
#include <optional>

namespace platform {

namespace {

// Unsigned numbers at fixed places; nothing past the end of the bytes.
class Bytes {
public:
    explicit Bytes(std::string_view bytes) : m_bytes(bytes) {}
    std::size_t Size() const { return m_bytes.size(); }
    // Subtracts instead of adding, so that a huge at or count cannot wrap around: with 10 bytes,
    // at 8 and count 4, it compares 4 with 2 and fails.
    bool Has(std::size_t at, std::size_t count) const {
        return at <= m_bytes.size() && count <= m_bytes.size() - at;
    }
    bool Is(std::size_t at, std::string_view text) const {
        return Has(at, text.size()) && m_bytes.substr(at, text.size()) == text;
    }
    // Low byte first, for a count of at most 4, which fills the result: the bytes 40 01 in hex
    // give 0x0140, or 320. Be gives the same for 01 40.
    std::optional<std::uint32_t> Le(std::size_t at, std::size_t count) const {
        if (!Has(at, count))
            return std::nullopt;
        std::uint32_t value = 0;
        for (std::size_t i = count; i-- > 0;)
            value = value << 8 | Byte(at + i);
        return value;
    }
    std::optional<std::uint32_t> Be(std::size_t at, std::size_t count) const {
        if (!Has(at, count))
            return std::nullopt;
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < count; ++i)
            value = value << 8 | Byte(at + i);
        return value;
    }
    // Unchecked: the caller must have asked Has about this place. The cast keeps bytes from 0x80
    // up from turning negative.
    std::uint8_t Byte(std::size_t at) const { return static_cast<std::uint8_t>(m_bytes[at]); }
    std::string_view From(std::size_t at) const {
        return at <= m_bytes.size() ? m_bytes.substr(at) : std::string_view();
    }

private:
    std::string_view m_bytes;
};

ImageMeasure Measured(ImageFormat format, std::optional<std::uint32_t> width,
                      std::optional<std::uint32_t> height) {
    ImageMeasure result;
    result.format = format;
    if (width && height) {
        result.measured = true;
        result.width = *width;
        result.height = *height;
    }
    return result;
}

// The signature takes 8 bytes and the chunk's length 4, so the first chunk's type stands at 12 and
// its data at 16. Ico calls this too, with a view that begins at the embedded PNG.
ImageMeasure Png(const Bytes& b) {
    if (!b.Is(12, "IHDR"))
        return Measured(ImageFormat::Png, std::nullopt, std::nullopt);
    return Measured(ImageFormat::Png, b.Be(16, 4), b.Be(20, 4));
}

// C4, C8 and CC lie in the same range but mark Huffman tables, a reserved extension and arithmetic
// coding settings.
bool IsStartOfFrame(std::uint8_t marker) {
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

ImageMeasure Jpeg(const Bytes& b) {
    std::size_t at = 2;
    while (b.Has(at, 2)) {
        if (b.Byte(at) != 0xFF)
            break;
        const std::uint8_t marker = b.Byte(at + 1);
        if (marker == 0xFF) { // fill
            ++at;
            continue;
        }
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {
            at += 2; // no length
            continue;
        }
        if (marker == 0xD9 || marker == 0xDA)
            break; // the image data before any frame header
        const std::optional<std::uint32_t> length = b.Be(at + 2, 2);
        // The length counts its own two bytes, so a smaller one cannot be right.
        if (!length || *length < 2)
            break;
        if (IsStartOfFrame(marker)) {
            // One byte of sample precision follows the length, which puts the height at 5 and the
            // width at 7.
            const std::optional<std::uint32_t> height = b.Be(at + 5, 2);
            // A height of 0 is given later, by a DNL marker.
            if (height && *height == 0)
                break;
            return Measured(ImageFormat::Jpeg, b.Be(at + 7, 2), height);
        }
        // The length leaves out the marker: a segment at 2 with length 16 ends at 20.
        at += 2 + *length;
    }
    return Measured(ImageFormat::Jpeg, std::nullopt, std::nullopt);
}

// Skips a run of GIF sub-blocks from at; nothing when they run past the end.
std::optional<std::size_t> SkipSubBlocks(const Bytes& b, std::size_t at) {
    // Each length byte tells how many data bytes follow, and 0 ends the run: for 02 aa bb 00 read
    // from 0, at becomes 3 and the result is 4.
    while (b.Has(at, 1)) {
        const std::size_t size = b.Byte(at);
        if (size == 0)
            return at + 1;
        at += 1 + size;
    }
    return std::nullopt;
}

ImageMeasure Gif(const Bytes& b) {
    const auto failed = Measured(ImageFormat::Gif, std::nullopt, std::nullopt);
    const std::optional<std::uint32_t> screenWidth = b.Le(6, 2);
    const std::optional<std::uint32_t> screenHeight = b.Le(8, 2);
    if (!screenWidth || !screenHeight || !b.Has(10, 3))
        return failed;
    std::uint32_t width = *screenWidth;
    std::uint32_t height = *screenHeight;
    std::size_t at = 13;
    // The low three bits n stand for 2^(n+1) colours of 3 bytes each: n = 7 gives 3 << 8, or 768
    // bytes, and the blocks begin at 781.
    if (b.Byte(10) & 0x80)
        at += 3u << ((b.Byte(10) & 7) + 1);
    // A frame may reach beyond the logical screen: decoders grow the canvas.
    while (b.Has(at, 1)) {
        const std::uint8_t kind = b.Byte(at);
        if (kind == 0x3B)
            break;
        if (kind == 0x21) {
            const std::optional<std::size_t> next = SkipSubBlocks(b, at + 2);
            if (!next)
                break;
            at = *next;
            continue;
        }
        if (kind != 0x2C)
            break;
        const auto left = b.Le(at + 1, 2), top = b.Le(at + 3, 2);
        const auto w = b.Le(at + 5, 2), h = b.Le(at + 7, 2);
        // Unlike frame data cut short, a partial descriptor leaves the image unmeasured, since
        // this frame's reach is unknown.
        if (!left || !top || !w || !h || !b.Has(at + 9, 1))
            return failed;
        // A frame 40 wide at left 80 widens a screen of 100 to 120. Both terms are 16-bit values,
        // so the sum cannot overflow.
        width = std::max(width, *left + *w);
        height = std::max(height, *top + *h);
        std::size_t data = at + 10;
        if (b.Byte(at + 9) & 0x80)
            data += 3u << ((b.Byte(at + 9) & 7) + 1);
        const std::optional<std::size_t> next = SkipSubBlocks(b, data + 1); // after the code size
        if (!next)
            break;
        at = *next;
    }
    // Frames cut short count as far as their descriptors were read.
    return Measured(ImageFormat::Gif, width, height);
}

ImageMeasure WebP(const Bytes& b) {
    const auto failed = Measured(ImageFormat::WebP, std::nullopt, std::nullopt);
    if (b.Is(12, "VP8 ")) {
        // A key frame: its tag, the start code, then 14 bits of each size.
        if (!b.Is(23, "\x9d\x01\x2a"))
            return failed;
        const auto w = b.Le(26, 2), h = b.Le(28, 2);
        if (!w || !h)
            return failed;
        // The upper two bits of each field are a scaling hint and are masked off: 0x4280 becomes
        // 0x0280, or 640.
        return Measured(ImageFormat::WebP, *w & 0x3FFF, *h & 0x3FFF);
    }
    if (b.Is(12, "VP8L")) {
        const std::optional<std::uint32_t> bits = b.Le(21, 4);
        if (!b.Has(20, 1) || b.Byte(20) != 0x2F || !bits)
            return failed;
        // Both sizes are stored less one, the height in the 14 bits above the width: a stored 639
        // means 640.
        return Measured(ImageFormat::WebP, (*bits & 0x3FFF) + 1, ((*bits >> 14) & 0x3FFF) + 1);
    }
    if (b.Is(12, "VP8X")) {
        // The canvas size, 24 bits a side and also less one, after four bytes of flags and
        // reserved space.
        const auto w = b.Le(24, 3), h = b.Le(27, 3);
        if (!w || !h)
            return failed;
        return Measured(ImageFormat::WebP, *w + 1, *h + 1);
    }
    return failed;
}

// The width and height of a BMP info header at at (after the file header in
// a BMP file, at an image's offset in an ICO file); halfHeight for the
// images of icons, whose height counts the mask too.
std::optional<std::pair<std::uint32_t, std::uint32_t>> BmpInfo(const Bytes& b, std::size_t at,
                                                               bool halfHeight) {
    const std::optional<std::uint32_t> size = b.Le(at, 4);
    if (!size)
        return std::nullopt;
    std::optional<std::uint32_t> w, h;
    // The header's own length tells its layout: 12 has 16-bit sizes, 16 and more has signed 32-bit
    // ones. Any other length leaves the size unknown.
    if (*size == 12) {
        w = b.Le(at + 4, 2);
        h = b.Le(at + 6, 2);
    } else if (*size >= 16) {
        w = b.Le(at + 4, 4);
        h = b.Le(at + 8, 4);
    }
    if (!w || !h)
        return std::nullopt;
    const auto magnitude = [](std::uint32_t v) {
        // Negated in unsigned arithmetic, which is defined for every value: 0xFFFFFF38, or -200
        // when signed, gives 200.
        return v & 0x80000000u ? ~v + 1 : v; // rows counted from the top
    };
    std::uint32_t width = *size == 12 ? *w : magnitude(*w);
    std::uint32_t height = *size == 12 ? *h : magnitude(*h);
    // An icon of 32 by 32 stores a height of 64.
    if (halfHeight)
        height /= 2;
    return std::pair{width, height};
}

ImageMeasure Bmp(const Bytes& b) {
    const auto size = BmpInfo(b, 14, false);
    if (!size)
        return Measured(ImageFormat::Bmp, std::nullopt, std::nullopt);
    return Measured(ImageFormat::Bmp, size->first, size->second);
}

ImageMeasure Ico(const Bytes& b) {
    const auto failed = Measured(ImageFormat::Ico, std::nullopt, std::nullopt);
    const std::optional<std::uint32_t> count = b.Le(4, 2);
    if (!count || *count == 0)
        return failed;
    std::uint32_t width = 0, height = 0;
    for (std::uint32_t i = 0; i < *count; ++i) {
        // Entries of 16 bytes follow a 6-byte header, so entry 2 starts at 38.
        const std::size_t entry = 6 + std::size_t{i} * 16;
        const std::optional<std::uint32_t> offset = b.Le(entry + 12, 4);
        if (!b.Has(entry, 16) || !offset)
            return failed;
        // The image's own header, not the directory's byte-sized guess.
        ImageMeasure image;
        // An offset past the end gives an empty view, in which neither header is found, and the
        // whole file stays unmeasured.
        const Bytes data(b.From(*offset));
        if (data.Is(0, "\x89PNG\r\n\x1a\n")) {
            image = Png(data);
        } else if (const auto size = BmpInfo(data, 0, true)) {
            image.measured = true;
            image.width = size->first;
            image.height = size->second;
        }
        if (!image.measured)
            return failed;
        // Each side is the largest by itself: images of 16 by 64 and 64 by 16 give 64 by 64.
        width = std::max(width, image.width);
        height = std::max(height, image.height);
    }
    return Measured(ImageFormat::Ico, width, height);
}

// The boxes of an ISO media file from at up to end; the largest 'ispe' (image
// spatial extents) found inside 'meta' and 'iprp'/'ipco'.
bool FindExtents(const Bytes& b, std::size_t at, std::size_t end, int depth, std::uint32_t& width,
                 std::uint32_t& height) {
    bool found = false;
    while (at < end && b.Has(at, 8) && depth < 8) {
        std::uint64_t size = *b.Be(at, 4);
        std::size_t header = 8;
        // A size of 1 means that a 64-bit size follows the type; 0 means that the box reaches to
        // the end.
        if (size == 1) {
            const auto high = b.Be(at + 8, 4), low = b.Be(at + 12, 4);
            if (!high || !low)
                break;
            size = std::uint64_t{*high} << 32 | *low;
            header = 16;
        } else if (size == 0) {
            size = end - at;
        }
        // This also keeps the loop moving: size is at least 1 afterwards, and boxEnd never passes
        // end.
        if (size < header || size > end - at)
            size = end - at; // cut short: read what there is
        const std::string_view type = b.From(at + 4).substr(0, 4);
        const std::size_t boxEnd = at + static_cast<std::size_t>(size);
        if (type == "meta") {
            // Four bytes of version and flags come before the children of meta; ispe has the same
            // four before its width.
            found |= FindExtents(b, at + header + 4, boxEnd, depth + 1, width, height);
        } else if (type == "iprp" || type == "ipco") {
            found |= FindExtents(b, at + header, boxEnd, depth + 1, width, height);
        } else if (type == "ispe") {
            const auto w = b.Be(at + header + 4, 4), h = b.Be(at + header + 8, 4);
            if (w && h) {
                width = std::max(width, *w);
                height = std::max(height, *h);
                found = true;
            }
        }
        at = boxEnd;
    }
    return found;
}

ImageMeasure Avif(const Bytes& b) {
    std::uint32_t width = 0, height = 0;
    if (!FindExtents(b, 0, b.Size(), 0, width, height))
        return Measured(ImageFormat::Avif, std::nullopt, std::nullopt);
    return Measured(ImageFormat::Avif, width, height);
}

bool IsAvif(const Bytes& b) {
    // An 'ftyp' box whose major or compatible brands name AVIF.
    const std::optional<std::uint32_t> size = b.Be(0, 4);
    if (!b.Is(4, "ftyp") || !size)
        return false;
    const std::size_t end = std::min<std::size_t>(*size, b.Size());
    // Brands take 4 bytes each, beginning with the major one at 8: in a box of 28 bytes the last
    // one compared is at 24.
    for (std::size_t at = 8; at + 4 <= end; at += 4)
        if (b.Is(at, "avif") || b.Is(at, "avis"))
            return true;
    return false;
}

} // namespace

ImageMeasure MeasureImage(std::string_view bytes) {
    const Bytes b(bytes);
    if (b.Is(0, "\x89PNG\r\n\x1a\n"))
        return Png(b);
    if (b.Is(0, "\xFF\xD8\xFF"))
        return Jpeg(b);
    if (b.Is(0, "GIF87a") || b.Is(0, "GIF89a"))
        return Gif(b);
    // RIFF files also hold sound and video, so the form type at 8 has to match too.
    if (b.Is(0, "RIFF") && b.Is(8, "WEBP"))
        return WebP(b);
    if (b.Is(0, "BM"))
        return Bmp(b);
    // The explicit length keeps the zero bytes: a view made from the bare literal would end at the
    // first one, and its empty text would match any input.
    if (b.Is(0, std::string_view("\0\0\1\0", 4)) || b.Is(0, std::string_view("\0\0\2\0", 4)))
        return Ico(b);
    if (IsAvif(b))
        return Avif(b);
    return {};
}

} // namespace platform
