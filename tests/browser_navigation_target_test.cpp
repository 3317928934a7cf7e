// Navigation targets: which are URLs, which paths, and the URIs made of them.
#include "navigation_target.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <string>

namespace {

using platform::IsLocalUri;
using platform::IsUrlTarget;
using platform::TargetToUri;
using platform::UriToTarget;

std::string CurrentDir() {
    char buf[PATH_MAX];
    return getcwd(buf, sizeof buf) ? std::string(buf) : std::string();
}

TEST(NavigationTarget, SchemesMakeUrls) {
    EXPECT_TRUE(IsUrlTarget("http://example.com/a.html"));
    EXPECT_TRUE(IsUrlTarget("file:///tmp/a.html"));
    EXPECT_TRUE(IsUrlTarget("about:blank"));
    // After its first letter a scheme may also hold digits, plus, minus and dots.
    EXPECT_TRUE(IsUrlTarget("x-my.scheme+1:rest"));
}

TEST(NavigationTarget, OtherTextIsAPath) {
    // The slash comes before the colon, so the text in front of the colon is no scheme.
    EXPECT_FALSE(IsUrlTarget("/tmp/a:b.html"));
    EXPECT_FALSE(IsUrlTarget("dir/sub:x.html"));
    EXPECT_FALSE(IsUrlTarget("c:\\mail.eml")); // a one-letter scheme is a drive, not a URL
    EXPECT_FALSE(IsUrlTarget("1ab:c"));
    EXPECT_FALSE(IsUrlTarget(":x"));
    EXPECT_FALSE(IsUrlTarget("page.html"));
    EXPECT_FALSE(IsUrlTarget(""));
}

TEST(NavigationTarget, AbsolutePathBecomesEscapedFileUri) {
    // Left as they are, # and ? would start a fragment or a query and %d could be taken for an
    // escape, so the URI would name another file.
    EXPECT_EQ(TargetToUri("/tmp/a b#c%d?.html"), "file:///tmp/a%20b%23c%25d%3F.html");
    EXPECT_EQ(TargetToUri("/tmp/\xe6\x97\xa5.html"), "file:///tmp/%E6%97%A5.html");
}

TEST(NavigationTarget, RelativePathResolvesAgainstCurrentDirectory) {
    std::string cwd = CurrentDir();
    ASSERT_FALSE(cwd.empty());
    // The expected URI goes through TargetToUri as well, so characters of the current folder's
    // name that need escaping are escaped on both sides.
    std::string expected = TargetToUri(cwd + "/y.html");
    EXPECT_EQ(TargetToUri("y.html"), expected);
    EXPECT_EQ(TargetToUri("./x/../y.html"), expected);
}

TEST(NavigationTarget, UrlIsKept) {
    EXPECT_EQ(TargetToUri("http://example.com/A b"), "http://example.com/A b");
    EXPECT_EQ(TargetToUri("file:///tmp/x.html"), "file:///tmp/x.html");
}

TEST(NavigationTarget, UnusableTargetGivesNothing) {
    EXPECT_EQ(TargetToUri(""), "");
    // The length 8 takes in the zero byte, where a plain literal would end. No path can hold one,
    // and cut off there it would name another file, /tmp/a.
    EXPECT_EQ(TargetToUri(std::string("/tmp/a\0b", 8)), "");
}

TEST(NavigationTarget, FileUriGivesLocalPath) {
    EXPECT_EQ(UriToTarget("file:///tmp/a%20b.html"), "/tmp/a b.html");
    EXPECT_EQ(UriToTarget("file:///tmp/a.html#part"), "/tmp/a.html");
    EXPECT_EQ(UriToTarget("file:///tmp/a.html?q=1"), "/tmp/a.html");
    // The host localhost counts as no host; with another host, as in the next test, the whole URI
    // is kept.
    EXPECT_EQ(UriToTarget("file://localhost/tmp/a.html"), "/tmp/a.html");
    EXPECT_EQ(UriToTarget("FILE:///tmp/a.html"), "/tmp/a.html");
}

TEST(NavigationTarget, OtherUrisStayText) {
    EXPECT_EQ(UriToTarget("http://example.com/a.html"), "http://example.com/a.html");
    EXPECT_EQ(UriToTarget("file://server/share/a.html"), "file://server/share/a.html");
    EXPECT_EQ(UriToTarget("about:blank"), "about:blank");
}

TEST(NavigationTarget, PathBytesSurviveTheRoundTrip) {
    // A Shift-JIS file name is no UTF-8; its bytes must come back unchanged.
    const std::string path = "/tmp/\x93\xfa\x96\x7b #1 %41.html";
    // The %41 in the name has to go out as %2541; unescaped, it would come back as the letter A.
    EXPECT_EQ(UriToTarget(TargetToUri(path)), path);
}

TEST(NavigationTarget, LocalSchemes) {
    EXPECT_TRUE(IsLocalUri("file:///tmp/a.html"));
    EXPECT_TRUE(IsLocalUri("data:text/html,x"));
    EXPECT_TRUE(IsLocalUri("about:blank"));
    // The scheme decides, not the host: even the loopback address is not local over http.
    EXPECT_FALSE(IsLocalUri("http://127.0.0.1/"));
    EXPECT_FALSE(IsLocalUri("https://example.com/"));
    EXPECT_FALSE(IsLocalUri("ftp://example.com/"));
    EXPECT_FALSE(IsLocalUri("ws://example.com/"));
    EXPECT_FALSE(IsLocalUri("filex:///tmp"));
}

TEST(NavigationTarget, ExternalAndContentIdSchemes) {
    for (const char* uri : {"http://a/", "HTTPS://a/", "mailto:x@y"})
        EXPECT_TRUE(platform::IsExternalUri(uri)) << uri;
    // ftp is refused here and by IsLocalUri, so it belongs to neither group.
    for (const char* uri : {"file:///a", "ftp://a/", "cid:x", "mailtox:y", "javascript:x"})
        EXPECT_FALSE(platform::IsExternalUri(uri)) << uri;
    EXPECT_TRUE(platform::IsFileUri("FILE:///a"));
    EXPECT_FALSE(platform::IsFileUri("filex:///a"));
    EXPECT_TRUE(platform::IsContentIdUri("CID:a@b"));
    EXPECT_FALSE(platform::IsContentIdUri("cidx:a@b"));
}

TEST(NavigationTarget, ContentIdOfACidUri) {
    const std::pair<const char*, const char*> cases[] = {
        {"cid:part1@example.org", "part1@example.org"},
        {"CID:part%401.x", "part@1.x"},
        {"cid:%3Cbracketed@x%3E", "bracketed@x"},
        {"cid:with#fragment", "with"},
        {"cid:%20spaced%20", "spaced"},
        {"cid:", ""},
        {"cid:bad%00nul", ""},
        {"http://x/", ""},
    };
    // Escapes are decoded before brackets and spaces are stripped, or %3C and %20 would slip past
    // the stripping. An empty id covers another scheme, an empty address and a zero byte alike, so
    // a caller cannot tell these apart.
    for (const auto& [uri, id] : cases)
        EXPECT_EQ(platform::ContentIdFromUri(uri), id) << uri;
}

} // namespace

namespace {

TEST(NavigationTarget, MailtoKeepsOnlyTheMailsFields) {
    const std::pair<const char*, const char*> cases[] = {
        {"mailto:a@b.org", "mailto:a@b.org"},
        {"mailto:a@b.org?subject=Hi&body=x%20y", "mailto:a@b.org?subject=Hi&body=x%20y"},
        {"mailto:a@b.org?attach=/etc/passwd", "mailto:a@b.org"},
        {"mailto:a@b.org?attachment=file:///home/u/.ssh/id_rsa&subject=Hi",
         "mailto:a@b.org?subject=Hi"},
        {"MAILTO:?To=x@y&CC=c@d&bcc=e@f&%61ttach=~/.gnupg&Subject&x-other=1",
         "MAILTO:?To=x@y&CC=c@d&bcc=e@f&Subject"},
        {"mailto:a@b.org?%73ubject=encoded%20name&&body=",
         "mailto:a@b.org?%73ubject=encoded%20name&body="},
        {"mailto:a@b.org?subject=a#attach=/etc/passwd", "mailto:a@b.org?subject=a"},
        {"https://example.org/?attach=x", "https://example.org/?attach=x"},
    };
    // Field names are compared decoded and without regard to case, so %61ttach goes just as attach
    // does, while the fields that remain keep their spelling. Empty fields and the fragment are
    // dropped, and the question mark goes too when no field is left. A URI of another scheme comes
    // back unchanged, even with an attach field.
    for (const auto& [uri, safe] : cases)
        EXPECT_EQ(platform::SafeMailtoUri(uri), safe) << uri;
}

} // namespace
