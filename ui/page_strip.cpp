/*
 * Keeps the full list of items in m_items and gives the notebook pages for one run of them, so
 * that notebook page k stands for item m_first + k. Insert and Remove change the list and the run
 * together, while ShowFrom moves the run and relabels the pages it can keep. A switch by the user
 * reaches OnSwitchPage, which reports the item to the handler and, at an end of the run with items
 * beyond it, has an idle call centre the run on the selection. The program's own page changes
 * raise m_quiet first, which makes OnSwitchPage ignore them.
 */
#include "page_strip.h"

#include "desktop_font.h"

#include <algorithm>

namespace {

// A counter instead of a flag, so that a guard inside another one does not end the quiet early.
// GTK emits the switch during the call that causes it, so the guard has to live across that call.
class Quiet {
public:
    explicit Quiet(int& counter) : m_counter(counter) { ++m_counter; }
    ~Quiet() { --m_counter; }
    Quiet(const Quiet&) = delete;
    Quiet& operator=(const Quiet&) = delete;

private:
    int& m_counter;
};

// The box has to be visible: GtkNotebook refuses to switch to a page whose child is hidden.
GtkWidget* MakePage() {
    GtkWidget* page = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_widget_show(page);
    return page;
}

} // namespace

PageStrip::PageStrip(GtkNotebook* notebook) : m_notebook(notebook) {
    g_object_ref(m_notebook);
    gtk_notebook_set_scrollable(m_notebook, TRUE);
    // The tabs' labels in the desktop's font.
    FollowDesktopFont(GTK_WIDGET(m_notebook));
    // No tab dragging: drops over the strip go to the window.
    gtk_drag_dest_unset(Widget());
    // Connected after the default handler, which makes the new page current; OnSwitchPage reads it
    // back from the notebook.
    m_switchHandler =
        g_signal_connect_after(m_notebook, "switch-page", G_CALLBACK(OnSwitchPage), this);
}

PageStrip::~PageStrip() {
    if (m_recentre)
        g_source_remove(m_recentre);
    // Destroying the notebook has already dropped its handlers; the reference taken in the
    // constructor keeps the object valid for this test.
    if (g_signal_handler_is_connected(m_notebook, m_switchHandler))
        g_signal_handler_disconnect(m_notebook, m_switchHandler);
    g_object_unref(m_notebook);
}

void PageStrip::SetAtBottom(bool bottom) {
    gtk_notebook_set_tab_pos(m_notebook, bottom ? GTK_POS_BOTTOM : GTK_POS_TOP);
}

void PageStrip::InsertShownPage(int page, const std::string& label) {
    gtk_notebook_insert_page(m_notebook, MakePage(), gtk_label_new(label.c_str()), page);
}

// Tabs hidden while pages are removed: a screen reader told that a tab is
// gone asks for its state, and the notebook would look for the tab's label
// among the pages that remain (a critical warning for each).
class PageStrip::TabsHidden {
public:
    explicit TabsHidden(GtkNotebook* notebook)
        : m_notebook(notebook), m_bShown(gtk_notebook_get_show_tabs(notebook)) {
        if (m_bShown)
            gtk_notebook_set_show_tabs(m_notebook, FALSE);
    }
    ~TabsHidden() {
        if (m_bShown)
            gtk_notebook_set_show_tabs(m_notebook, TRUE);
    }
    TabsHidden(const TabsHidden&) = delete;
    TabsHidden& operator=(const TabsHidden&) = delete;

private:
    GtkNotebook* m_notebook;
    bool m_bShown;
};

void PageStrip::RemoveShownPage(int page) {
    TabsHidden hidden(m_notebook);
    gtk_notebook_remove_page(m_notebook, page);
}

void PageStrip::ShowFrom(int first, int sel) {
    Quiet quiet(m_quiet);
    const int items = Count();
    // Keeps the run full near the end of the list: with 1000 items and a wanted first of 926 it
    // becomes 872, and items 872 to 999 show.
    first = std::clamp(first, 0, std::max(0, items - kShownTabs));
    const int shown = std::min(kShownTabs, items - first);
    int pages = gtk_notebook_get_n_pages(m_notebook);
    for (; pages > shown; --pages)
        RemoveShownPage(pages - 1);
    m_first = first;
    // The notebook keeps its pages where it can: only their labels change.
    for (int k = 0; k < pages; ++k) {
        GtkWidget* tab =
            gtk_notebook_get_tab_label(m_notebook, gtk_notebook_get_nth_page(m_notebook, k));
        const std::string label = ShownText(first + k);
        if (GTK_IS_LABEL(tab) && label != gtk_label_get_text(GTK_LABEL(tab))) {
            gtk_label_set_text(GTK_LABEL(tab), label.c_str());
        }
    }
    for (; pages < shown; ++pages)
        InsertShownPage(pages, ShownText(first + pages));
    // Removing pages may have moved the notebook's selection, so it is set last, still under the
    // guard.
    if (sel >= 0)
        gtk_notebook_set_current_page(m_notebook, sel - first);
}

int PageStrip::Insert(int item, std::string label, PageTab page) {
    const int index = std::clamp(item, 0, Count());
    const int shown = gtk_notebook_get_n_pages(m_notebook);
    const int at = index - m_first;
    if (m_first > 0 && at <= 0) {
        // Before the window: it shows the same items, one place further on.
        ++m_first;
    } else if (at < shown || (at == shown && shown < kShownTabs)) {
        Quiet quiet(m_quiet);
        InsertShownPage(at, label);
        // In a run that was full, the selected page has index 128 just when it was the last one,
        // 127, and the new page went in before it. Then the first page goes instead, and the run
        // starts one item later.
        if (gtk_notebook_get_n_pages(m_notebook) > kShownTabs) {
            // One page too many: drop one at an end, never the selected one.
            if (gtk_notebook_get_current_page(m_notebook) != kShownTabs) {
                RemoveShownPage(kShownTabs);
            } else {
                RemoveShownPage(0);
                ++m_first;
            }
        }
    }
    m_items.insert(m_items.begin() + index, Item{std::move(label), std::move(page)});
    return index;
}

bool PageStrip::Remove(int item) {
    if (item < 0 || item >= Count())
        return false;
    const int at = item - m_first;
    m_items.erase(m_items.begin() + item);
    if (at < 0) {
        --m_first;
        return true;
    }
    const int shown = gtk_notebook_get_n_pages(m_notebook);
    if (at >= shown)
        return true;
    // GTK selects another page when the selected one goes. The handler is not called for that; a
    // caller that needs the new selection asks Selected().
    Quiet quiet(m_quiet);
    RemoveShownPage(at);
    // Fill the window again from the items after it, else from those before.
    const int end = m_first + shown - 1;
    // With 200 items, 128 of them shown from 0, removing item 5 leaves 199, and item 127, now next
    // behind the run, gets page 127.
    if (end < Count()) {
        InsertShownPage(shown - 1, ShownText(end));
    } else if (m_first > 0) {
        --m_first;
        InsertShownPage(0, ShownText(m_first));
    }
    return true;
}

void PageStrip::Clear() {
    {
        Quiet quiet(m_quiet);
        // One guard around the whole loop, so that the tabs do not come back between two removals.
        TabsHidden hidden(m_notebook);
        for (int n = gtk_notebook_get_n_pages(m_notebook); n > 0; --n)
            gtk_notebook_remove_page(m_notebook, n - 1);
    }
    if (m_recentre) {
        g_source_remove(m_recentre);
        m_recentre = 0;
    }
    m_items.clear();
    m_first = 0;
}

// The pointer goes into m_items, so an Insert, Remove or Clear can make it invalid.
const PageTab* PageStrip::Page(int item) const {
    return item >= 0 && item < Count() ? &m_items[item].page : nullptr;
}

std::string PageStrip::Label(int item) const {
    return item >= 0 && item < Count() ? m_items[item].label : std::string();
}

void PageStrip::SetNote(int item, std::string note) {
    if (item < 0 || item >= Count() || m_items[item].note == note)
        return;
    m_items[item].note = std::move(note);
    // An item outside the run has no label to change; its note is read through ShownText when it
    // gets a page.
    const int at = item - m_first;
    if (at < 0 || at >= gtk_notebook_get_n_pages(m_notebook))
        return;
    GtkWidget* tab =
        gtk_notebook_get_tab_label(m_notebook, gtk_notebook_get_nth_page(m_notebook, at));
    if (GTK_IS_LABEL(tab))
        gtk_label_set_text(GTK_LABEL(tab), ShownText(item).c_str());
}

std::string PageStrip::Note(int item) const {
    return item >= 0 && item < Count() ? m_items[item].note : std::string();
}

std::string PageStrip::ShownText(int item) const {
    if (item < 0 || item >= Count())
        return {};
    const Item& shown = m_items[item];
    return shown.note.empty() ? shown.label : shown.label + " (" + shown.note + ")";
}

int PageStrip::Selected() const {
    const int page = gtk_notebook_get_current_page(m_notebook);
    return page < 0 ? -1 : m_first + page;
}

// An item that has a page is selected without moving the run. Otherwise the run is centred on it:
// item 500 of 1000 gives m_first 436 and page 64.
bool PageStrip::Select(int item) {
    if (item < 0 || item >= Count())
        return false;
    const int at = item - m_first;
    if (at >= 0 && at < gtk_notebook_get_n_pages(m_notebook)) {
        Quiet quiet(m_quiet);
        gtk_notebook_set_current_page(m_notebook, at);
    } else {
        CentreOn(item);
    }
    return true;
}

void PageStrip::OnSwitchPage(GtkNotebook*, GtkWidget*, guint, gpointer self) {
    auto* strip = static_cast<PageStrip*>(self);
    if (strip->m_quiet > 0)
        return;
    const int page = gtk_notebook_get_current_page(strip->m_notebook);
    const int shown = gtk_notebook_get_n_pages(strip->m_notebook);
    // An end counts only with items beyond it. With m_first 436, a click on page 127 selects item
    // 563, and the idle call then moves the run to 499.
    const bool atStart = page == 0 && strip->m_first > 0;
    const bool atEnd = page == shown - 1 && strip->m_first + shown < strip->Count();
    // After GTK has finished with the switch.
    if ((atStart || atEnd) && !strip->m_recentre)
        strip->m_recentre = g_idle_add(OnRecentre, strip);
    if (strip->m_fnSelect)
        strip->m_fnSelect(strip->Selected());
}

gboolean PageStrip::OnRecentre(gpointer self) {
    auto* strip = static_cast<PageStrip*>(self);
    // The source ends with this return. A kept id would stop OnSwitchPage from scheduling another
    // move and make the destructor remove a source that is gone.
    strip->m_recentre = 0;
    const int page = gtk_notebook_get_current_page(strip->m_notebook);
    if (page >= 0)
        strip->CentreOn(strip->m_first + page);
    return G_SOURCE_REMOVE;
}
