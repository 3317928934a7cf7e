// The rules on what a page may read from the local file system.
#include "browser_support.h"
#include "local_access.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace {

using browser_test::ScratchDir;
using platform::LocalAccess;
using platform::LocalAccessRules;
using platform::MayRequest;
using platform::ReadableFile;

// Give it an absolute path. GLib returns null for a relative one, which becomes an empty string
// here, and the table of cases below expects an empty URI to be refused whatever file was meant.
std::string Uri(const std::string& path) {
    char* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    std::string text = uri ? uri : "";
    g_free(uri);
    return text;
}

// SetUp puts one entry of each kind into a fresh folder: regular files, links to a file, a folder
// and kernel files, a FIFO and a bound socket. Their names nearly all end in .html, so a refusal
// has to come from what the entry is or where it leads, not from its name.
class LocalAccessTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_page = m_dir.Write("pml00001.html", "<p>page</p>");
        m_part = m_dir.Write("pml00002.html", "<p>part</p>");
        m_other = m_dir.Write("other.html", "<p>not of this load</p>");
        std::filesystem::create_directory(m_dir.Path() + "/sub");
        m_inner = m_dir.Write("sub/inner.css", "p {}");
        // The target is stored as given, so a relative one such as "sub" is resolved from the
        // folder of the link, not from the working directory.
        auto link = [&](const char* target, const char* name) {
            std::string path = m_dir.Path() + "/" + name;
            EXPECT_EQ(symlink(target, path.c_str()), 0) << name;
            return path;
        };
        m_toPasswd = link("/etc/passwd", "passwd.html");
        m_toZero = link("/dev/zero", "pml00003.html");
        m_toPagemap = link("/proc/self/pagemap", "pagemap.html");
        m_toPart = link("pml00002.html", "alias.html");
        m_toDir = link("sub", "folder.html");
        // A plain blocking open of a FIFO for reading waits for a writer, and there is none here.
        // Code that opens before checking the type would hang the tests instead of failing them.
        m_fifo = m_dir.Path() + "/fifo.html";
        EXPECT_EQ(mkfifo(m_fifo.c_str(), 0600), 0);
        m_socket = m_dir.Path() + "/socket.html";
        m_fd = socket(AF_UNIX, SOCK_STREAM, 0);
        // Zeroed first because copy() adds no terminator; leaving the last byte alone keeps the
        // path terminated. The folder's path must stay short, since a cut path would bind the
        // socket under a name other than m_socket.
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        m_socket.copy(addr.sun_path, sizeof addr.sun_path - 1);
        EXPECT_EQ(bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    }
    void TearDown() override { close(m_fd); }

    ScratchDir m_dir;
    std::string m_page, m_part, m_other, m_inner;
    std::string m_toPasswd, m_toZero, m_toPagemap, m_toPart, m_toDir, m_fifo, m_socket;
    int m_fd = -1;
};

TEST_F(LocalAccessTest, OnlyRegularFilesOutsideTheKernelFoldersAreReadable) {
    // The expected path is resolved too, because the scratch folder may itself be reached through
    // a link. The result is allocated by realpath and freed below.
    char* real = realpath(m_part.c_str(), nullptr);
    ASSERT_NE(real, nullptr);
    EXPECT_EQ(ReadableFile(m_toPart), real); // links are resolved
    free(real);
    EXPECT_EQ(ReadableFile("/etc/passwd"), "/etc/passwd");
    // An empty result means refused. Entries below /proc and /sys report themselves as regular
    // files, so a check of the file type alone would let them through; their folders have to be
    // ruled out as well.
    for (const std::string& path :
         {std::string("/proc/self/pagemap"), std::string("/proc/self/environ"),
          std::string("/sys/kernel/mm/transparent_hugepage/enabled"), std::string("/dev/zero"),
          std::string("/dev/null"), m_toZero, m_toPagemap, m_toDir, m_fifo, m_socket, m_dir.Path(),
          m_dir.Path() + "/missing.html", std::string("pml00001.html"), std::string()})
        EXPECT_EQ(ReadableFile(path), "") << path;
}

TEST_F(LocalAccessTest, MailPagesReadOnlyThePagesOfTheirLoad) {
    // With an empty folder only the listed files count, so other.html is refused although it lies
    // beside them.
    const LocalAccessRules rules(LocalAccess{{m_page, m_part, m_toZero}, ""});
    const std::string page = Uri(m_page);
    struct Case {
        std::string uri;
        bool allowed;
    };
    // A query or fragment does not hide a listed file, while a host name in the URI refuses even
    // the path of one. Among the other schemes, data, cid and about pass, and http and blob do
    // not.
    const Case cases[] = {
        {Uri(m_part), true},
        {Uri(m_part) + "?x=1#top", true},
        {Uri(m_toPart), true}, // the same file under another name
        {page, true},          // the document itself
        {"data:text/plain,x", true},
        {"cid:part1@example.org", true},
        {"about:blank", true},
        {Uri(m_other), false},
        {Uri(m_inner), false},
        {Uri(m_toZero), false}, // given as a page, but a device
        {Uri(m_toPasswd), false},
        {Uri(m_fifo), false},
        {Uri(m_socket), false},
        {Uri(m_dir.Path()), false},
        {Uri(m_dir.Path()) + "/", false},
        {"file:///etc/passwd", false},
        {"file:///proc/self/pagemap", false},
        {"file:///proc/self/environ", false},
        {"file://elsewhere" + m_part, false},
        {"http://127.0.0.1/x.png", false},
        {"blob:null/1", false},
        {"FILE:///dev/zero", false},
        {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MayRequest(rules, c.uri.c_str(), page.c_str()), c.allowed) << c.uri;
    EXPECT_FALSE(MayRequest(rules, nullptr, page.c_str()));
}

TEST_F(LocalAccessTest, AnHtmlFileReadsRegularFilesBelowItsFolder) {
    // The folder is spelled with "/sub/.." on purpose: pml00002.html lies below it only once the
    // path is resolved, so comparing the raw text would refuse it.
    const LocalAccess access{{m_other}, m_dir.Path() + "/sub/.."};
    // Carried to the web process and back unchanged.
    GVariant* variant = g_variant_ref_sink(platform::LocalAccessToVariant(access));
    // The variant is released before these fields are compared, so they must not point into it.
    const LocalAccess carried = platform::LocalAccessFromVariant(variant);
    g_variant_unref(variant);
    EXPECT_EQ(carried.files, access.files);
    EXPECT_EQ(carried.folder, access.folder);

    const LocalAccessRules rules(carried);
    const std::string page = Uri(m_other);
    for (const std::string& path : {m_inner, m_part, m_toPart})
        EXPECT_TRUE(MayRequest(rules, Uri(path).c_str(), page.c_str())) << path;
    // The links lie inside the folder, but the place they lead to decides: passwd.html ends at
    // /etc/passwd, outside it. folder.html stays inside and is refused because it is no regular
    // file.
    for (const std::string& path :
         {m_toPasswd, m_toZero, m_toPagemap, m_toDir, m_fifo, m_socket, m_dir.Path(),
          std::string("/etc/passwd"), std::string("/proc/self/environ")})
        EXPECT_FALSE(MayRequest(rules, Uri(path).c_str(), page.c_str())) << path;

    // Nothing below a folder that is a kernel folder, or when no rules came.
    const LocalAccessRules proc(LocalAccess{{}, "/proc/self"});
    EXPECT_FALSE(MayRequest(proc, "file:///proc/self/environ", page.c_str()));
    const LocalAccessRules none;
    EXPECT_FALSE(MayRequest(none, Uri(m_part).c_str(), page.c_str()));
    // Even without rules a page may load itself, but the next check shows that being the page does
    // not help a device.
    EXPECT_TRUE(MayRequest(none, page.c_str(), page.c_str()));
    EXPECT_FALSE(MayRequest(none, Uri(m_toZero).c_str(), Uri(m_toZero).c_str()));
    // A variant of the wrong type must give empty access instead of failing.
    GVariant* other = g_variant_ref_sink(g_variant_new_string("x"));
    EXPECT_TRUE(platform::LocalAccessFromVariant(other).files.empty());
    g_variant_unref(other);
}

} // namespace
