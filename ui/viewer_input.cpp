// CViewerDlg: what the keyboard, the wheel and drops do in the window, and
// where the page area places the view, the find bar and the overlays.
#include "viewer_dlg.h"

#include <algorithm>

#include "file_drop.h"

namespace {

bool IsInside(GtkWidget* widget, GtkWidget* container) {
    return widget && container &&
           (widget == container || gtk_widget_is_ancestor(widget, container));
}

} // namespace

// The web view takes the strip's display area (all of the page area while
// the strip is hidden); the find bar lies at the web view's top right.
gboolean CViewerDlg::OnPlacePageChild(GtkOverlay*, GtkWidget* child, GdkRectangle* allocation,
                                      gpointer self) {
    auto* dlg = static_cast<CViewerDlg*>(self);
    GdkRectangle page{0, 0, gtk_widget_get_allocated_width(dlg->m_ui.pageArea),
                      gtk_widget_get_allocated_height(dlg->m_ui.pageArea)};
    GtkWidget* strip = dlg->m_tabs->Widget();
    GtkNotebook* notebook = GTK_NOTEBOOK(strip);
    const int current = gtk_notebook_get_current_page(notebook);
    if (gtk_widget_get_visible(strip) && current >= 0) {
        GtkWidget* shown = gtk_notebook_get_nth_page(notebook, current);
        int x = 0;
        int y = 0;
        if (gtk_widget_translate_coordinates(shown, dlg->m_ui.pageArea, 0, 0, &x, &y))
            page = {x, y, gtk_widget_get_allocated_width(shown),
                    gtk_widget_get_allocated_height(shown)};
    }
    if (child == dlg->m_view->Widget()) {
        *allocation = page;
        return TRUE;
    }
    if (dlg->m_commands.PlaceFindBar(child, page, *allocation))
        return TRUE;
    if (dlg->m_overlays.Place(child, page, *allocation))
        return TRUE;
    return FALSE;
}

// Tab and Shift+Tab go through the page area as it is seen: the tab strip,
// then the page, then the find bar.
gboolean CViewerDlg::OnPageAreaFocus(GtkWidget* area, GtkDirectionType direction, gpointer self) {
    if (direction != GTK_DIR_TAB_FORWARD && direction != GTK_DIR_TAB_BACKWARD)
        return FALSE;
    auto* dlg = static_cast<CViewerDlg*>(self);
    std::vector<GtkWidget*> order{dlg->m_tabs->Widget(), dlg->m_view->Widget()};
    if (GtkWidget* bar = dlg->m_commands.GetFindBar())
        order.push_back(bar);
    if (direction == GTK_DIR_TAB_BACKWARD)
        std::reverse(order.begin(), order.end());
    GtkWidget* current = gtk_container_get_focus_child(GTK_CONTAINER(area));
    auto it = std::find(order.begin(), order.end(), current);
    if (it == order.end())
        it = order.begin();
    // The area decides alone: no other order after this one.
    g_signal_stop_emission_by_name(area, "focus");
    for (; it != order.end(); ++it)
        if (gtk_widget_is_visible(*it) && gtk_widget_child_focus(*it, direction))
            return TRUE;
    return FALSE;
}

// Enter and Escape close the window, as they end a dialog, unless the page,
// the pane or the find bar has the focus.
gboolean CViewerDlg::OnKeyPress(GtkWidget*, GdkEventKey* event, gpointer self) {
    auto* dlg = static_cast<CViewerDlg*>(self);
    if (dlg->SwitchTabByKey(event) || dlg->ScrollPageByKey(event))
        return TRUE;
    if (event->state & (GDK_CONTROL_MASK | GDK_MOD1_MASK | GDK_SUPER_MASK))
        return FALSE;
    const guint key = event->keyval;
    const bool enter = key == GDK_KEY_Return || key == GDK_KEY_KP_Enter || key == GDK_KEY_ISO_Enter;
    if (!enter && key != GDK_KEY_Escape)
        return FALSE;
    GtkWidget* focus = gtk_window_get_focus(dlg->m_ui.window);
    if (IsInside(focus, dlg->m_view->Widget()) || dlg->m_commands.HasFocus(focus) ||
        dlg->m_pane.HasFocus(focus))
        return FALSE;
    dlg->Close();
    return TRUE;
}

bool CViewerDlg::ScrollPageByKey(const GdkEventKey* event) {
    const auto mods = event->state & (GDK_CONTROL_MASK | GDK_SHIFT_MASK | GDK_MOD1_MASK |
                                      GDK_SUPER_MASK | GDK_META_MASK);
    if (mods != GDK_CONTROL_MASK)
        return false;
    int where = 0;
    if (event->keyval == GDK_KEY_Home || event->keyval == GDK_KEY_KP_Home)
        where = -1;
    else if (event->keyval == GDK_KEY_End || event->keyval == GDK_KEY_KP_End)
        where = 1;
    if (where == 0)
        return false;
    // Text fields and the pane's lists keep the keys for themselves.
    GtkWidget* focus = gtk_window_get_focus(m_ui.window);
    if (focus && !IsInside(focus, m_view->Widget()) &&
        (GTK_IS_EDITABLE(focus) || GTK_IS_TEXT_VIEW(focus) || GTK_IS_TREE_VIEW(focus)))
        return false;
    platform::ScrollPage(m_view->Widget(), where);
    return true;
}

bool CViewerDlg::SwitchTabByKey(const GdkEventKey* event) {
    const auto mods = event->state & (GDK_CONTROL_MASK | GDK_SHIFT_MASK | GDK_MOD1_MASK |
                                      GDK_SUPER_MASK | GDK_META_MASK);
    int step = 0;
    switch (event->keyval) {
    case GDK_KEY_Page_Up:
    case GDK_KEY_KP_Page_Up:
        step = mods == GDK_CONTROL_MASK ? -1 : 0;
        break;
    case GDK_KEY_Page_Down:
    case GDK_KEY_KP_Page_Down:
        step = mods == GDK_CONTROL_MASK ? 1 : 0;
        break;
    case GDK_KEY_Tab:
    case GDK_KEY_KP_Tab:
    case GDK_KEY_ISO_Left_Tab:
        if (mods == GDK_CONTROL_MASK)
            step = event->keyval == GDK_KEY_ISO_Left_Tab ? -1 : 1;
        else if (mods == (GDK_CONTROL_MASK | GDK_SHIFT_MASK))
            step = -1;
        break;
    default:
        break;
    }
    if (step == 0)
        return false;
    // As the strip's own Ctrl+Page Up / Page Down: around the ends.
    const int count = GetPageCount();
    if (count >= 2) {
        const int next = (std::max(m_tabs->Selected(), 0) + step + count) % count;
        m_tabs->Select(next);
        OnSelChangeTabs();
    }
    return true;
}

gboolean CViewerDlg::OnPageScroll(GtkWidget*, GdkEventScroll* event, gpointer self) {
    auto* dlg = static_cast<CViewerDlg*>(self);
    if ((event->state & gtk_accelerator_get_default_mod_mask()) != GDK_CONTROL_MASK)
        return FALSE;
    switch (event->direction) {
    case GDK_SCROLL_UP:
        dlg->m_commands.Zoom(1);
        break;
    case GDK_SCROLL_DOWN:
        dlg->m_commands.Zoom(-1);
        break;
    case GDK_SCROLL_SMOOTH:
        // A wheel's notch is 1; a touchpad's small deltas add up to one.
        dlg->m_ui.scrollZoom += event->delta_y;
        for (; dlg->m_ui.scrollZoom <= -1; dlg->m_ui.scrollZoom += 1)
            dlg->m_commands.Zoom(1);
        for (; dlg->m_ui.scrollZoom >= 1; dlg->m_ui.scrollZoom -= 1)
            dlg->m_commands.Zoom(-1);
        break;
    default:
        break;
    }
    return TRUE;
}

void CViewerDlg::OnFilesDropped(const std::vector<std::string>& files) {
    if (!files.empty())
        ShowFile(files.front());
}

void CViewerDlg::OnDragDataReceived(GtkWidget*, GdkDragContext*, gint, gint, GtkSelectionData* data,
                                    guint info, guint, gpointer self) {
    const std::vector<std::string> files = file_drop::LocalPaths(data, info);
    if (!files.empty())
        static_cast<CViewerDlg*>(self)->OnFilesDropped(files);
}
