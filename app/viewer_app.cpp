#include "viewer_app.h"

#include <glib-unix.h>
#include <glib/gi18n.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>

#include "page_record.h"
#include "settings_key.h"
#include "settings_keys.h"
#include "stop_request.h"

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

CViewerApp::~CViewerApp() {
    if (m_nStopSource) {
        g_source_remove(m_nStopSource);
        platform::ReleaseStopSignals();
    }
    m_pMainDlg.reset();
    if (m_pApp)
        g_object_unref(m_pApp);
}

bool FindRunningWindow(platform::RunningWindow& window, const std::string& joined) {
    // The window restores itself; a failure is not reported.
    if (!window.HandOver(joined))
        g_debug("hand-over to %s failed", window.Name().c_str());
    return false;
}

int CViewerApp::Run(int argc, char** argv) {
    m_args.assign(argv, argv + argc);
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
    m_instanceLock.Create(kMutexName);
    if (m_instanceLock.AlreadyExisted()) {
        using namespace settings;
        const SettingsRoot root(kMakerName, kProductName);
        const SettingsKey display = root.OpenSubKey(kDisplayKey, true);
        if (display.IsOpen() && display.ReadDword(kRecycleWindow) != 0) {
            // Whether or not a window was found, this copy ends here.
            const std::string joined = HandOverText(JoinedArguments(m_args));
            platform::EnumWindowMarkers(
                [](platform::RunningWindow& window, std::intptr_t text) {
                    return FindRunningWindow(window, *reinterpret_cast<const std::string*>(text));
                },
                reinterpret_cast<std::intptr_t>(&joined));
            return false;
        }
    }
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
            if (app->m_pMainDlg && app->m_pMainDlg->IsWindow())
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
