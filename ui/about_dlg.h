// CAboutDlg: the version box from about_dlg.ui (the program's icon, its name
// and version, and OK), modal and centred on the main window. OK, Escape and
// the close box end it.
#pragma once

#include <gtk/gtk.h>

class CAboutDlg {
public:
    // Shows the box over parent and returns when it has ended: the response
    // (GTK_RESPONSE_OK for OK), or GTK_RESPONSE_NONE when it could not be made.
    int Run(GtkWindow* parent);
};
