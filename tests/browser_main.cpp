// Test program of the web view: gives the tests a private X server (Xvfb on a
// display it picks itself) and private user folders, then runs them.
#include "browser_support.h"
#include "xvfb_server.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    if (testing::GTEST_FLAG(list_tests))
        return RUN_ALL_TESTS();

    // User folders of our own, before anything reads them.
    std::string home = browser_test::ScratchBase() + "/pemblor-browser-home-XXXXXX";
    if (!g_mkdtemp(home.data()))
        return 2;
    for (const char* name : {"config", "cache", "data", "runtime"})
        std::filesystem::create_directory(home + "/" + name);
    std::filesystem::permissions(home + "/runtime", std::filesystem::perms::owner_all);
    setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
    setenv("XDG_CACHE_HOME", (home + "/cache").c_str(), 1);
    setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (home + "/runtime").c_str(), 1);
    setenv("NO_AT_BRIDGE", "1", 1);
    setenv("GDK_BACKEND", "x11", 1);
    unsetenv("WAYLAND_DISPLAY");

    int rc = 1;
    {
        testing_support::XvfbServer server;
        std::string display = server.Start();
        if (display.empty()) {
            std::fprintf(stderr, "could not start Xvfb\n");
        } else {
            setenv("DISPLAY", display.c_str(), 1);
            if (!gtk_init_check(nullptr, nullptr))
                std::fprintf(stderr, "could not open display %s\n", display.c_str());
            else
                rc = RUN_ALL_TESTS();
        }
    }
    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);
    return rc;
}
