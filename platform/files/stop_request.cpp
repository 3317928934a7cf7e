#include "stop_request.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

std::atomic<bool> s_bStop{false};
static_assert(std::atomic<bool>::is_always_lock_free);
// Both ends of the wake-up pipe; -1 until it is made.
std::atomic<int> s_nWakeRead{-1};
std::atomic<int> s_nWakeWrite{-1};
struct sigaction s_previous[3];
bool s_bInstalled = false;

void OnStopSignal(int) {
    const int saved = errno;
    s_bStop.store(true, std::memory_order_relaxed);
    if (const int fd = s_nWakeWrite.load(std::memory_order_relaxed); fd >= 0) {
        const char byte = 1;
        // A full pipe already wakes the loop: a failed write loses nothing.
        [[maybe_unused]] const ssize_t n = ::write(fd, &byte, 1);
    }
    errno = saved;
}

void DrainWakeUps() {
    const int fd = s_nWakeRead.load();
    if (fd < 0)
        return;
    char buf[64];
    while (::read(fd, buf, sizeof buf) > 0) {
    }
}

} // namespace

bool StopRequested() noexcept {
    return s_bStop.load(std::memory_order_relaxed);
}

void RequestStop() noexcept {
    OnStopSignal(0);
}

void ResetStopRequest() noexcept {
    s_bStop.store(false);
    DrainWakeUps();
}

int CatchStopSignals() noexcept {
    if (s_bInstalled)
        return s_nWakeRead.load();
    // The pipe stays for the life of the process, so a handler that runs late
    // never writes to a descriptor that was closed and reused.
    if (s_nWakeRead.load() < 0) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
            return -1;
        s_nWakeWrite.store(fds[1]);
        s_nWakeRead.store(fds[0]);
    }
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    for (const int sig : kSignals)
        sigaddset(&action.sa_mask, sig);
    action.sa_flags = SA_RESTART;
    for (int i = 0; i < 3; ++i)
        ::sigaction(kSignals[i], &action, &s_previous[i]);
    s_bInstalled = true;
    return s_nWakeRead.load();
}

void ReleaseStopSignals() noexcept {
    if (!s_bInstalled)
        return;
    for (int i = 0; i < 3; ++i)
        ::sigaction(kSignals[i], &s_previous[i], nullptr);
    s_bInstalled = false;
}

} // namespace platform
