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

private:
    std::unique_ptr<CViewerDlg> m_pMainDlg;
};
