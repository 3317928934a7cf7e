// The pemblor program as a process: the debug line, the termination signals and
// a missing display.
#include "viewer_process.h"
#include "viewer_test_util.h"
#include "xvfb_server.h"

#include <cerrno>
#include <csignal>
#include <cstring>

namespace viewer_test {
namespace {

namespace fs = std::filesystem;

// The parameter is the number of the signal sent to the viewer.
class ViewerProgramTest : public ViewerTest, public ::testing::WithParamInterface<int> {};

TEST_P(ViewerProgramTest, SignalClosesTheWindowAndDeletesThePages) {
    const std::string mail = Mail("m.eml", kTwoParts);
    ViewerProcess viewer({mail}, {"G_MESSAGES_DEBUG=pemblor"});
    // The page's full path in the debug line means the first page was loaded before the signal
    // goes out. The line needs G_MESSAGES_DEBUG=pemblor in the environment above.
    ASSERT_TRUE(viewer.WaitForOutput("page loaded: " + m_tmp.prefix() + "pml00001.html"))
        << viewer.Output();
    EXPECT_TRUE(fs::exists(m_tmp.prefix() + "pml00002.html"));
    viewer.Signal(GetParam());
    EXPECT_EQ(viewer.Wait(), 0) << viewer.Output();
    EXPECT_TRUE(fs::is_empty(m_tmp.path()));
}

TEST_P(ViewerProgramTest, SignalDuringALongLoadEndsItWithinASecond) {
    // "Save at exit" is chosen: the state is saved as on a normal close.
    WriteSettings("[Display]\nSaveLastPosition=1\n"
                  "Width=500\nHeight=400\n");
    // So many parts keep the load busy long after page 1000, the mark at which the signal is sent.
    // Page numbers are padded to five digits, hence pml01000.
    const std::string mail = Mail("many.eml", ManyParts(100000));
    ViewerProcess viewer({mail}, {});
    // Signalled while the pages are being written.
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(m_tmp.prefix() + "pml01000.html"); }, 30000))
        << viewer.Output();
    // Signal() returns the moment of sending. It is compared with Ended() only after Wait() has
    // returned, when the end of the process is known.
    const auto sent = viewer.Signal(GetParam());
    EXPECT_EQ(viewer.Wait(), 0) << viewer.Output();
    EXPECT_LT(viewer.Ended() - sent, std::chrono::seconds(1));
    EXPECT_FALSE(fs::exists(m_tmp.prefix() + "pml100000.html")); // the load stopped
    EXPECT_TRUE(fs::is_empty(m_tmp.path()));
    EXPECT_TRUE(RuntimeEntries().empty());
    // ViewToolBar is not among the settings written above, so finding it shows that the program
    // saved its own state on the way out.
    EXPECT_NE(ReadSettings().find("ViewToolBar=1"), std::string::npos) << ReadSettings();
}

INSTANTIATE_TEST_SUITE_P(Signals, ViewerProgramTest, ::testing::Values(SIGINT, SIGTERM, SIGHUP));

TEST_F(ViewerTest, SignalWhileTheAboutBoxIsOpenClosesTheWindow) {
    // No Width is given here, so the Width= looked for at the end can only come from the save at
    // exit.
    WriteSettings("[Display]\nSaveLastPosition=1\n");
    ViewerProcess viewer({Mail("m.eml", kTwoParts)}, {"G_MESSAGES_DEBUG=pemblor"});
    ASSERT_TRUE(viewer.WaitForOutput("page loaded: ")) << viewer.Output();
    // The keys go to whatever has the focus, so the window is found and focused first, each step
    // waiting through --sync. The delay of 200 ms lets the menu open on alt+f before "a" picks its
    // entry.
    ASSERT_TRUE(
        input_events::Xdotool({"search", "--sync", "--onlyvisible", "--name", "^m\\.eml – Pemblor$",
                               "windowfocus", "--sync", "key", "--delay", "200", "alt+f", "a"}));
    // The About box's title ends with " Pemblor"; the window's with "– Pemblor".
    EXPECT_TRUE(WaitUntil(
        [] {
            // This search has no --sync: it fails at once while nothing matches, and WaitUntil
            // does the repeating.
            return input_events::Xdotool({"search", "--onlyvisible", "--name", "[^–] Pemblor$"});
        },
        10000));
    viewer.Signal(SIGTERM);
    EXPECT_EQ(viewer.Wait(), 0) << viewer.Output();
    EXPECT_TRUE(fs::is_empty(m_tmp.path()));
    EXPECT_NE(ReadSettings().find("Width="), std::string::npos) << ReadSettings();
}

TEST_F(ViewerTest, PagesOfAKilledWindowAreRemovedByTheNextStart) {
    // A window that runs meanwhile keeps its pages.
    ViewerProcess running({Mail("r.eml", kTwoParts)}, {"G_MESSAGES_DEBUG=pemblor"});
    // Both windows share one prefix and one run of numbers. Waiting here lets this one take 1 and
    // 2, so that the next window gets 3 and 4.
    ASSERT_TRUE(running.WaitForOutput("page loaded: " + m_tmp.prefix() + "pml00001.html"))
        << running.Output();
    ViewerProcess killed({Mail("m.eml", kTwoParts)}, {"G_MESSAGES_DEBUG=pemblor"});
    ASSERT_TRUE(killed.WaitForOutput("page loaded: " + m_tmp.prefix() + "pml00003.html"))
        << killed.Output();
    // SIGKILL cannot be caught, so the process has no chance to delete its pages. Its exit status
    // is not compared with 0 for the same reason.
    killed.Signal(SIGKILL);
    killed.Wait();
    ASSERT_TRUE(fs::exists(m_tmp.prefix() + "pml00003.html"));
    ASSERT_TRUE(fs::exists(m_tmp.prefix() + "pml00004.html"));
    // One record for each of the two windows, the killed one's included.
    ASSERT_EQ(PageRecords().size(), 2u);

    // Started without a mail, this window adds no page and no record that could blur the counts
    // below.
    ViewerProcess next({}, {});
    EXPECT_TRUE(WaitUntil(
        [&] {
            return !fs::exists(m_tmp.prefix() + "pml00003.html") &&
                   !fs::exists(m_tmp.prefix() + "pml00004.html");
        },
        20000));
    // Checked only after pages 3 and 4 are gone, when the clean-up has done its work and would
    // have taken these too.
    EXPECT_TRUE(fs::exists(m_tmp.prefix() + "pml00001.html"));
    EXPECT_TRUE(fs::exists(m_tmp.prefix() + "pml00002.html"));
    EXPECT_EQ(PageRecords().size(), 1u); // the running window's record
    next.Signal(SIGTERM);
    running.Signal(SIGTERM);
    EXPECT_EQ(next.Wait(), 0);
    EXPECT_EQ(running.Wait(), 0);
    EXPECT_TRUE(fs::is_empty(m_tmp.path()));
    EXPECT_TRUE(RuntimeEntries().empty());
}

// A temporary directory where no page file can be made: a folder without write
// permission, and one of the kernel's where nobody may create files.
class ViewerTempDirTest : public ViewerTest, public ::testing::WithParamInterface<bool> {
protected:
    // Gives the folder with a slash at its end, as the expected message has it, or an empty string
    // when the case cannot be tested: permission bits do not stop the superuser.
    std::string Folder() {
        if (!GetParam())
            return "/sys/";
        if (::geteuid() == 0)
            return {};
        const fs::path dir = m_tmp.path() / "read-only";
        fs::create_directory(dir);
        // Reading and entering stay allowed and only writing is denied, so making a file there
        // fails with EACCES.
        fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec);
        return dir.string() + "/";
    }
};

TEST_P(ViewerTempDirTest, UnwritableTempDirIsSaidOnStandardError) {
    const std::string folder = Folder();
    if (folder.empty())
        GTEST_SKIP() << "the superuser writes into any folder";
    ViewerProcess viewer({Mail("m.eml", kTwoParts)}, {"TMPDIR=" + folder});
    EXPECT_TRUE(viewer.WaitForOutput("pemblor: cannot write a page file in " + folder + ": " +
                                     std::strerror(EACCES) + "\n"))
        << viewer.Output();
    // The failed page does not end the program: it still runs, and closes with status 0 on the
    // signal.
    viewer.Signal(SIGTERM);
    EXPECT_EQ(viewer.Wait(), 0) << viewer.Output();
}

INSTANTIATE_TEST_SUITE_P(Folders, ViewerTempDirTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "ReadOnly" : "Sys"; });

TEST_F(ViewerTest, NoDebugOutputWithoutTheDebugDomain) {
    ViewerProcess viewer({Mail("m.eml", kTwoParts)}, {"G_MESSAGES_DEBUG="});
    // With the debug line off, the second page's file is the sign that loading has come far
    // enough. The second of waiting that follows leaves time for a late line to appear.
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(m_tmp.prefix() + "pml00002.html"); }, 20000));
    Settle(1000);
    viewer.Signal(SIGTERM);
    EXPECT_EQ(viewer.Wait(), 0);
    EXPECT_EQ(viewer.Output().find("page loaded"), std::string::npos) << viewer.Output();
}

// A display of its own run by a window manager (openbox), which frames the
// windows as a desktop does; ended with the object.
class ManagedDisplay {
public:
    // Starts the X server, then openbox on it, and waits until openbox is up. A failure on the way
    // leaves m_name empty, which callers must check through Name().
    explicit ManagedDisplay(const fs::path& home) {
        m_name = m_server.Start();
        if (m_name.empty())
            return;
        const fs::path ready = home / "openbox-ready";
        const std::string display = "DISPLAY=" + m_name;
        const std::string config = "XDG_CONFIG_HOME=" + (home / "openbox-config").string();
        // openbox runs this command once it has started, so the file's appearance means that
        // windows will be framed. The path stands in single quotes and must not contain one.
        const std::string startup = "touch '" + ready.string() + "'";
        std::vector<std::string> argv{"openbox", "--sm-disable", "--startup", startup};
        // The pointers lead into the strings of argv, which must stay unchanged until the spawn.
        // The array ends with a null pointer, as posix_spawnp requires; cenv below is built the
        // same way.
        std::vector<char*> cargv;
        for (auto& a : argv)
            cargv.push_back(a.data());
        cargv.push_back(nullptr);
        // The inherited DISPLAY and XDG_CONFIG_HOME are left out below, because a name that occurs
        // twice could be read with the old value.
        std::vector<std::string> envs{display, config};
        for (char** e = environ; *e; ++e)
            if (std::strncmp(*e, "DISPLAY=", 8) != 0 &&
                std::strncmp(*e, "XDG_CONFIG_HOME=", 16) != 0)
                envs.emplace_back(*e);
        std::vector<char*> cenv;
        for (auto& e : envs)
            cenv.push_back(e.data());
        cenv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Order matters: descriptor 2 becomes a copy of what 1 is at that time, so 1 must lead to
        // /dev/null first.
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        // posix_spawnp returns an error number and may leave the pid undefined. With -1 the
        // destructor signals nobody.
        if (::posix_spawnp(&m_wm, "openbox", &actions, nullptr, cargv.data(), cenv.data()) != 0)
            m_wm = -1;
        posix_spawn_file_actions_destroy(&actions);
        // On a timeout m_wm is kept, so the destructor still ends the process that did start.
        if (m_wm <= 0 || !WaitUntil([&] { return fs::exists(ready); }, 20000))
            m_name.clear();
    }
    // This body runs before the members are destroyed, so openbox is ended and reaped while its X
    // server still exists.
    ~ManagedDisplay() {
        if (m_wm > 0) {
            ::kill(m_wm, SIGTERM);
            ::waitpid(m_wm, nullptr, 0);
        }
    }
    // A copy would signal and reap the same process a second time.
    ManagedDisplay(const ManagedDisplay&) = delete;
    ManagedDisplay& operator=(const ManagedDisplay&) = delete;

    // Empty when the server or the window manager did not come up.
    const std::string& Name() const { return m_name; }

    // The outer rectangle (frame included) of the window whose title matches
    // the pattern, as the X server and the window manager report it; empty
    // when there is none.
    Rect FramedWindow(const std::string& pattern) const {
        // Run() splits its command by shell quoting rules but starts no shell. The pattern
        // therefore needs quoting, and the variable is set through env.
        gchar* quoted = g_shell_quote(pattern.c_str());
        const std::string found =
            Run("env DISPLAY=" + m_name + " xdotool search --onlyvisible --name " + quoted);
        g_free(quoted);
        // When several windows match, the first id is taken.
        const std::string id = found.substr(0, found.find('\n'));
        if (id.empty())
            return {};
        const std::string info = Run("xwininfo -display " + m_name + " -id " + id);
        const std::string extents =
            Run("xprop -display " + m_name + " -id " + id + " _NET_FRAME_EXTENTS");
        int x = 0, y = 0, width = 0, height = 0, l = 0, r = 0, t = 0, b = 0;
        if (!Field(info, "Absolute upper-left X:", x) ||
            !Field(info, "Absolute upper-left Y:", y) || !Field(info, "Width:", width) ||
            !Field(info, "Height:", height))
            return {};
        // The property prints as a name, "=" and four numbers. Without it there is no "=", and the
        // result is an empty rectangle.
        const std::size_t eq = extents.find('=');
        if (eq == std::string::npos ||
            std::sscanf(extents.c_str() + eq + 1, " %d, %d, %d, %d", &l, &r, &t, &b) != 4)
            return {};
        // xwininfo gives the inner window, and the extents come as left, right, top, bottom. With
        // an inner window at 41, 80 of 498 x 375 and extents 1, 1, 20, 5 the result is 40, 60,
        // 540, 460.
        return Rect(x - l, y - t, x + width + r, y + height + b);
    }

private:
    // Returns the command's standard output, or an empty string when it cannot be started. The
    // exit status is not looked at.
    static std::string Run(const std::string& command) {
        gchar* out = nullptr;
        std::string result;
        if (g_spawn_command_line_sync(command.c_str(), &out, nullptr, nullptr, nullptr) && out)
            result = out;
        g_free(out);
        return result;
    }
    // Reads the number after the first occurrence of name; false when the name is absent or no
    // number follows.
    static bool Field(const std::string& text, const std::string& name, int& value) {
        const std::size_t at = text.find(name);
        return at != std::string::npos &&
               std::sscanf(text.c_str() + at + name.size(), " %d", &value) == 1;
    }

    testing_support::XvfbServer m_server;
    std::string m_name;
    pid_t m_wm = -1;
};

TEST_F(ViewerTest, OuterRectangleSurvivesRestartsUnderAWindowManager) {
    ManagedDisplay display(m_runtime.path());
    ASSERT_FALSE(display.Name().empty()) << "no display with a window manager";
    // 40, 60, 500 x 400, saved at exit.
    WriteSettings("[Display]\nx=40\ny=60\n"
                  "Width=500\nHeight=400\nSaveLastPosition=1\n"
                  "ShowFileName=1\n");
    const std::string mail = Mail("m.eml", kTwoParts);
    // Each round starts from what the one before saved. If the frame were added or lost on saving,
    // the rectangle would shift or grow from round to round.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        ViewerProcess viewer({mail}, {"DISPLAY=" + display.Name(), "G_MESSAGES_DEBUG=pemblor"});
        ASSERT_TRUE(viewer.WaitForOutput("page loaded")) << viewer.Output();
        // Framed and placed by the window manager.
        Rect framed;
        // The result of the wait is ignored on purpose: the comparison after it fails with the
        // last rectangle seen.
        WaitUntil(
            [&] {
                framed = display.FramedWindow("^m\\.eml – Pemblor$");
                return framed == Rect(40, 60, 540, 460);
            },
            5000);
        EXPECT_EQ(framed, Rect(40, 60, 540, 460));
        viewer.Signal(SIGTERM);
        ASSERT_EQ(viewer.Wait(), 0) << viewer.Output();
        const std::string saved = ReadSettings();
        for (const char* line : {"x=40", "y=60", "Width=500", "Height=400"})
            EXPECT_NE(saved.find(line), std::string::npos) << line << "\n" << saved;
    }
}

TEST_F(ViewerTest, MissingDisplayIsReported) {
    // No server is expected at :9999, and the emptied WAYLAND_DISPLAY keeps GTK from finding a
    // Wayland desktop instead. The process must end by itself, without a signal.
    ViewerProcess viewer({Mail("m.eml", kTwoParts)}, {"DISPLAY=:9999", "WAYLAND_DISPLAY="});
    EXPECT_EQ(viewer.Wait(), 1);
    EXPECT_NE(viewer.Output().find("pemblor: cannot open the display :9999"), std::string::npos)
        << viewer.Output();
    EXPECT_TRUE(fs::is_empty(m_tmp.path()));
}

} // namespace
} // namespace viewer_test
