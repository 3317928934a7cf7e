#include "about_dlg.h"

#include "resource.h"

CAboutDlg::CAboutDlg() : platform::CDialog(IDD_ABOUTBOX) {}
