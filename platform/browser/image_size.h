// The size of an image from its header alone, for the formats the web engine
// decodes, so that an image too large to decode is never handed to it. Each
// reader looks only at the bytes it is given: a header cut short is not
// measured.
#pragma once

#include <cstdint>
#include <string_view>

namespace platform {

enum class ImageFormat { None, Png, Jpeg, Gif, WebP, Bmp, Ico, Avif };

struct ImageMeasure {
    ImageFormat format =
        ImageFormat::None; // by the first bytes; None for no image the engine decodes
    bool measured = false; // width and height were read
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint64_t Pixels() const { return std::uint64_t{width} * height; }
};

// The format of bytes by their first bytes, and the size its header gives:
// PNG (IHDR), JPEG (the first SOF marker), GIF (the logical screen and every
// frame), WebP (VP8, VP8L, VP8X), BMP (core and info headers; rows counted
// whatever their order), ICO (the largest of its images) and AVIF (the
// largest image spatial extent).
ImageMeasure MeasureImage(std::string_view bytes);

} // namespace platform
