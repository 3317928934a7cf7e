// CTextFindBar: find in a GtkTextView, as the page's find bar does on the web
// view: case-blind, around the ends, every match marked and the current one in
// colours of its own (dark text on orange, the others on yellow, on light and
// dark themes alike), "n of N" beside the field. Enter and Shift+Enter go to
// the next and the previous match, Escape closes the bar.
#pragma once

#include <gtk/gtk.h>

#include <string>
#include <vector>

// The row of a find bar: the entry, its count and a close button, named for
// screen readers. With `fill` the entry takes the row's width; else the three
// keep to the row's end, the entry 28 characters wide.
struct FindBarRow {
    GtkWidget* box;
    GtkWidget* entry;
    GtkWidget* count;
    GtkWidget* close;
};
FindBarRow MakeFindBarRow(bool fill);

// "n of N" for the current match of matches; "Not found" without one.
std::string MatchText(unsigned matches, unsigned current);

class CTextFindBar {
public:
    // Matches counted and marked at most; past them the count says "more than".
    static constexpr unsigned kMaxMatches = 10000;

    CTextFindBar() = default;
    ~CTextFindBar();
    CTextFindBar(const CTextFindBar&) = delete;
    CTextFindBar& operator=(const CTextFindBar&) = delete;

    // Makes the bar (hidden) for view; the caller packs Widget() where it goes.
    void Create(GtkTextView* view);
    GtkWidget* Widget() const { return m_pBar; }

    void Show();
    void Close();
    bool IsShown() const { return m_pBar && gtk_widget_get_visible(m_pBar); }
    // Searches again (the text has grown).
    void Refresh();
    void Next() { Step(1); }
    void Previous() { Step(-1); }

    GtkWidget* GetEntry() const { return m_pEntry; }
    unsigned GetMatchCount() const { return static_cast<unsigned>(m_matches.size()); }
    // From 1; 0 with none.
    unsigned GetCurrentMatch() const { return m_matches.empty() ? 0 : m_nCurrent + 1; }
    std::string GetCountText() const;
    // The text of the current match; empty with none.
    std::string GetCurrentText() const;
    GtkTextTag* GetCurrentTag() const { return m_pCurrentTag; }
    GtkTextTag* GetMatchTag() const { return m_pMatchTag; }

private:
    void Search();
    void Step(int step);
    void MarkCurrent();
    void ClearMarks();
    void UpdateCount();
    static gboolean OnEntryKey(GtkWidget*, GdkEventKey* event, gpointer self);

    // A match by the offsets of its first and its past-last character.
    struct Match {
        int start;
        int end;
    };

    GtkTextView* m_pView = nullptr;
    GtkTextBuffer* m_pBuffer = nullptr;
    GtkWidget* m_pBar = nullptr;
    GtkWidget* m_pEntry = nullptr;
    GtkWidget* m_pCount = nullptr;
    GtkTextTag* m_pMatchTag = nullptr;
    GtkTextTag* m_pCurrentTag = nullptr;
    std::vector<Match> m_matches;
    std::size_t m_nCurrent = 0;
    bool m_bMore = false; // more than kMaxMatches
};
