// CViewerApp: the application object of the viewer.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "app.h"
#include "instance_lock.h"
#include "viewer_dlg.h"
#include "window_marker.h"

class CViewerApp : public platform::CWinApp {
public:
    CViewerApp();
    ~CViewerApp() override;

    // A second copy with recycling on hands its command line to the running
    // window and ends; otherwise creates and shows the main window, which shows
    // the command-line file, and marks it for later copies.
    bool InitInstance() override;
    int ExitInstance() override;

    // The application's command table: 32773, 32788, then the framework's
    // commands (exit).
    bool OnCommand(platform::UINT nID) override;
    bool IsCommandHandled(platform::UINT nID) const override;

    // Command 32773: toggles saving the state at exit by the View menu's check
    // mark, grays or enables 32774 and stores SaveLastPosition.
    void OnSaveOnExit();
    // Command 32788: toggles window recycling by the stored RecycleWindow value
    // and sets the View menu's check mark to match.
    void OnRecycleWindow();

private:
    // "MutexPemblor", held until the process ends.
    platform::InstanceLock m_instanceLock;
    std::unique_ptr<CViewerDlg> m_pMainDlg;
};

// The text a copy hands over: a relative name of an existing file is made
// absolute against this process's working directory, so that the receiving
// window, which works in a folder of its own, finds the same file; anything
// else (an absolute path, a URI, a name that is no file here) is unchanged.
std::string HandOverText(const std::string& joined);

// For each marked window, the most recently active first: hands it this copy's
// joined arguments and stops (false).
bool FindRunningWindow(platform::RunningWindow& window, std::intptr_t lParam);
