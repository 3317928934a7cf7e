// Remote images and styles: nothing from the network until the user asks,
// then the images, style sheets and backgrounds of the shown mail only, never
// its frames, scripts, forms or links; a local listener sees every request.
#include "viewer_test_util.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>

namespace viewer_test {
namespace {

// An HTTP listener on 127.0.0.1 that records the path of every request and
// answers each with a small body of the type its name suggests.
class LocalListener {
public:
    // Port 0 in the zeroed address lets the kernel choose a free port, which getsockname then
    // reads back. If a step fails, the port stays 0 and no thread is started; a test can check
    // Port() for that.
    LocalListener() {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            ::listen(m_fd, 16) != 0 ||
            ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
            return;
        // Written before the thread starts and not changed afterwards, so it is read without the
        // lock.
        m_nPort = ntohs(addr.sin_port);
        m_thread = std::thread([this] { Serve(); });
    }
    // The order matters: the flag ends the loop, the join waits for it, and only then is the
    // socket closed. Closed earlier, its number could be given to another file while Serve still
    // polls it.
    ~LocalListener() {
        m_bStop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_fd >= 0)
            ::close(m_fd);
    }
    int Port() const { return m_nPort; }
    std::string Url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(m_nPort) + path;
    }
    // Hands out a copy made under the lock, so a caller can go through it while the thread adds
    // more.
    std::vector<std::string> Paths() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_paths;
    }
    bool Saw(const std::string& path) const {
        const std::vector<std::string> paths = Paths();
        return std::find(paths.begin(), paths.end(), path) != paths.end();
    }

private:
    // Runs on the listener's thread and takes one client at a time, so the order of the paths is
    // the order in which the requests were handled.
    void Serve() {
        while (!m_bStop) {
            pollfd p{m_fd, POLLIN, 0};
            // The short wait bounds how long the destructor waits for an idle listener. A timeout
            // and an error both lead back to the check of the flag.
            if (::poll(&p, 1, 50) <= 0)
                continue;
            const int client = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                continue;
            std::string request;
            char buffer[4096];
            // The head of a request may come in pieces, so reading goes on until its blank line. A
            // client that closes, or stays silent for two seconds, ends the wait and cannot hold
            // up the thread for good.
            while (request.find("\r\n\r\n") == std::string::npos) {
                pollfd c{client, POLLIN, 0};
                if (::poll(&c, 1, 2000) <= 0)
                    break;
                const ssize_t n = ::read(client, buffer, sizeof buffer);
                if (n <= 0)
                    break;
                request.append(buffer, static_cast<std::size_t>(n));
            }
            // In "GET /image.gif HTTP/1.1" the spaces are at 3 and 14, so the path is the 10
            // characters from 4 on. With no space at all, npos + 1 wraps to 0, the second search
            // fails too, and nothing is recorded.
            const std::size_t space = request.find(' ');
            const std::size_t end = request.find(' ', space + 1);
            if (space != std::string::npos && end != std::string::npos) {
                // The path is recorded before the reply is sent, so a page that has its answer is
                // already in the list.
                std::lock_guard<std::mutex> lock(m_mutex);
                m_paths.push_back(request.substr(space + 1, end - space - 1));
            }
            const bool css = request.find(".css ") != std::string::npos;
            const std::string body = css ? "body { color: rgb(1, 2, 3); }" : "GIF89a";
            const std::string reply =
                "HTTP/1.0 200 OK\r\nContent-Type: " + std::string(css ? "text/css" : "image/gif") +
                "\r\nContent-Length: " + std::to_string(body.size()) +
                "\r\nConnection: close\r\n\r\n" + body;
            if (::write(client, reply.data(), reply.size()) < 0) {
            }
            ::close(client);
        }
    }

    int m_fd = -1;
    int m_nPort = 0;
    // Set by the test's thread and read by the listener's, hence atomic.
    std::atomic<bool> m_bStop{false};
    // Guards m_paths. It is mutable so that the const readers can lock it.
    mutable std::mutex m_mutex;
    std::vector<std::string> m_paths;
    std::thread m_thread;
};

// The subresources a reader asks for, and what stays as it is.
const std::vector<std::string> kLoaded = {"/style.css", "/image.gif", "/background.gif",
                                          "/table.gif", "/srcset.gif"};
// These must match the paths in NewsletterMail exactly. A path here that the mail does not name
// would pass without testing anything.
const std::vector<std::string> kNever = {"/frame.html", "/script.js", "/form", "/link"};

// Names each path of both lists once, each in its own kind of markup. The port differs from run to
// run, so the mail is built for the given listener.
std::string NewsletterMail(const LocalListener& web) {
    return "Subject: news\r\nContent-Type: text/html\r\n\r\n"
           "<html><head><link rel=\"stylesheet\" href=\"" +
           web.Url("/style.css") +
           "\"></head><body>\r\n"
           "<p>news</p><img src=\"" +
           web.Url("/image.gif") +
           "\" width=\"10\" height=\"10\">\r\n"
           "<div style=\"background-image: url('" +
           web.Url("/background.gif") +
           "')\">b</div>\r\n"
           "<table background=\"" +
           web.Url("/table.gif") +
           "\"><tr><td>t</td></tr></table>\r\n"
           "<img srcset=\"" +
           web.Url("/srcset.gif") +
           " 1x\" width=\"10\" height=\"10\">\r\n"
           "<iframe src=\"" +
           web.Url("/frame.html") +
           "\"></iframe>\r\n"
           "<script src=\"" +
           web.Url("/script.js") +
           "\"></script>\r\n"
           "<form action=\"" +
           web.Url("/form") +
           "\"><input name=\"q\" value=\"v\"></form>\r\n"
           "<a href=\"" +
           web.Url("/link") + "\">link</a>\r\n</body></html>\r\n";
}

class RemoteContentTest : public ViewerTest {
protected:
    // Requests to the listener go straight to it once let through.
    ScopedEnv m_noProxy{"no_proxy", "127.0.0.1,localhost"};
    // Made anew for each test, so its list of requests starts empty.
    LocalListener m_web;
};

TEST_F(RemoteContentTest, NothingBeforeTheClickTheImagesAndStylesAfterIt) {
    ASSERT_NE(m_web.Port(), 0);
    const std::string mail = Mail("news.eml", NewsletterMail(m_web));
    auto dlg = Open({mail});
    const CRemoteContentBar& bar = dlg->GetRemoteContentBar();
    ASSERT_TRUE(WaitUntil([&] { return bar.IsShown(); }, 10000));
    // That no request comes cannot be waited for as an event; the pause gives a stray one time to
    // arrive.
    Settle(1500);
    EXPECT_EQ(m_web.Paths(), std::vector<std::string>{});
    EXPECT_FALSE(dlg->GetWebView().IsRemoteContentAllowed());

    gtk_button_clicked(GTK_BUTTON(bar.GetLoadButton()));
    EXPECT_FALSE(bar.IsShown());
    // The requests come in no fixed order, so each path is waited for on its own, and one that is
    // missing does not keep the others from being checked.
    for (const std::string& path : kLoaded)
        EXPECT_TRUE(WaitUntil([&] { return m_web.Saw(path); }, 15000)) << path;
    EXPECT_TRUE(dlg->GetWebView().IsRemoteContentAllowed());
    // Frames, scripts, forms and links are never fetched.
    Settle(1000);
    for (const std::string& path : kNever)
        EXPECT_FALSE(m_web.Saw(path)) << path;
    EXPECT_FALSE(bar.IsShown());

    // The next mail (the same one again) starts blocked: the bar, no request.
    const std::size_t seen = m_web.Paths().size();
    // Taken before ShowFile, so that the wait below cannot be satisfied by an earlier load.
    const int loads = dlg->GetLoads().count;
    dlg->ShowFile(mail);
    ASSERT_TRUE(WaitForLoads(*dlg, loads + 1));
    EXPECT_FALSE(dlg->GetWebView().IsRemoteContentAllowed());
    EXPECT_TRUE(WaitUntil([&] { return bar.IsShown(); }, 10000));
    Settle(1500);
    // The paths were already seen after the click, so only the number of requests can show a new
    // one.
    EXPECT_EQ(m_web.Paths().size(), seen);
}

// Nothing is remembered: a new window on the same mail loads nothing remote.
TEST_F(RemoteContentTest, ANewWindowStartsBlocked) {
    const std::string mail = Mail("news.eml", NewsletterMail(m_web));
    {
        auto dlg = Open({mail});
        ASSERT_TRUE(WaitUntil([&] { return dlg->GetRemoteContentBar().IsShown(); }, 10000));
        gtk_button_clicked(GTK_BUTTON(dlg->GetRemoteContentBar().GetLoadButton()));
        // Waiting for one image shows that the first window really was let through before it is
        // closed.
        ASSERT_TRUE(WaitUntil([&] { return m_web.Saw("/image.gif"); }, 15000));
        dlg->Close();
    }
    const std::size_t seen = m_web.Paths().size();
    auto dlg = Open({mail});
    EXPECT_TRUE(WaitUntil([&] { return dlg->GetRemoteContentBar().IsShown(); }, 10000));
    Settle(1500);
    EXPECT_EQ(m_web.Paths().size(), seen);
}

// A mail body and its type; the name becomes the end of the test's name.
struct QuietCase {
    const char* name;
    std::string contentType;
    std::string body;
};

class QuietPageTest : public RemoteContentTest, public ::testing::WithParamInterface<QuietCase> {};

// Pages that name nothing remote (a web address in text, a link, a local
// image) get no bar.
TEST_P(QuietPageTest, NoBarForAPageWithoutRemoteContent) {
    auto dlg = Open({Mail("quiet.eml", "Content-Type: " + GetParam().contentType + "\r\n\r\n" +
                                           GetParam().body + "\r\n")});
    Settle(1000);
    EXPECT_FALSE(dlg->GetRemoteContentBar().IsShown());
    EXPECT_EQ(m_web.Paths(), std::vector<std::string>{});
}

// The cases are fixed when the tests are registered, before any listener has a port, so the web
// addresses name port 1. For these the hidden bar tells the result.
INSTANTIATE_TEST_SUITE_P(
    Pages, QuietPageTest,
    ::testing::Values(QuietCase{"Plain", "text/plain", "see http://127.0.0.1:1/x.png"},
                      QuietCase{"Link", "text/html", "<a href=\"http://127.0.0.1:1/\">a</a>"},
                      QuietCase{"CidImage", "text/html", "<img src=\"cid:part1\">"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace viewer_test
