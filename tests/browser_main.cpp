// Test program of the web view: gives the tests a desktop session of their own
// (an X server, a session bus, a runtime folder) and private user folders, then
// runs them.
#include "browser_support.h"
#include "desktop_session.h"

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
    for (const char* name : {"config", "cache", "data"})
        std::filesystem::create_directory(home + "/" + name);
    setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
    setenv("XDG_CACHE_HOME", (home + "/cache").c_str(), 1);
    setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);

    int rc = 1;
    {
        testing_support::DesktopSession session;
        if (const std::string failed = session.Start(); !failed.empty()) {
            std::fprintf(stderr, "browser tests: %s\n", failed.c_str());
        } else if (!gtk_init_check(nullptr, nullptr)) {
            std::fprintf(stderr, "could not open display %s\n", session.Display().c_str());
        } else {
            rc = RUN_ALL_TESTS();
        }
    }
    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);
    return rc;
}
