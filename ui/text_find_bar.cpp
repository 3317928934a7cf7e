/*
 * Searches a GtkTextBuffer for the text in the bar's entry and colours the hits with two tags in
 * the buffer's own tag table. An edit of the entry, or Show and Refresh with text in it, leads to
 * Search, which rebuilds the match list and ends in MarkCurrent; Step moves only the index and
 * ends there too. MarkCurrent moves the cursor and the view and writes the count. Matches are kept
 * as character offsets, so they fit only the text that was searched: after a change of the buffer,
 * Refresh has to run. Create comes before anything that searches.
 */
#include "text_find_bar.h"

#include "accessible.h"
#include "reader_texts.h"
#include "texts.h"

std::string MatchText(unsigned matches, unsigned current) {
    if (matches == 0)
        return _(texts::kNotFound);
    gchar* text = g_strdup_printf(_(texts::kMatchOf), current, matches);
    std::string result = text;
    g_free(text);
    return result;
}

FindBarRow MakeFindBarRow(bool fill) {
    FindBarRow row{};
    row.box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 4);
    gtk_container_set_border_width(GTK_CONTAINER(row.box), 3);
    row.entry = gtk_search_entry_new();
    if (fill)
        gtk_widget_set_hexpand(row.entry, TRUE);
    else
        gtk_entry_set_width_chars(GTK_ENTRY(row.entry), 28);
    row.count = gtk_label_new(nullptr);
    row.close = gtk_button_new_from_icon_name("window-close-symbolic", GTK_ICON_SIZE_MENU);
    gtk_button_set_relief(GTK_BUTTON(row.close), GTK_RELIEF_NONE);
    gtk_widget_set_can_focus(row.close, FALSE);
    accessible::SetName(row.entry, _(texts::kFindName));
    accessible::SetName(row.close, _(texts::kCloseName));
    if (fill) {
        gtk_box_pack_start(GTK_BOX(row.box), row.entry, TRUE, TRUE, 0);
        gtk_box_pack_start(GTK_BOX(row.box), row.count, FALSE, FALSE, 0);
        gtk_box_pack_start(GTK_BOX(row.box), row.close, FALSE, FALSE, 0);
    } else {
        // Packing from the end puts the first child outermost, so the close button comes first and
        // the row still reads entry, count, close.
        gtk_box_pack_end(GTK_BOX(row.box), row.close, FALSE, FALSE, 0);
        gtk_box_pack_end(GTK_BOX(row.box), row.count, FALSE, FALSE, 0);
        gtk_box_pack_end(GTK_BOX(row.box), row.entry, FALSE, FALSE, 0);
    }
    gtk_widget_show_all(row.box);
    return row;
}

CTextFindBar::~CTextFindBar() {
    if (m_pBuffer)
        g_object_unref(m_pBuffer);
}

void CTextFindBar::Create(GtkTextView* view) {
    if (m_pBar)
        return;
    m_pView = view;
    m_pBuffer = gtk_text_view_get_buffer(view);
    // The bar's own reference keeps the buffer, and with it the tag table, until the destructor,
    // even when the view goes first.
    g_object_ref(m_pBuffer);
    GtkTextTagTable* table = gtk_text_buffer_get_tag_table(m_pBuffer);
    m_pMatchTag = gtk_text_tag_new("pemblor-match");
    g_object_set(m_pMatchTag, "background", "#fce94f", "foreground", "#000000", nullptr);
    gtk_text_tag_table_add(table, m_pMatchTag);
    g_object_unref(m_pMatchTag);
    // Added later: drawn over the other matches' colours.
    m_pCurrentTag = gtk_text_tag_new("pemblor-current-match");
    g_object_set(m_pCurrentTag, "background", "#ff8c1a", "foreground", "#000000", nullptr);
    gtk_text_tag_table_add(table, m_pCurrentTag);
    g_object_unref(m_pCurrentTag);

    const FindBarRow row = MakeFindBarRow(false);
    m_pBar = row.box;
    m_pEntry = row.entry;
    m_pCount = row.count;
    GtkWidget* close = row.close;
    // A gtk_widget_show_all on the window passes the bar by. Show can then show the box alone, as
    // MakeFindBarRow has made its children visible.
    gtk_widget_set_no_show_all(m_pBar, TRUE);
    gtk_widget_hide(m_pBar);
    // GtkSearchEntry waits for a short pause in typing before this signal, so a long text is not
    // searched for each letter.
    g_signal_connect_swapped(m_pEntry, "search-changed",
                             G_CALLBACK(+[](CTextFindBar* self) { self->Search(); }), this);
    g_signal_connect(m_pEntry, "key-press-event", G_CALLBACK(OnEntryKey), this);
    g_signal_connect_swapped(close, "clicked",
                             G_CALLBACK(+[](CTextFindBar* self) { self->Close(); }), this);
}

void CTextFindBar::Show() {
    if (!m_pBar)
        return;
    gtk_widget_show(m_pBar);
    gtk_widget_grab_focus(m_pEntry);
    // Close leaves the entry's text but drops the matches, so they are found anew.
    if (gtk_entry_get_text_length(GTK_ENTRY(m_pEntry)) > 0)
        Search();
}

void CTextFindBar::Close() {
    if (!IsShown())
        return;
    gtk_widget_hide(m_pBar);
    ClearMarks();
    m_matches.clear();
    m_bMore = false;
    gtk_widget_grab_focus(GTK_WIDGET(m_pView));
}

// Search picks the match from the cursor on; the index held before wins over that while it still
// exists. With index 1 of 3 and 5 matches after the text has grown, index 1 stays current even if
// the user has clicked further down.
void CTextFindBar::Refresh() {
    if (IsShown() && gtk_entry_get_text_length(GTK_ENTRY(m_pEntry)) > 0) {
        const std::size_t current = m_nCurrent;
        Search();
        if (current < m_matches.size()) {
            m_nCurrent = current;
            MarkCurrent();
        }
    }
}

void CTextFindBar::ClearMarks() {
    GtkTextIter start;
    GtkTextIter end;
    gtk_text_buffer_get_bounds(m_pBuffer, &start, &end);
    gtk_text_buffer_remove_tag(m_pBuffer, m_pMatchTag, &start, &end);
    gtk_text_buffer_remove_tag(m_pBuffer, m_pCurrentTag, &start, &end);
}

void CTextFindBar::Search() {
    ClearMarks();
    m_matches.clear();
    m_nCurrent = 0;
    m_bMore = false;
    const std::string text = gtk_entry_get_text(GTK_ENTRY(m_pEntry));
    if (!text.empty()) {
        const auto flags = static_cast<GtkTextSearchFlags>(GTK_TEXT_SEARCH_CASE_INSENSITIVE |
                                                           GTK_TEXT_SEARCH_TEXT_ONLY);
        GtkTextIter at;
        gtk_text_buffer_get_start_iter(m_pBuffer, &at);
        GtkTextIter start;
        GtkTextIter end;
        while (gtk_text_iter_forward_search(&at, text.c_str(), flags, &start, &end, nullptr)) {
            // Tested before the match is stored: 10000 matches leave m_bMore false, and only the
            // 10001st sets it.
            if (m_matches.size() == kMaxMatches) {
                m_bMore = true;
                break;
            }
            m_matches.push_back({gtk_text_iter_get_offset(&start), gtk_text_iter_get_offset(&end)});
            gtk_text_buffer_apply_tag(m_pBuffer, m_pMatchTag, &start, &end);
            // Going on behind the match keeps matches from overlapping: "aa" in "aaaa" gives 0-2
            // and 2-4.
            at = end;
        }
        // The first match from the cursor on, as the page's find starts.
        GtkTextIter cursor;
        gtk_text_buffer_get_iter_at_mark(m_pBuffer, &cursor, gtk_text_buffer_get_insert(m_pBuffer));
        const int from = gtk_text_iter_get_offset(&cursor);
        // With starts 5, 40 and 90 a cursor at 50 picks index 2; a cursor at 95 finds none behind
        // it and index 0 stays, the way around the end.
        for (std::size_t i = 0; i < m_matches.size(); ++i)
            if (m_matches[i].start >= from) {
                m_nCurrent = i;
                break;
            }
    }
    MarkCurrent();
}

void CTextFindBar::Step(int step) {
    if (m_matches.empty())
        return;
    const std::size_t n = m_matches.size();
    // The index is unsigned, so n is added before 1 is taken off: of 3 matches, back from 0 is (0
    // + 3 - 1) % 3 = 2, and on from 2 is 0.
    m_nCurrent = step > 0 ? (m_nCurrent + 1) % n : (m_nCurrent + n - 1) % n;
    MarkCurrent();
}

void CTextFindBar::MarkCurrent() {
    GtkTextIter start;
    GtkTextIter end;
    gtk_text_buffer_get_bounds(m_pBuffer, &start, &end);
    gtk_text_buffer_remove_tag(m_pBuffer, m_pCurrentTag, &start, &end);
    if (!m_matches.empty()) {
        const Match& match = m_matches[m_nCurrent];
        gtk_text_buffer_get_iter_at_offset(m_pBuffer, &start, match.start);
        gtk_text_buffer_get_iter_at_offset(m_pBuffer, &end, match.end);
        gtk_text_buffer_apply_tag(m_pBuffer, m_pCurrentTag, &start, &end);
        // The next Search starts from the cursor, so a longer word typed into the entry stays at
        // this match if it still fits.
        gtk_text_buffer_place_cursor(m_pBuffer, &start);
        gtk_text_view_scroll_to_iter(m_pView, &start, 0.1, FALSE, 0, 0);
    }
    UpdateCount();
}

void CTextFindBar::UpdateCount() {
    const bool searching = gtk_entry_get_text_length(GTK_ENTRY(m_pEntry)) > 0;
    gtk_label_set_text(GTK_LABEL(m_pCount), searching ? GetCountText().c_str() : "");
}

std::string CTextFindBar::GetCountText() const {
    if (!m_bMore)
        return MatchText(GetMatchCount(), GetCurrentMatch());
    gchar* text = g_strdup_printf(_(texts::kMatchOfMore), GetCurrentMatch(), GetMatchCount());
    std::string result = text;
    g_free(text);
    return result;
}

std::string CTextFindBar::GetCurrentText() const {
    if (m_matches.empty())
        return {};
    GtkTextIter start;
    GtkTextIter end;
    gtk_text_buffer_get_iter_at_offset(m_pBuffer, &start, m_matches[m_nCurrent].start);
    gtk_text_buffer_get_iter_at_offset(m_pBuffer, &end, m_matches[m_nCurrent].end);
    gchar* text = gtk_text_buffer_get_text(m_pBuffer, &start, &end, FALSE);
    std::string result = text;
    g_free(text);
    return result;
}

gboolean CTextFindBar::OnEntryKey(GtkWidget*, GdkEventKey* event, gpointer self) {
    auto* bar = static_cast<CTextFindBar*>(self);
    switch (event->keyval) {
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
    case GDK_KEY_ISO_Enter:
        bar->Step((event->state & GDK_SHIFT_MASK) ? -1 : 1);
        return TRUE;
    case GDK_KEY_Escape:
        bar->Close();
        return TRUE;
    default:
        return FALSE;
    }
}
