// Helpers of the viewer tests: private settings and temporary folders, a main
// window made as the application makes it, and waits on the main loop.
#pragma once

#include "afxwin.h"
#include "resource.h"
#include "runtime_folder.h"
#include "test_files.h"
#include "viewer_dlg.h"
#include "window_test_util.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace viewer_test {

using namespace platform;
using testing_support::TempDir;
using window_test::Settle;
using window_test::WaitUntil;

// Sets an environment variable for the life of the object.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : m_name(name) {
        if (const char* old = std::getenv(name)) {
            m_old = old;
            m_bHad = true;
        }
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (m_bHad)
            ::setenv(m_name, m_old.c_str(), 1);
        else
            ::unsetenv(m_name);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* m_name;
    std::string m_old;
    bool m_bHad = false;
};

// Each test gets its own settings file and temporary directory.
class ViewerTest : public ::testing::Test {
protected:
    // GLib fixes its temporary folder at the first use; let that be the real one
    // and not the folder of the first test, which goes with it.
    static void SetUpTestSuite() { g_get_tmp_dir(); }

    ViewerTest()
        : m_configEnv("XDG_CONFIG_HOME", m_config.path().string()),
          m_tmpEnv("TMPDIR", m_tmp.path().string()),
          m_runtimeEnv("XDG_RUNTIME_DIR", m_runtime.path().string()),
          m_cacheEnv("XDG_CACHE_HOME", m_cache.path().string()) {}

    // Writes the settings file as a user's earlier runs would have left it.
    void WriteSettings(const std::string& text) {
        std::filesystem::create_directories(m_config.path() / "pemblor");
        std::ofstream(m_config.path() / "pemblor" / "registry") << text;
    }
    std::string ReadSettings() const {
        return testing_support::ReadAll(m_config.path() / "pemblor" / "registry");
    }

    // Makes the main window with these command-line arguments and waits until
    // its first page has loaded (when it shows any).
    std::unique_ptr<CViewerDlg> Open(std::vector<std::string> args = {}) {
        auto dlg = std::make_unique<CViewerDlg>();
        dlg->SetCommandLineArgs(std::move(args));
        EXPECT_TRUE(dlg->Create());
        Settle();
        if (dlg->GetPageCount() > 0) {
            EXPECT_TRUE(WaitForLoads(*dlg, 1));
        }
        return dlg;
    }

    static bool WaitForLoads(const CViewerDlg& dlg, int count) {
        return WaitUntil([&] { return dlg.GetBrowser().GetLoadCount() >= count; }, 20000);
    }

    std::vector<std::string> Labels(const CViewerDlg& dlg) const {
        std::vector<std::string> labels;
        for (int i = 0; i < dlg.GetTabs().GetItemCount(); ++i) {
            std::string label;
            dlg.GetTabs().GetItemText(i, label);
            labels.push_back(label);
        }
        return labels;
    }

    // A window's rectangle in the main window's client coordinates.
    static CRect ClientRect(const CViewerDlg& dlg, const CWnd& wnd) {
        CRect rc;
        wnd.GetWindowRect(rc);
        dlg.ScreenToClient(rc);
        return rc;
    }

    static bool TabMenuGrayed(const CViewerDlg& dlg) {
        return (dlg.GetMenu()->GetSubMenu(1)->GetMenuState(1, MF_BYPOSITION) & MF_GRAYED) != 0;
    }
    static UINT MenuState(const CViewerDlg& dlg, UINT nID) {
        return dlg.GetMenu()->GetMenuState(nID, MF_BYCOMMAND);
    }

    std::string Mail(const std::string& name, const std::string& bytes) {
        return m_mails.Write(name, bytes);
    }

    // What the runtime folder holds: the window's page records among them.
    std::vector<std::string> RuntimeEntries() const {
        std::vector<std::string> names;
        std::error_code ec;
        for (const auto& entry :
             std::filesystem::directory_iterator(m_runtime.path() / "pemblor", ec))
            names.push_back(entry.path().filename().string());
        return names;
    }

    // The page records among them; the lock and the window markers lie beside.
    std::vector<std::string> PageRecords() const {
        std::vector<std::string> names;
        for (const std::string& name : RuntimeEntries())
            if (name.rfind("pages-", 0) == 0)
                names.push_back(name);
        return names;
    }

    TempDir m_config;
    TempDir m_tmp;
    TempDir m_mails;
    TempDir m_runtime; // XDG_RUNTIME_DIR
    TempDir m_cache;   // XDG_CACHE_HOME, where the runtime folder's fall-back is

    // The runtime folder's fall-back, with a trailing '/'.
    std::string FallbackFolder() const { return platform::RuntimeFallbackPath(); }

private:
    ScopedEnv m_configEnv;
    ScopedEnv m_tmpEnv;
    ScopedEnv m_runtimeEnv;
    ScopedEnv m_cacheEnv;
};

// A mail of n small plain-text parts.
inline std::string ManyParts(int n) {
    std::string mail = "Content-Type: multipart/mixed; boundary=b\r\n\r\n";
    for (int i = 0; i < n; ++i)
        mail += "--b\r\nContent-Type: text/plain\r\n\r\npart " + std::to_string(i) + "\r\n";
    return mail + "--b--\r\n";
}

inline const std::string kTwoParts = "Content-Type: multipart/alternative; boundary=b\r\n\r\n"
                                     "--b\r\nContent-Type: text/plain\r\n\r\nplain\r\n"
                                     "--b\r\nContent-Type: text/html\r\n\r\n<p>html</p>\r\n"
                                     "--b--\r\n";

} // namespace viewer_test
