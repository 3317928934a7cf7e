// Large plain-text pages as the engine is given them. A page that is one
// <PRE> of escaped text is handed over with that text cut into blocks at line
// ends: the engine then lays out only the block that grows while the page
// loads, and the page scrolls and answers keys from its first text on. Once
// loaded, the engine keeps the layout of only the blocks the reader has seen,
// which holds the web process to a fraction of the memory (a selection that
// spans blocks, Select All, has the engine lay out every one of them, as does
// its own find: the window finds through kFindInPiecesMessage). The page file
// itself is never changed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Pages smaller than this load as they are.
inline constexpr std::size_t kTextPiecesMinSize = std::size_t{1} << 20;
// About how much text one block holds: little enough that the web process
// takes one in a few milliseconds.
inline constexpr std::size_t kTextPieceSize = std::size_t{24} << 10;

// The scheme under which the view serves a page in blocks; the path is the
// page file's (the file: URI with this scheme instead).
inline constexpr char kTextPiecesScheme[] = "pemblor-text";

// The message by which the view finds text in a page served in blocks: the
// engine's own find would lay out every block first. Parameters (si): the
// text, and 0 for a new search, 1 for the next match, -1 for the one before,
// 2 to end the search. The reply's parameter (u) is the number of matches.
inline constexpr char kFindInPiecesMessage[] = "pemblor-find-in-pieces";

// The message the web process answers at once from its main loop: a turn of
// the stream of an HTML page in blocks (text_pieces_stream.h). No parameters.
inline constexpr char kEngineTurnMessage[] = "pemblor-turn";

// Select All on a page served in blocks selects nothing in the document (a
// selection over the blocks would have the engine lay out every one): the
// page shows the whole text as selected, and Copy then sends this message to
// the view, which puts the text from the page file on the clipboard.
// Parameter (s): the page's URI.
inline constexpr char kCopyPiecesMessage[] = "pemblor-copy-pieces";

// What goes around each block: blocks that take their line breaks and font
// from the <PRE> around them and add no margins of their own. The engine lays
// out only the blocks on or near the screen; one it has never laid out counts
// as high as the given rows of text, one it has as high as it was.
std::string PieceOpen(std::uint32_t rows);
inline constexpr std::size_t kPieceOpenSize = 80; // PieceOpen's, whatever the rows
inline constexpr std::string_view kPieceClose = "</DIV>";

// The wrapped lines are not known before the engine lays them out. A block
// counts as high as its lines wrapped at this many bytes: no lower than they
// show in any but the narrowest page, so that blocks laid out above the
// screen only ever shrink, and the end of the page is where the scroll bar's
// end takes the page.
inline constexpr std::size_t kNarrowColumns = 40;

// The rows of text of each block at most, lines wrapped at kNarrowColumns bytes.
std::vector<std::uint32_t> PieceRows(std::string_view page, const std::vector<std::uint64_t>& cuts);

// Whether text in this character set (a name as KnownCharset gives it) may be
// cut after any LF byte and have ASCII markup put there: true for every
// ASCII-compatible one without shift states; false for UTF-16, ISO-2022-JP,
// "replacement" and an empty name.
bool CutsAtLineEnds(std::string_view charset);

// Whether a page that begins with these bytes may be a plain-text page (its
// first bytes are enough).
bool StartsAsTextPage(std::string_view start);

// Where the blocks of a plain-text page begin and end, for blocks of about
// pieceSize bytes that each end after an LF byte (the last one at the end of
// the text): [0, cuts[0]) is the head, [cuts[i], cuts[i + 1]) block i, and
// [cuts.back(), page.size()) the tail. The page must be exactly a plain-text
// page: "<HTML><HEAD></HEAD><BODY><PRE>", text without '<',
// "</PRE></BODY></HTML>". Nothing for any other page.
//
// Given the page's character set (a name as KnownCharset gives it, one that
// CutsAtLineEnds), a line that runs on for more than two blocks is cut too,
// after about pieceSize bytes, where no character and no character reference
// is split: anywhere in UTF-8 and the single-byte sets, after ASCII
// punctuation or a blank in the others. The engine lays out a long word in
// time quadratic in its length: so it lays out one block's part at a time,
// and each cut shows as a line break.
std::optional<std::vector<std::uint64_t>> CutIntoPieces(std::string_view page,
                                                        std::size_t pieceSize = kTextPieceSize,
                                                        std::string_view charset = {});

// Whether the block that ends at cut ends inside a line.
bool CutsInsideALine(std::string_view page, std::uint64_t cut);

// The size of the page in blocks: the page's size and the markup around each,
// and around each group of blocksPerGroup blocks when that is set.
std::uint64_t PiecesSize(std::uint64_t pageSize, const std::vector<std::uint64_t>& cuts,
                         std::size_t blocksPerGroup = 0);

// The page in blocks, as the engine is given it. The engine shows it as it
// shows the page: the same lines, the same text to find, select and copy.
std::string JoinPieces(std::string_view page, const std::vector<std::uint64_t>& cuts);

} // namespace platform
