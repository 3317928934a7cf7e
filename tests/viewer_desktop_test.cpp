// The viewer on desktops set up in the usual ways, each with a session bus:
// wherever the runtime folder, the temporary folder and the home lie, the
// page is painted and the viewer lives on.
#include "browser_support.h"
#include "viewer_process.h"
#include "viewer_test_util.h"

#include <csignal>
#include <sys/stat.h>

namespace viewer_test {
namespace {

namespace fs = std::filesystem;

// A page of one colour, to be found on the screen.
const std::string kGreenMail = "Content-Type: text/html\r\n\r\n"
                               "<html><body style=\"background:#00c000;margin:0\">"
                               "<div style=\"height:2000px\"></div></body></html>\r\n";

// Pixels of the screen in the page's colour.
int GreenPixels() {
    GdkWindow* root = gdk_get_default_root_window();
    GdkPixbuf* shot = gdk_pixbuf_get_from_window(root, 0, 0, gdk_window_get_width(root),
                                                 gdk_window_get_height(root));
    if (!shot)
        return 0;
    const int channels = gdk_pixbuf_get_n_channels(shot);
    const int stride = gdk_pixbuf_get_rowstride(shot);
    const guchar* pixels = gdk_pixbuf_get_pixels(shot);
    int count = 0;
    for (int y = 0; y < gdk_pixbuf_get_height(shot); y += 4)
        for (int x = 0; x < gdk_pixbuf_get_width(shot); x += 4) {
            const guchar* p = pixels + y * stride + x * channels;
            count += p[0] == 0 && p[1] == 0xc0 && p[2] == 0;
        }
    g_object_unref(shot);
    return count;
}

// Whether a web process of the viewer runs in a mount namespace other than
// the viewer's own: the sandbox's.
bool WebProcessSandboxed(pid_t viewer) {
    auto link = [](const std::string& path) {
        std::error_code ec;
        return fs::read_symlink(path, ec).string();
    };
    const std::string own = link("/proc/" + std::to_string(viewer) + "/ns/mnt");
    for (const int pid : browser_test::WebProcesses(viewer))
        if (link("/proc/" + std::to_string(pid) + "/ns/mnt") != own)
            return true;
    return false;
}

struct DesktopLayout {
    const char* name;
    // Where the runtime folder is: "session" (below the session's, as on a
    // desktop), "tmp" (a new folder in /tmp) or "none" (unset).
    const char* runtime;
    bool tmpdirIsRuntime;
    bool homeInTmp;
    bool startInRuntime;
    bool sandboxed;
};

class DesktopLayoutTest : public ViewerTest, public ::testing::WithParamInterface<DesktopLayout> {};

TEST_P(DesktopLayoutTest, PageIsPaintedAndTheViewerLives) {
    const DesktopLayout& layout = GetParam();
    const std::string mail = Mail("green.eml", kGreenMail);
    // The temporary folder stands for /tmp: a runtime folder or a home in it
    // is held by the folder of the page files.
    const std::string pages = m_tmp.path().string();
    std::string runtime = m_runtime.path().string();
    if (std::string(layout.runtime) == "tmp") {
        runtime = pages + "/runtime";
        fs::create_directory(runtime);
        fs::permissions(runtime, fs::perms::owner_all);
    }
    std::vector<std::string> env = {"G_MESSAGES_DEBUG=pemblor"};
    if (std::string(layout.runtime) == "none")
        env.emplace_back("XDG_RUNTIME_DIR");
    else
        env.push_back("XDG_RUNTIME_DIR=" + runtime);
    if (layout.tmpdirIsRuntime)
        env.push_back("TMPDIR=" + runtime);
    if (layout.homeInTmp) {
        fs::create_directory(pages + "/home");
        env.push_back("HOME=" + pages + "/home");
        env.emplace_back("XDG_CACHE_HOME");
    }
    ViewerProcess viewer({mail}, env, layout.startInRuntime ? runtime : std::string());
    const std::string shown = layout.tmpdirIsRuntime ? runtime : pages;
    ASSERT_TRUE(viewer.WaitForOutput("page loaded: " + shown + "/pml")) << viewer.Output();
    EXPECT_TRUE(WaitUntil([] { return GreenPixels() > 1000; }, 20000)) << viewer.Output();
    // Alive a while later, its page still there.
    EXPECT_FALSE(WaitUntil([&] { return ::kill(viewer.Pid(), 0) != 0; }, 1000));
    EXPECT_GT(GreenPixels(), 1000);
    EXPECT_EQ(WebProcessSandboxed(viewer.Pid()), layout.sandboxed) << viewer.Output();
    const std::string notice = "pemblor: the web process runs without its sandbox";
    const std::size_t said = viewer.Output().find(notice);
    EXPECT_EQ(said != std::string::npos, !layout.sandboxed) << viewer.Output();
    if (said != std::string::npos) {
        EXPECT_EQ(viewer.Output().find(notice, said + 1), std::string::npos) << "said once";
    }
    viewer.Signal(SIGTERM);
    EXPECT_EQ(viewer.Wait(), 0) << viewer.Output();
    // No record of the engine's sandbox is left in the runtime folder.
    std::error_code ec;
    if (std::string(layout.runtime) != "none") {
        EXPECT_TRUE(!fs::exists(runtime + "/.flatpak") || fs::is_empty(runtime + "/.flatpak", ec));
    }
    for (const auto& entry : fs::directory_iterator(shown, ec))
        EXPECT_NE(entry.path().filename().string().rfind("pml", 0), 0u) << entry.path();
}

INSTANTIATE_TEST_SUITE_P(
    Desktops, DesktopLayoutTest,
    ::testing::Values(DesktopLayout{"RuntimeOfTheSession", "session", false, false, false, true},
                      DesktopLayout{"RuntimeInTmp", "tmp", false, false, false, false},
                      DesktopLayout{"TmpdirIsTheRuntime", "session", true, false, false, false},
                      DesktopLayout{"NoRuntimeHomeInTmp", "none", false, true, false, false},
                      DesktopLayout{"StartedInTheRuntime", "session", false, false, true, true}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace viewer_test

namespace viewer_test {
namespace {

// A web process that ends before its time leaves a window that says so, and
// Refresh shows the page again in a new one.
TEST_F(ViewerTest, EndedWebProcessIsSaidAndRefreshShowsThePageAgain) {
    auto dlg = Open({Mail("m.eml", kTwoParts)});
    const int loads = dlg->GetLoads().count;
    const std::vector<int> processes = browser_test::WebProcesses();
    ASSERT_FALSE(processes.empty());
    for (const int pid : processes)
        ::kill(pid, SIGKILL);
    ASSERT_TRUE(
        WaitUntil([&] { return dlg->GetPageErrorText().find("F5") != std::string::npos; }, 20000))
        << dlg->GetPageErrorText();
    g_action_group_activate_action(G_ACTION_GROUP(dlg->GetWindow()), "refresh", nullptr);
    ASSERT_TRUE(WaitForLoads(*dlg, loads + 1));
    EXPECT_TRUE(
        WaitUntil([&] { return dlg->GetPageErrorText().find("F5") == std::string::npos; }, 5000))
        << dlg->GetPageErrorText();
    EXPECT_FALSE(browser_test::WebProcesses().empty());
}

} // namespace
} // namespace viewer_test
