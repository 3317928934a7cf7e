// Test main of the pane tests: the window tests' main, with a private data
// folder that holds a desktop entry made the default for application/pdf. The
// entry copies the file it is given to $PEMBLOR_TEST_OPENED.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#define main WindowTestsMain
#include "window_main.cpp"
#undef main

namespace {

constexpr char kEntry[] = "[Desktop Entry]\nType=Application\nName=Recorder\n"
                          "MimeType=application/pdf;\n"
                          "Exec=sh -c 'cp \"$1\" \"$PEMBLOR_TEST_OPENED\"' sh %f\n";

} // namespace

int main(int argc, char** argv) {
    char dataDir[] = "/tmp/pemblor-pane-tests-XXXXXX";
    if (!mkdtemp(dataDir))
        return 1;
    const std::filesystem::path data(dataDir);
    std::filesystem::create_directories(data / "data" / "applications");
    std::ofstream(data / "data" / "applications" / "pemblor-test-recorder.desktop") << kEntry;
    std::ofstream(data / "data" / "applications" / "mimeapps.list")
        << "[Default Applications]\napplication/pdf=pemblor-test-recorder.desktop\n";
    setenv("XDG_DATA_HOME", (data / "data").c_str(), 1);
    const int result = WindowTestsMain(argc, argv);
    std::error_code ec;
    std::filesystem::remove_all(data, ec);
    return result;
}
