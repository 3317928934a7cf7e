// The main window's outer rectangle: fitting a remembered one onto a monitor,
// and moving and sizing a window by its outer rectangle, frame included.
#pragma once

#include <gtk/gtk.h>

// A window's outer rectangle: position and size.
struct WindowPlacement {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    constexpr bool operator==(const WindowPlacement&) const = default;
};

// A size in pixels.
struct WindowSize {
    int width = 0;
    int height = 0;
};

// `placement` moved and shrunk as little as needed to lie wholly inside
// `workArea`; unchanged when it already does. `minimum` is the smallest size
// the window takes whatever it is given, so the position leaves room for it.
// A size below 1 counts as 1. An empty work area changes nothing.
WindowPlacement FitToWorkArea(const WindowPlacement& placement, const WindowPlacement& workArea,
                              WindowSize minimum);

// The work area (the part not taken by panels) of the monitor that holds the
// point, else of the primary monitor, in screen pixels; empty without a
// display or a monitor.
WindowPlacement MonitorWorkAreaAt(int x, int y);

// `placement` fitted by FitToWorkArea onto the work area of the monitor that
// holds its top-left corner (else the primary one), for `window` with its
// smallest size.
WindowPlacement FitOnMonitor(GtkWindow* window, const WindowPlacement& placement);

// Keeps a top-level window's outer rectangle: GTK sizes the content, the
// window manager adds the frame, and the frame is known only once the window
// is mapped. A size asked for before that is corrected when it becomes known.
class FrameTracker {
public:
    // Starts tracking `window` (its configure events go to OnConfigure).
    void Attach(GtkWindow* window);
    void Detach() { m_window = nullptr; }
    WindowPlacement Rect() const { return m_rect; }
    void Move(const WindowPlacement& place);
    // From the window's configure-event.
    void OnConfigure();

private:
    GtkWindow* m_window = nullptr;
    WindowPlacement m_rect;
    WindowSize m_decoration;     // frame size less content size, when known
    WindowSize m_decorationUsed; // what the last correction took off
    WindowSize m_wanted;         // the outer size asked for
    bool m_pending = false;      // a size asked for is yet to be corrected
};
