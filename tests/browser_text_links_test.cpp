// The addresses found in plain text: where they lie and the link each makes.
#include "text_links.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One text and the links expected in it, in order of appearance. An empty list says that nothing
// in the text may become a link.
struct LinkCase {
    const char* text;
    std::vector<std::string> found; // "covered text=href"
};

class TextLinksTest : public ::testing::TestWithParam<LinkCase> {};

TEST_P(TextLinksTest, FindsTheAddressesAReaderWouldClick) {
    const std::string text = GetParam().text;
    std::vector<std::string> found;
    for (const platform::TextLink& link : platform::FindTextLinks(text)) {
        // Both bounds are checked before substr uses them: an end before the begin would wrap the
        // unsigned length, and a begin past the text would throw. The offsets of FindTextLinks
        // count bytes here.
        ASSERT_LE(link.begin, link.end);
        ASSERT_LE(link.end, text.size());
        found.push_back(text.substr(link.begin, link.end - link.begin) + "=" + link.href);
    }
    EXPECT_EQ(found, GetParam().found) << text;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TextLinksTest,
    ::testing::Values(
        LinkCase{"no address here", {}},
        LinkCase{"see https://example.org/a?b=1&c=2.",
                 {"https://example.org/a?b=1&c=2=https://example.org/a?b=1&c=2"}},
        LinkCase{"(HTTP://Example.org/x) and www.example.com/y, too",
                 {"HTTP://Example.org/x=HTTP://Example.org/x",
                  "www.example.com/y=http://www.example.com/y"}},
        LinkCase{"https://en.example.org/wiki/A_(b) ok",
                 {"https://en.example.org/wiki/A_(b)=https://en.example.org/wiki/A_(b)"}},
        LinkCase{"<http://example.org/q>\"", {"http://example.org/q=http://example.org/q"}},
        LinkCase{"http://example.org/を参照", {"http://example.org/=http://example.org/"}},
        LinkCase{"mail taro.yamada+x@mail.example.co.jp.",
                 {"taro.yamada+x@mail.example.co.jp=mailto:taro.yamada+x@mail.example.co.jp"}},
        LinkCase{"宛先：hanako@example.org です", {"hanako@example.org=mailto:hanako@example.org"}},
        LinkCase{"not: a@b, @example.org, x@.org, y@host, http://, https://-x, swww.example.org",
                 {}},
        LinkCase{"http://user@example.org/ then a@example.net",
                 {"http://user@example.org/=http://user@example.org/",
                  "a@example.net=mailto:a@example.net"}}));

TEST(TextLinksTest, StopsAtTheBoundAndCountsUtf16Units) {
    std::string text;
    for (int i = 0; i < 10; ++i)
        text += "http://example.org/" + std::to_string(i) + " ";
    // The second argument caps the number of links, so three of the ten are returned.
    EXPECT_EQ(platform::FindTextLinks(text, 3).size(), 3u);
    EXPECT_EQ(platform::FindTextLinks(text).size(), 10u);
    EXPECT_EQ(platform::Utf16Length("ab"), 2u);
    EXPECT_EQ(platform::Utf16Length("日本"), 2u);
    // The four bytes encode one character beyond the 16-bit range, which takes two units in
    // UTF-16; with the x that makes three.
    EXPECT_EQ(platform::Utf16Length("\xF0\x9F\x98\x80x"), 3u); // a surrogate pair and x
}

TEST(TextLinksTest, LongTextsAreCutBetweenAddressesWithOffsetsInUtf16Units) {
    // Each line: "日本 " (3 units, 7 bytes), then an address.
    std::string text;
    for (int i = 0; i < 6; ++i)
        text += "日本 http://example.org/" + std::to_string(i) + "\n";
    const auto links = platform::FindTextLinks(text);
    ASSERT_EQ(links.size(), 6u);
    // Three units before the address, 20 for the address and one for the line break make 24, so
    // the limit passed below is 27.
    const std::size_t line = platform::Utf16Length("日本 http://example.org/0\n"); // 24 units
    // A new segment where an address starts more than a line and three units
    // after the segment's start: at the 3rd and the 5th address.
    const auto segments = platform::SegmentTextLinks(text, links, line + 3);
    ASSERT_EQ(segments.size(), 3u);
    const std::size_t url = platform::Utf16Length("http://example.org/0");
    // The addresses start at units 3, 27, 51, 75, 99 and 123. From 0, the one at 27 is not beyond
    // the limit of 27, but 51 is, so a segment starts there; from 51, the next one beyond is 99.
    const std::size_t starts[] = {0, 2 * line + 3, 4 * line + 3};
    for (std::size_t s = 0; s < 3; ++s) {
        EXPECT_EQ(segments[s].start, starts[s]) << s;
        ASSERT_EQ(segments[s].links.size(), 2u) << s;
        // The first segment starts with the text before its address, while the later ones start at
        // the address itself, so their first link begins at 0.
        const std::size_t first = s == 0 ? 3 : 0;
        EXPECT_EQ(segments[s].links[0].begin, first) << s;
        EXPECT_EQ(segments[s].links[0].end, first + url) << s;
        EXPECT_EQ(segments[s].links[1].begin, first + line) << s;
        EXPECT_EQ(segments[s].links[1].href, "http://example.org/" + std::to_string(2 * s + 1));
    }
    // Short enough: one segment from 0 with the offsets in the whole text.
    const auto whole = platform::SegmentTextLinks(text, links, 10 * line);
    ASSERT_EQ(whole.size(), 1u);
    EXPECT_EQ(whole[0].links.back().begin, 5 * line + 3);
}

} // namespace
