#include "app.h"

#include "fonts.h"

namespace platform {

namespace {
CWinApp* s_pApp = nullptr;
}

CWinApp::CWinApp() {
    s_pApp = this;
}

CWinApp::~CWinApp() {
    if (s_pApp == this)
        s_pApp = nullptr;
}

int CWinApp::Run() {
    if (m_pMainWnd && !m_bQuit) {
        m_pLoop = g_main_loop_new(nullptr, FALSE);
        g_main_loop_run(m_pLoop);
        g_main_loop_unref(m_pLoop);
        m_pLoop = nullptr;
    }
    m_bQuit = false;
    return ExitInstance();
}

bool CWinApp::OnCommand(UINT nID) {
    if (nID == ID_APP_EXIT) {
        if (m_pMainWnd)
            m_pMainWnd->SendCloseRequest();
        return true;
    }
    return false;
}

CWinApp* AfxGetApp() {
    return s_pApp;
}

CWnd* AfxGetMainWnd() {
    return s_pApp ? s_pApp->m_pMainWnd : nullptr;
}

void AfxPostQuitMessage(int nExitCode) {
    if (!s_pApp)
        return;
    s_pApp->m_nExitCode = nExitCode;
    s_pApp->m_bQuit = true;
    if (s_pApp->m_pLoop)
        g_main_loop_quit(s_pApp->m_pLoop);
}

bool AfxWinInit() {
    LoadFontAliases();
    return gtk_init_check(nullptr, nullptr);
}

int AfxWinMain(CWinApp& app, int argc, char** argv) {
    app.m_args.assign(argv, argv + argc);
    if (!AfxWinInit())
        return 1;
    if (!app.InitInstance())
        return app.ExitInstance();
    return app.Run();
}

} // namespace platform
