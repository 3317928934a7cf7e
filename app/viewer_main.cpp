// pemblor: the mail file viewer.
#include <cstdio>
#include <cstdlib>

#include "viewer_app.h"

int main(int argc, char** argv) {
    if (!platform::AfxWinInit()) {
        const char* display = std::getenv("DISPLAY");
        std::fprintf(stderr, "pemblor: cannot open the display%s%s\n", display ? " " : "",
                     display ? display : " (DISPLAY is not set)");
        return 1;
    }
    CViewerApp app;
    return platform::AfxWinMain(app, argc, argv);
}
