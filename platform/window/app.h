// CWinApp: the application object, its main window and its message loop.
#pragma once

#include "wnd.h"

#include <string>
#include <vector>

namespace platform {

// One application object per process: the one made last is AfxGetApp().
class CWinApp {
public:
    CWinApp();
    virtual ~CWinApp();
    CWinApp(const CWinApp&) = delete;
    CWinApp& operator=(const CWinApp&) = delete;

    // Creates the main window; false ends the program without running the loop.
    virtual bool InitInstance() { return false; }
    virtual int ExitInstance() { return m_nExitCode; }
    // Runs the main loop until AfxPostQuitMessage, which the destruction of the
    // main window posts; then returns ExitInstance().
    virtual int Run();
    // The application's command table: the commands a dialog did not handle.
    // ID_APP_EXIT asks the main window to close (its OnClose). True when handled.
    virtual bool OnCommand(UINT nID);
    // Whether OnCommand has a handler for nID.
    virtual bool IsCommandHandled(UINT nID) const;

    // Idle processing, run once the main loop has handled what was pending after
    // an input event or a command: while the main window is visible, its
    // controls' and bars' OnIdleUpdateCmdUI with TRUE. Returns false: no more
    // idle work is wanted until the next event.
    virtual bool OnIdle(long lCount);
    // Asks for OnIdle once the main loop is idle (at most one pending request).
    void RequestIdle();

    // From now on SIGINT, SIGTERM and SIGHUP request a stop at once (so that a
    // load in progress ends, see StopRequested) and then run OnStopSignal on the
    // main loop. False when the signals cannot be caught.
    bool CatchStopSignals();
    // Asks the main window to close, as its close box does; without a main
    // window, ends the loop.
    virtual void OnStopSignal();

    // The main window (not owned); its destruction ends the loop.
    CWnd* m_pMainWnd = nullptr;
    // The command line: the program name, then the arguments untouched by GTK.
    std::vector<std::string> m_args;

private:
    friend void AfxPostQuitMessage(int nExitCode);
    GMainLoop* m_pLoop = nullptr;
    bool m_bQuit = false;
    int m_nExitCode = 0;
    unsigned m_nStopSource = 0; // main loop source of the stop signals' wake-ups
    unsigned m_nIdleSource = 0; // pending OnIdle, 0 when none
};

CWinApp* AfxGetApp();
CWnd* AfxGetMainWnd();
// Ends the application's main loop once the current event has been handled.
void AfxPostQuitMessage(int nExitCode);

// Loads the font aliases and opens the display (GTK gets no command-line
// arguments); false when there is no display.
bool AfxWinInit();

// app.InitInstance(), then app.Run() when it succeeds, else app.ExitInstance().
// argv goes to app.m_args. Returns the exit code. The display is not opened
// here: InitInstance calls AfxWinInit once it knows that it needs a window.
int AfxWinMain(CWinApp& app, int argc, char** argv);

} // namespace platform
