// pemblor: the mail file viewer.
#include "viewer_app.h"

int main(int argc, char** argv) {
    CViewerApp app;
    return platform::AfxWinMain(app, argc, argv);
}
