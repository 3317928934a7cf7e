// Choice of the character set for pages that declare none.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// How much of a file the detection reads.
inline constexpr std::size_t kCharsetScanLimit = 1 << 20;

// The character set uchardet finds in the bytes; empty when it finds none or
// when the bytes are plain ASCII (which says nothing about the rest).
std::string DetectCharset(std::string_view bytes);

// The character set of the user's locale.
std::string LocaleCharset();

// The character set to assume for undeclared text in the file at path: the one
// detected in its first kCharsetScanLimit bytes, else the locale's. A file that
// cannot be read, or is no regular file, gives the locale's.
std::string CharsetForFile(const std::string& path);

} // namespace platform
