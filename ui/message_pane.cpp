/*
 * Shows the header fields, the signature lines and the attachment list of a mail, and carries out
 * opening and saving of its attachments. Create builds the widgets once; after that SetMessage,
 * SetSecurityLines, Show and OnPagesCleared change the stored state, and Refill redraws the
 * widgets from it. Row numbers used throughout are indexes into m_list, which also writes the
 * attachment files. Clicks, keys and menu items do not act at once: they go through Defer to
 * OnIdleAction, which first checks that the same mail is still shown. SetSecurityLines has to
 * follow SetMessage, which clears those lines.
 */
#include "message_pane.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "accessible.h"
#include "attachment_type.h"
#include "desktop_font.h"
#include "header_fields.h"
#include "header_text.h"
#include "page_builder.h"
#include "part_export.h"
#include "reader_texts.h"
#include "runtime_folder.h"
#include "save_places.h"
#include "texts.h"

using namespace platform;
using mail::DecodeAddressList;
using mail::DecodeHeaderText;
using mail::DecodeParameter;
using mail::FormatHeaderDate;

namespace {

constexpr int kVisibleRows = 4;
// Lines of the signature area shown at most; the rest scroll.
constexpr int kVisibleSecurityRows = 4;

// Columns of the list store, in the order of the types given to gtk_list_store_new. kColIndex is
// not displayed; it carries the row's index in m_list, which GetSelectedRows reads back.
enum Column { kColIndex, kColName, kColType, kColSize, kColCount };

// The header fields shown, in order, with their labels.
struct ShownField {
    const char* name;
    const char* label;
    // Picks the decoder in ReadHeaders: an address list, a date and free text are each decoded
    // differently.
    enum class Kind { Addresses, Date, Text } kind;
};
constexpr ShownField kShownFields[] = {
    {"from", texts::kFromLabel, ShownField::Kind::Addresses},
    {"to", texts::kToLabel, ShownField::Kind::Addresses},
    {"cc", texts::kCcLabel, ShownField::Kind::Addresses},
    {"date", texts::kDateLabel, ShownField::Kind::Date},
    {"subject", texts::kSubjectLabel, ShownField::Kind::Text},
};

// Returns at once without waiting for an answer; the dialog destroys itself on any response. The
// text goes through "%s", so a percent sign in a file name is printed as it stands.
void ShowWarning(GtkWidget* pParent, const std::string& text) {
    GtkWidget* dialog = gtk_message_dialog_new(pParent ? GTK_WINDOW(pParent) : nullptr,
                                               GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_WARNING,
                                               GTK_BUTTONS_CLOSE, "%s", text.c_str());
    g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
    gtk_widget_show(dialog);
}

} // namespace

CMessagePane::CMessagePane() : m_pAlive(std::make_shared<CMessagePane*>(this)) {}

// Destroy comes first, so that OnPagesCleared finds no grid and does not redraw. m_strKeep is
// emptied in between, so that no written file is named as one to keep.
CMessagePane::~CMessagePane() {
    Destroy();
    m_strKeep.clear();
    OnPagesCleared();
}

// Can be called again, as the destructor does after the window has gone: the idle source, menu,
// store and size group are each forgotten once released. The idle source has to go because it
// holds a bare pointer to this pane.
void CMessagePane::Destroy() {
    if (m_nIdle) {
        g_source_remove(m_nIdle);
        m_nIdle = 0;
    }
    if (m_pMenu) {
        gtk_widget_destroy(m_pMenu);
        // Gives back the reference that g_object_ref_sink took in Create.
        g_object_unref(m_pMenu);
        m_pMenu = nullptr;
    }
    if (m_pStore) {
        g_object_unref(m_pStore);
        m_pStore = nullptr;
    }
    if (m_pLabelColumn) {
        g_object_unref(m_pLabelColumn);
        m_pLabelColumn = nullptr;
    }
    // The widgets go with the window.
    m_pGrid = nullptr;
    m_pSecurityGrid = nullptr;
    m_pSecurityScroller = nullptr;
    m_pHeaders = nullptr;
    m_pScroller = nullptr;
    m_pTree = nullptr;
    m_pWindow = nullptr;
}

// Tells whether the widget is the header strip, the attachment list's scroller or something inside
// them. A null widget, or a pane without widgets, gives false.
bool CMessagePane::HasFocus(GtkWidget* widget) const {
    for (GtkWidget* part : {m_pHeaders, m_pScroller})
        if (widget && part && (widget == part || gtk_widget_is_ancestor(widget, part)))
            return true;
    return false;
}

// Builds the widgets but fills nothing in: a mail set earlier appears at the next Refill. The two
// slots belong to the window, and the widgets packed into them are destroyed with it.
void CMessagePane::Create(GtkWindow* window, GtkBox* headersSlot, GtkBox* attachmentsSlot) {
    m_pWindow = window;
    m_pGrid = gtk_grid_new();
    gtk_grid_set_column_spacing(GTK_GRID(m_pGrid), 8);
    gtk_widget_set_margin_start(m_pGrid, 4);
    gtk_widget_set_margin_end(m_pGrid, 4);
    gtk_widget_set_margin_top(m_pGrid, 2);
    gtk_widget_set_margin_bottom(m_pGrid, 2);
    // The signature lines below, of a bounded height with their own scroll
    // bar; their labels as wide as the header lines'.
    m_pSecurityGrid = gtk_grid_new();
    gtk_grid_set_column_spacing(GTK_GRID(m_pSecurityGrid), 8);
    gtk_widget_set_margin_start(m_pSecurityGrid, 4);
    gtk_widget_set_margin_end(m_pSecurityGrid, 4);
    gtk_widget_set_margin_bottom(m_pSecurityGrid, 2);
    m_pSecurityScroller = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(m_pSecurityScroller), GTK_POLICY_NEVER,
                                   GTK_POLICY_AUTOMATIC);
    // Lets the area grow with its lines, up to the maximum that AddSecurityRows sets; beyond that
    // the scroll bar appears.
    gtk_scrolled_window_set_propagate_natural_height(GTK_SCROLLED_WINDOW(m_pSecurityScroller),
                                                     TRUE);
    gtk_container_add(GTK_CONTAINER(m_pSecurityScroller), m_pSecurityGrid);
    // A grid cannot scroll by itself, so GTK puts a viewport between it and the scrolled window.
    // That viewport is the child shown here; the grid is shown once its rows are in.
    gtk_widget_show(gtk_bin_get_child(GTK_BIN(m_pSecurityScroller)));
    // AddGridRow puts the labels of both grids into this group, which gives them one common width
    // although the grids lay themselves out separately.
    m_pLabelColumn = gtk_size_group_new(GTK_SIZE_GROUP_HORIZONTAL);
    // The strip takes the grids with their margins.
    m_pHeaders = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_box_pack_start(GTK_BOX(m_pHeaders), m_pGrid, TRUE, TRUE, 0);
    gtk_box_pack_start(GTK_BOX(m_pHeaders), m_pSecurityScroller, FALSE, FALSE, 0);
    gtk_box_pack_start(headersSlot, m_pHeaders, FALSE, FALSE, 0);

    // The pane keeps its own reference, so the store outlives the moments when FillAttachments
    // takes it away from the tree view.
    m_pStore =
        gtk_list_store_new(kColCount, G_TYPE_INT, G_TYPE_STRING, G_TYPE_STRING, G_TYPE_STRING);
    m_pTree = gtk_tree_view_new();
    GtkTreeView* tree = GTK_TREE_VIEW(m_pTree);
    gtk_tree_view_set_headers_visible(tree, FALSE);
    accessible::SetName(m_pTree, _(texts::kAttachmentsName));
    const struct {
        Column column;
        bool bExpand;
        const char* title; // spoken, not shown
    } columns[] = {{kColName, true, texts::kNameColumn},
                   {kColType, false, texts::kTypeColumn},
                   {kColSize, false, texts::kSizeColumn}};
    for (const auto& c : columns) {
        GtkCellRenderer* renderer = gtk_cell_renderer_text_new();
        // Cutting a long name in its middle keeps both its start and its extension in view.
        if (c.bExpand)
            g_object_set(renderer, "ellipsize", PANGO_ELLIPSIZE_MIDDLE, nullptr);
        if (c.column == kColSize)
            g_object_set(renderer, "xalign", 1.0f, nullptr);
        GtkTreeViewColumn* column = gtk_tree_view_column_new_with_attributes(
            _(c.title), renderer, "text", c.column, nullptr);
        gtk_tree_view_column_set_sizing(column, GTK_TREE_VIEW_COLUMN_FIXED);
        gtk_tree_view_column_set_expand(column, c.bExpand);
        if (!c.bExpand)
            // Room for an estimate such as "about 733 bytes".
            gtk_tree_view_column_set_fixed_width(column, c.column == kColType ? 170 : 120);
        gtk_tree_view_append_column(tree, column);
    }
    // This mode requires fixed sizing on the view's columns, as set in the loop above; a column
    // added later needs it too. Rows of equal height also let FillAttachments measure a single row
    // for all of them.
    gtk_tree_view_set_fixed_height_mode(tree, TRUE);
    gtk_tree_selection_set_mode(gtk_tree_view_get_selection(tree), GTK_SELECTION_MULTIPLE);
    // The handlers receive this pane as a bare pointer, so it must live as long as the tree can
    // send signals.
    g_signal_connect(m_pTree, "row-activated", G_CALLBACK(OnRowActivated), this);
    g_signal_connect(m_pTree, "button-press-event", G_CALLBACK(OnButtonPress), this);
    g_signal_connect(m_pTree, "popup-menu", G_CALLBACK(OnPopupMenu), this);
    m_pScroller = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(m_pScroller), GTK_POLICY_NEVER,
                                   GTK_POLICY_AUTOMATIC);
    gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(m_pScroller), GTK_SHADOW_IN);
    // A scroll bar that stays in view once the rows do not all fit.
    gtk_scrolled_window_set_overlay_scrolling(GTK_SCROLLED_WINDOW(m_pScroller), FALSE);
    gtk_container_add(GTK_CONTAINER(m_pScroller), m_pTree);
    gtk_widget_show(m_pTree);
    m_pHeading = gtk_label_new(nullptr);
    gtk_label_set_xalign(GTK_LABEL(m_pHeading), 0.0f);
    gtk_widget_set_margin_start(m_pHeading, 4);
    gtk_widget_set_margin_top(m_pHeading, 2);
    gtk_widget_set_margin_bottom(m_pHeading, 2);
    // Keeps a gtk_widget_show_all on the window from revealing the heading; UpdateHeading alone
    // decides whether it is visible.
    gtk_widget_set_no_show_all(m_pHeading, TRUE);
    gtk_box_pack_start(attachmentsSlot, m_pHeading, FALSE, FALSE, 0);
    gtk_box_pack_start(attachmentsSlot, m_pScroller, FALSE, FALSE, 0);
    for (GtkWidget* part : {m_pHeaders, m_pHeading, m_pScroller})
        FollowDesktopFont(part);

    m_pMenu = gtk_menu_new();
    // A new menu has only a floating reference; sinking it makes the pane an owner until Destroy.
    g_object_ref_sink(m_pMenu);
    // Open and Save As act on the selected rows (the row clicked when it is
    // not among them); Save All on every row.
    const struct {
        const char* text;
        Action action;
    } items[] = {{texts::kOpenAttachment, Action::Open},
                 {texts::kSaveAttachmentAs, Action::SaveAs},
                 {texts::kSaveAll, Action::SaveAll}};
    for (const auto& item : items) {
        GtkWidget* menuItem = gtk_menu_item_new_with_mnemonic(_(item.text));
        // Stored plus one, since an action of value 0 would be stored as a null pointer, the same
        // as no data at all. The handler below subtracts it again and PopupMenu compares with it
        // added.
        g_object_set_data(G_OBJECT(menuItem), "pemblor-action",
                          GINT_TO_POINTER(static_cast<int>(item.action) + 1));
        g_signal_connect(
            menuItem, "activate", G_CALLBACK(+[](GtkMenuItem* pItem, gpointer self) {
                auto* pane = static_cast<CMessagePane*>(self);
                const auto action = static_cast<Action>(
                    GPOINTER_TO_INT(g_object_get_data(G_OBJECT(pItem), "pemblor-action")) - 1);
                // Stays empty for Save All, the one action Defer accepts without rows. For the
                // others, with rows 1 and 3 selected, a menu opened on 3 acts on both and one
                // opened on 5 acts on 5 alone.
                std::vector<int> rows;
                if (action != Action::SaveAll) {
                    rows = pane->GetSelectedRows();
                    if (std::find(rows.begin(), rows.end(), pane->m_nMenuRow) == rows.end())
                        rows = {pane->m_nMenuRow};
                }
                pane->Defer(std::move(rows), action);
            }),
            this);
        gtk_menu_shell_append(GTK_MENU_SHELL(m_pMenu), menuItem);
        gtk_widget_show(menuItem);
    }
    gtk_menu_attach_to_widget(GTK_MENU(m_pMenu), m_pTree, nullptr);
}

// Setting the same state again neither redraws nor calls m_fnShown. The flag changes before
// Refill, which reads it to choose between filling and emptying the widgets.
void CMessagePane::Show(bool bShow) {
    if (m_bShown == bShow)
        return;
    m_bShown = bShow;
    Refill();
    if (m_fnShown)
        m_fnShown(bShow);
}

// Drops what was derived from the previous mail, including its signature lines. The attachments
// are collected even while the pane is hidden, but the header fields are decoded only when first
// needed.
void CMessagePane::SetMessage(const render::ParsedMail& mail) {
    m_strPath = mail.file.Path();
    m_fields = mail.fields;
    m_headers.clear();
    m_strSubject.clear();
    m_security.clear();
    m_bHeadersRead = false;
    m_list.Collect(mail.file, mail.root);
    // While hidden the widgets are left alone; Show refills them when the pane appears.
    if (m_bShown)
        Refill();
}

// Replaces the whole set, so a line shown during a check gives way to the results once they are
// passed in.
void CMessagePane::SetSecurityLines(std::vector<SecurityLine> lines) {
    m_security = std::move(lines);
    if (m_bShown)
        Refill();
}

// Decodes the fields once for each SetMessage. The flag is set before the early return, so a mail
// without usable fields gives empty results without being tried again.
void CMessagePane::ReadHeaders() {
    if (m_bHeadersRead)
        return;
    m_bHeadersRead = true;
    m_headers.clear();
    m_strSubject.clear();
    if (GetRoot().contentType.value.empty() || !m_fields)
        return;
    const std::vector<mail::HeaderField>& fields = *m_fields;
    for (const ShownField& shown : kShownFields) {
        const mail::HeaderField* field = mail::FindHeaderField(fields, shown.name);
        // An absent or empty field gets no line at all, so the rows shown stay together without
        // gaps.
        if (!field || field->body.empty())
            continue;
        std::string value;
        switch (shown.kind) {
        case ShownField::Kind::Addresses:
            value = DecodeAddressList(field->body);
            break;
        case ShownField::Kind::Date:
            value = FormatHeaderDate(field->body);
            break;
        case ShownField::Kind::Text:
            value = DecodeHeaderText(field->body);
            break;
        }
        // A right-to-left override would turn what follows it around.
        value = mail::ShownText(value);
        // Compared as a string_view to match the characters rather than the pointers. The subject
        // has to be copied here, before the value is moved into the line below.
        if (shown.name == std::string_view("subject"))
            m_strSubject = value;
        m_headers.push_back({_(shown.label), std::move(value)});
    }
}

// Works while the pane is hidden as well, since it decodes on demand. The reference is to the
// pane's own list, which the next SetMessage or OnPagesCleared empties.
const std::vector<CMessagePane::HeaderLine>& CMessagePane::ReadHeaderLines() {
    ReadHeaders();
    return m_headers;
}

const std::string& CMessagePane::ReadSubject() {
    ReadHeaders();
    return m_strSubject;
}

namespace {

// A size in the user's language: the bytes below 1000, else as GLib rounds
// it (kB, MB).
std::string FormatSize(std::uint64_t size) {
    // The count goes in as text, while ngettext chooses the plural form from the number: 999 gives
    // "999 bytes" and 1000 gives "1.0 kB" in English. Both branches return newly allocated text,
    // freed below.
    gchar* text = size < 1000 ? g_strdup_printf(ngettext("%s byte", "%s bytes", size),
                                                std::to_string(size).c_str())
                              : g_format_size(size);
    std::string result = text;
    g_free(text);
    return result;
}

} // namespace

// An index outside the list gives an empty string. A size known only as an estimate is wrapped in
// the kAboutSize wording.
std::string CMessagePane::GetSizeText(int i) const {
    if (i < 0 || i >= static_cast<int>(m_list.Rows().size()))
        return {};
    const Attachment& row = m_list.Rows()[static_cast<std::size_t>(i)];
    std::string text = FormatSize(row.size);
    if (row.bSizeExact)
        return text;
    gchar* estimate = g_strdup_printf(_(texts::kAboutSize), text.c_str());
    text = estimate;
    g_free(estimate);
    return text;
}

// Changes one cell instead of refilling the list, so the selection and scroll position stay. The
// heading is redone too, because its total includes this row.
void CMessagePane::SetExactSize(int i, std::uint64_t size) {
    m_list.SetExactSize(i, size);
    GtkTreeIter iter;
    // Row i of the store is row i of m_list, as FillAttachments appends them in order. While
    // hidden the store is empty and there is no cell to change.
    if (m_pStore && m_bShown &&
        gtk_tree_model_iter_nth_child(GTK_TREE_MODEL(m_pStore), &iter, nullptr, i))
        gtk_list_store_set(m_pStore, &iter, kColSize, GetSizeText(i).c_str(), -1);
    UpdateHeading();
}

// Brings the widgets in line with the stored state; without widgets it does nothing. The steps
// have an order: ReadHeaders supplies what FillHeaders draws, and FillAttachments measures the row
// height used for the list's size below.
void CMessagePane::Refill() {
    if (!m_pGrid || !m_pScroller)
        return;
    if (m_bShown)
        ReadHeaders();
    FillHeaders();
    FillAttachments();
    // The strip appears for signature lines alone, even when no header field could be read.
    const bool bHeaders = m_bShown && (!m_headers.empty() || !m_security.empty());
    const bool bRows = m_bShown && !m_list.Rows().empty();
    gtk_widget_set_visible(m_pHeaders, bHeaders);
    // At most kVisibleRows rows; the rest scroll.
    const int nRows = std::min<int>(kVisibleRows, static_cast<int>(m_list.Rows().size()));
    // With a row height of 24, six attachments give 4 * 24 + 4 = 100 pixels and two give 52. The
    // lower bound of 1 covers a height that has not been measured.
    gtk_widget_set_size_request(m_pScroller, -1, nRows * std::max(m_nRowHeight, 1) + 4);
    gtk_widget_set_visible(m_pScroller, bRows);
    UpdateHeading();
}

// A single estimated size makes the whole total an estimate: 500 exact bytes and about 700 more
// give "2 attachments, about 1.2 kB". No attachments give an empty string.
std::string CMessagePane::GetHeadingText() const {
    if (m_list.Rows().empty())
        return {};
    std::uint64_t total = 0;
    bool bExact = true;
    for (const Attachment& row : m_list.Rows()) {
        total += row.size;
        bExact = bExact && row.bSizeExact;
    }
    std::string size = FormatSize(total);
    if (!bExact)
        size = texts::Format(_(texts::kAboutSize), size.c_str());
    const auto n = static_cast<unsigned>(m_list.Rows().size());
    return texts::Format(ngettext("%u attachment, %s", "%u attachments, %s", n), n, size.c_str());
}

void CMessagePane::UpdateHeading() {
    if (!m_pHeading)
        return;
    const bool bRows = m_bShown && !m_list.Rows().empty();
    gtk_label_set_text(GTK_LABEL(m_pHeading), bRows ? GetHeadingText().c_str() : "");
    gtk_widget_set_visible(m_pHeading, bRows);
}

void CMessagePane::FillHeaders() {
    // Both grids are emptied even when the pane is hidden. The list of children is a copy, so
    // destroying them while walking it does no harm, and only the list itself is freed afterwards.
    for (GtkWidget* grid : {m_pGrid, m_pSecurityGrid}) {
        GList* children = gtk_container_get_children(GTK_CONTAINER(grid));
        for (GList* p = children; p; p = p->next)
            gtk_widget_destroy(GTK_WIDGET(p->data));
        g_list_free(children);
    }
    gtk_widget_set_visible(m_pSecurityScroller, m_bShown && !m_security.empty());
    if (!m_bShown)
        return;
    int row = 0;
    for (const HeaderLine& line : m_headers)
        AddGridRow(m_pGrid, row++, line.label, line.value, line.value);
    AddSecurityRows();
    gtk_widget_show_all(m_pGrid);
}

// The signature and encryption lines, wrapped, the tooltip adding GnuPG's
// words; at most kVisibleSecurityRows lines of them in view.
void CMessagePane::AddSecurityRows() {
    int row = 0;
    for (const SecurityLine& line : m_security)
        AddGridRow(m_pSecurityGrid, row++, line.label, line.value,
                   line.detail.empty() ? line.value : line.value + "\n" + line.detail);
    // Has to come before the measuring below, as a hidden widget asks for no height.
    gtk_widget_show_all(m_pSecurityGrid);
    // A line's height: that of a row's label, which never wraps.
    GtkWidget* first = gtk_grid_get_child_at(GTK_GRID(m_pSecurityGrid), 0, 0);
    int height = 0;
    if (first)
        gtk_widget_get_preferred_height(first, nullptr, &height);
    // A label 17 pixels high allows 4 * 17 + 2 = 70 pixels. Without any line the height falls back
    // to 1, which has no effect because FillHeaders has hidden the scroller.
    gtk_scrolled_window_set_max_content_height(GTK_SCROLLED_WINDOW(m_pSecurityScroller),
                                               kVisibleSecurityRows * std::max(height, 1) + 2);
}

// One line of a grid: the label in bold, the value selectable, whole in its
// tooltip; a header's on one line, cut at its end, a signature's wrapped.
void CMessagePane::AddGridRow(GtkWidget* grid, int row, const std::string& labelText,
                              const std::string& valueText, const std::string& tip) {
    // The escaping keeps a character such as & in a translated label from breaking the markup.
    gchar* markup = g_markup_printf_escaped("<b>%s:</b>", labelText.c_str());
    GtkWidget* label = gtk_label_new(nullptr);
    gtk_label_set_markup(GTK_LABEL(label), markup);
    g_free(markup);
    gtk_label_set_xalign(GTK_LABEL(label), 1.0f);
    // Set as plain text, not markup, so the angle brackets around a mail address are shown as they
    // are.
    GtkWidget* value = gtk_label_new(valueText.c_str());
    gtk_label_set_xalign(GTK_LABEL(value), 0.0f);
    if (grid == m_pSecurityGrid) {
        // Wrapped: the end of a signature's line matters as much as its start.
        gtk_label_set_line_wrap(GTK_LABEL(value), TRUE);
        gtk_label_set_line_wrap_mode(GTK_LABEL(value), PANGO_WRAP_WORD_CHAR);
        // Limits the width the label asks for, so that a long signature line wraps instead of
        // widening the window; it still expands into the room there is.
        gtk_label_set_max_width_chars(GTK_LABEL(value), 40);
        gtk_widget_set_valign(label, GTK_ALIGN_START);
    } else {
        gtk_label_set_ellipsize(GTK_LABEL(value), PANGO_ELLIPSIZE_END);
        gtk_label_set_single_line_mode(GTK_LABEL(value), TRUE);
    }
    gtk_label_set_selectable(GTK_LABEL(value), TRUE);
    // Comes after set_selectable, which makes a label focusable. The text can be selected with the
    // mouse, but the Tab key does not stop at each value.
    gtk_widget_set_can_focus(value, FALSE);
    gtk_widget_set_tooltip_text(value, tip.c_str());
    gtk_widget_set_hexpand(value, TRUE);
    accessible::SetLabelFor(label, value);
    gtk_size_group_add_widget(m_pLabelColumn, label);
    gtk_grid_attach(GTK_GRID(grid), label, 0, row, 1, 1);
    gtk_grid_attach(GTK_GRID(grid), value, 1, row, 1, 1);
}

// Rebuilds the list from m_list, or leaves it empty while the pane is hidden. The user's selection
// is lost with the old rows.
void CMessagePane::FillAttachments() {
    GtkTreeView* tree = GTK_TREE_VIEW(m_pTree);
    // Taken from the view while it changes, so that the view does not follow each insertion.
    gtk_tree_view_set_model(tree, nullptr);
    gtk_list_store_clear(m_pStore);
    if (m_bShown) {
        int i = 0;
        for (const Attachment& row : m_list.Rows()) {
            gtk_list_store_insert_with_values(m_pStore, nullptr, -1, kColIndex, i, kColName,
                                              row.name.c_str(), kColType, row.type.c_str(),
                                              kColSize, GetSizeText(i).c_str(), -1);
            ++i;
        }
    }
    gtk_tree_view_set_model(tree, GTK_TREE_MODEL(m_pStore));
    // Measured once, when there is a first row to measure; zero means not done yet. Refill uses
    // the result to size the list.
    if (m_nRowHeight == 0 && !m_list.Rows().empty() && m_bShown) {
        GtkTreeIter iter;
        GtkTreeViewColumn* column = gtk_tree_view_get_column(tree, 0);
        if (gtk_tree_model_get_iter_first(GTK_TREE_MODEL(m_pStore), &iter)) {
            // Loads the first row into the renderer; without it the size asked for next would be
            // that of a cell with no contents.
            gtk_tree_view_column_cell_set_cell_data(column, GTK_TREE_MODEL(m_pStore), &iter, FALSE,
                                                    FALSE);
            int height = 0;
            gtk_tree_view_column_cell_get_size(column, nullptr, nullptr, nullptr, nullptr, &height);
            int separator = 0;
            // The tree view adds this gap to each row, and the cell's own size does not include
            // it.
            gtk_widget_style_get(m_pTree, "vertical-separator", &separator, nullptr);
            m_nRowHeight = height + separator;
        }
    }
}

// Forgets the mail when its pages go. The path in m_strKeep is handed to the list as the one file
// still in use, then emptied so that it counts for this clearing only.
void CMessagePane::OnPagesCleared() {
    // Noted before anything is cleared; when nothing was there, the redraw is skipped.
    const bool bFilled = !m_list.Rows().empty() || !m_headers.empty() || !m_security.empty();
    m_list.Clear(m_strKeep);
    // Dropped before Refill, so that ReadHeaders cannot bring back the fields of the mail that is
    // going.
    m_fields.reset();
    m_strKeep.clear();
    if (bFilled) {
        m_headers.clear();
        m_strSubject.clear();
        m_security.clear();
        if (m_pGrid)
            Refill();
    }
    // An action still waiting in Defer no longer matches this path, and OnIdleAction drops it.
    m_strPath.clear();
}

// Keeps the text in m_strMessage besides printing and showing it. Once the window is gone the
// warning has no parent.
void CMessagePane::Report(const std::string& text) {
    m_strMessage = text;
    std::fprintf(stderr, "pemblor: %s\n", text.c_str());
    ShowWarning(m_pWindow ? GTK_WIDGET(m_pWindow) : nullptr, text);
}

// Writes attachment i into the private folder, made when missing; the path,
// or empty when it could not be written.
std::string CMessagePane::WritePrivateFile(int i) {
    const MailAttachments::Written written = m_list.WritePrivateFile(i);
    if (!written.error.empty())
        Report(written.error);
    if (!written.notice.empty())
        Report(written.notice);
    // UINT64_MAX stands for a size that was not determined; the row then keeps the size it had.
    if (!written.path.empty() && written.size != UINT64_MAX)
        SetExactSize(i, written.size);
    return written.path;
}

// For a part given directly rather than by row, so there is no size in the list to correct
// afterwards.
std::string CMessagePane::WritePrivateFile(const mail::MimePart& part, bool bEndsAtDelimiter,
                                           const std::string& name) {
    const MailAttachments::Written written = m_list.WritePrivateFile(part, bEndsAtDelimiter, name);
    if (!written.error.empty())
        Report(written.error);
    if (!written.notice.empty())
        Report(written.notice);
    return written.path;
}

// PopupMenu and OpenAttachment both ask here, so a greyed Open item and a refused opening rest on
// the same answer.
bool CMessagePane::MayOpen(int i) {
    return m_list.MayOpen(i);
}

// Tries the ways in order: a message in its own window, a refusal with a message, a message shown
// in this window, and last the desktop's application for the type. Returns false when nothing was
// opened.
bool CMessagePane::OpenAttachment(int i) {
    if (!m_list.Has(i))
        return false;
    const Attachment& row = m_list.Rows()[static_cast<std::size_t>(i)];
    // Comes before the MayOpen test, so with m_fnOpenMessage set a message part goes to its own
    // window without that test.
    if (m_fnOpenMessage && IsMessagePart(*row.pPart))
        return OpenMessageWindow(i);
    if (!MayOpen(i)) {
        Report(texts::Format(_("%s is not opened, as %s; it can only be saved (Save As)."),
                             row.name.c_str(), _(row.refusal.c_str())));
        return false;
    }
    // Opened again: the file written the first time.
    if (row.written.empty())
        m_list.SetWritten(i, WritePrivateFile(i));
    // A copy, because m_fnShowFile can replace the list and with it the row this path comes from.
    const std::string path = row.written;
    if (path.empty())
        return false;
    // Reached by a message part only when m_fnOpenMessage is not set. m_strKeep must be filled
    // before m_fnShowFile is called, since OnPagesCleared reads it when the pages are replaced.
    if (IsMessagePart(*row.pPart)) {
        // Shown as a file of its own; kept while its pages are shown.
        m_strKeep = path;
        if (m_fnShowFile)
            m_fnShowFile(path);
        return true;
    }
    return Launch(path, row.name, row.openType);
}

// Starts the desktop's default application for the type the caller gives; the file is not examined
// to find one. Each way of failing is reported to the user.
bool CMessagePane::Launch(const std::string& path, const std::string& name,
                          const std::string& type) {
    GFile* file = g_file_new_for_path(path.c_str());
    GdkAppLaunchContext* context = gdk_display_get_app_launch_context(gdk_display_get_default());
    GError* error = nullptr;
    bool bLaunched = false;
    if (GAppInfo* app = g_app_info_get_default_for_type(type.c_str(), FALSE)) {
        // A list of one element on the stack, so there is nothing to free but the file itself.
        GList files = {file, nullptr, nullptr};
        bLaunched = g_app_info_launch(app, &files, G_APP_LAUNCH_CONTEXT(context), &error);
        g_object_unref(app);
    }
    // With no application for the type, error is still null and the shorter message is used; a
    // failed launch adds GLib's reason.
    if (!bLaunched)
        Report(error
                   ? texts::Format(_("no application opens %s (%s): %s"), name.c_str(),
                                   type.c_str(), error->message)
                   : texts::Format(_("no application opens %s (%s)"), name.c_str(), type.c_str()));
    g_clear_error(&error);
    g_object_unref(context);
    g_object_unref(file);
    return bLaunched;
}

bool CMessagePane::OpenPart(const mail::MimePart& part, bool bEndsAtDelimiter,
                            const std::string& name, const std::string& type) {
    // SafeFileName is applied to the name on disk only; Launch gets the name as given, for its
    // messages.
    const std::string path = WritePrivateFile(part, bEndsAtDelimiter, SafeFileName(name));
    return !path.empty() && Launch(path, name, type);
}

// Each opening writes the mail afresh and hands the file to its window, which
// removes it when it closes.
bool CMessagePane::OpenMessageWindow(int i) {
    // The caller has already checked that m_fnOpenMessage is set; it is called below without
    // another test.
    const std::string path = WritePrivateFile(i);
    if (path.empty())
        return false;
    m_list.HandOver(path);
    m_fnOpenMessage(path);
    return true;
}

// Takes the indexes from the hidden column and sorts them, so that several attachments are handled
// in list order. Without a tree the result is empty.
std::vector<int> CMessagePane::GetSelectedRows() const {
    std::vector<int> rows;
    if (!m_pTree)
        return rows;
    GtkTreeModel* model = nullptr;
    GList* paths = gtk_tree_selection_get_selected_rows(
        gtk_tree_view_get_selection(GTK_TREE_VIEW(m_pTree)), &model);
    for (GList* p = paths; p; p = p->next) {
        GtkTreeIter iter;
        int row = -1;
        if (gtk_tree_model_get_iter(model, &iter, static_cast<GtkTreePath*>(p->data)))
            gtk_tree_model_get(model, &iter, kColIndex, &row, -1);
        if (row >= 0)
            rows.push_back(row);
    }
    // GTK hands over both the list and the paths in it, while the model is only borrowed.
    g_list_free_full(paths, reinterpret_cast<GDestroyNotify>(gtk_tree_path_free));
    std::sort(rows.begin(), rows.end());
    return rows;
}

// Takes positions as the tree's own button events give them. A point below the last row gives -1.
// The list is flat, so a path's first index is the row.
int CMessagePane::RowAt(double x, double y) const {
    GtkTreePath* path = nullptr;
    if (!gtk_tree_view_get_path_at_pos(GTK_TREE_VIEW(m_pTree), static_cast<gint>(x),
                                       static_cast<gint>(y), &path, nullptr, nullptr, nullptr))
        return -1;
    const int row = gtk_tree_path_get_indices(path)[0];
    gtk_tree_path_free(path);
    return row;
}

// The row with the cursor when it is selected, else the first selected.
int CMessagePane::SelectedRow() const {
    const std::vector<int> rows = GetSelectedRows();
    GtkTreePath* cursor = nullptr;
    gtk_tree_view_get_cursor(GTK_TREE_VIEW(m_pTree), &cursor, nullptr);
    int row = -1;
    // With rows 1 and 3 selected, a cursor on 3 gives 3 and a cursor on 2 gives 1. Without a
    // cursor row stays -1, which is never among the selected rows.
    if (cursor) {
        row = gtk_tree_path_get_indices(cursor)[0];
        gtk_tree_path_free(cursor);
    }
    if (std::find(rows.begin(), rows.end(), row) != rows.end())
        return row;
    return rows.empty() ? -1 : rows.front();
}

void CMessagePane::PopupMenu(int i, bool bAtPointer) {
    if (i < 0 || !m_pMenu)
        return;
    // Remembered for the menu's activate handler, which runs only after the user has chosen an
    // item.
    m_nMenuRow = i;
    // Save only, for what is not opened; the item's tooltip says why.
    const bool bMayOpen = MayOpen(i);
    // The same menu serves all rows, so the Open item's state and tooltip are set anew each time,
    // also back to enabled with no tooltip.
    GList* items = gtk_container_get_children(GTK_CONTAINER(m_pMenu));
    for (GList* p = items; p; p = p->next) {
        if (GPOINTER_TO_INT(g_object_get_data(G_OBJECT(p->data), "pemblor-action")) !=
            static_cast<int>(Action::Open) + 1)
            continue;
        gtk_widget_set_sensitive(GTK_WIDGET(p->data), bMayOpen);
        const std::string& why = m_list.Rows()[static_cast<std::size_t>(i)].refusal;
        gtk_widget_set_tooltip_text(
            GTK_WIDGET(p->data),
            bMayOpen ? nullptr : texts::Format(_("Not opened: %s"), _(why.c_str())).c_str());
    }
    g_list_free(items);
    // From the keyboard there is no meaningful pointer position, so the menu is placed at the
    // middle of the list.
    if (bAtPointer)
        gtk_menu_popup_at_pointer(GTK_MENU(m_pMenu), nullptr);
    else
        gtk_menu_popup_at_widget(GTK_MENU(m_pMenu), m_pTree, GDK_GRAVITY_CENTER,
                                 GDK_GRAVITY_NORTH_WEST, nullptr);
}

// Opening a message replaces the pages and this list: it runs after the
// signal that asked for it.
void CMessagePane::Defer(std::vector<int> rows, Action action) {
    std::erase_if(rows, [](int i) { return i < 0; });
    if (rows.empty() && action != Action::SaveAll)
        return;
    // There is one slot only: a second request before the idle call replaces the first, and the
    // source already waiting serves it. The mail's path is noted as well, because row numbers mean
    // nothing in another mail's list.
    m_pending = std::move(rows);
    m_pendingAction = action;
    m_strPendingPath = m_strPath;
    if (!m_nIdle)
        m_nIdle = g_idle_add(OnIdleAction, this);
}

gboolean CMessagePane::OnIdleAction(gpointer self) {
    auto* pane = static_cast<CMessagePane*>(self);
    // Cleared first, as this source ends when the function returns: an action that leads to
    // Destroy must not remove it again, and one that calls Defer needs a new source.
    pane->m_nIdle = 0;
    // Moved out to a local list, so a new request made during the action does not change the rows
    // being worked on.
    const std::vector<int> rows = std::exchange(pane->m_pending, {});
    if (pane->m_strPendingPath != pane->m_strPath)
        return G_SOURCE_REMOVE; // another mail is shown now
    switch (pane->m_pendingAction) {
    case Action::SaveAll:
        pane->SaveAllAs();
        break;
    case Action::SaveAs:
        // One row as a file; several into a folder.
        if (rows.size() == 1)
            pane->SaveAttachmentAs(rows.front());
        else
            pane->SaveAllAs(rows);
        break;
    case Action::Open:
        // Opening a forwarded mail here replaces this list: it goes last.
        for (const int i : rows) {
            if (pane->m_strPendingPath != pane->m_strPath)
                break;
            pane->OpenAttachment(i);
        }
        break;
    }
    return G_SOURCE_REMOVE;
}

void CMessagePane::OnRowActivated(GtkTreeView*, GtkTreePath* pPath, GtkTreeViewColumn*,
                                  gpointer self) {
    auto* pane = static_cast<CMessagePane*>(self);
    const int row = gtk_tree_path_get_indices(pPath)[0];
    // Activating a row of the selection opens all the selected ones; activating a row outside it
    // opens that row alone.
    std::vector<int> rows = pane->GetSelectedRows();
    if (std::find(rows.begin(), rows.end(), row) == rows.end())
        rows = {row};
    pane->Defer(std::move(rows), Action::Open);
}

// Handles a single press of the secondary button on a row and leaves other presses to the tree
// view.
gboolean CMessagePane::OnButtonPress(GtkWidget*, GdkEventButton* pEvent, gpointer self) {
    auto* pane = static_cast<CMessagePane*>(self);
    if (pEvent->type != GDK_BUTTON_PRESS || pEvent->button != GDK_BUTTON_SECONDARY)
        return FALSE;
    const int row = pane->RowAt(pEvent->x, pEvent->y);
    if (row < 0)
        return FALSE;
    // A click on a selected row keeps the selection; on another, selects it alone.
    GtkTreeSelection* selection = gtk_tree_view_get_selection(GTK_TREE_VIEW(pane->m_pTree));
    // The -1 ends the list of indexes.
    GtkTreePath* path = gtk_tree_path_new_from_indices(row, -1);
    if (!gtk_tree_selection_path_is_selected(selection, path)) {
        gtk_tree_selection_unselect_all(selection);
        gtk_tree_selection_select_path(selection, path);
    }
    gtk_tree_path_free(path);
    pane->PopupMenu(row, true);
    // Stops the tree view's own handling, which could reduce a multiple selection to the clicked
    // row.
    return TRUE;
}

// Answers the keyboard's menu key, taking its row from the selection since there is no click. With
// nothing selected it returns FALSE and no menu opens.
gboolean CMessagePane::OnPopupMenu(GtkWidget*, gpointer self) {
    auto* pane = static_cast<CMessagePane*>(self);
    const int row = pane->SelectedRow();
    if (row < 0)
        return FALSE;
    pane->PopupMenu(row, false);
    return TRUE;
}
