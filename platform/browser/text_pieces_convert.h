// Large plain-text pages in a character set that cannot be cut at line ends
// (UTF-16, ISO-2022-JP): converted to UTF-8 on the way to the engine, into a
// file without a name in the page's folder (gone once closed), and served in
// blocks from there. The page file itself is never changed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// An open file that nobody else can open: it has no name.
class AnonymousFile {
public:
    AnonymousFile() = default;
    explicit AnonymousFile(int fd) : m_fd(fd) {}
    ~AnonymousFile();
    AnonymousFile(AnonymousFile&& other) noexcept : m_fd(other.m_fd) { other.m_fd = -1; }
    AnonymousFile& operator=(AnonymousFile&& other) noexcept;
    AnonymousFile(const AnonymousFile&) = delete;
    AnonymousFile& operator=(const AnonymousFile&) = delete;

    // Makes one in the folder; not open when it could not be made.
    static AnonymousFile MakeIn(const std::string& folder);
    bool IsOpen() const { return m_fd >= 0; }
    int Fd() const { return m_fd; }

private:
    int m_fd = -1;
};

// Whether a page read in this character set (a name as KnownCharset gives it)
// is converted before it is cut into blocks: UTF-16LE, UTF-16BE, ISO-2022-JP.
bool ConvertsForPieces(std::string_view charset);

// The bytes in charset as UTF-8, each sequence that does not decode as one
// U+FFFD; nothing when the conversion is not available. `last` tells whether
// the bytes end the text (else an unfinished character at the end is left out).
std::optional<std::string> ToUtf8(std::string_view bytes, std::string_view charset,
                                  bool last = true);

// A plain-text page (text_pieces.h) converted from charset: the file holds a
// UTF-8 byte-order mark (the engine then reads it in UTF-8 whatever else is
// set) and the page in UTF-8; cuts and rows as CutIntoPieces and PieceRows
// give them for that file.
struct ConvertedPage {
    AnonymousFile file;
    std::uint64_t size = 0;
    std::vector<std::uint64_t> cuts;
    std::vector<std::uint32_t> rows;
};

// Converts the page into a file of the folder; nothing when the conversion
// is not available, the file could not be written, or the converted page is
// not exactly a plain-text page.
std::optional<ConvertedPage> ConvertTextPage(std::string_view page, std::string_view charset,
                                             const std::string& folder);

} // namespace platform
