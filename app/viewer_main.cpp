// pemblor: the mail file viewer.
#include <glib.h>

#include "text_domain.h"
#include "viewer_app.h"

int main(int argc, char** argv) {
    platform::BindTextDomain();
    // One name on the desktop: the window class, the desktop file and the icon.
    g_set_prgname(PEMBLOR_APP_ID);
    g_set_application_name("Pemblor");
    CViewerApp app;
    return app.Run(argc, argv);
}
