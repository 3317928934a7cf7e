#include "viewer_app.h"

#include <glib-unix.h>
#include <glib/gi18n.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <optional>

#include "page_record.h"
#include "runtime_folder.h"
#include "stop_request.h"

CViewerApp::CViewerApp() = default;

CViewerApp::~CViewerApp() {
    if (m_nStopSource) {
        g_source_remove(m_nStopSource);
        platform::ReleaseStopSignals();
    }
    m_pMainDlg.reset();
    if (m_pApp)
        g_object_unref(m_pApp);
}

int CViewerApp::Run(int argc, char** argv) {
    m_args.assign(argv, argv + argc);
    if (std::optional<WindowStart> start = ParseWindowCommandLine(m_args)) {
        m_bDecided = true;
        m_args = std::move(start->args);
        if (!start->notice.empty())
            platform::CarryRuntimeFolderNotice(std::move(start->notice));
        if (start->nLockFd >= 0 && !m_instanceLock.Adopt(start->nLockFd, kInstanceMutexName))
            g_debug("the instance lock was not handed on");
    }
    if (!InitInstance())
        return ExitInstance();
    m_pApp = gtk_application_new(g_get_prgname(), G_APPLICATION_NON_UNIQUE);
    g_signal_connect_swapped(m_pApp, "activate",
                             G_CALLBACK(+[](CViewerApp* self) { self->OnActivate(); }), this);
    // GTK gets no command-line arguments: they all name the file.
    m_nExitCode = g_application_run(G_APPLICATION(m_pApp), 0, nullptr);
    return ExitInstance();
}

bool CViewerApp::InitInstance() {
    // Without a usable runtime folder nothing is held: a first start.
    if (!m_bDecided && HandsOverToRunningWindow(m_args, m_instanceLock))
        return false;
    if (!gtk_init_check(nullptr, nullptr)) {
        const char* display = std::getenv("DISPLAY");
        if (display)
            std::fprintf(stderr, _("pemblor: cannot open the display %s\n"), display);
        else
            std::fprintf(stderr, "%s\n",
                         _("pemblor: cannot open the display (DISPLAY is not set)"));
        m_nExitCode = 1;
        return false;
    }
    // The display's start sets a class of its own: the program's name again,
    // as the desktop file and the icon have it.
    if (const char* name = g_get_prgname()) {
        gdk_set_program_class(name);
        gtk_window_set_default_icon_name(name);
    }
    return true;
}

void CViewerApp::OnActivate() {
    if (m_pMainDlg)
        return;
    m_pMainDlg = std::make_unique<CViewerDlg>();
    if (m_args.size() > 1)
        m_pMainDlg->SetCommandLineArgs({m_args.begin() + 1, m_args.end()});
    CatchStopSignals();
    // Page files and markers of windows that were killed before they could
    // remove them.
    platform::RemoveOrphanedPages();
    platform::RemoveStaleMarkers();
    if (!m_pMainDlg->Create(m_pApp))
        return;
    // From now on later copies find this window.
    m_pMainDlg->SetWindowMarker();
}

void CViewerApp::CatchStopSignals() {
    if (m_nStopSource)
        return;
    const int fd = platform::CatchStopSignals();
    if (fd < 0)
        return;
    m_nStopSource = g_unix_fd_add(
        fd, G_IO_IN,
        [](gint wakeUp, GIOCondition, gpointer self) -> gboolean {
            char buf[64];
            while (::read(wakeUp, buf, sizeof buf) > 0) {
            }
            auto* app = static_cast<CViewerApp*>(self);
            if (app->m_pMainDlg && app->m_pMainDlg->HasWindow())
                app->m_pMainDlg->Close();
            else if (app->m_pApp)
                g_application_quit(G_APPLICATION(app->m_pApp));
            return G_SOURCE_CONTINUE;
        },
        this);
}

int CViewerApp::ExitInstance() {
    m_pMainDlg.reset();
    m_instanceLock.Release();
    return m_nExitCode;
}
