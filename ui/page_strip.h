// PageStrip: the tab strip over the page area, one tab per page of the shown
// file. The tabs have no content of their own: the web view lies over the
// strip's display area. Any number of tabs costs the same per tab: the
// notebook holds pages for a window of at most kShownTabs tabs around the
// selected one, which moves when the user reaches one of its ends.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <vector>

#include "page_tab.h"

class PageStrip {
public:
    static constexpr int kShownTabs = 128;
    // Called when the user selects another tab, with its index.
    using SelectHandler = std::function<void(int item)>;

    // Takes the (empty) notebook of the window.
    explicit PageStrip(GtkNotebook* notebook);
    ~PageStrip();
    PageStrip(const PageStrip&) = delete;
    PageStrip& operator=(const PageStrip&) = delete;

    GtkWidget* Widget() const { return GTK_WIDGET(m_notebook); }
    void SetSelectHandler(SelectHandler handler) { m_fnSelect = std::move(handler); }

    int Count() const { return static_cast<int>(m_items.size()); }
    // Inserts a tab at item (at the end when item is past it); returns its
    // index. The first tab of an empty strip becomes selected.
    int Insert(int item, std::string label, PageTab page);
    int Append(std::string label, PageTab page) {
        return Insert(Count(), std::move(label), std::move(page));
    }
    bool Remove(int item);
    void Clear();
    // Tab item's page and label; null and empty when there is no such tab.
    const PageTab* Page(int item) const;
    std::string Label(int item) const;
    // A note the tab shows after its label, "Label (note)"; empty for none.
    void SetNote(int item, std::string note);
    std::string Note(int item) const;
    // What tab item shows: its label and note.
    std::string ShownText(int item) const;
    // The selected tab, -1 when there is none.
    int Selected() const;
    // Selects a tab without calling the handler; false when out of range.
    bool Select(int item);
    // The index of the first tab that the notebook holds a page for.
    int FirstShown() const { return m_first; }

    bool AtBottom() const { return gtk_notebook_get_tab_pos(m_notebook) == GTK_POS_BOTTOM; }
    void SetAtBottom(bool bottom);

private:
    struct Item {
        std::string label;
        PageTab page;
        std::string note = {};
    };
    // Shows the window of items from first (moved so that it holds as many as
    // it can) and selects item sel (-1: keeps the notebook's selection).
    void ShowFrom(int first, int sel);
    void CentreOn(int sel) { ShowFrom(sel - kShownTabs / 2, sel); }
    void InsertShownPage(int page, const std::string& label);
    class TabsHidden;
    void RemoveShownPage(int page);
    static void OnSwitchPage(GtkNotebook*, GtkWidget*, guint, gpointer self);
    static gboolean OnRecentre(gpointer self);

    GtkNotebook* m_notebook;
    std::vector<Item> m_items;
    int m_first = 0;
    int m_quiet = 0;         // > 0: the switches are the program's own
    unsigned m_recentre = 0; // idle source that moves the window, 0 when none
    gulong m_switchHandler = 0;
    SelectHandler m_fnSelect;
};
