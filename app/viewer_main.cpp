// pemblor: the mail file viewer.
#include <cstdio>
#include <cstdlib>

#include <gtk/gtk.h>

#include "viewer_app.h"

int main(int argc, char** argv) {
    // One name on the desktop: the window class, the desktop file and the icon.
    g_set_prgname(PEMBLOR_APP_ID);
    g_set_application_name("Pemblor");
    if (!platform::AfxWinInit()) {
        const char* display = std::getenv("DISPLAY");
        std::fprintf(stderr, "pemblor: cannot open the display%s%s\n", display ? " " : "",
                     display ? display : " (DISPLAY is not set)");
        return 1;
    }
    gdk_set_program_class(PEMBLOR_APP_ID); // after the display's start, which sets its own
    gtk_window_set_default_icon_name(PEMBLOR_APP_ID);
    CViewerApp app;
    return platform::AfxWinMain(app, argc, argv);
}
