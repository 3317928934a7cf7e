// CAboutDlg: the version dialog, modal on template 100 (the program's icon, its
// name and version, and OK). OK, Escape and the close box end it.
#pragma once

#include "dialog.h"

class CAboutDlg : public platform::CDialog {
public:
    // Without a parent: the application's main window owns it while it runs.
    CAboutDlg();
};
