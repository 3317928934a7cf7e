// Helpers of the window tests: running the GTK main loop until a condition
// holds, or for a while, and running code from it (input: input_events.h).
#pragma once

#include <gtk/gtk.h>

#include "main_loop_util.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace window_test {

// Handles what is pending.
inline void PumpEvents() {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
}

// The tests' one wait, in milliseconds (main_loop_util.h).
using testing_support::WaitUntil;

// Lets GTK lay out and draw what changed: a few frames' worth of main loop.
inline void Settle(int nMs = 120) {
    testing_support::RunLoopFor(nMs);
}

// Runs fn once from the main loop, as soon as it is idle.
inline void RunSoon(std::function<void()> fn) {
    auto* pFn = new std::function<void()>(std::move(fn));
    g_idle_add_full(
        G_PRIORITY_DEFAULT_IDLE,
        [](gpointer p) -> gboolean {
            (*static_cast<std::function<void()>*>(p))();
            return G_SOURCE_REMOVE;
        },
        pFn, [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
}

} // namespace window_test
