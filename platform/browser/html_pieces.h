// Large HTML pages as the engine is given them. The body's content is cut
// into blocks (text_pieces.h's PieceOpen and kPieceClose around each) at
// places where no element of the body is open, so that the engine lays out
// only the blocks near the screen and the page answers while it loads. The
// page file itself is never changed.
//
// A cut goes only where the page's own tree is at the body's level: after a
// line break or the end of a block element, or before the start of one. A
// page whose elements this reading cannot follow (a head holding other than
// head elements, misnested elements, foreign content it cannot close) is cut
// no further from there; one that cannot be cut at all loads as it is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace platform {

// The scheme under which the view serves an HTML page in blocks; the path is
// the page file's (the file: URI with this scheme instead).
inline constexpr char kHtmlPiecesScheme[] = "pemblor-html";

// About how much of the page one block holds, and how much the stream hands
// over before it waits for the web process again (text_pieces_stream.h): the
// engine lays the page out once per turn, and a layout visits every block
// taken in so far.
inline constexpr std::size_t kHtmlPieceSize = std::size_t{24} << 10;
inline constexpr std::uint64_t kHtmlBytesPerTurn = std::uint64_t{128} << 10;
// The blocks of one group (text_pieces_stream.h).
inline constexpr std::size_t kHtmlBlocksPerGroup = 32;

struct HtmlPieces {
    // Where the blocks begin and end: block i runs from cuts[i] to cuts[i+1].
    std::vector<std::uint64_t> cuts;
    // The rows of text of each block at most, lines wrapped at kNarrowColumns
    // bytes, as PieceRows counts them for plain text.
    std::vector<std::uint32_t> rows;
};

// The blocks of page, each about pieceSize bytes or more; nothing when the page
// cannot be cut into two blocks at least. The page is read in an encoding in
// which the bytes below 0x40 are always ASCII (CutsAtLineEnds).
std::optional<HtmlPieces> CutHtmlIntoPieces(std::string_view page, std::size_t pieceSize);

} // namespace platform
