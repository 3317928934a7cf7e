// Helpers of the window tests: running the GTK main loop until a condition
// holds, and synthetic key presses.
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

// A key press delivered to a top-level window as the X server would.
inline void SendKey(GtkWidget* pWindow, guint keyval) {
    GdkEvent* event = gdk_event_new(GDK_KEY_PRESS);
    event->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(pWindow)));
    event->key.send_event = TRUE;
    event->key.time = GDK_CURRENT_TIME;
    event->key.keyval = keyval;
    GdkDisplay* display = gdk_display_get_default();
    GdkKeymapKey* keys = nullptr;
    gint nKeys = 0;
    if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), keyval, &keys,
                                          &nKeys) &&
        nKeys > 0)
        event->key.hardware_keycode = static_cast<guint16>(keys[0].keycode);
    g_free(keys);
    gdk_event_set_device(event, gdk_seat_get_keyboard(gdk_display_get_default_seat(display)));
    gtk_main_do_event(event);
    gdk_event_free(event);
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
