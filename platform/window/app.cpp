#include "app.h"

#include "fonts.h"
#include "stop_request.h"

#include <glib-unix.h>
#include <unistd.h>

namespace platform {

namespace {
CWinApp* s_pApp = nullptr;

gboolean OnStopWakeUp(gint fd, GIOCondition, gpointer pApp) {
    char buf[64];
    while (::read(fd, buf, sizeof buf) > 0) {
    }
    static_cast<CWinApp*>(pApp)->OnStopSignal();
    return G_SOURCE_CONTINUE;
}

} // namespace

CWinApp::CWinApp() {
    s_pApp = this;
}

CWinApp::~CWinApp() {
    if (m_nStopSource) {
        g_source_remove(m_nStopSource);
        ReleaseStopSignals();
    }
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

bool CWinApp::CatchStopSignals() {
    if (m_nStopSource)
        return true;
    const int fd = platform::CatchStopSignals();
    if (fd < 0)
        return false;
    m_nStopSource = g_unix_fd_add(fd, G_IO_IN, OnStopWakeUp, this);
    return true;
}

void CWinApp::OnStopSignal() {
    if (m_pMainWnd && m_pMainWnd->IsWindow())
        m_pMainWnd->SendCloseRequest();
    else
        AfxPostQuitMessage(0);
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
    if (!app.InitInstance())
        return app.ExitInstance();
    return app.Run();
}

} // namespace platform
