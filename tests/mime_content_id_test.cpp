// The Content-ID of each part, as the inline images of a mail need it.
#include "mail_source.h"
#include "test_files.h"

#include <gtest/gtest.h>

using mail::MailSource;
using testing_support::TempDir;

namespace {

// One part's header lines and the id expected from them. The id keeps its angle brackets; an empty
// one means that no line counted as a Content-ID.
struct ContentIdCase {
    const char* name;
    std::string header; // of the one part
    std::string id;
};

// GoogleTest finds this by argument-dependent lookup and prints the name in place of the object's
// raw bytes.
void PrintTo(const ContentIdCase& c, std::ostream* os) {
    *os << c.name;
}

class ContentIdTest : public ::testing::TestWithParam<ContentIdCase> {};

TEST_P(ContentIdTest, IsKeptAsWritten) {
    TempDir dir;
    // The root carries an id of its own, so an id stored on the wrong part shows up. Each case's
    // header ends in CR LF, and the CR LF added after it forms the empty line before the body.
    const std::string mail = "Content-Type: multipart/related; boundary=b\r\n"
                             "Content-ID: <root@x>\r\n\r\n--b\r\n" +
                             GetParam().header + "\r\nbody\r\n--b--\r\n";
    MailSource source;
    ASSERT_TRUE(source.Open(dir.Write("m.eml", mail)));
    ASSERT_TRUE(source.Parse());
    EXPECT_EQ(source.root.contentId, "<root@x>");
    ASSERT_EQ(source.root.children.size(), 1u);
    EXPECT_EQ(source.root.children[0].contentId, GetParam().id);
    // The part is otherwise parsed as before.
    EXPECT_EQ(source.root.children[0].contentType.value, "image");
}

// The name matches in either case and with blanks before the colon. Blanks around the value go,
// those inside stay, and the first of two fields wins.
INSTANTIATE_TEST_SUITE_P(
    Cases, ContentIdTest,
    ::testing::Values(
        ContentIdCase{"Plain", "Content-Type: image/png\r\nContent-ID: <a@b>\r\n", "<a@b>"},
        ContentIdCase{"CaseAndBlanks", "Content-Type: image/png\r\ncontent-id :\t <a b> \r\n",
                      "<a b>"},
        ContentIdCase{"Folded", "Content-Type: image/png\r\nContent-Id:\r\n <folded@b>\r\n",
                      "<folded@b>"},
        ContentIdCase{"FirstOfTwo",
                      "Content-Type: image/png\r\nContent-ID: <one>\r\nContent-ID: <two>\r\n",
                      "<one>"},
        ContentIdCase{"LongerNameIsAnother",
                      "Content-Type: image/png\r\nContent-IDs: <no>\r\nContent-I: <no>\r\n", ""},
        ContentIdCase{"WithoutColon", "Content-Type: image/png\r\nContent-ID <no>\r\n", ""},
        ContentIdCase{"None", "Content-Type: image/png\r\n", ""}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
