// CViewerApp: the application object of the viewer, a GtkApplication that is
// not unique (later copies find the running window through the window markers
// and hand over themselves).
#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "instance_lock.h"
#include "viewer_dlg.h"
#include "window_marker.h"

class CViewerApp {
public:
    CViewerApp();
    ~CViewerApp();
    CViewerApp(const CViewerApp&) = delete;
    CViewerApp& operator=(const CViewerApp&) = delete;

    // The program: argv is the command line, untouched by GTK. InitInstance,
    // then the main loop while the main window is open, then ExitInstance.
    // Returns the exit code.
    int Run(int argc, char** argv);

    // A second copy with recycling on hands its command line to the running
    // window and ends; otherwise opens the display (false when there is none).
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
    int m_nExitCode = 0;
    GtkApplication* m_pApp = nullptr;
    unsigned m_nStopSource = 0;
    // "MutexPemblor", held until the process ends.
    platform::InstanceLock m_instanceLock;
    std::unique_ptr<CViewerDlg> m_pMainDlg;
};

// The text a copy hands over: a relative name of an existing file is made
// absolute against this process's working directory, so that the receiving
// window, which works in a folder of its own, finds the same file; anything
// else (an absolute path, a URI, a name that is no file here) is unchanged.
std::string HandOverText(const std::string& joined);

// For each marked window, the most recently active first: hands it the joined
// arguments and stops (false).
bool FindRunningWindow(platform::RunningWindow& window, const std::string& joined);
