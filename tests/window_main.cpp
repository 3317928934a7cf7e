// Test main of the window tests: runs them against a private Xvfb server that it
// starts and stops itself, so that they need no display of their own.
#include "app.h"
#include "xvfb_server.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    if (GTEST_FLAG_GET(list_tests))
        return RUN_ALL_TESTS();

    testing_support::XvfbServer server;
    const std::string display = server.Start();
    if (display.empty()) {
        std::fprintf(stderr, "window tests: Xvfb did not start\n");
        return 1;
    }
    char configDir[] = "/tmp/pemblor-window-tests-XXXXXX";
    if (!mkdtemp(configDir))
        return 1;
    setenv("DISPLAY", display.c_str(), 1);
    setenv("GDK_BACKEND", "x11", 1);
    unsetenv("WAYLAND_DISPLAY");
    setenv("NO_AT_BRIDGE", "1", 1);
    setenv("GSETTINGS_BACKEND", "memory", 1);
    setenv("XDG_CONFIG_HOME", configDir, 1);
    unsetenv("GTK_THEME");
    if (!platform::AfxWinInit()) {
        std::fprintf(stderr, "window tests: cannot open display %s\n", display.c_str());
        return 1;
    }
    // Any GTK warning or critical is a failure.
    g_log_set_always_fatal(
        static_cast<GLogLevelFlags>(G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING | G_LOG_FLAG_FATAL));
    const int result = RUN_ALL_TESTS();
    rmdir(configDir);
    return result;
}
