// A private D-Bus session bus for the GUI test programs, as every desktop
// session has one: the accessibility bus and the services it starts come up
// on it when asked. Everything it started ends with the object.
#pragma once

#include <csignal>
#include <cstdio>
#include <poll.h>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testing_support {

class SessionBus {
public:
    SessionBus() = default;
    SessionBus(const SessionBus&) = delete;
    SessionBus& operator=(const SessionBus&) = delete;
    ~SessionBus() { Stop(); }

    // Starts dbus-daemon with the session configuration in a process group of
    // its own; its address, or empty when it did not answer within 20 seconds.
    std::string Start() {
        int fds[2];
        if (pipe(fds) != 0)
            return {};
        m_pid = fork();
        if (m_pid < 0) {
            close(fds[0]);
            close(fds[1]);
            return {};
        }
        if (m_pid == 0) {
            setpgid(0, 0);
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            close(fds[0]);
            if (std::FILE* null = std::freopen("/dev/null", "w", stderr); !null)
                _exit(126);
            const std::string fd = "--print-address=" + std::to_string(fds[1]);
            execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", "--nopidfile", fd.c_str(),
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        setpgid(m_pid, m_pid);
        close(fds[1]);
        std::string address;
        pollfd pfd{fds[0], POLLIN, 0};
        while (poll(&pfd, 1, 20000) > 0) {
            char ch = 0;
            if (read(fds[0], &ch, 1) != 1 || ch == '\n')
                break;
            address += ch;
        }
        close(fds[0]);
        return address;
    }

    // Ends the bus and what it started (the accessibility bus and its
    // registry are in its group).
    void Stop() {
        if (m_pid <= 0)
            return;
        kill(-m_pid, SIGTERM);
        int status = 0;
        waitpid(m_pid, &status, 0);
        // The services see the bus go and end; whatever is left, ends now.
        for (int i = 0; i < 50 && kill(-m_pid, 0) == 0; ++i)
            usleep(20000);
        kill(-m_pid, SIGKILL);
        m_pid = -1;
    }

    pid_t Pid() const { return m_pid; }

private:
    pid_t m_pid = -1;
};

} // namespace testing_support
