// A private Wayland compositor for the GUI test programs: weston's headless
// backend on a socket of its own in the runtime folder, ended with the object.
#pragma once

#include <csignal>
#include <cstdio>
#include <string>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testing_support {

class WestonServer {
public:
    WestonServer() = default;
    WestonServer(const WestonServer&) = delete;
    WestonServer& operator=(const WestonServer&) = delete;
    ~WestonServer() { Stop(); }

    void Stop() {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
            m_pid = -1;
        }
    }

    // Starts weston with XDG_RUNTIME_DIR set to runtime; the socket's name
    // (for WAYLAND_DISPLAY), or empty when it did not come up within 20 s.
    std::string Start(const std::string& runtime) {
        const std::string name = "wayland-pemblor-" + std::to_string(getpid());
        m_pid = fork();
        if (m_pid < 0)
            return {};
        if (m_pid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
            if (std::FILE* null = std::freopen("/dev/null", "w", stderr); !null)
                _exit(126);
            if (std::FILE* null = std::freopen("/dev/null", "w", stdout); !null)
                _exit(126);
            const std::string socket = "--socket=" + name;
            execlp("weston", "weston", "--backend=headless-backend.so", socket.c_str(),
                   "--idle-time=0", "--width=1280", "--height=1024", "--no-config",
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        const std::string path = runtime + "/" + name;
        for (int i = 0; i < 200; ++i) {
            struct stat st {};
            if (::stat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode))
                return name;
            if (waitpid(m_pid, nullptr, WNOHANG) == m_pid) {
                m_pid = -1;
                return {};
            }
            usleep(100000);
        }
        return {};
    }

private:
    pid_t m_pid = -1;
};

} // namespace testing_support
