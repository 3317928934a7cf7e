#include "viewer_app.h"

#include <csignal>
#include <glib-unix.h>

namespace {

// SIGINT, SIGTERM and SIGHUP close the main window the normal way, as its close
// box does: the state is saved when chosen and the page files are deleted.
gboolean OnTerminationSignal(gpointer) {
    if (platform::CWnd* pMain = platform::AfxGetMainWnd(); pMain && pMain->IsWindow())
        pMain->SendCloseRequest();
    else
        platform::AfxPostQuitMessage(0);
    return G_SOURCE_CONTINUE;
}

} // namespace

CViewerApp::CViewerApp() = default;

CViewerApp::~CViewerApp() = default;

bool CViewerApp::InitInstance() {
    m_pMainDlg = std::make_unique<CViewerDlg>();
    m_pMainWnd = m_pMainDlg.get();
    if (m_args.size() > 1)
        m_pMainDlg->SetCommandLineArgs({m_args.begin() + 1, m_args.end()});
    const int signals[] = {SIGINT, SIGTERM, SIGHUP};
    for (int i = 0; i < 3; ++i)
        m_nSignalSources[i] = g_unix_signal_add(signals[i], OnTerminationSignal, nullptr);
    if (!m_pMainDlg->Create()) {
        m_pMainWnd = nullptr;
        return false;
    }
    return true;
}

int CViewerApp::ExitInstance() {
    for (unsigned& source : m_nSignalSources) {
        if (source)
            g_source_remove(source);
        source = 0;
    }
    m_pMainWnd = nullptr;
    m_pMainDlg.reset();
    return CWinApp::ExitInstance();
}
