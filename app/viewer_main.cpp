// pemblor-window: the viewer's window, run by pemblor in its place once it has
// decided that this start opens a window.
#include <glib.h>

#include "text_domain.h"
#include "viewer_app.h"

int main(int argc, char** argv) {
    platform::BindTextDomain(PEMBLOR_LOCALE_FROM_WINDOW);
    // One name on the desktop: the window class, the desktop file and the icon.
    g_set_prgname(PEMBLOR_APP_ID);
    g_set_application_name("Pemblor");
    CViewerApp app;
    return app.Run(argc, argv);
}
