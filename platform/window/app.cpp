/*
 * Runs the application object on GTK's main loop. GDK events pass through a handler that lets GTK
 * deal with each one and then queues at most one low-priority idle call, in which the bars are
 * refreshed. Stop signals wake the loop through a descriptor and end in the same close request as
 * ID_APP_EXIT. AfxPostQuitMessage stores the exit code and stops the loop, after which Run returns
 * what ExitInstance gives.
 */
#include "app.h"

#include "fonts.h"
#include "stop_request.h"
#include "window_internal.h"

#include <glib-unix.h>
#include <unistd.h>

namespace platform {

namespace {
CWinApp* s_pApp = nullptr;

gboolean OnStopWakeUp(gint fd, GIOCondition, gpointer pApp) {
    char buf[64];
    // Empties the descriptor first: a byte left in it would wake the loop again at once. The loop
    // ends when read gives nothing, so the descriptor must be non-blocking.
    while (::read(fd, buf, sizeof buf) > 0) {
    }
    static_cast<CWinApp*>(pApp)->OnStopSignal();
    return G_SOURCE_CONTINUE;
}

// Every event but a redraw asks for the idle processing once it has been
// handled: drawing changes no state that the bars show.
void OnGdkEvent(GdkEvent* pEvent, gpointer) {
    const GdkEventType type = pEvent->type;
    gtk_main_do_event(pEvent);
    if (s_pApp && type != GDK_EXPOSE && type != GDK_DAMAGE)
        s_pApp->RequestIdle();
}

// Does nothing without a display. The constructor usually runs before one is open, so Run calls it
// again.
void HookEvents() {
    if (gdk_display_get_default())
        gdk_event_handler_set(OnGdkEvent, nullptr, nullptr);
}

} // namespace

CWinApp::CWinApp() {
    s_pApp = this;
    HookEvents();
}

CWinApp::~CWinApp() {
    // Pending sources hold a bare pointer to this object and must not outlive it.
    if (m_nIdleSource)
        g_source_remove(m_nIdleSource);
    if (m_nStopSource) {
        g_source_remove(m_nStopSource);
        ReleaseStopSignals();
    }
    if (s_pApp == this)
        s_pApp = nullptr;
}

int CWinApp::Run() {
    // A quit posted during InitInstance finds no loop to stop; m_bQuit keeps one from starting.
    if (m_pMainWnd && !m_bQuit) {
        HookEvents();
        RequestIdle();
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

bool CWinApp::IsCommandHandled(UINT nID) const {
    return nID == ID_APP_EXIT;
}

bool CWinApp::OnIdle(long) {
    CWnd* pMain = m_pMainWnd;
    if (pMain && pMain->IsWindowVisible())
        for (CWnd* pChild : detail::GetControlObjects(pMain->m_hWnd))
            detail::WndAccess::OnIdleUpdateCmdUI(*pChild, TRUE, 0);
    return false;
}

void CWinApp::RequestIdle() {
    if (m_nIdleSource)
        return;
    m_nIdleSource = g_idle_add_full(
        G_PRIORITY_LOW,
        [](gpointer p) -> gboolean {
            CWinApp* app = static_cast<CWinApp*>(p);
            // Cleared before OnIdle, so that OnIdle can ask for another pass.
            app->m_nIdleSource = 0;
            app->OnIdle(0);
            return G_SOURCE_REMOVE;
        },
        this, nullptr);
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
