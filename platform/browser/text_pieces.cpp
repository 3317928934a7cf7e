#include "text_pieces.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <cstdio>

namespace platform {

namespace {

constexpr std::string_view kHead = "<HTML><HEAD></HEAD><BODY><PRE>";
constexpr std::string_view kTail = "</PRE></BODY></HTML>";

bool EqualsNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// Where a long line may be cut, by the character set the page is read in.
enum class LineCuts { None, AnyByte, Utf8, AfterPunctuation };

LineCuts LineCutsFor(std::string_view charset) {
    if (charset.empty())
        return LineCuts::None;
    if (EqualsNoCase(charset, "UTF-8"))
        return LineCuts::Utf8;
    constexpr std::string_view kSingleByte[] = {"ISO-8859-", "windows-125", "KOI8-",
                                                "US-ASCII",  "windows-874", "IBM866",
                                                "macintosh", "x-mac-"};
    for (std::string_view prefix : kSingleByte)
        if (charset.size() >= prefix.size() &&
            EqualsNoCase(charset.substr(0, prefix.size()), prefix))
            return LineCuts::AnyByte;
    // Shift_JIS, EUC-JP, GBK, GB18030, Big5, EUC-KR: a byte below '0' is
    // never part of a longer character.
    return LineCuts::AfterPunctuation;
}

// Whether the text may be cut before at (after at - 1).
bool MayCutAt(std::string_view page, std::size_t at, LineCuts rule) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(page[i]); };
    // Not inside "&amp;", "&lt;" or "&gt;".
    for (std::size_t back = 1; back <= 5 && back <= at; ++back) {
        if (page[at - back] == ';')
            break;
        if (page[at - back] == '&')
            return false;
    }
    switch (rule) {
    case LineCuts::None:
        return false;
    case LineCuts::AnyByte:
        return true;
    case LineCuts::Utf8:
        return (byte(at) & 0xC0) != 0x80;
    case LineCuts::AfterPunctuation:
        return byte(at - 1) < 0x30;
    }
    return false;
}

} // namespace

std::string PieceOpen(std::uint32_t rows) {
    // The count has a fixed width, so that every block's markup is as long.
    char tag[kPieceOpenSize + 1];
    // %06u pads but does not shorten, so the cap at 999999 is what keeps the tag at
    // kPieceOpenSize; 601 rows are written as "000601lh".
    std::snprintf(
        tag, sizeof tag,
        "<DIV style=\"content-visibility:auto;contain-intrinsic-block-size:auto %06ulh\">",
        std::min<unsigned>(rows, 999999u));
    return tag;
}

std::vector<std::uint32_t> PieceRows(std::string_view page,
                                     const std::vector<std::uint64_t>& cuts) {
    std::vector<std::uint32_t> rows;
    for (std::size_t i = 0; i + 1 < cuts.size() && cuts[i + 1] <= page.size(); ++i) {
        std::string_view block = page.substr(cuts[i], cuts[i + 1] - cuts[i]);
        std::uint64_t n = 0;
        while (!block.empty()) {
            const std::size_t lf = std::min(block.find('\n'), block.size());
            std::size_t length = lf;
            if (length > 0 && block[length - 1] == '\r')
                --length;
            // Bytes are at least as many as the columns they show.
            n += std::max<std::uint64_t>(1, (length + kNarrowColumns - 1) / kNarrowColumns);
            block.remove_prefix(std::min(lf + 1, block.size()));
        }
        rows.push_back(static_cast<std::uint32_t>(std::min<std::uint64_t>(n, UINT32_MAX)));
    }
    return rows;
}

bool CutsAtLineEnds(std::string_view charset) {
    // Of the encodings a page can be read in, these are the ones where an LF
    // byte may be part of a character or a shift state may be active.
    constexpr std::array<std::string_view, 4> kStateful = {"UTF-16LE", "UTF-16BE", "ISO-2022-JP",
                                                           "replacement"};
    // Names are compared whole, and one that is not in the list counts as cuttable, so the caller
    // must pass the spelling KnownCharset gives.
    if (charset.empty())
        return false;
    return std::none_of(kStateful.begin(), kStateful.end(),
                        [&](std::string_view name) { return EqualsNoCase(name, charset); });
}

bool StartsAsTextPage(std::string_view start) {
    return start.starts_with(kHead);
}

std::optional<std::vector<std::uint64_t>>
CutIntoPieces(std::string_view page, std::size_t pieceSize, std::string_view charset) {
    const LineCuts rule = LineCutsFor(charset);
    if (page.size() < kHead.size() + kTail.size() || !page.starts_with(kHead) ||
        !page.ends_with(kTail))
        return std::nullopt;
    const std::size_t textEnd = page.size() - kTail.size();
    std::size_t at = kHead.size();
    if (page.substr(at, textEnd - at).find('<') != std::string_view::npos)
        return std::nullopt;
    pieceSize = std::max<std::size_t>(pieceSize, 1);
    // The line break right after <PRE> is not shown; it stays with the head.
    if (page.substr(at, textEnd - at).starts_with("\r\n"))
        at += 2;
    else if (at < textEnd && (page[at] == '\r' || page[at] == '\n'))
        at += 1;
    std::vector<std::uint64_t> cuts{at};
    while (at < textEnd) {
        std::size_t end = textEnd;
        if (textEnd - at > pieceSize) {
            const std::size_t lf = page.find('\n', at + pieceSize - 1);
            if (lf < textEnd)
                end = lf + 1;
            // A line that runs on: cut where it may be, within a block's size.
            if (rule != LineCuts::None && end - at > 2 * pieceSize) {
                const std::size_t last = std::min(at + 2 * pieceSize, textEnd - 1);
                for (std::size_t cut = at + pieceSize; cut <= last; ++cut) {
                    if (MayCutAt(page, cut, rule)) {
                        end = cut;
                        break;
                    }
                }
            }
        }
        cuts.push_back(end);
        at = end;
    }
    return cuts;
}

bool CutsInsideALine(std::string_view page, std::uint64_t cut) {
    return page.size() >= kTail.size() && cut > 0 && cut < page.size() - kTail.size() &&
           page[cut - 1] != '\n';
}

std::uint64_t PiecesSize(std::uint64_t pageSize, const std::vector<std::uint64_t>& cuts,
                         std::size_t blocksPerGroup) {
    const std::uint64_t pieces = cuts.empty() ? 0 : cuts.size() - 1;
    const std::uint64_t groups =
        blocksPerGroup == 0 ? 0 : (pieces + blocksPerGroup - 1) / blocksPerGroup;
    return pageSize + (pieces + groups) * (kPieceOpenSize + kPieceClose.size());
}

std::string JoinPieces(std::string_view page, const std::vector<std::uint64_t>& cuts) {
    std::string out;
    // Cuts that reach past the page give an empty result. The test also ensures that PieceRows,
    // which stops at such a cut, returns a row count for each block used below.
    if (cuts.empty() || cuts.back() > page.size())
        return out;
    out.reserve(PiecesSize(page.size(), cuts));
    out.append(page.substr(0, cuts.front()));
    const std::vector<std::uint32_t> rows = PieceRows(page, cuts);
    for (std::size_t i = 0; i + 1 < cuts.size(); ++i) {
        out.append(PieceOpen(rows[i]));
        out.append(page.substr(cuts[i], cuts[i + 1] - cuts[i]));
        out.append(kPieceClose);
    }
    out.append(page.substr(cuts.back()));
    return out;
}

} // namespace platform
