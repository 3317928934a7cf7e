// CViewerApp: the application object of the viewer, a GtkApplication that is
// not unique (later copies find the running window through the window markers
// and hand over themselves, start_copy.h).
#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "instance_lock.h"
#include "start_copy.h"
#include "viewer_dlg.h"
#include "window_marker.h"

class CViewerApp {
public:
    CViewerApp();
    ~CViewerApp();
    CViewerApp(const CViewerApp&) = delete;
    CViewerApp& operator=(const CViewerApp&) = delete;

    // The program: argv is the command line, untouched by GTK, either as the
    // start hands it on (WindowCommandLine: the decision is made and the lock
    // held) or as a user gave it. InitInstance, then the main loop while the
    // main window is open, then ExitInstance. Returns the exit code.
    int Run(int argc, char** argv);

    // Unless the start has decided: a second copy with recycling on hands its
    // command line to the running window and ends. Then opens the display
    // (false when there is none).
    bool InitInstance();
    int ExitInstance();

    // The command line: the program name, then the arguments.
    const std::vector<std::string>& Args() const { return m_args; }
    CViewerDlg* GetMainWindow() const { return m_pMainDlg.get(); }

private:
    // Creates and shows the main window, which shows the command-line file,
    // and marks it for later copies.
    void OnActivate();
    // SIGINT, SIGTERM and SIGHUP end a load at once and then close the main
    // window the normal way, as its close box does.
    void CatchStopSignals();

    std::vector<std::string> m_args;
    // The start decided that this copy opens a window.
    bool m_bDecided = false;
    int m_nExitCode = 0;
    GtkApplication* m_pApp = nullptr;
    unsigned m_nStopSource = 0;
    // "MutexPemblor", held until the process ends.
    platform::InstanceLock m_instanceLock;
    std::unique_ptr<CViewerDlg> m_pMainDlg;
};
