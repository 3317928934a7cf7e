#include "viewer_app.h"

#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>

#include "menu.h"
#include "page_record.h"
#include "resource.h"
#include "settings_key.h"
#include "settings_keys.h"

using namespace platform;

namespace {

constexpr char kMutexName[] = "MutexPemblor";

// The arguments after the program name, one space between two of them.
std::string JoinedArguments(const std::vector<std::string>& args) {
    std::string joined;
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (i > 1)
            joined += ' ';
        joined += args[i];
    }
    return joined;
}

// The View menu of the main window; null without one.
CMenu* MainViewMenu(const CWnd* pMainWnd) {
    CMenu* pMenu = pMainWnd ? pMainWnd->GetMenu() : nullptr;
    return pMenu ? pMenu->GetSubMenu(1) : nullptr;
}

} // namespace

std::string HandOverText(const std::string& joined) {
    if (joined.empty() || joined.front() == '/')
        return joined;
    struct stat st {};
    if (::stat(joined.c_str(), &st) != 0)
        return joined;
    // No working directory (it was deleted): the text goes as it is.
    std::error_code ec;
    const std::filesystem::path cwd = std::filesystem::current_path(ec);
    if (ec || !cwd.is_absolute())
        return joined;
    return (cwd / joined).string();
}

CViewerApp::CViewerApp() = default;

CViewerApp::~CViewerApp() = default;

bool FindRunningWindow(platform::RunningWindow& window, std::intptr_t) {
    const platform::CWinApp* pApp = platform::AfxGetApp();
    const std::string joined = HandOverText(pApp ? JoinedArguments(pApp->m_args) : std::string());
    // The window restores itself; a failure is not reported.
    if (!window.HandOver(joined))
        g_debug("hand-over to %s failed", window.Name().c_str());
    return false;
}

bool CViewerApp::InitInstance() {
    // Without a usable runtime folder nothing is held: a first start.
    m_instanceLock.Create(kMutexName);
    if (m_instanceLock.AlreadyExisted()) {
        using namespace settings;
        const SettingsRoot root(kMakerName, kProductName);
        const SettingsKey display = root.OpenSubKey(kDisplayKey, true);
        if (display.IsOpen() && display.ReadDword(kRecycleWindow) != 0) {
            // Whether or not a window was found, this copy ends here.
            platform::EnumWindowMarkers(FindRunningWindow, 0);
            return false;
        }
    }

    if (!platform::AfxWinInit()) {
        const char* display = std::getenv("DISPLAY");
        std::fprintf(stderr, "pemblor: cannot open the display%s%s\n", display ? " " : "",
                     display ? display : " (DISPLAY is not set)");
        platform::AfxPostQuitMessage(1);
        return false;
    }
    // The display's start sets a class of its own: the program's name again,
    // as the desktop file and the icon have it.
    if (const char* pszName = g_get_prgname()) {
        gdk_set_program_class(pszName);
        gtk_window_set_default_icon_name(pszName);
    }
    m_pMainDlg = std::make_unique<CViewerDlg>();
    m_pMainWnd = m_pMainDlg.get();
    if (m_args.size() > 1)
        m_pMainDlg->SetCommandLineArgs({m_args.begin() + 1, m_args.end()});
    // SIGINT, SIGTERM and SIGHUP end a load at once and then close the main
    // window the normal way, as its close box does: the state is saved when
    // chosen and the page files are deleted.
    CatchStopSignals();
    // Page files and markers of windows that were killed before they could
    // remove them.
    platform::RemoveOrphanedPages();
    platform::RemoveStaleMarkers();
    if (!m_pMainDlg->Create()) {
        m_pMainWnd = nullptr;
        return false;
    }
    // From now on later copies find this window.
    m_pMainDlg->SetWindowMarker();
    return true;
}

int CViewerApp::ExitInstance() {
    m_pMainWnd = nullptr;
    m_pMainDlg.reset();
    const int nExitCode = CWinApp::ExitInstance();
    m_instanceLock.Release();
    return nExitCode;
}

bool CViewerApp::OnCommand(UINT nID) {
    switch (nID) {
    case ID_SAVE_ON_EXIT:
        OnSaveOnExit();
        return true;
    case ID_RECYCLE_WINDOW:
        OnRecycleWindow();
        return true;
    default:
        return CWinApp::OnCommand(nID);
    }
}

bool CViewerApp::IsCommandHandled(UINT nID) const {
    return nID == ID_SAVE_ON_EXIT || nID == ID_RECYCLE_WINDOW || CWinApp::IsCommandHandled(nID);
}

void CViewerApp::OnSaveOnExit() {
    using namespace settings;
    const SettingsRoot root(kMakerName, kProductName);
    const SettingsKey display = root.OpenSubKey(kDisplayKey, true);
    CMenu* pViewMenu = MainViewMenu(m_pMainWnd);
    std::int32_t value = 1;
    if (pViewMenu && (pViewMenu->GetMenuState(ID_SAVE_ON_EXIT, MF_BYCOMMAND) & MF_CHECKED)) {
        pViewMenu->CheckMenuItem(ID_SAVE_ON_EXIT, MF_UNCHECKED);
        pViewMenu->EnableMenuItem(ID_SAVE_STATE, MF_ENABLED);
        value = 0;
    } else if (pViewMenu) {
        pViewMenu->CheckMenuItem(ID_SAVE_ON_EXIT, MF_CHECKED);
        pViewMenu->EnableMenuItem(ID_SAVE_STATE, MF_GRAYED);
    }
    display.WriteDword(kSaveLastPosition, value);
}

void CViewerApp::OnRecycleWindow() {
    using namespace settings;
    const SettingsRoot root(kMakerName, kProductName);
    const SettingsKey display = root.OpenSubKey(kDisplayKey, true);
    const bool bWasOn = display.ReadDword(kRecycleWindow) != 0;
    display.WriteDword(kRecycleWindow, bWasOn ? 0 : 1);
    if (CMenu* pViewMenu = MainViewMenu(m_pMainWnd))
        pViewMenu->CheckMenuItem(ID_RECYCLE_WINDOW, bWasOn ? MF_UNCHECKED : MF_CHECKED);
}
