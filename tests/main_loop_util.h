// Running the GLib main loop of the test's thread for a while.
#pragma once

#include <glib.h>

#include <chrono>
#include <functional>

namespace testing_support {

// The tests' one wait: the main loop runs until pred holds, at most
// nTimeoutMs milliseconds; whether it holds.
inline bool WaitUntil(const std::function<bool()>& pred, int nTimeoutMs = 5000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(nTimeoutMs);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        if (!g_main_context_iteration(nullptr, FALSE))
            g_usleep(1000);
    }
    return true;
}

// Runs the main loop for nMs milliseconds.
inline void RunLoopFor(int nMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(nMs);
    while (std::chrono::steady_clock::now() < end)
        if (!g_main_context_iteration(nullptr, FALSE))
            g_usleep(1000);
}

} // namespace testing_support
