// Large HTML pages in blocks: where they may be cut and where never.
#include "html_pieces.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using platform::CutHtmlIntoPieces;

// Lines of text, each ended by a line break.
std::string Lines(int n, const std::string& word = "line") {
    // A line has 28 bytes while i has one digit and 29 with two, so Lines(40) gives 10 * 28 + 30 *
    // 29 = 1150 bytes. The newline stands after the break tag, so a cut right behind the tag
    // leaves it to the next block.
    std::string text;
    for (int i = 0; i < n; ++i)
        text += word + " " + std::to_string(i) + " text of the page<br>\n";
    return text;
}

TEST(HtmlPieces, CutsTheBodyAfterLineBreaksAndAroundBlocks) {
    // The title, the style sheet and the comment carry a line break tag, a bare > and a div tag. A
    // scanner that took them for markup of the body would put the first cut somewhere other than
    // the end of head.
    const std::string head = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">"
                             "<title>a <br> title</title><style>p > b { color: red }</style>"
                             "<!-- <div> --></head>\n<body class=\"x\">";
    const std::string body = Lines(40) + "<p>one</p><div><p>two<br>three</div>" + Lines(40) +
                             "<table><tr><td>a<td>b<tr><td>c</table>" + Lines(40);
    const std::string page = head + body + "</body></html>\n";
    const auto pieces = CutHtmlIntoPieces(page, 200);
    ASSERT_TRUE(pieces);
    const std::vector<std::uint64_t>& cuts = pieces->cuts;
    ASSERT_GE(cuts.size(), 10u);
    EXPECT_EQ(cuts.front(), head.size());
    EXPECT_LE(cuts.back(), head.size() + body.size());
    // Cuts are the bounds of the blocks, so n cuts enclose n - 1 blocks, each with its own row
    // count.
    ASSERT_EQ(pieces->rows.size(), cuts.size() - 1);
    for (std::size_t i = 0; i + 1 < cuts.size(); ++i) {
        EXPECT_GE(cuts[i + 1] - cuts[i], 200u);
        EXPECT_GT(pieces->rows[i], 0u);
    }
    // Every cut follows a line break or a block's end, or starts a block.
    const std::string inner = page.substr(0, cuts.back());
    for (std::size_t i = 1; i < cuts.size(); ++i) {
        const std::string before = page.substr(0, cuts[i]);
        const std::string after = page.substr(cuts[i]);
        const bool ok = before.ends_with("<br>") || before.ends_with("</div>") ||
                        before.ends_with("</p>") || before.ends_with("</table>") ||
                        after.starts_with("<p>") || after.starts_with("<div>") ||
                        after.starts_with("<table>");
        EXPECT_TRUE(ok) << cuts[i] << ": " << page.substr(cuts[i] - 10, 20);
    }
    // Never inside the div or the table.
    const std::size_t div = page.find("<div><p>two");
    const std::size_t table = page.find("<table>");
    for (std::uint64_t cut : cuts) {
        // Both comparisons are strict, so a cut may fall right before the opening tag or right
        // after the closing one; 6 and 8 are the lengths of the closing tags.
        EXPECT_FALSE(cut > div && cut < page.find("</div>", div) + 6) << cut;
        EXPECT_FALSE(cut > table && cut < page.find("</table>") + 8) << cut;
    }
}

TEST(HtmlPieces, NeverCutsInsideMarkupTextOrRawText) {
    // Each stretch between the markers must stay in one block.
    const std::vector<std::string> whole = {
        "<!-- a comment with <br> and <p>x</p> inside -->",
        "<span title=\"a > b <br> c\">quoted</span>",
        "<img alt='<br>' src=x>",
        "<script>var s = '<br><br></scrip>';</script>",
        "<style>b::after { content: '</style' }</style>",
        "<textarea><br><br></textarea>",
        "<svg><g><path d=\"M0 0\"/></g></svg>",
        "<ul><li>one<li>two<br>more<li>three</ul>",
        "<b>bold<br>still bold</b>",
    };
    std::string body;
    std::vector<std::pair<std::size_t, std::size_t>> ranges;
    const std::string head = "<html><body>";
    for (const std::string& piece : whole) {
        body += Lines(5);
        ranges.emplace_back(head.size() + body.size(), head.size() + body.size() + piece.size());
        body += piece;
    }
    body += Lines(5);
    const std::string page = head + body + "</body></html>";
    const auto pieces = CutHtmlIntoPieces(page, 1);
    ASSERT_TRUE(pieces);
    // Ten runs of five lines offer 50 line breaks. More than 40 cuts show that cutting went on
    // behind these stretches instead of stopping at an early one.
    EXPECT_GT(pieces->cuts.size(), 40u);
    for (std::uint64_t cut : pieces->cuts)
        for (const auto& [from, to] : ranges)
            EXPECT_FALSE(cut > from && cut < to) << page.substr(from, to - from);
}

TEST(HtmlPieces, StopsWhereTheTreeIsNotKnown) {
    // After these the page is cut no further.
    for (const char* stop :
         {"<b><i>x</b></i>", "<plaintext>", "<select><option>a</select>", "<svg><div>",
          "<div>never closed", "<!-- never closed", "<span title=\"never closed"}) {
        const std::string page = "<html><body>" + Lines(20) + stop + Lines(20) + "</body></html>";
        const auto pieces = CutHtmlIntoPieces(page, 1);
        ASSERT_TRUE(pieces) << stop;
        EXPECT_LE(pieces->cuts.back(), page.find(stop)) << stop;
    }
}

TEST(HtmlPieces, LeavesPagesItCannotFollowAlone) {
    // These pages give no result at all, unlike those that are cut up to some point. The first
    // four have 50 line breaks each, so it is their structure that rules them out. In the fifth,
    // substr(0, 0) is empty and the body is one short word.
    for (const std::string& page : {
             "text before the body<body>" + Lines(50) + "</body>",
             "<html><div>a block before the body</div><body>" + Lines(50),
             "<html><head></head>" + Lines(50),                        // no body tag
             "<html><body><div>" + Lines(50) + "</div></body></html>", // one block
             "<html><body>" + Lines(50).substr(0, 0) + "short</body></html>",
         })
        EXPECT_FALSE(CutHtmlIntoPieces(page, 1)) << page.substr(0, 40);
}

TEST(HtmlPieces, TheRestAfterTheBodyIsLeftToTheTail) {
    const std::string page = "<html><body>" + Lines(30) + "</body><p>late</p></html>";
    const auto pieces = CutHtmlIntoPieces(page, 1);
    ASSERT_TRUE(pieces);
    // The late paragraph would offer more places to cut if the scan went on past the body's end
    // tag. With the last cut no later than that tag, it stays in the uncut rest.
    EXPECT_LE(pieces->cuts.back(), page.find("</body>"));
}

} // namespace
