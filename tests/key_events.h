// Key presses fed to a window as GTK gets them from the display, through the
// window's own key handling (accelerators, then the focused widget).
#pragma once

#include <gtest/gtest.h>
#include <gtk/gtk.h>

namespace key_events {

// Feeds a key press to the window as GTK gets it from the display.
inline void PressKey(GtkWidget* window, guint keyval, GdkModifierType mods) {
    GdkKeymap* keymap = gdk_keymap_get_for_display(gdk_display_get_default());
    GdkKeymapKey* keys = nullptr;
    gint nKeys = 0;
    ASSERT_TRUE(gdk_keymap_get_entries_for_keyval(keymap, keyval, &keys, &nKeys));
    GdkEvent* event = gdk_event_new(GDK_KEY_PRESS);
    GdkEventKey* key = &event->key;
    key->window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(window)));
    key->send_event = TRUE;
    key->time = GDK_CURRENT_TIME;
    key->keyval = keyval;
    key->hardware_keycode = static_cast<guint16>(keys[0].keycode);
    key->group = static_cast<guint8>(keys[0].group);
    key->state = mods | (keys[0].level == 1 ? GDK_SHIFT_MASK : 0);
    gdk_event_set_device(
        event, gdk_seat_get_keyboard(gdk_display_get_default_seat(gdk_display_get_default())));
    g_free(keys);
    gtk_main_do_event(event);
    gdk_event_free(event);
}

// Gives the window the keyboard focus as the display does when it is
// activated (widgets that act only while focused need it).
inline void FocusWindow(GtkWidget* window) {
    GdkEvent* event = gdk_event_new(GDK_FOCUS_CHANGE);
    event->focus_change.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(window)));
    event->focus_change.send_event = TRUE;
    event->focus_change.in = TRUE;
    gdk_event_set_device(
        event, gdk_seat_get_keyboard(gdk_display_get_default_seat(gdk_display_get_default())));
    gtk_main_do_event(event);
    gdk_event_free(event);
}

} // namespace key_events
