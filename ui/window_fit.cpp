/*
 * Fits a wanted outer rectangle onto a monitor, and separately keeps a GTK window at a wanted
 * outer size although its frame is learnt late. FitOnMonitor picks the work area by the
 * rectangle's corner and hands it, with the window's smallest size, to FitToWorkArea, which treats
 * both axes alike. In FrameTracker, Move sends a size based on the frame known so far; OnConfigure
 * then measures the real frame and resends the size if that was off. Both do nothing until Attach
 * has supplied a window.
 */
#include "window_fit.h"

#include <algorithm>
#include <cstdint>

namespace {

struct Span {
    std::int64_t start;
    std::int64_t length;
};

// One axis of FitToWorkArea: [start, start + length) into [low, high).
Span FitSpan(std::int64_t start, std::int64_t length, std::int64_t low, std::int64_t high,
             std::int64_t minimum) {
    const std::int64_t room = high - low;
    // The clamp needs room of at least 1, which FitToWorkArea ensures by returning early for an
    // empty work area.
    length = std::clamp<std::int64_t>(length, 1, room);
    // What the window will take; more than the room cannot fit and starts at low.
    const std::int64_t taken = std::min(std::max(length, minimum), room);
    // With low 0, high 1000, start 900, length 300 and minimum 400, taken is 400 and start becomes
    // 600, while the length returned stays 300.
    if (start > high - taken)
        start = high - taken;
    if (start < low)
        start = low;
    return {start, length};
}

} // namespace

WindowPlacement FitToWorkArea(const WindowPlacement& placement, const WindowPlacement& workArea,
                              WindowSize minimum) {
    if (workArea.width <= 0 || workArea.height <= 0)
        return placement;
    // Widened before adding, so a large position plus width cannot overflow int.
    const std::int64_t right = std::int64_t{workArea.x} + workArea.width;
    const std::int64_t bottom = std::int64_t{workArea.y} + workArea.height;
    const Span h = FitSpan(placement.x, placement.width, workArea.x, right, minimum.width);
    const Span v = FitSpan(placement.y, placement.height, workArea.y, bottom, minimum.height);
    // Inside the work area, so every value fits in an int.
    return {static_cast<int>(h.start), static_cast<int>(v.start), static_cast<int>(h.length),
            static_cast<int>(v.length)};
}

WindowPlacement MonitorWorkAreaAt(int x, int y) {
    GdkDisplay* display = gdk_display_get_default();
    if (!display)
        return {};
    GdkMonitor* chosen = nullptr;
    const int count = gdk_display_get_n_monitors(display);
    for (int i = 0; i < count && !chosen; ++i) {
        GdkMonitor* monitor = gdk_display_get_monitor(display, i);
        GdkRectangle geometry;
        gdk_monitor_get_geometry(monitor, &geometry);
        // The far edges are exclusive: with monitors side by side from 0 and 1920, x = 1920
        // belongs to the second.
        if (x >= geometry.x && x - geometry.x < geometry.width && y >= geometry.y &&
            y - geometry.y < geometry.height)
            chosen = monitor;
    }
    if (!chosen)
        chosen = gdk_display_get_primary_monitor(display);
    if (!chosen && count > 0)
        chosen = gdk_display_get_monitor(display, 0);
    // The empty area makes FitToWorkArea return its placement unchanged.
    if (!chosen)
        return {};
    GdkRectangle area;
    gdk_monitor_get_workarea(chosen, &area);
    return {area.x, area.y, area.width, area.height};
}

WindowPlacement FitOnMonitor(GtkWindow* window, const WindowPlacement& placement) {
    WindowSize minimum;
    if (window) {
        GtkRequisition request{};
        gtk_widget_get_preferred_size(GTK_WIDGET(window), &request, nullptr);
        minimum = {request.width, request.height};
    }
    return FitToWorkArea(placement, MonitorWorkAreaAt(placement.x, placement.y), minimum);
}

void FrameTracker::Attach(GtkWindow* window) {
    m_window = window;
    int width = 0;
    int height = 0;
    gtk_window_get_default_size(window, &width, &height);
    int x = 0;
    int y = 0;
    gtk_window_get_position(window, &x, &y);
    m_rect = {x, y, width, height};
}

void FrameTracker::Move(const WindowPlacement& place) {
    if (!m_window)
        return;
    gtk_window_move(m_window, place.x, place.y);
    // GTK wants the content size, at least 1, so the known frame is taken off first.
    gtk_window_resize(m_window, std::max(1, place.width - m_decoration.width),
                      std::max(1, place.height - m_decoration.height));
    m_decorationUsed = m_decoration;
    m_wanted = {place.width, place.height};
    // Until the window manager has framed the window its frame counts as 0:
    // the size is given again when the frame is known.
    m_pending = true;
    // Rect() answers with the requested place until a configure event brings measured values.
    m_rect = place;
}

void FrameTracker::OnConfigure() {
    GdkWindow* window = m_window ? gtk_widget_get_window(GTK_WIDGET(m_window)) : nullptr;
    if (!window)
        return;
    GdkRectangle extents;
    gdk_window_get_frame_extents(window, &extents);
    m_rect = {extents.x, extents.y, extents.width, extents.height};
    m_decoration = {extents.width - gdk_window_get_width(window),
                    extents.height - gdk_window_get_height(window)};
    if (!m_pending || (m_decoration.width == 0 && m_decoration.height == 0))
        return;
    const bool given = extents.width == m_wanted.width && extents.height == m_wanted.height;
    const bool same = m_decoration.width == m_decorationUsed.width &&
                      m_decoration.height == m_decorationUsed.height;
    // An unchanged frame means another resize would ask for the same size again, so stopping here
    // prevents an endless exchange with the window manager.
    if (given || same) {
        // Given, or refused by the window manager (smallest size and the like).
        m_pending = false;
        return;
    }
    // Wanting 800x600 with the frame still 0, Move asks for 800x600 of content; a 10x30 frame then
    // makes it 810x630 outside, so 790x570 is asked for here.
    m_decorationUsed = m_decoration;
    gtk_window_resize(m_window, std::max(1, m_wanted.width - m_decoration.width),
                      std::max(1, m_wanted.height - m_decoration.height));
    m_rect.width = m_wanted.width;
    m_rect.height = m_wanted.height;
}
