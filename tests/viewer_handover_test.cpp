// Copies of the viewer as real processes: the instance lock, the window markers
// and the hand-over of a second start's file to the running window.
#include "viewer_app.h"
#include "viewer_process.h"
#include "viewer_test_util.h"

#include "instance_lock.h"
#include "window_marker.h"

#include <cstdio>
#include <ctime>
#include <gdk/gdkx.h>
#include <grp.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

namespace viewer_test {
namespace {

namespace fs = std::filesystem;

const std::vector<std::string> kDebug{"G_MESSAGES_DEBUG=pemblor"};
constexpr char kMarkerPrefix[] = "WndPemblor-";

// Runs a shell command; what it printed, without the last line end.
std::string RunCommand(const std::string& command) {
    std::string out;
    if (std::FILE* pipe = ::popen(command.c_str(), "r")) {
        char buf[4096];
        for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;)
            out.append(buf, n);
        ::pclose(pipe);
    }
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

// The first shown top-level window of the process, as xdotool finds it;
// empty when there is none.
std::string TopLevelOf(const ViewerProcess& process) {
    std::string found;
    input_events::Xdotool(
        {"search", "--sync", "--onlyvisible", "--pid", std::to_string(process.Pid())}, &found);
    return found.substr(0, found.find('\n'));
}

// The hand-over message as a second copy sends it.
std::string Message(const std::string& text) {
    std::string message = "WndPemblor";
    for (int shift = 24; shift >= 0; shift -= 8)
        message += static_cast<char>((text.size() >> shift) & 0xFF);
    return message + text;
}

// A connection to a socket made with plain system calls; -1 when it failed.
int ConnectTo(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path)
        return -1;
    path.copy(address.sun_path, path.size());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool SendAll(int fd, const std::string& bytes) {
    for (std::size_t sent = 0; sent < bytes.size();) {
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

timespec ModifiedAt(const fs::path& path) {
    struct stat st {};
    ::lstat(path.c_str(), &st);
    return st.st_mtim;
}

bool Later(const timespec& a, const timespec& b) {
    return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec;
}

class HandOverTest : public ViewerTest {
protected:
    fs::path Folder() const { return m_runtime.path() / "pemblor"; }

    void SetRecycling(bool bOn) {
        WriteSettings(std::string("[Display]\nRecycleWindow=") + (bOn ? "1" : "0") + "\n");
    }

    std::vector<std::string> Markers() const {
        std::vector<std::string> names;
        for (const std::string& name : RuntimeEntries())
            if (name.rfind(kMarkerPrefix, 0) == 0)
                names.push_back(name);
        return names;
    }

    // A mail whose one page says `text`.
    std::string TextMail(const std::string& name, const std::string& text) {
        return Mail(name, "Content-Type: text/plain\r\n\r\n" + text + "\r\n");
    }

    // Starts a window on the mail; returns once it shows the mail and its
    // marker is there. *pMarker: the marker's name.
    std::unique_ptr<ViewerProcess> StartWindow(const std::string& mail,
                                               std::string* pMarker = nullptr) {
        const std::vector<std::string> before = Markers();
        auto window = std::make_unique<ViewerProcess>(std::vector<std::string>{mail}, kDebug);
        EXPECT_TRUE(window->WaitForOutput("page loaded: ")) << window->Output();
        std::string marker;
        EXPECT_TRUE(WaitUntil(
            [&] {
                for (const std::string& name : Markers())
                    if (std::find(before.begin(), before.end(), name) == before.end())
                        marker = name;
                return !marker.empty();
            },
            20000));
        if (pMarker)
            *pMarker = marker;
        return window;
    }

    // Starts a second copy and waits for it to end: its exit status.
    int HandOver(const std::vector<std::string>& args, std::string* pOutput = nullptr,
                 std::vector<std::string> env = kDebug, const std::string& cwd = {}) {
        ViewerProcess copy(args, env, cwd);
        const int status = copy.WaitFor(20000);
        if (pOutput)
            *pOutput = copy.Output();
        return status;
    }

    // The page that the window loaded last, as it is on disk.
    static std::string LastPage(const ViewerProcess& window) {
        const std::string& out = window.Output();
        const std::size_t at = out.rfind("page loaded: ");
        if (at == std::string::npos)
            return {};
        const std::size_t start = at + std::strlen("page loaded: ");
        const std::string line = out.substr(start, out.find('\n', start) - start);
        // The line ends in " (charset NAME)".
        return testing_support::ReadAll(line.substr(0, line.rfind(" (charset ")));
    }

    // Waits until the page the window loaded last holds `text`.
    static bool Shows(ViewerProcess& window, const std::string& text, int nTimeoutMs = 20000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(nTimeoutMs);
        while (LastPage(window).find(text) == std::string::npos) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            window.WaitForOutput("\x01", 50);
        }
        return true;
    }

    // Closes the windows; then neither a marker nor the lock nor a page is left.
    void CloseAll(const std::vector<ViewerProcess*>& windows) {
        for (ViewerProcess* window : windows)
            window->Signal(SIGTERM);
        for (ViewerProcess* window : windows)
            EXPECT_EQ(window->WaitFor(20000), 0) << window->Output();
        EXPECT_TRUE(RuntimeEntries().empty()) << ::testing::PrintToString(RuntimeEntries());
        EXPECT_TRUE(fs::is_empty(m_tmp.path()));
    }
};

TEST_F(HandOverTest, SecondStartHandsItsFileOverAndEnds) {
    auto window = StartWindow(TextMail("first.eml", "first mail"));
    SetRecycling(true);
    const std::string second = TextMail("second.eml", "second mail");
    std::string output;
    // It needs no display: it opens no window of its own.
    EXPECT_EQ(HandOver({second}, &output, {"G_MESSAGES_DEBUG=pemblor", "DISPLAY=:9999"}), 0)
        << output;
    EXPECT_EQ(output.find("page loaded"), std::string::npos) << output;
    EXPECT_TRUE(window->WaitForOutput("hand-over: " + second + "\n")) << window->Output();
    EXPECT_TRUE(Shows(*window, "second mail")) << window->Output();
    EXPECT_EQ(Markers().size(), 1u);
    CloseAll({window.get()});
}

TEST_F(HandOverTest, WithoutRecyclingASecondStartOpensItsOwnWindow) {
    auto first = StartWindow(TextMail("first.eml", "first mail"));
    EXPECT_EQ(ReadSettings(), "");
    auto second = StartWindow(TextMail("second.eml", "second mail"));
    // The second copy looked for the setting without writing anything.
    EXPECT_EQ(ReadSettings(), "");
    EXPECT_TRUE(Shows(*second, "second mail"));
    EXPECT_EQ(Markers().size(), 2u);
    Settle(300);
    second->WaitForOutput("\x01", 10);
    first->WaitForOutput("\x01", 10);
    EXPECT_EQ(first->Output().find("hand-over"), std::string::npos) << first->Output();
    EXPECT_TRUE(Shows(*first, "first mail"));
    CloseAll({first.get(), second.get()});
}

TEST_F(HandOverTest, ThirdStartGoesToTheMostRecentlyActiveWindow) {
    std::string markerA;
    std::string markerB;
    auto a = StartWindow(TextMail("a.eml", "mail of a"), &markerA);
    auto b = StartWindow(TextMail("b.eml", "mail of b"), &markerB);
    // Recycling is switched on from the menu of b.
    const std::string windowB = TopLevelOf(*b);
    ASSERT_FALSE(windowB.empty());
    input_events::Xdotool({"windowfocus", "--sync", windowB});
    input_events::Xdotool({"key", "--delay", "100", "alt+v", "c"});
    ASSERT_TRUE(WaitUntil(
        [&] { return ReadSettings().find("RecycleWindow=1") != std::string::npos; }, 20000))
        << ReadSettings();
    struct Step {
        ViewerProcess* pActive;
        const std::string* pMarker;
        const std::string* pOther;
        const char* pszText;
    };
    for (const Step& step :
         {Step{a.get(), &markerA, &markerB, "to a"}, Step{b.get(), &markerB, &markerA, "to b"}}) {
        const std::string window = TopLevelOf(*step.pActive);
        ASSERT_FALSE(window.empty());
        input_events::Xdotool({"windowfocus", "--sync", window});
        ASSERT_TRUE(WaitUntil(
            [&] {
                return Later(ModifiedAt(Folder() / *step.pMarker),
                             ModifiedAt(Folder() / *step.pOther));
            },
            20000));
        const std::string mail = TextMail(std::string(step.pszText) + ".eml", step.pszText);
        EXPECT_EQ(HandOver({mail}), 0);
        EXPECT_TRUE(Shows(*step.pActive, step.pszText)) << step.pActive->Output();
    }
    EXPECT_TRUE(Shows(*a, "to a"));
    EXPECT_EQ(a->Output().find("to b.eml"), std::string::npos) << a->Output();
    EXPECT_EQ(b->Output().find("to a.eml"), std::string::npos) << b->Output();
    CloseAll({a.get(), b.get()});
}

TEST_F(HandOverTest, MarkerOfAKilledWindowIsSkippedAndRemoved) {
    std::string markerB;
    auto a = StartWindow(TextMail("a.eml", "mail of a"));
    auto b = StartWindow(TextMail("b.eml", "mail of b"), &markerB);
    // With no window manager the focus follows the pointer once b is gone: a
    // pointer left over a by an earlier test would make a the newest.
    input_events::Xdotool({"mousemove", "1279", "1023"});
    b->Signal(SIGKILL);
    b->Wait();
    ASSERT_TRUE(fs::exists(Folder() / markerB)); // the newest marker, nobody listens
    SetRecycling(true);
    const std::string mail = TextMail("c.eml", "mail of c");
    EXPECT_EQ(HandOver({mail}), 0);
    EXPECT_TRUE(Shows(*a, "mail of c")) << a->Output();
    EXPECT_FALSE(fs::exists(Folder() / markerB));
    EXPECT_EQ(Markers().size(), 1u);
    // The killed window's page file goes with the next window that starts.
    SetRecycling(false);
    auto c = StartWindow(TextMail("d.eml", "mail of d"));
    CloseAll({a.get(), c.get()});
}

TEST_F(HandOverTest, LongPathWithBlanksArrivesWhole) {
    // 300 bytes, blanks in folder and file names, given without quotes.
    const fs::path folder = m_mails.path() / "a folder with blanks" / "and another one in it";
    fs::create_directories(folder);
    std::string path = (folder / "the mail ").string();
    path += std::string(300 - path.size() - 4, 'x') + ".eml";
    ASSERT_EQ(path.size(), 300u);
    std::ofstream(path, std::ios::binary) << "Content-Type: text/plain\r\n\r\nthe long one\r\n";
    std::vector<std::string> args;
    for (std::size_t start = 0, end; start <= path.size(); start = end + 1) {
        end = std::min(path.find(' ', start), path.size());
        args.push_back(path.substr(start, end - start));
    }
    ASSERT_GT(args.size(), 8u);

    auto window = StartWindow(TextMail("first.eml", "first mail"));
    SetRecycling(true);
    EXPECT_EQ(HandOver(args), 0);
    EXPECT_TRUE(window->WaitForOutput("hand-over: " + path + "\n")) << window->Output();
    EXPECT_TRUE(Shows(*window, "the long one"));
    CloseAll({window.get()});
}

// A relative name is resolved where the second copy was started, not where
// the window runs; what names no file there goes as it was given.
TEST_F(HandOverTest, RelativeNamesAreResolvedWhereTheCopyStarted) {
    auto window = StartWindow(TextMail("first.eml", "first mail"));
    SetRecycling(true);
    const fs::path other = m_mails.path() / "other";
    fs::create_directories(other);
    std::ofstream(other / "same name.eml", std::ios::binary)
        << "Content-Type: text/plain\r\n\r\nthe other folder's mail\r\n";
    EXPECT_EQ(HandOver({"same", "name.eml"}, nullptr, kDebug, other.string()), 0);
    EXPECT_TRUE(window->WaitForOutput("hand-over: " + (other / "same name.eml").string() + "\n"))
        << window->Output();
    EXPECT_TRUE(Shows(*window, "the other folder's mail")) << window->Output();

    for (const std::string& text :
         {std::string("missing.eml"), "file://" + (other / "same%20name.eml").string()}) {
        EXPECT_EQ(HandOver({text}, nullptr, kDebug, other.string()), 0);
        EXPECT_TRUE(window->WaitForOutput("hand-over: " + text + "\n")) << window->Output();
    }
    CloseAll({window.get()});
}

// Runs in a folder of its own and goes back where it was.
class HandOverTextTest : public ::testing::Test {
protected:
    HandOverTextTest() : m_old(fs::current_path()) { fs::current_path(m_dir.path()); }
    ~HandOverTextTest() override { fs::current_path(m_old); }
    testing_support::TempDir m_dir;
    fs::path m_old;
};

TEST_F(HandOverTextTest, OnlyRelativeNamesOfExistingFilesChange) {
    std::ofstream("a b.eml") << "x";
    const std::string here = fs::current_path().string();
    EXPECT_EQ(HandOverText("a b.eml"), here + "/a b.eml");
    EXPECT_EQ(HandOverText("./a b.eml"), here + "/./a b.eml");
    for (const std::string text :
         {"", "missing.eml", "/etc/hostname", "file:///tmp/a%20b.eml", "http://example.org/a.eml"})
        EXPECT_EQ(HandOverText(text), text);
    // A working folder that was deleted cannot resolve anything.
    fs::create_directory("gone");
    fs::current_path("gone");
    fs::remove(m_dir.path() / "gone");
    EXPECT_EQ(HandOverText("."), ".");
    EXPECT_EQ(HandOverText("a b.eml"), "a b.eml");
}

// The start's decision reaches the window program whole, whatever the
// arguments look like; a command line the start did not make carries none.
TEST(WindowCommandLineTest, CarriesTheStartWholeAndNothingElse) {
    const std::vector<std::vector<std::string>> argss{
        {"pemblor"},
        {"/usr/bin/pemblor", "a b.eml"},
        {"pemblor", "--", "--lock-fd=3", "--runtime-notice=x", ""},
    };
    for (const auto& args : argss) {
        for (const int fd : {-1, 0, 7}) {
            const WindowStart start{fd, fd == 7 ? "the runtime folder /x cannot be used" : "",
                                    args};
            const std::optional<WindowStart> back =
                ParseWindowCommandLine(WindowCommandLine(start));
            ASSERT_TRUE(back.has_value()) << args.size();
            EXPECT_EQ(back->nLockFd, fd);
            EXPECT_EQ(back->notice, start.notice);
            EXPECT_EQ(back->args, args);
        }
    }
    for (const std::vector<std::string>& line : std::vector<std::vector<std::string>>{
             {"pemblor"},
             {"pemblor", "mail.eml"},
             {"pemblor", "--lock-fd=3", "--runtime-notice=", "x"},
             {"pemblor", "--lock-fd=x", "--runtime-notice=", "--"},
             {"pemblor", "--lock-fd=", "--runtime-notice=", "--"},
             {"pemblor", "--lock-fd=-2", "--runtime-notice=", "--"},
             {"pemblor", "--runtime-notice=", "--lock-fd=3", "--"}})
        EXPECT_FALSE(ParseWindowCommandLine(line).has_value()) << JoinedArguments(line);
}

TEST_F(HandOverTest, ConnectionFromAnotherUserIsRefused) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "connecting as another user needs the superuser";
    const passwd* pUser = ::getpwnam("nobody");
    if (!pUser)
        GTEST_SKIP() << "no user nobody";
    const uid_t uid = pUser->pw_uid;
    const gid_t gid = pUser->pw_gid;
    std::string marker;
    auto window = StartWindow(TextMail("first.eml", "first mail"), &marker);
    const std::string foreign = TextMail("foreign.eml", "foreign mail");

    // The private folder keeps others out; here they get in, and the window
    // itself must turn them away.
    const fs::perms search = fs::perms::others_exec | fs::perms::group_exec;
    // The folders above it (the session's) let them through as well.
    std::vector<fs::path> opened;
    for (fs::path folder = m_runtime.path(); folder != folder.root_path();
         folder = folder.parent_path())
        if ((fs::status(folder).permissions() & fs::perms::others_exec) == fs::perms::none)
            opened.push_back(folder);
    for (const fs::path& folder : opened)
        fs::permissions(folder, search, fs::perm_options::add);
    fs::permissions(Folder(), search, fs::perm_options::add);
    fs::permissions(Folder() / marker, fs::perms::all);
    const std::string socketPath = (Folder() / marker).string();
    const std::string message = Message(foreign);
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0 ||
            ::geteuid() != uid)
            ::_exit(2);
        const int fd = ConnectTo(socketPath);
        if (fd < 0)
            ::_exit(3);
        SendAll(fd, message); // the window may hang up first
        ::_exit(0);
    }
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status; // it reached the window
    for (const fs::path& folder : opened)
        fs::permissions(folder, search, fs::perm_options::remove);
    fs::permissions(Folder(), search, fs::perm_options::remove);
    EXPECT_TRUE(
        window->WaitForOutput("hand-over refused: the peer runs as user " + std::to_string(uid)))
        << window->Output();

    // The window goes on serving its own user.
    SetRecycling(true);
    EXPECT_EQ(HandOver({TextMail("own.eml", "own mail")}), 0);
    EXPECT_TRUE(Shows(*window, "own mail"));
    EXPECT_EQ(window->Output().find("hand-over: " + foreign), std::string::npos);
    CloseAll({window.get()});
}

TEST_F(HandOverTest, HundredStartsInARowLoseNothing) {
    auto window = StartWindow(TextMail("first.eml", "first mail"));
    SetRecycling(true);
    std::vector<std::string> mails;
    for (int i = 0; i < 100; ++i)
        mails.push_back(TextMail("m" + std::to_string(i) + ".eml",
                                 "mail number " + std::to_string(i) + " ends here"));
    for (const std::string& mail : mails) {
        std::string output;
        ASSERT_EQ(HandOver({mail}, &output), 0) << output;
        ASSERT_EQ(output.find("page loaded"), std::string::npos) << output;
    }
    ASSERT_TRUE(window->WaitForOutput("hand-over: " + mails.back() + "\n", 60000))
        << window->Output();
    // Each one, in the order of the starts.
    std::size_t at = 0;
    for (const std::string& mail : mails) {
        at = window->Output().find("hand-over: " + mail + "\n", at);
        ASSERT_NE(at, std::string::npos) << mail;
    }
    EXPECT_TRUE(Shows(*window, "mail number 99 ends here")) << LastPage(*window);
    EXPECT_EQ(Markers().size(), 1u);
    CloseAll({window.get()});
}

TEST_F(HandOverTest, StoppedWindowDoesNotHoldUpTheSecondCopy) {
    auto window = StartWindow(TextMail("first.eml", "first mail"));
    SetRecycling(true);
    window->Signal(SIGSTOP);
    const auto start = std::chrono::steady_clock::now();
    const int status = HandOver({TextMail("second.eml", "second mail")});
    const auto took = std::chrono::steady_clock::now() - start;
    window->Signal(SIGCONT);
    EXPECT_EQ(status, 0);
    EXPECT_LT(took, std::chrono::seconds(5));
    // It waited for the window, which shows it once it goes on.
    EXPECT_TRUE(Shows(*window, "second mail")) << window->Output();
    CloseAll({window.get()});
}

TEST_F(HandOverTest, NoMarkedWindowEndsTheSecondCopyAll) {
    // A copy holds the lock but has no window yet (it is still making it).
    platform::InstanceLock lock;
    ASSERT_TRUE(lock.Create("MutexPemblor"));
    ASSERT_FALSE(lock.AlreadyExisted());
    SetRecycling(true);
    std::string output;
    EXPECT_EQ(HandOver({TextMail("m.eml", "a mail")}, &output), 0);
    EXPECT_EQ(output.find("page loaded"), std::string::npos) << output;
    EXPECT_TRUE(fs::is_empty(m_tmp.path()));
    lock.Release();
    EXPECT_TRUE(RuntimeEntries().empty());
}

// Unusable runtime folders: no lock, no marker, so every copy opens its window.
struct BadFolderCase {
    const char* pszName;
    bool bNeedsRoot;
    void (*make)(const fs::path& folder);
};

void PrintTo(const BadFolderCase& c, std::ostream* os) {
    *os << c.pszName;
}

class HandOverBadFolderTest : public HandOverTest,
                              public ::testing::WithParamInterface<BadFolderCase> {};

// A folder that cannot be used (one another user made first, say) does not
// switch recycling off: the fall-back folder serves, and each copy says so once.
TEST_P(HandOverBadFolderTest, TheFallbackFolderStillHandsOver) {
    if (GetParam().bNeedsRoot && ::geteuid() != 0)
        GTEST_SKIP() << "giving a folder away needs the superuser";
    fs::create_directory(Folder());
    GetParam().make(Folder());
    SetRecycling(true);
    ViewerProcess first({TextMail("a.eml", "mail of a")}, kDebug);
    ASSERT_TRUE(Shows(first, "mail of a")) << first.Output();
    std::string output;
    EXPECT_EQ(HandOver({TextMail("b.eml", "mail of b")}, &output), 0);
    EXPECT_TRUE(Shows(first, "mail of b")) << first.Output();
    EXPECT_TRUE(fs::is_empty(Folder()));
    const std::string notice =
        "pemblor: the runtime folder " + Folder().string() + " cannot be used";
    for (const std::string& out : {first.Output(), output}) {
        const std::size_t at = out.find(notice);
        EXPECT_NE(at, std::string::npos) << out;
        EXPECT_EQ(out.find(notice, at + 1), std::string::npos) << out; // once
    }
    first.Signal(SIGTERM);
    EXPECT_EQ(first.WaitFor(20000), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HandOverBadFolderTest,
    ::testing::Values(BadFolderCase{"OpenToTheGroup", false,
                                    [](const fs::path& folder) {
                                        fs::permissions(folder, fs::perms::owner_all |
                                                                    fs::perms::group_all);
                                    }},
                      BadFolderCase{"OfAnotherUser", true,
                                    [](const fs::path& folder) {
                                        ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
                                    }}),
    [](const auto& info) { return std::string(info.param.pszName); });

TEST_F(HandOverTest, WhatIsNoMarkerIsSkipped) {
    auto window = StartWindow(TextMail("first.eml", "first mail"));
    // Entries under markers' names, all newer than the window's marker.
    const fs::path plain = Folder() / "WndPemblor-0000000000000000";
    const fs::path folder = Folder() / "WndPemblor-1111111111111111";
    const fs::path link = Folder() / "WndPemblor-2222222222222222";
    const fs::path stale = Folder() / "WndPemblor-3333333333333333";
    const fs::path other = Folder() / "WndPemblor-not-a-marker";
    std::ofstream(plain) << "WndPemblor";
    fs::create_directory(folder);
    fs::create_symlink(m_mails.path() / "nowhere", link);
    std::ofstream(other) << "x";
    {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        stale.string().copy(address.sun_path, sizeof address.sun_path - 1);
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ::close(fd); // bound, never listened: as a window killed left it
    }
    timespec future[2] = {{std::time(nullptr) + 3600, 0}, {std::time(nullptr) + 3600, 0}};
    for (const fs::path& p : {plain, folder, link, stale})
        ::utimensat(AT_FDCWD, p.c_str(), future, AT_SYMLINK_NOFOLLOW);

    SetRecycling(true);
    EXPECT_EQ(HandOver({TextMail("second.eml", "second mail")}), 0);
    EXPECT_TRUE(Shows(*window, "second mail")) << window->Output();
    EXPECT_FALSE(fs::exists(fs::symlink_status(plain)));
    EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
    EXPECT_FALSE(fs::exists(fs::symlink_status(stale)));
    EXPECT_TRUE(fs::is_directory(folder)); // a folder is left as it is
    EXPECT_TRUE(fs::exists(other));        // not a marker's name
    fs::remove(folder);
    fs::remove(other);
    CloseAll({window.get()});
}

TEST_F(HandOverTest, GarbageOnAMarkerIsIgnored) {
    std::string marker;
    auto window = StartWindow(TextMail("first.eml", "first mail"), &marker);
    const std::string path = (Folder() / marker).string();
    std::string noise(1 << 20, '\0');
    for (std::size_t i = 0; i < noise.size(); ++i)
        noise[i] = static_cast<char>((i * 2654435761u) >> 13);
    const std::vector<std::string> garbage{
        "",
        "GET / HTTP/1.0\r\n\r\n",
        "WndPemblor\xff\xff\xff\xff",                  // longer than any text taken
        Message("/some/file.eml").substr(0, 20),       // ends early
        std::string("WndPemblor\0\0\0", 13),           // header cut
        Message(std::string("/some/file.eml\0x", 16)), // a NUL byte in the text
        noise,
    };
    for (const std::string& bytes : garbage) {
        const int fd = ConnectTo(path);
        ASSERT_GE(fd, 0);
        SendAll(fd, bytes); // the window may close on it before it is all sent
        ::close(fd);
    }
    // One that says nothing and stays: it is given up after a while.
    const int silent = ConnectTo(path);
    ASSERT_GE(silent, 0);

    SetRecycling(true);
    const std::string mail = TextMail("second.eml", "second mail");
    EXPECT_EQ(HandOver({mail}), 0);
    EXPECT_TRUE(Shows(*window, "second mail")) << window->Output();
    EXPECT_EQ(window->Output().find("hand-over: /some/file.eml"), std::string::npos);
    ::close(silent);
    CloseAll({window.get()});
}

// The modal box that a window owns while it is shown; null otherwise.
GtkWidget* ModalBoxOf(const CViewerDlg& dlg) {
    GtkWidget* found = nullptr;
    GList* windows = gtk_window_list_toplevels();
    for (GList* p = windows; p; p = p->next)
        if (gtk_widget_get_mapped(GTK_WIDGET(p->data)) &&
            gtk_window_get_modal(GTK_WINDOW(p->data)) &&
            gtk_window_get_transient_for(GTK_WINDOW(p->data)) == dlg.GetWindow())
            found = GTK_WIDGET(p->data);
    g_list_free(windows);
    return found;
}

// A hand-over while the About box is open: the main window shows the file
// behind the box, which stays in front with the focus.
TEST_F(HandOverTest, HandOverWhileTheAboutBoxIsOpenIsShownBehindIt) {
    auto dlg = Open({TextMail("first.eml", "first mail")});
    ASSERT_TRUE(dlg->SetWindowMarker());
    const std::string second = TextMail("second.eml", "second mail");
    struct Probe {
        CViewerDlg& dlg;
        const std::string& mail;
        bool bSeen = false;
        bool bSent = false;
        bool bShownBehind = false;
        std::chrono::steady_clock::time_point end =
            std::chrono::steady_clock::now() + std::chrono::seconds(20);
    } probe{*dlg, second};
    g_timeout_add(
        20,
        [](gpointer p) -> gboolean {
            Probe& probe = *static_cast<Probe*>(p);
            GtkWidget* pBox = ModalBoxOf(probe.dlg);
            if (pBox)
                probe.bSeen = true;
            if (probe.bSeen && (!pBox || std::chrono::steady_clock::now() > probe.end)) {
                if (pBox)
                    gtk_window_close(GTK_WINDOW(pBox));
                return G_SOURCE_REMOVE;
            }
            if (!pBox)
                return G_SOURCE_CONTINUE;
            if (!probe.bSent) {
                // A second copy would send the same from its own process.
                probe.bSent = platform::VisitRunningWindows([&](platform::RunningWindow& window) {
                                  window.HandOver(probe.mail);
                                  return false;
                              }) == 1;
                return G_SOURCE_CONTINUE;
            }
            if (probe.dlg.GetFileNameText() != probe.mail ||
                !gtk_window_is_active(GTK_WINDOW(pBox)))
                return G_SOURCE_CONTINUE;
            probe.bShownBehind = probe.dlg.GetPageCount() == 1;
            gtk_window_close(GTK_WINDOW(pBox));
            return G_SOURCE_REMOVE;
        },
        &probe);
    // The toolbar's About button: returns once the box has ended.
    GtkToolItem* pItem = ToolButton(*dlg, "about");
    ASSERT_NE(pItem, nullptr);
    gtk_button_clicked(GTK_BUTTON(gtk_bin_get_child(GTK_BIN(pItem))));
    EXPECT_TRUE(probe.bSeen);
    EXPECT_TRUE(probe.bSent);
    EXPECT_TRUE(probe.bShownBehind);
    EXPECT_EQ(ModalBoxOf(*dlg), nullptr);
    EXPECT_EQ(dlg->GetFileNameText(), second);
    EXPECT_TRUE(WaitForLoads(*dlg, 2));
    EXPECT_NE(testing_support::ReadAll(dlg->GetPagePath(0)).find("second mail"), std::string::npos);
}

// Openbox on the tests' display, for as long as the object lives.
class WindowManager {
public:
    WindowManager() {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        char name[] = "openbox";
        char* argv[] = {name, nullptr};
        if (::posix_spawnp(&m_pid, "openbox", &actions, nullptr, argv, environ) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~WindowManager() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    bool WaitUntilRunning() const {
        return m_pid > 0 && WaitUntil(
                                [] {
                                    return RunCommand("xprop -root _NET_SUPPORTING_WM_CHECK")
                                               .find("window id") != std::string::npos;
                                },
                                20000);
    }

private:
    pid_t m_pid = -1;
};

class HandOverWindowManagerTest : public HandOverTest {
protected:
    void SetUp() override { ASSERT_TRUE(m_wm.WaitUntilRunning()) << "openbox did not start"; }

    static bool IsIconic(const std::string& window) {
        return RunCommand("xprop -id " + window + " WM_STATE").find("Iconic") != std::string::npos;
    }
    static std::string ActiveWindow() {
        std::string active;
        input_events::Xdotool({"getactivewindow"}, &active);
        return active;
    }

    WindowManager m_wm;
};

TEST_F(HandOverWindowManagerTest, EmptyHandOverRestoresAMinimisedWindow) {
    auto window = StartWindow(TextMail("first.eml", "first mail"));
    const std::string top = TopLevelOf(*window);
    ASSERT_FALSE(top.empty());
    input_events::Xdotool({"windowminimize", "--sync", top});
    ASSERT_TRUE(WaitUntil([&] { return IsIconic(top); }, 20000));
    SetRecycling(true);
    EXPECT_EQ(HandOver({}), 0);
    EXPECT_TRUE(window->WaitForOutput("hand-over: \n")) << window->Output();
    EXPECT_TRUE(WaitUntil([&] { return !IsIconic(top) && ActiveWindow() == top; }, 20000));
    // Nothing else: the window still shows its file, not loaded again.
    Settle(300);
    window->WaitForOutput("\x01", 10);
    const std::string& out = window->Output();
    EXPECT_EQ(out.find("page loaded", out.find("hand-over: \n")), std::string::npos) << out;
    EXPECT_TRUE(Shows(*window, "first mail"));
    CloseAll({window.get()});
}

TEST_F(HandOverWindowManagerTest, WindowBehindAnotherComesToTheFront) {
    auto window = StartWindow(TextMail("first.eml", "first mail"));
    const std::string top = TopLevelOf(*window);
    ASSERT_FALSE(top.empty());
    // Another program's window in front of it.
    GtkWidget* pOther = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(pOther), 600, 500);
    gtk_widget_show(pOther);
    ASSERT_TRUE(WaitUntil([&] { return gtk_widget_get_mapped(pOther); }, 20000));
    const std::string other = std::to_string(gdk_x11_window_get_xid(gtk_widget_get_window(pOther)));
    input_events::Xdotool({"windowactivate", other}); // the window answers on the main loop
    ASSERT_TRUE(WaitUntil([&] { return ActiveWindow() == other; }, 20000));

    SetRecycling(true);
    EXPECT_EQ(HandOver({TextMail("second.eml", "second mail")}), 0);
    EXPECT_TRUE(Shows(*window, "second mail")) << window->Output();
    EXPECT_TRUE(WaitUntil([&] { return ActiveWindow() == top; }, 20000)) << ActiveWindow();
    gtk_widget_destroy(pOther);
    CloseAll({window.get()});
}

} // namespace
} // namespace viewer_test
