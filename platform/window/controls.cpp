/*
 * Keeps a tab strip of any length on a GtkNotebook that holds pages for a limited run of
 * neighbouring items. The full list is in TabData, and page k stands for item nFirst + k, a
 * relation that inserting, deleting and selecting must all preserve. Page changes made by this
 * code run under a QuietScope, so that only the user's are reported. When the user reaches an end
 * of the run with more items beyond it, an idle call centres the run again. The info bar and the
 * control host are also built here, inside the parent's frame.
 */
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
    // Shown at once, because GtkNotebook refuses to switch to a page whose child is hidden.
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
    // An empty notebook has neither a tab nor a page to measure, so a temporary page stands in and
    // is removed again below.
    if (gtk_notebook_get_n_pages(notebook) == 0) {
        probe = MakePage();
        gtk_notebook_append_page(notebook, probe, gtk_label_new("Tab1"));
    }
    // GTK lays out visible widgets only, so a hidden notebook is shown for the measurement and
    // hidden again afterwards.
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
    // Differences only, so the notebook's position drops out. A notebook at x 10 and 400 wide
    // whose page lies at x 12 and is 396 wide has a left inset of 2 and a right inset of 10 + 400
    // - (12 + 396) = 2.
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

constexpr int kShownTabs = TabData::kShownTabs;

int ItemCount(const TabData& tabs) {
    return static_cast<int>(tabs.items.size());
}

void InsertShownPage(GtkNotebook* notebook, int nPage, const std::string& label) {
    gtk_notebook_insert_page(notebook, MakePage(), gtk_label_new(label.c_str()), nPage);
}

// Shows the window of items from nFirst (moved so that it holds as many items as
// it can) and, when nSel is not -1, selects item nSel, which must lie inside it.
// The notebook keeps its pages where it can: only their labels change.
void ShowItemsFrom(GtkWidget* pNotebook, TabData& tabs, int nFirst, int nSel) {
    detail::QuietScope quiet(tabs.nQuiet);
    GtkNotebook* notebook = GTK_NOTEBOOK(pNotebook);
    const int nItems = ItemCount(tabs);
    // Holds the start so that the run neither begins before item 0 nor leaves room unused at the
    // end. If kShownTabs were 10, 25 items would allow starts from 0 to 15; with 10 items or fewer
    // the start is 0.
    nFirst = std::clamp(nFirst, 0, std::max(0, nItems - kShownTabs));
    const int nShown = std::min(kShownTabs, nItems - nFirst);
    int nPages = gtk_notebook_get_n_pages(notebook);
    // Surplus pages go from the end, which leaves the numbers of the remaining pages unchanged.
    for (; nPages > nShown; --nPages)
        gtk_notebook_remove_page(notebook, nPages - 1);
    tabs.nFirst = nFirst;
    // The kept pages now stand for other items, while GTK's current page number stays the same. A
    // caller that moves the run must therefore pass nSel to keep its item selected.
    for (int k = 0; k < nPages; ++k) {
        GtkWidget* tab =
            gtk_notebook_get_tab_label(notebook, gtk_notebook_get_nth_page(notebook, k));
        const std::string& label = tabs.items[nFirst + k].strLabel;
        if (GTK_IS_LABEL(tab) && label != gtk_label_get_text(GTK_LABEL(tab)))
            gtk_label_set_text(GTK_LABEL(tab), label.c_str());
    }
    for (; nPages < nShown; ++nPages)
        InsertShownPage(notebook, nPages, tabs.items[nFirst + nPages].strLabel);
    if (nSel >= 0)
        gtk_notebook_set_current_page(notebook, nSel - nFirst);
}

// The window with item nSel in its middle.
void CentreOn(GtkWidget* pNotebook, TabData& tabs, int nSel) {
    // The start may be negative or too large here; ShowItemsFrom corrects it. With a kShownTabs of
    // 10, item 3 asks for start -2, gets 0 and is selected on page 3 rather than in the middle.
    ShowItemsFrom(pNotebook, tabs, nSel - kShownTabs / 2, nSel);
}

gboolean RecentreSoon(gpointer pNotebook) {
    GtkWidget* notebook = GTK_WIDGET(pNotebook);
    TabData* tabs = GetTabs(notebook);
    if (!tabs)
        return G_SOURCE_REMOVE;
    // This source ends when the function returns, so its number must not be kept for a later
    // g_source_remove.
    tabs->nRecenter = 0;
    // The selection is read now, not when the call was queued, so switches made in between are
    // taken into account.
    const int nPage = gtk_notebook_get_current_page(GTK_NOTEBOOK(notebook));
    if (nPage >= 0)
        CentreOn(notebook, *tabs, tabs->nFirst + nPage);
    return G_SOURCE_REMOVE;
}

} // namespace

namespace detail {

// Queues a recentring when the selected page is the first or last and items lie beyond it. With 10
// pages from item 5 out of 25, page 0 qualifies because items precede it, and page 9 (item 14)
// because 5 + 10 is less than 25. While one call is pending, no second is queued.
void OnUserTabSwitch(GtkWidget* pNotebook) {
    TabData* tabs = GetTabs(pNotebook);
    if (!tabs || tabs->nRecenter)
        return;
    GtkNotebook* notebook = GTK_NOTEBOOK(pNotebook);
    const int nPage = gtk_notebook_get_current_page(notebook);
    const int nShown = gtk_notebook_get_n_pages(notebook);
    const bool bAtStart = nPage == 0 && tabs->nFirst > 0;
    const bool bAtEnd = nPage == nShown - 1 && tabs->nFirst + nShown < ItemCount(*tabs);
    // After GTK has finished with the switch; the record's end removes the source.
    if (bAtStart || bAtEnd)
        tabs->nRecenter = g_idle_add(RecentreSoon, pNotebook);
}

} // namespace detail

int CTabCtrl::GetItemCount() const {
    const TabData* tabs = GetTabs(m_hWnd);
    return tabs ? ItemCount(*tabs) : 0;
}

int CTabCtrl::InsertItem(int nItem, std::string_view strLabel, LPARAM lParam) {
    TabData* tabs = GetTabs(m_hWnd);
    if (!tabs || nItem < 0)
        return -1;
    const int nIndex = std::min(nItem, ItemCount(*tabs));
    detail::TabItem item{std::string(strLabel), lParam};
    GtkNotebook* notebook = GTK_NOTEBOOK(m_hWnd);
    const int nShown = gtk_notebook_get_n_pages(notebook);
    const int nPage = nIndex - tabs->nFirst;
    // Position nFirst itself counts as before the run, which spares the pages a change. With
    // nFirst 5, an item inserted at 5 moves the old item 5 to 6, and nFirst follows it to 6.
    if (tabs->nFirst > 0 && nPage <= 0) {
        // Before the window: it shows the same items, one place further on.
        ++tabs->nFirst;
    } else if (nPage < nShown || (nPage == nShown && nShown < kShownTabs)) {
        // Reached for a place inside the run, or right after its last page while there is still
        // room. For a place further on only the list grows.
        detail::QuietScope quiet(tabs->nQuiet);
        InsertShownPage(notebook, nPage, item.strLabel);
        if (gtk_notebook_get_n_pages(notebook) > kShownTabs) {
            // One page too many: drop one at an end, never the selected one.
            if (gtk_notebook_get_current_page(notebook) != kShownTabs) {
                gtk_notebook_remove_page(notebook, kShownTabs);
            } else {
                // The selected page is the surplus one at the end, so the first page goes instead
                // and the run starts one item later.
                gtk_notebook_remove_page(notebook, 0);
                ++tabs->nFirst;
            }
        }
    }
    // The item is moved from only here, because the new page above still needed its label.
    tabs->items.insert(tabs->items.begin() + nIndex, std::move(item));
    return nIndex;
}

bool CTabCtrl::GetItemData(int nItem, LPARAM& lParam) const {
    const TabData* tabs = GetTabs(m_hWnd);
    if (!tabs || nItem < 0 || nItem >= ItemCount(*tabs))
        return false;
    lParam = tabs->items[nItem].lParam;
    return true;
}

bool CTabCtrl::GetItemText(int nItem, std::string& rLabel) const {
    const TabData* tabs = GetTabs(m_hWnd);
    if (!tabs || nItem < 0 || nItem >= ItemCount(*tabs))
        return false;
    rLabel = tabs->items[nItem].strLabel;
    return true;
}

bool CTabCtrl::DeleteItem(int nItem) {
    TabData* tabs = GetTabs(m_hWnd);
    if (!tabs || nItem < 0 || nItem >= ItemCount(*tabs))
        return false;
    GtkNotebook* notebook = GTK_NOTEBOOK(m_hWnd);
    const int nPage = nItem - tabs->nFirst;
    // An item before the run has no page. Lowering nFirst keeps the pages on the items they
    // already show.
    if (nPage < 0) {
        tabs->items.erase(tabs->items.begin() + nItem);
        --tabs->nFirst;
        return true;
    }
    // Counted before the page is removed: the refill below relies on the old number.
    const int nShown = gtk_notebook_get_n_pages(notebook);
    tabs->items.erase(tabs->items.begin() + nItem);
    if (nPage >= nShown)
        return true;
    detail::QuietScope quiet(tabs->nQuiet);
    gtk_notebook_remove_page(notebook, nPage);
    // Fill the window again from the items after it, else from those before.
    const int nEnd = tabs->nFirst + nShown - 1;
    if (nEnd < ItemCount(*tabs)) {
        InsertShownPage(notebook, nShown - 1, tabs->items[nEnd].strLabel);
    } else if (tabs->nFirst > 0) {
        // No item follows the run, so it grows by one at the front instead.
        --tabs->nFirst;
        InsertShownPage(notebook, 0, tabs->items[tabs->nFirst].strLabel);
    }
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
    // With no items left there is nothing to centre, and a number left here would stop
    // OnUserTabSwitch from queuing a new call.
    if (tabs->nRecenter) {
        g_source_remove(tabs->nRecenter);
        tabs->nRecenter = 0;
    }
    tabs->items.clear();
    tabs->nFirst = 0;
    return true;
}

int CTabCtrl::GetCurSel() const {
    const TabData* tabs = GetTabs(m_hWnd);
    if (!tabs)
        return -1;
    const int nPage = gtk_notebook_get_current_page(GTK_NOTEBOOK(m_hWnd));
    return nPage < 0 ? -1 : tabs->nFirst + nPage;
}

int CTabCtrl::SetCurSel(int nItem) {
    TabData* tabs = GetTabs(m_hWnd);
    if (!tabs || nItem < 0 || nItem >= ItemCount(*tabs))
        return -1;
    // Read before the change, since CentreOn moves both the pages and nFirst.
    const int nPrevious = GetCurSel();
    const int nPage = nItem - tabs->nFirst;
    if (nPage >= 0 && nPage < gtk_notebook_get_n_pages(GTK_NOTEBOOK(m_hWnd))) {
        detail::QuietScope quiet(tabs->nQuiet);
        gtk_notebook_set_current_page(GTK_NOTEBOOK(m_hWnd), nPage);
    } else {
        CentreOn(m_hWnd, *tabs, nItem);
    }
    return nPrevious;
}

// Measures the insets at the rectangle's size and moves each edge by its own. With insets of 2,
// 30, 2 and 2 the window rectangle (0, 0, 400, 300) gives the display area (2, 30, 398, 298); with
// bLarger the same insets are added outwards again. Without a tab record rect stays as it is.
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

bool CInfoBar::Create(CWnd* pParentWnd, UINT nID) {
    // Both checks come before a widget is made, so a failure leaves nothing to undo. An object
    // that already has a window is refused.
    if (m_hWnd || !pParentWnd)
        return false;
    detail::FrameData* frame = detail::FindFrameData(pParentWnd->m_hWnd);
    if (!frame || !frame->pLayout)
        return false;
    GtkWidget* bar = gtk_info_bar_new();
    gtk_info_bar_set_message_type(GTK_INFO_BAR(bar), GTK_MESSAGE_WARNING);
    GtkWidget* label = gtk_label_new(nullptr);
    gtk_label_set_xalign(GTK_LABEL(label), 0.0f);
    gtk_label_set_ellipsize(GTK_LABEL(label), PANGO_ELLIPSIZE_END);
    gtk_label_set_single_line_mode(GTK_LABEL(label), TRUE);
    gtk_widget_set_hexpand(label, TRUE);
    // Only the label is shown; the bar itself stays hidden, as GTK widgets start out, until its
    // owner shows it.
    gtk_widget_show(label);
    gtk_container_add(GTK_CONTAINER(gtk_info_bar_get_content_area(GTK_INFO_BAR(bar))), label);
    detail::CreateRecord(bar, WndKind::Generic, nID, WS_CHILD);
    gtk_layout_put(GTK_LAYOUT(frame->pLayout), bar, 0, 0);
    AttachOwned(bar);
    return true;
}

void CInfoBar::SetMessage(std::string_view strText) {
    if (!m_hWnd)
        return;
    // A string_view need not end in a zero byte, which GTK expects, hence the copy.
    const std::string text(strText);
    if (WndRecord* record = FindRecord(m_hWnd))
        record->strText = text;
    GtkWidget* area = gtk_info_bar_get_content_area(GTK_INFO_BAR(m_hWnd));
    // The label is found by its type in the content area, so the object needs no pointer of its
    // own to it.
    for (GtkWidget* child : detail::GetChildren(area)) {
        if (GTK_IS_LABEL(child))
            gtk_label_set_text(GTK_LABEL(child), text.c_str());
    }
}

int CInfoBar::GetNeededHeight() const {
    if (!m_hWnd)
        return 0;
    int nMin = 0;
    int nNatural = 0;
    // No width has to be given: the label keeps to a single line, so its height does not grow when
    // the bar is narrow.
    gtk_widget_get_preferred_height(m_hWnd, &nMin, &nNatural);
    return nNatural;
}

bool CHostWnd::Create(CWnd* pParentWnd, UINT nID) {
    if (m_hWnd || !pParentWnd)
        return false;
    detail::FrameData* frame = detail::FindFrameData(pParentWnd->m_hWnd);
    if (!frame || !frame->pClient)
        return false;
    GtkWidget* host = gtk_event_box_new();
    detail::CreateRecord(host, WndKind::Host, nID, WS_CHILD);
    // The host goes on the overlay, not into the layout like the info bar. The overlay's position
    // handler puts it at its placement once it has one.
    gtk_overlay_add_overlay(GTK_OVERLAY(frame->pClient), host);
    AttachOwned(host);
    return true;
}

} // namespace platform
