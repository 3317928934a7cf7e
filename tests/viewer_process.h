// The viewer program as a process of its own, for the tests that start it.
#pragma once

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace viewer_test {

// A running copy of the viewer with its output (GLib writes debug lines to
// standard output, errors to standard error) read through one pipe.
class ViewerProcess {
public:
    // Starts the viewer with `args`; `env` entries replace their own (NAME
    // alone unsets it); in the folder `cwd` when one is given.
    ViewerProcess(const std::vector<std::string>& args, const std::vector<std::string>& env,
                  const std::string& cwd = {}) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
        if (!cwd.empty())
            posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
        std::vector<std::string> argv{PEMBLOR_VIEWER};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> cargv;
        for (auto& a : argv)
            cargv.push_back(a.data());
        cargv.push_back(nullptr);
        // The environment with the given NAME=value entries replacing their
        // own; a NAME alone removes it.
        std::vector<std::string> envs;
        for (const auto& given : env)
            if (given.find('=') != std::string::npos)
                envs.push_back(given);
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            const std::string name = entry.substr(0, entry.find('=') + 1);
            bool replaced = false;
            for (const auto& given : env)
                replaced = replaced || given.rfind(name, 0) == 0 || given + "=" == name;
            if (!replaced)
                envs.push_back(entry);
        }
        std::vector<char*> cenv;
        for (auto& e : envs)
            cenv.push_back(e.data());
        cenv.push_back(nullptr);
        if (::posix_spawn(&m_pid, PEMBLOR_VIEWER, &actions, nullptr, cargv.data(), cenv.data()) !=
            0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        m_fd = fds[0];
    }
    ~ViewerProcess() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        if (m_fd >= 0)
            ::close(m_fd);
    }

    // Reads the output until it holds `text` or nTimeoutMs have passed.
    bool WaitForOutput(const std::string& text, int nTimeoutMs = 20000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(nTimeoutMs);
        while (m_output.find(text) == std::string::npos) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                end - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return false;
            pollfd pfd{m_fd, POLLIN, 0};
            if (::poll(&pfd, 1, static_cast<int>(left.count())) <= 0)
                return false;
            char buf[4096];
            const ssize_t n = ::read(m_fd, buf, sizeof buf);
            if (n <= 0)
                return m_output.find(text) != std::string::npos;
            m_output.append(buf, static_cast<std::size_t>(n));
        }
        return true;
    }
    // Waits for the process to end; its exit status, or -1.
    int Wait() {
        int status = 0;
        if (m_pid <= 0 || ::waitpid(m_pid, &status, 0) != m_pid)
            return -1;
        m_ended = std::chrono::steady_clock::now();
        m_pid = -1;
        WaitForOutput("\x01", 1000); // collect the rest of the output
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // Waits at most nTimeoutMs for the process to end: its exit status, or -1
    // (a process still running then is killed).
    int WaitFor(int nTimeoutMs) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(nTimeoutMs);
        while (m_pid > 0 && std::chrono::steady_clock::now() < end) {
            int status = 0;
            const pid_t pid = ::waitpid(m_pid, &status, WNOHANG);
            if (pid == m_pid) {
                m_ended = std::chrono::steady_clock::now();
                m_pid = -1;
                WaitForOutput("\x01", 1000);
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            if (pid < 0)
                return -1;
            WaitForOutput("\x01", 5); // keeps the pipe from filling meanwhile
        }
        if (m_pid > 0) {
            Signal(SIGKILL);
            Wait();
        }
        return -1;
    }
    pid_t Pid() const { return m_pid; }
    // Sends the signal; returns when it was sent.
    std::chrono::steady_clock::time_point Signal(int sig) {
        ::kill(m_pid, sig);
        return std::chrono::steady_clock::now();
    }
    const std::string& Output() const { return m_output; }
    // When Wait saw the process end.
    std::chrono::steady_clock::time_point Ended() const { return m_ended; }

private:
    std::chrono::steady_clock::time_point m_ended;
    pid_t m_pid = -1;
    int m_fd = -1;
    std::string m_output;
};

} // namespace viewer_test
