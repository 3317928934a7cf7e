// CViewerApp: the application object of the viewer.
#pragma once

#include <memory>

#include "app.h"
#include "viewer_dlg.h"

class CViewerApp : public platform::CWinApp {
public:
    CViewerApp();
    ~CViewerApp() override;

    // Creates and shows the main window, which shows the command-line file.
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
    std::unique_ptr<CViewerDlg> m_pMainDlg;
};
