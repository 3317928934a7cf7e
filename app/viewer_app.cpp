#include "viewer_app.h"

#include "page_record.h"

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
