// A desktop session of its own for a GUI test program, set up as a login
// gives one: a private runtime folder where desktops have theirs (below
// /run/user/UID, 0700), a display server, and a session bus on which the
// accessibility bus comes up. Ends all of it with the object. The display is
// an X server, or a Wayland compositor when PEMBLOR_TEST_BACKEND=wayland.
#pragma once

#include "session_bus.h"
#include "weston_server.h"
#include "xvfb_server.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace testing_support {

// A new 0700 folder for XDG_RUNTIME_DIR: below /run/user/UID when that is the
// user's own (made when the user may), else below /tmp.
inline std::string MakeRuntimeFolder() {
    const std::string user = "/run/user/" + std::to_string(geteuid());
    ::mkdir(user.c_str(), 0700);
    struct stat st {};
    std::string base = "/tmp";
    if (::stat(user.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() &&
        ::access(user.c_str(), W_OK) == 0)
        base = user;
    std::string folder = base + "/pemblor-tests-XXXXXX";
    if (!::mkdtemp(folder.data()))
        return {};
    ::chmod(folder.c_str(), 0700);
    return folder;
}

class DesktopSession {
public:
    DesktopSession() = default;
    DesktopSession(const DesktopSession&) = delete;
    DesktopSession& operator=(const DesktopSession&) = delete;
    ~DesktopSession() {
        m_bus.Stop();
        m_weston.Stop();
        std::error_code ignored;
        if (!m_runtime.empty())
            std::filesystem::remove_all(m_runtime, ignored);
    }

    // Starts the session and sets DISPLAY, XDG_RUNTIME_DIR and
    // DBUS_SESSION_BUS_ADDRESS for this process and what it starts. Empty
    // when it came up, else what did not.
    std::string Start() {
        m_runtime = MakeRuntimeFolder();
        if (m_runtime.empty())
            return "no runtime folder";
        setenv("XDG_RUNTIME_DIR", m_runtime.c_str(), 1);
        if (IsWayland()) {
            m_display = m_weston.Start(m_runtime);
            if (m_display.empty())
                return "weston did not start";
            setenv("WAYLAND_DISPLAY", m_display.c_str(), 1);
            setenv("GDK_BACKEND", "wayland", 1);
            unsetenv("DISPLAY");
        } else {
            m_display = m_xvfb.Start();
            if (m_display.empty())
                return "Xvfb did not start";
            setenv("DISPLAY", m_display.c_str(), 1);
            setenv("GDK_BACKEND", "x11", 1);
            unsetenv("WAYLAND_DISPLAY");
        }
        const std::string address = m_bus.Start();
        if (address.empty())
            return "dbus-daemon did not start";
        setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
        // As on a desktop: the toolkit joins the accessibility bus.
        unsetenv("NO_AT_BRIDGE");
        unsetenv("AT_SPI_BUS_ADDRESS");
        return {};
    }

    static bool IsWayland() {
        const char* backend = std::getenv("PEMBLOR_TEST_BACKEND");
        return backend && std::string(backend) == "wayland";
    }
    const std::string& Display() const { return m_display; }
    const std::string& Runtime() const { return m_runtime; }

private:
    std::string m_runtime;
    std::string m_display;
    XvfbServer m_xvfb;
    WestonServer m_weston;
    SessionBus m_bus;
};

} // namespace testing_support
