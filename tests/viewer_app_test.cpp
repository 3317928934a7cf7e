// The pemblor program as a process: the debug line, the termination signals and
// a missing display.
#include "viewer_process.h"
#include "viewer_test_util.h"

#include <cerrno>
#include <csignal>
#include <cstring>

namespace viewer_test {
namespace {

namespace fs = std::filesystem;

class ViewerProgramTest : public ViewerTest, public ::testing::WithParamInterface<int> {};

TEST_P(ViewerProgramTest, SignalClosesTheWindowAndDeletesThePages) {
    const std::string mail = Mail("m.eml", kTwoParts);
    ViewerProcess viewer({mail}, {"G_MESSAGES_DEBUG=pemblor"});
    ASSERT_TRUE(viewer.WaitForOutput("page loaded: " + m_tmp.prefix() + "pml00001.html"))
        << viewer.Output();
    EXPECT_TRUE(fs::exists(m_tmp.prefix() + "pml00002.html"));
    viewer.Signal(GetParam());
    EXPECT_EQ(viewer.Wait(), 0) << viewer.Output();
    EXPECT_TRUE(fs::is_empty(m_tmp.path()));
}

TEST_P(ViewerProgramTest, SignalDuringALongLoadEndsItWithinASecond) {
    // "Save at exit" is chosen: the state is saved as on a normal close.
    WriteSettings("[Software\\Quor\\Pemblor\\Display]\nSaveLastPosition=dword:00000001\n"
                  "Width=dword:000001f4\nHeight=dword:00000190\n");
    const std::string mail = Mail("many.eml", ManyParts(100000));
    ViewerProcess viewer({mail}, {});
    // Signalled while the pages are being written.
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(m_tmp.prefix() + "pml01000.html"); }, 30000))
        << viewer.Output();
    const auto sent = viewer.Signal(GetParam());
    EXPECT_EQ(viewer.Wait(), 0) << viewer.Output();
    EXPECT_LT(viewer.Ended() - sent, std::chrono::seconds(1));
    EXPECT_FALSE(fs::exists(m_tmp.prefix() + "pml100000.html")); // the load stopped
    EXPECT_TRUE(fs::is_empty(m_tmp.path()));
    EXPECT_TRUE(RuntimeEntries().empty());
    EXPECT_NE(ReadSettings().find("ViewToolBar=dword:00000001"), std::string::npos)
        << ReadSettings();
}

INSTANTIATE_TEST_SUITE_P(Signals, ViewerProgramTest, ::testing::Values(SIGINT, SIGTERM, SIGHUP));

TEST_F(ViewerTest, PagesOfAKilledWindowAreRemovedByTheNextStart) {
    // A window that runs meanwhile keeps its pages.
    ViewerProcess running({Mail("r.eml", kTwoParts)}, {"G_MESSAGES_DEBUG=pemblor"});
    ASSERT_TRUE(running.WaitForOutput("page loaded: " + m_tmp.prefix() + "pml00001.html"))
        << running.Output();
    ViewerProcess killed({Mail("m.eml", kTwoParts)}, {"G_MESSAGES_DEBUG=pemblor"});
    ASSERT_TRUE(killed.WaitForOutput("page loaded: " + m_tmp.prefix() + "pml00003.html"))
        << killed.Output();
    killed.Signal(SIGKILL);
    killed.Wait();
    ASSERT_TRUE(fs::exists(m_tmp.prefix() + "pml00003.html"));
    ASSERT_TRUE(fs::exists(m_tmp.prefix() + "pml00004.html"));
    ASSERT_EQ(PageRecords().size(), 2u);

    ViewerProcess next({}, {});
    EXPECT_TRUE(WaitUntil(
        [&] {
            return !fs::exists(m_tmp.prefix() + "pml00003.html") &&
                   !fs::exists(m_tmp.prefix() + "pml00004.html");
        },
        20000));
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
    std::string Folder() {
        if (!GetParam())
            return "/sys/";
        if (::geteuid() == 0)
            return {};
        const fs::path dir = m_tmp.path() / "read-only";
        fs::create_directory(dir);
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
    viewer.Signal(SIGTERM);
    EXPECT_EQ(viewer.Wait(), 0) << viewer.Output();
}

INSTANTIATE_TEST_SUITE_P(Folders, ViewerTempDirTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "ReadOnly" : "Sys"; });

TEST_F(ViewerTest, NoDebugOutputWithoutTheDebugDomain) {
    ViewerProcess viewer({Mail("m.eml", kTwoParts)}, {"G_MESSAGES_DEBUG="});
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(m_tmp.prefix() + "pml00002.html"); }, 20000));
    Settle(1000);
    viewer.Signal(SIGTERM);
    EXPECT_EQ(viewer.Wait(), 0);
    EXPECT_EQ(viewer.Output().find("page loaded"), std::string::npos) << viewer.Output();
}

TEST_F(ViewerTest, MissingDisplayIsReported) {
    ViewerProcess viewer({Mail("m.eml", kTwoParts)}, {"DISPLAY=:9999", "WAYLAND_DISPLAY="});
    EXPECT_EQ(viewer.Wait(), 1);
    EXPECT_NE(viewer.Output().find("pemblor: cannot open the display :9999"), std::string::npos)
        << viewer.Output();
    EXPECT_TRUE(fs::is_empty(m_tmp.path()));
}

} // namespace
} // namespace viewer_test
