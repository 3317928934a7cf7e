#include "viewer_app.h"

#include "menu.h"
#include "page_record.h"
#include "resource.h"
#include "settings_key.h"
#include "settings_keys.h"

using namespace platform;

namespace {

// The View menu of the main window; null without one.
CMenu* MainViewMenu(const CWnd* pMainWnd) {
    CMenu* pMenu = pMainWnd ? pMainWnd->GetMenu() : nullptr;
    return pMenu ? pMenu->GetSubMenu(1) : nullptr;
}

} // namespace

CViewerApp::CViewerApp() = default;

CViewerApp::~CViewerApp() = default;

bool CViewerApp::InitInstance() {
    m_pMainDlg = std::make_unique<CViewerDlg>();
    m_pMainWnd = m_pMainDlg.get();
    if (m_args.size() > 1)
        m_pMainDlg->SetCommandLineArgs({m_args.begin() + 1, m_args.end()});
    // SIGINT, SIGTERM and SIGHUP end a load at once and then close the main
    // window the normal way, as its close box does: the state is saved when
    // chosen and the page files are deleted.
    CatchStopSignals();
    // Page files of windows that were killed before they could delete them.
    platform::RemoveOrphanedPages();
    if (!m_pMainDlg->Create()) {
        m_pMainWnd = nullptr;
        return false;
    }
    return true;
}

int CViewerApp::ExitInstance() {
    m_pMainWnd = nullptr;
    m_pMainDlg.reset();
    return CWinApp::ExitInstance();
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
