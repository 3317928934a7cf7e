#include "window_fit.h"

#include "wnd.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cstdint>

using namespace platform;

namespace {

struct Span {
    std::int64_t start;
    std::int64_t length;
};

// One axis of FitToWorkArea: [start, start + length) into [low, high).
Span FitSpan(std::int64_t start, std::int64_t length, std::int64_t low, std::int64_t high,
             std::int64_t minimum) {
    const std::int64_t room = high - low;
    length = std::clamp<std::int64_t>(length, 1, room);
    // What the window will take; more than the room cannot fit and starts at low.
    const std::int64_t taken = std::min(std::max(length, minimum), room);
    if (start > high - taken)
        start = high - taken;
    if (start < low)
        start = low;
    return {start, length};
}

} // namespace

WindowPlacement FitToWorkArea(const WindowPlacement& placement, const CRect& workArea,
                              CSize minimum) {
    if (workArea.IsRectEmpty())
        return placement;
    const Span h = FitSpan(placement.x, placement.cx, workArea.left, workArea.right, minimum.cx);
    const Span v = FitSpan(placement.y, placement.cy, workArea.top, workArea.bottom, minimum.cy);
    // Inside the work area, so every value fits in an int.
    return {static_cast<int>(h.start), static_cast<int>(v.start), static_cast<int>(h.length),
            static_cast<int>(v.length)};
}

CRect MonitorWorkAreaAt(CPoint point) {
    GdkDisplay* display = gdk_display_get_default();
    if (!display)
        return CRect();
    GdkMonitor* chosen = nullptr;
    const int count = gdk_display_get_n_monitors(display);
    for (int i = 0; i < count && !chosen; ++i) {
        GdkMonitor* monitor = gdk_display_get_monitor(display, i);
        GdkRectangle geometry;
        gdk_monitor_get_geometry(monitor, &geometry);
        if (point.x >= geometry.x && point.x - geometry.x < geometry.width &&
            point.y >= geometry.y && point.y - geometry.y < geometry.height)
            chosen = monitor;
    }
    if (!chosen)
        chosen = gdk_display_get_primary_monitor(display);
    if (!chosen && count > 0)
        chosen = gdk_display_get_monitor(display, 0);
    if (!chosen)
        return CRect();
    GdkRectangle area;
    gdk_monitor_get_workarea(chosen, &area);
    return CRect(area.x, area.y, area.x + area.width, area.y + area.height);
}

WindowPlacement FitOnMonitor(const CWnd& wnd, const WindowPlacement& placement) {
    CSize minimum;
    if (GtkWidget* widget = wnd.GetSafeHwnd()) {
        GtkRequisition request{};
        gtk_widget_get_preferred_size(widget, &request, nullptr);
        minimum = CSize(request.width, request.height);
    }
    return FitToWorkArea(placement, MonitorWorkAreaAt(CPoint(placement.x, placement.y)), minimum);
}
