#include "controls.h"

#include "window_internal.h"

#include <algorithm>

namespace platform {

using detail::FindRecord;
using detail::TabData;
using detail::WndKind;
using detail::WndRecord;

namespace {

TabData* GetTabs(GtkWidget* pWidget) {
    WndRecord* record = FindRecord(pWidget);
    return record && record->kind == WndKind::Tab ? record->tab.get() : nullptr;
}

GtkWidget* MakePage() {
    GtkWidget* page = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_widget_show(page);
    return page;
}

struct Insets {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

// The notebook's frame and tab area around its page: measured by laying the
// notebook out at once at the rectangle's size (at least its minimum), then
// handing it back to GTK's layout.
Insets MeasureInsets(GtkWidget* pNotebook, TabData& tabs, const CRect& rect) {
    // Page switches made here are not notified.
    detail::QuietScope quiet(tabs.nQuiet);
    GtkNotebook* notebook = GTK_NOTEBOOK(pNotebook);
    GtkWidget* probe = nullptr;
    if (gtk_notebook_get_n_pages(notebook) == 0) {
        probe = MakePage();
        gtk_notebook_append_page(notebook, probe, gtk_label_new("Tab1"));
    }
    const bool bVisible = gtk_widget_get_visible(pNotebook);
    if (!bVisible)
        gtk_widget_show(pNotebook);
    int nMinWidth = 0;
    int nNatural = 0;
    int nMinHeight = 0;
    gtk_widget_get_preferred_width(pNotebook, &nMinWidth, &nNatural);
    gtk_widget_get_preferred_height(pNotebook, &nMinHeight, &nNatural);
    const WndRecord* record = FindRecord(pNotebook);
    GtkAllocation allocation;
    allocation.x = record && record->bPlaced ? record->rcPlacement.left : 0;
    allocation.y = record && record->bPlaced ? record->rcPlacement.top : 0;
    allocation.width = std::max(nMinWidth, rect.Width());
    allocation.height = std::max(nMinHeight + 1, rect.Height());
    gtk_widget_size_allocate(pNotebook, &allocation);
    const int nPage = std::max(0, gtk_notebook_get_current_page(notebook));
    GtkAllocation page;
    gtk_widget_get_allocation(gtk_notebook_get_nth_page(notebook, nPage), &page);
    Insets insets;
    insets.left = page.x - allocation.x;
    insets.top = page.y - allocation.y;
    insets.right = allocation.x + allocation.width - (page.x + page.width);
    insets.bottom = allocation.y + allocation.height - (page.y + page.height);
    if (probe)
        gtk_notebook_remove_page(notebook, gtk_notebook_page_num(notebook, probe));
    if (!bVisible)
        gtk_widget_hide(pNotebook);
    gtk_widget_queue_resize(pNotebook);
    return insets;
}

} // namespace

int CTabCtrl::GetItemCount() const {
    const TabData* tabs = GetTabs(m_hWnd);
    return tabs ? static_cast<int>(tabs->items.size()) : 0;
}

int CTabCtrl::InsertItem(int nItem, std::string_view strLabel, LPARAM lParam) {
    TabData* tabs = GetTabs(m_hWnd);
    if (!tabs || nItem < 0)
        return -1;
    const int nIndex = std::min(nItem, static_cast<int>(tabs->items.size()));
    const std::string label(strLabel);
    GtkWidget* tab = gtk_label_new(label.c_str());
    int nInserted = -1;
    {
        detail::QuietScope quiet(tabs->nQuiet);
        nInserted = gtk_notebook_insert_page(GTK_NOTEBOOK(m_hWnd), MakePage(), tab, nIndex);
    }
    if (nInserted < 0)
        return -1;
    tabs->items.insert(tabs->items.begin() + nInserted, detail::TabItem{label, lParam});
    return nInserted;
}

bool CTabCtrl::GetItemData(int nItem, LPARAM& lParam) const {
    const TabData* tabs = GetTabs(m_hWnd);
    if (!tabs || nItem < 0 || nItem >= static_cast<int>(tabs->items.size()))
        return false;
    lParam = tabs->items[nItem].lParam;
    return true;
}

bool CTabCtrl::GetItemText(int nItem, std::string& rLabel) const {
    const TabData* tabs = GetTabs(m_hWnd);
    if (!tabs || nItem < 0 || nItem >= static_cast<int>(tabs->items.size()))
        return false;
    rLabel = tabs->items[nItem].strLabel;
    return true;
}

bool CTabCtrl::DeleteItem(int nItem) {
    TabData* tabs = GetTabs(m_hWnd);
    if (!tabs || nItem < 0 || nItem >= static_cast<int>(tabs->items.size()))
        return false;
    {
        detail::QuietScope quiet(tabs->nQuiet);
        gtk_notebook_remove_page(GTK_NOTEBOOK(m_hWnd), nItem);
    }
    tabs->items.erase(tabs->items.begin() + nItem);
    return true;
}

bool CTabCtrl::DeleteAllItems() {
    TabData* tabs = GetTabs(m_hWnd);
    if (!tabs)
        return false;
    {
        detail::QuietScope quiet(tabs->nQuiet);
        GtkNotebook* notebook = GTK_NOTEBOOK(m_hWnd);
        for (int n = gtk_notebook_get_n_pages(notebook); n > 0; --n)
            gtk_notebook_remove_page(notebook, n - 1);
    }
    tabs->items.clear();
    return true;
}

int CTabCtrl::GetCurSel() const {
    if (!GetTabs(m_hWnd))
        return -1;
    return gtk_notebook_get_current_page(GTK_NOTEBOOK(m_hWnd));
}

int CTabCtrl::SetCurSel(int nItem) {
    TabData* tabs = GetTabs(m_hWnd);
    if (!tabs || nItem < 0 || nItem >= static_cast<int>(tabs->items.size()))
        return -1;
    const int nPrevious = GetCurSel();
    detail::QuietScope quiet(tabs->nQuiet);
    gtk_notebook_set_current_page(GTK_NOTEBOOK(m_hWnd), nItem);
    return nPrevious;
}

void CTabCtrl::AdjustRect(bool bLarger, CRect& rect) const {
    TabData* tabs = GetTabs(m_hWnd);
    if (!tabs)
        return;
    const Insets insets = MeasureInsets(m_hWnd, *tabs, rect);
    const int sign = bLarger ? -1 : 1;
    rect.left += sign * insets.left;
    rect.top += sign * insets.top;
    rect.right -= sign * insets.right;
    rect.bottom -= sign * insets.bottom;
}

} // namespace platform
