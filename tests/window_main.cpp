// Test main of the window tests: runs them in a desktop session of their own
// (an Xvfb server, a session bus, a runtime folder) that it starts and ends.
#include "desktop_session.h"
#include "text_domain.h"
#include <gtk/gtk.h>

#include <glib.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

// A desktop of our own in dataDir: one program, the default for web and mail
// links, that appends each argument it gets to dataDir/launched-uris; one,
// the default for PDF files, that copies the file it gets to
// $PEMBLOR_TEST_OPENED; one for calendars, copying to $PEMBLOR_TEST_CALENDAR;
// an xdg-email first on the PATH that appends its arguments to
// dataDir/launched-email, one a line, and a line "--" after them; and the
// user's Documents and Downloads folders in dataDir.
bool MakeTestDesktop(const std::string& dataDir, const std::string& configDir) {
    namespace fs = std::filesystem;
    const fs::path apps = fs::path(dataDir) / "applications";
    const fs::path recorder = fs::path(dataDir) / "record-uri";
    const fs::path bin = fs::path(dataDir) / "bin";
    std::error_code ec;
    fs::create_directories(apps, ec);
    fs::create_directories(bin, ec);
    std::ofstream(bin / "xdg-email") << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done"
                                     << " >> '" << dataDir << "/launched-email'\n"
                                     << "echo -- >> '" << dataDir << "/launched-email'\n";
    fs::permissions(bin / "xdg-email", fs::perms::owner_all, ec);
    fs::create_directories(fs::path(dataDir) / "Documents", ec);
    fs::create_directories(fs::path(dataDir) / "Downloads", ec);
    std::ofstream(fs::path(configDir) / "user-dirs.dirs")
        << "XDG_DOCUMENTS_DIR=\"" << dataDir << "/Documents\"\n"
        << "XDG_DOWNLOAD_DIR=\"" << dataDir << "/Downloads\"\n";
    const char* path = std::getenv("PATH");
    setenv("PATH", (bin.string() + ":" + (path ? path : "/usr/bin:/bin")).c_str(), 1);
    std::ofstream(recorder) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << dataDir
                            << "/launched-uris'\n";
    fs::permissions(recorder, fs::perms::owner_all, ec);
    std::ofstream(apps / "pemblor-test-browser.desktop")
        << "[Desktop Entry]\nType=Application\nName=Pemblor test browser\nNoDisplay=true\n"
        << "Exec=" << recorder.string() << " %u\n"
        << "MimeType=x-scheme-handler/http;x-scheme-handler/https;x-scheme-handler/mailto;\n";
    std::ofstream(apps / "pemblor-test-viewer.desktop")
        << "[Desktop Entry]\nType=Application\nName=Pemblor test viewer\nNoDisplay=true\n"
        << "Exec=sh -c 'cp \"$1\" \"$PEMBLOR_TEST_OPENED\"' sh %f\n"
        << "MimeType=application/pdf;\n";
    std::ofstream(apps / "pemblor-test-calendar.desktop")
        << "[Desktop Entry]\nType=Application\nName=Pemblor test calendar\nNoDisplay=true\n"
        << "Exec=sh -c 'cp \"$1\" \"$PEMBLOR_TEST_CALENDAR\"' sh %f\n"
        << "MimeType=text/calendar;\n";
    const std::string defaults = "[Default Applications]\n"
                                 "application/pdf=pemblor-test-viewer.desktop\n"
                                 "text/calendar=pemblor-test-calendar.desktop\n"
                                 "x-scheme-handler/http=pemblor-test-browser.desktop\n"
                                 "x-scheme-handler/https=pemblor-test-browser.desktop\n"
                                 "x-scheme-handler/mailto=pemblor-test-browser.desktop\n";
    std::ofstream(apps / "mimeapps.list") << defaults;
    std::ofstream(fs::path(configDir) / "mimeapps.list") << defaults;
    return !ec && fs::exists(apps / "pemblor-test-browser.desktop");
}

} // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    if (GTEST_FLAG_GET(list_tests))
        return RUN_ALL_TESTS();

    testing_support::DesktopSession session;
    if (const std::string failed = session.Start(); !failed.empty()) {
        std::fprintf(stderr, "window tests: %s\n", failed.c_str());
        return 1;
    }
    const std::string display = session.Display();
    char configDir[] = "/tmp/pemblor-window-tests-XXXXXX";
    if (!mkdtemp(configDir))
        return 1;
    setenv("GSETTINGS_BACKEND", "memory", 1);
    setenv("XDG_CONFIG_HOME", configDir, 1);
    // Links handed to the desktop reach a recorder, never a real browser.
    char dataDir[] = "/tmp/pemblor-window-tests-data-XXXXXX";
    if (!mkdtemp(dataDir) || !MakeTestDesktop(dataDir, configDir))
        return 1;
    setenv("XDG_DATA_HOME", dataDir, 1);
    // GLib keeps the first answer; tests that change XDG_CONFIG_HOME later do
    // not move the desktop's defaults.
    g_get_user_config_dir();
    g_get_user_data_dir();
    // The Documents and Downloads folders of the test's desktop, kept too.
    g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
    unsetenv("GTK_THEME");
    // The window's texts as a Japanese user sees them; the language tests
    // switch to others.
    for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES"})
        unsetenv(name);
    setenv("LANG", "ja_JP.UTF-8", 1);
    // Dates as the tests spell them.
    setenv("LC_TIME", "C.UTF-8", 1);
    platform::BindTextDomain();
    if (!gtk_init_check(nullptr, nullptr)) {
        std::fprintf(stderr, "window tests: cannot open display %s\n", display.c_str());
        return 1;
    }
    // Any GTK warning or critical is a failure.
    g_log_set_always_fatal(
        static_cast<GLogLevelFlags>(G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING | G_LOG_FLAG_FATAL));
    // The headless compositor has no seat: the toolkit's complaints that it
    // finds no keyboard or pointer are the compositor's, not the window's.
    if (testing_support::DesktopSession::IsWayland())
        g_test_log_set_fatal_handler(
            [](const gchar* domain, GLogLevelFlags, const gchar* message, gpointer) -> gboolean {
                const std::string text = message ? message : "";
                return !(g_strcmp0(domain, "Gdk") == 0 &&
                         (text.find("GDK_IS_SEAT (seat)") != std::string::npos ||
                          text.find("GDK_IS_DEVICE (device)") != std::string::npos));
            },
            nullptr);
    const int result = RUN_ALL_TESTS();
    std::error_code ignored;
    std::filesystem::remove_all(dataDir, ignored);
    std::filesystem::remove_all(configDir, ignored);
    return result;
}
