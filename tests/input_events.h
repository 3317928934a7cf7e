// Input for the GUI tests: key presses, button presses, pointer motion and
// wheel turns made by hand and handed to GTK, and xdotool for what has to go
// through the X server's test extension.
#pragma once

#include "main_loop_util.h"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string>
#include <vector>

namespace input_events {

namespace detail {

inline GdkSeat* Seat() {
    return gdk_display_get_default_seat(gdk_display_get_default());
}

// A key event on the window of the widget, with the key's code, group and
// level as the keymap gives them; null (and the test failed) when the keymap
// has no such key.
inline GdkEvent* KeyEvent(GdkEventType type, GtkWidget* widget, guint keyval,
                          GdkModifierType mods) {
    GdkKeymapKey* keys = nullptr;
    gint nKeys = 0;
    if (!gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(gdk_display_get_default()),
                                           keyval, &keys, &nKeys) ||
        nKeys < 1) {
        ADD_FAILURE() << "no key for " << gdk_keyval_name(keyval);
        return nullptr;
    }
    GdkEvent* event = gdk_event_new(type);
    GdkEventKey* key = &event->key;
    key->window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(widget)));
    key->send_event = TRUE;
    key->time = GDK_CURRENT_TIME;
    key->keyval = keyval;
    key->hardware_keycode = static_cast<guint16>(keys[0].keycode);
    key->group = static_cast<guint8>(keys[0].group);
    key->state = mods | (keys[0].level == 1 ? GDK_SHIFT_MASK : 0);
    gdk_event_set_device(event, gdk_seat_get_keyboard(Seat()));
    g_free(keys);
    return event;
}

inline GdkEvent* ButtonEvent(GdkEventType type, GdkWindow* window, double x, double y,
                             guint button) {
    GdkEvent* event = gdk_event_new(type);
    event->button.window = GDK_WINDOW(g_object_ref(window));
    event->button.send_event = TRUE;
    event->button.time = GDK_CURRENT_TIME;
    event->button.x = x;
    event->button.y = y;
    event->button.button = button;
    gdk_event_set_device(event, gdk_seat_get_pointer(Seat()));
    return event;
}

inline void Scroll(GtkWidget* widget, GdkScrollDirection direction, double deltaY,
                   GdkModifierType mods, double x, double y) {
    GdkEvent* event = gdk_event_new(GDK_SCROLL);
    event->scroll.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(widget)));
    event->scroll.send_event = TRUE;
    event->scroll.time = GDK_CURRENT_TIME;
    event->scroll.x = x;
    event->scroll.y = y;
    event->scroll.direction = direction;
    event->scroll.state = mods;
    event->scroll.delta_y = deltaY;
    gdk_event_set_device(event, gdk_seat_get_pointer(Seat()));
    gtk_widget_event(widget, event);
    gdk_event_free(event);
}

} // namespace detail

// A key press fed to a top-level window as GTK gets it from the display: the
// window's own key handling (accelerators, then the focused widget).
inline void PressKey(GtkWidget* window, guint keyval, GdkModifierType mods) {
    if (GdkEvent* event = detail::KeyEvent(GDK_KEY_PRESS, window, keyval, mods)) {
        gtk_main_do_event(event);
        gdk_event_free(event);
    }
}

// A key pressed and released straight in the widget, past the window's
// accelerators.
inline void TypeKeyIn(GtkWidget* widget, guint keyval, GdkModifierType mods = GdkModifierType(0)) {
    for (GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE})
        if (GdkEvent* event = detail::KeyEvent(type, widget, keyval, mods)) {
            gtk_widget_event(widget, event);
            gdk_event_free(event);
        }
}

// Gives the window the keyboard focus as the display does when it is
// activated (widgets that act only while focused need it).
inline void FocusWindow(GtkWidget* window) {
    GdkEvent* event = gdk_event_new(GDK_FOCUS_CHANGE);
    event->focus_change.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(window)));
    event->focus_change.send_event = TRUE;
    event->focus_change.in = TRUE;
    gdk_event_set_device(event, gdk_seat_get_keyboard(detail::Seat()));
    gtk_main_do_event(event);
    gdk_event_free(event);
}

// A button pressed and released at a point of the widget, handed to it.
inline void Click(GtkWidget* widget, double x, double y, guint button = GDK_BUTTON_PRIMARY) {
    for (GdkEventType type : {GDK_BUTTON_PRESS, GDK_BUTTON_RELEASE}) {
        GdkEvent* event = detail::ButtonEvent(type, gtk_widget_get_window(widget), x, y, button);
        gtk_widget_event(widget, event);
        gdk_event_free(event);
    }
}

// A button press at a point of a GDK window as GTK gets it from the display
// (grabs and the widget that owns the window decide where it goes).
inline void PressButton(GdkWindow* window, double x, double y, guint button = GDK_BUTTON_PRIMARY) {
    GdkEvent* event = detail::ButtonEvent(GDK_BUTTON_PRESS, window, x, y, button);
    gtk_main_do_event(event);
    gdk_event_free(event);
}

// The pointer moved to a point of the widget, as a motion event says.
inline void MovePointer(GtkWidget* widget, double x, double y) {
    GdkEvent* event = gdk_event_new(GDK_MOTION_NOTIFY);
    event->motion.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(widget)));
    event->motion.send_event = TRUE;
    event->motion.time = GDK_CURRENT_TIME;
    event->motion.x = x;
    event->motion.y = y;
    gdk_event_set_device(event, gdk_seat_get_pointer(detail::Seat()));
    gtk_widget_event(widget, event);
    gdk_event_free(event);
}

// One notch of a wheel (GDK_SCROLL_UP, _DOWN, ...) over a point of the widget.
inline void ScrollStep(GtkWidget* widget, GdkScrollDirection direction,
                       GdkModifierType mods = GdkModifierType(0), double x = 50, double y = 50) {
    detail::Scroll(widget, direction, 0, mods, x, y);
}

// A smooth scroll of deltaY (1.0 is a notch down) over a point of the widget,
// as touchpads and free-spinning wheels give it.
inline void SmoothScroll(GtkWidget* widget, double deltaY,
                         GdkModifierType mods = GdkModifierType(0), double x = 50, double y = 50) {
    detail::Scroll(widget, GDK_SCROLL_SMOOTH, deltaY, mods, x, y);
}

// Runs xdotool on the test's display (input through the X server's test
// extension, as typed) with the main loop running meanwhile, so that windows
// of this process answer. True when it ended with status 0 within
// nTimeoutMs (it is killed after that); *pOutput gets what it printed,
// without the last line end.
inline bool Xdotool(const std::vector<std::string>& args, std::string* pOutput = nullptr,
                    int nTimeoutMs = 20000) {
    std::vector<const gchar*> argv{"xdotool"};
    for (const std::string& arg : args)
        argv.push_back(arg.c_str());
    argv.push_back(nullptr);
    GSubprocess* process = g_subprocess_newv(
        argv.data(), pOutput ? G_SUBPROCESS_FLAGS_STDOUT_PIPE : G_SUBPROCESS_FLAGS_STDOUT_SILENCE,
        nullptr);
    if (!process)
        return false;
    struct Run {
        bool bDone = false;
        GBytes* output = nullptr;
    } run;
    g_subprocess_communicate_async(
        process, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer p) {
            auto* r = static_cast<Run*>(p);
            g_subprocess_communicate_finish(G_SUBPROCESS(source), result, &r->output, nullptr,
                                            nullptr);
            r->bDone = true;
        },
        &run);
    bool bEnded = testing_support::WaitUntil([&] { return run.bDone; }, nTimeoutMs);
    if (!bEnded) {
        g_subprocess_force_exit(process);
        while (!run.bDone)
            g_main_context_iteration(nullptr, TRUE);
    }
    const bool bOk =
        bEnded && g_subprocess_get_if_exited(process) && g_subprocess_get_exit_status(process) == 0;
    if (pOutput) {
        pOutput->clear();
        if (run.output) {
            gsize size = 0;
            const auto* data = static_cast<const char*>(g_bytes_get_data(run.output, &size));
            pOutput->assign(data ? data : "", size);
        }
        while (!pOutput->empty() && pOutput->back() == '\n')
            pOutput->pop_back();
    }
    if (run.output)
        g_bytes_unref(run.output);
    g_object_unref(process);
    return bOk;
}

} // namespace input_events
