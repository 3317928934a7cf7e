// Fitting a remembered window rectangle onto a monitor.
#pragma once

#include "wintypes.h"

namespace platform {
class CWnd;
}

// A window's outer rectangle as MoveWindow takes it: position and size.
struct WindowPlacement {
    int x = 0;
    int y = 0;
    int cx = 0;
    int cy = 0;
    constexpr bool operator==(const WindowPlacement&) const = default;
};

// `placement` moved and shrunk as little as needed to lie wholly inside
// `workArea`; unchanged when it already does. `minimum` is the smallest size
// the window takes whatever it is given, so the position leaves room for it.
// A size below 1 counts as 1. An empty work area changes nothing.
WindowPlacement FitToWorkArea(const WindowPlacement& placement, const platform::CRect& workArea,
                              platform::CSize minimum);

// The work area (the part not taken by panels) of the monitor that holds the
// point, else of the primary monitor, in screen pixels; empty without a
// display or a monitor.
platform::CRect MonitorWorkAreaAt(platform::CPoint point);

// `placement` fitted by FitToWorkArea onto the work area of the monitor that
// holds its top-left corner (else the primary one), for the top-level window
// `wnd` with its smallest size.
WindowPlacement FitOnMonitor(const platform::CWnd& wnd, const WindowPlacement& placement);
