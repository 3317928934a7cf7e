// Web and mail addresses in plain text, as a reader would click them: where
// they lie in the text and the link each one makes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Asked by the web process for every local document it has loaded, with the
// document's URI; the view answers true for a plain-text page.
inline constexpr char kPlainPageMessage[] = "pemblor-plain-page";

struct TextLink {
    std::size_t begin = 0; // byte offsets into the text
    std::size_t end = 0;
    std::string href; // "https://…", "http://www.…" or "mailto:…"
};

// The addresses in text (UTF-8), in order, at most maxLinks of them: http:
// and https: URLs, "www." names, and mail addresses. An address ends at white
// space, a quote or angle bracket, or a character beyond ASCII; trailing
// punctuation and an unmatched closing bracket stay outside it.
std::vector<TextLink> FindTextLinks(std::string_view text, std::size_t maxLinks = 1000);

// The length of text in UTF-16 code units, as the DOM counts it.
std::size_t Utf16Length(std::string_view text);

// A piece of a text node to be linked on its own: where it starts in the
// node and its links, in UTF-16 code units from that start.
struct TextSegment {
    struct Link {
        std::size_t begin = 0;
        std::size_t end = 0;
        std::string href;
    };
    std::size_t start = 0;
    std::vector<Link> links;
};

// The links of text (as FindTextLinks gave them, in order) in segments that
// start at a link and span at least segmentUnits before the next one starts;
// the first starts at 0.
std::vector<TextSegment> SegmentTextLinks(std::string_view text, const std::vector<TextLink>& links,
                                          std::size_t segmentUnits);

} // namespace platform
