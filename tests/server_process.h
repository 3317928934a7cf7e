// A server that a GUI test program starts for itself: a child that writes
// one line (its display or address) on a pipe once it is ready, ended by
// SIGTERM with the object or when the test program dies.
#pragma once

#include <csignal>
#include <cstdio>
#include <poll.h>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace testing_support {

class ServerProcess {
public:
    ServerProcess() = default;
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;
    ~ServerProcess() { Stop(); }

    // Runs the program; "{fd}" in an argument stands for the pipe's number.
    // In a process group of its own with ownGroup, so that Stop ends what it
    // starts too. The line it writes, or empty when none came within 20 s.
    std::string Start(std::vector<std::string> args, bool ownGroup) {
        int fds[2];
        if (pipe(fds) != 0)
            return {};
        for (std::string& arg : args)
            if (const std::size_t at = arg.find("{fd}"); at != std::string::npos)
                arg.replace(at, 4, std::to_string(fds[1]));
        m_pid = fork();
        if (m_pid < 0) {
            close(fds[0]);
            close(fds[1]);
            return {};
        }
        if (m_pid == 0) {
            if (ownGroup)
                setpgid(0, 0);
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            close(fds[0]);
            if (std::FILE* null = std::freopen("/dev/null", "w", stderr); !null)
                _exit(126);
            std::vector<char*> argv;
            for (std::string& arg : args)
                argv.push_back(arg.data());
            argv.push_back(nullptr);
            execvp(argv[0], argv.data());
            _exit(127);
        }
        m_bOwnGroup = ownGroup;
        if (ownGroup)
            setpgid(m_pid, m_pid);
        close(fds[1]);
        std::string line;
        pollfd pfd{fds[0], POLLIN, 0};
        while (poll(&pfd, 1, 20000) > 0) {
            char ch = 0;
            if (read(fds[0], &ch, 1) != 1 || ch == '\n')
                break;
            line += ch;
        }
        close(fds[0]);
        return line;
    }

    // Ends the server (and its group: whatever is left after a second is killed).
    void Stop() {
        if (m_pid <= 0)
            return;
        kill(m_bOwnGroup ? -m_pid : m_pid, SIGTERM);
        waitpid(m_pid, nullptr, 0);
        if (m_bOwnGroup) {
            for (int i = 0; i < 50 && kill(-m_pid, 0) == 0; ++i)
                usleep(20000);
            kill(-m_pid, SIGKILL);
        }
        m_pid = -1;
    }

private:
    pid_t m_pid = -1;
    bool m_bOwnGroup = false;
};

} // namespace testing_support
