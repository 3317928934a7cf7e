/*
 * Finds web and mail addresses in one forward pass over UTF-8 bytes and turns their positions into
 * the UTF-16 offsets the DOM uses. FindTextLinks recognises a URL by its prefix and a mail address
 * by its '@', from which it looks both ways. SegmentTextLinks then takes those links and groups
 * them, with offsets relative to their group. It relies on the links being in order and free of
 * overlaps, which FindTextLinks ensures.
 */
#include "text_links.h"

#include <algorithm>

namespace platform {

namespace {

bool IsAlnum(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Only the text is lowered, so prefix must be given in lower case; at must not lie beyond the end
// of text, or the subtraction wraps.
bool StartsWithNoCase(std::string_view text, std::size_t at, std::string_view prefix) {
    if (text.size() - at < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[at + i]);
        if (c >= 'A' && c <= 'Z')
            c = static_cast<unsigned char>(c - 'A' + 'a');
        if (c != static_cast<unsigned char>(prefix[i]))
            return false;
    }
    return true;
}

// A character that may be part of a URL in running text.
bool IsUrlChar(unsigned char c) {
    if (c <= 0x20 || c >= 0x7F)
        return false;
    switch (c) {
    case '"':
    case '\'':
    case '<':
    case '>':
    case '`':
    case '\\':
    case '^':
    case '{':
    case '}':
    case '|':
        return false;
    default:
        return true;
    }
}

bool IsMailLocalChar(unsigned char c) {
    return IsAlnum(c) || (c != 0 && std::string_view(".!#$%&*+/=?_~-").find(static_cast<char>(c)) !=
                                        std::string_view::npos);
}

bool IsDomainChar(unsigned char c) {
    return IsAlnum(c) || c == '.' || c == '-';
}

// The end of a URL that starts at begin, its body at least one character
// after the prefix; begin when there is none.
std::size_t UrlEnd(std::string_view text, std::size_t begin, std::size_t prefix) {
    std::size_t end = begin + prefix;
    while (end < text.size() && IsUrlChar(static_cast<unsigned char>(text[end])))
        ++end;
    // Punctuation that ends a sentence, and a closing bracket opened before
    // the URL, belong to the text.
    while (end > begin + prefix) {
        const char last = text[end - 1];
        if (std::string_view(".,;:!?").find(last) != std::string_view::npos) {
            --end;
            continue;
        }
        const char open = last == ')' ? '(' : last == ']' ? '[' : 0;
        if (open) {
            const auto body = text.substr(begin, end - begin);
            if (std::count(body.begin(), body.end(), open) <
                std::count(body.begin(), body.end(), last)) {
                --end;
                continue;
            }
        }
        break;
    }
    return end > begin + prefix && IsAlnum(static_cast<unsigned char>(text[begin + prefix]))
               ? end
               : begin;
}

} // namespace

std::vector<TextLink> FindTextLinks(std::string_view text, std::size_t maxLinks) {
    std::vector<TextLink> links;
    std::size_t emitted = 0; // the end of the last link
    for (std::size_t i = 0; i < text.size() && links.size() < maxLinks; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        const bool boundary = i == 0 || !IsAlnum(static_cast<unsigned char>(text[i - 1]));
        if (boundary && (c == 'h' || c == 'H' || c == 'w' || c == 'W')) {
            std::size_t prefix = 0;
            std::string scheme;
            if (StartsWithNoCase(text, i, "https://"))
                prefix = 8;
            else if (StartsWithNoCase(text, i, "http://"))
                prefix = 7;
            else if (StartsWithNoCase(text, i, "www.")) {
                prefix = 4;
                // Goes into href alone; begin and end still cover just the text as written.
                scheme = "http://";
            }
            if (prefix) {
                const std::size_t end = UrlEnd(text, i, prefix);
                if (end > i) {
                    links.push_back({i, end, scheme + std::string(text.substr(i, end - i))});
                    emitted = end;
                    // The loop's own increment then goes on at end, the first byte after the link.
                    i = end - 1;
                    continue;
                }
            }
        }
        if (c != '@')
            continue;
        std::size_t begin = i;
        while (begin > emitted && IsMailLocalChar(static_cast<unsigned char>(text[begin - 1])))
            --begin;
        while (begin < i && text[begin] == '.')
            ++begin;
        std::size_t end = i + 1;
        while (end < text.size() && IsDomainChar(static_cast<unsigned char>(text[end])))
            ++end;
        while (end > i + 1 && (text[end - 1] == '.' || text[end - 1] == '-'))
            --end;
        const std::string_view domain = text.substr(i + 1, end - i - 1);
        const std::size_t dot = domain.find('.');
        if (begin == i || domain.empty() || dot == std::string_view::npos || dot == 0 ||
            domain.find("..") != std::string_view::npos ||
            !IsAlnum(static_cast<unsigned char>(domain[0])))
            continue;
        links.push_back({begin, end, "mailto:" + std::string(text.substr(begin, end - begin))});
        emitted = end;
        i = end - 1;
    }
    return links;
}

std::size_t Utf16Length(std::string_view text) {
    std::size_t units = 0;
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        // Continuation bytes (10xxxxxx) add nothing, so the first byte decides: "é" takes two
        // bytes and counts 1. The text is taken to be valid UTF-8.
        if ((c & 0xC0) != 0x80)
            units += c >= 0xF0 ? 2 : 1; // a four-byte sequence is a surrogate pair
    }
    return units;
}

std::vector<TextSegment> SegmentTextLinks(std::string_view text, const std::vector<TextLink>& links,
                                          std::size_t segmentUnits) {
    // One segment exists from the start, so back() is valid and a text without links gives one
    // empty segment.
    std::vector<TextSegment> segments(1);
    std::size_t byte = 0;
    std::size_t unit = 0;
    for (const TextLink& link : links) {
        // byte and unit advance together, so the text before a link is not counted again for the
        // next one.
        unit += Utf16Length(text.substr(byte, link.begin - byte));
        const std::size_t begin = unit;
        unit += Utf16Length(text.substr(link.begin, link.end - link.begin));
        byte = link.end;
        // With segmentUnits 100, links at 40, 100 and 150 give two segments: 100 is not beyond the
        // limit and stays in the first, while 150 starts the second and is stored there with begin
        // 0.
        if (begin - segments.back().start > segmentUnits)
            segments.push_back({begin, {}});
        const std::size_t start = segments.back().start;
        segments.back().links.push_back({begin - start, unit - start, link.href});
    }
    return segments;
}

} // namespace platform
