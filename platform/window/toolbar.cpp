/*
 * Runs a toolbar as two parallel lists: the button records in BarData and the items of a
 * GtkToolbar, each at the same index. Create makes the empty bar, LoadToolBar fills both lists,
 * and the later setters change the record and then bring the widget in line with it. A click
 * updates the recorded check states before its command is routed to the frame that holds the bar.
 * While nQuiet is above 0, clicks are ignored, because the program is changing the widgets itself.
 */
#include "toolbar.h"

#include "window_internal.h"

namespace platform {

using detail::BarData;
using detail::FindRecord;
using detail::ToolButton;
using detail::WndKind;
using detail::WndRecord;

namespace {

// Key under which MakeItem stores the command id on a tool item and OnQueryTooltip reads it back.
GQuark CommandQuark() {
    static const GQuark quark = g_quark_from_static_string("pemblor-command-id");
    return quark;
}

// Null also for a widget whose record is of another kind, so callers need only test the pointer.
BarData* GetBar(GtkWidget* pWidget) {
    WndRecord* record = FindRecord(pWidget);
    return record && record->kind == WndKind::ToolBar ? record->bar.get() : nullptr;
}

// The separator bit overrides the check bit, as in MakeItem, which gives a separator no toggle
// item.
bool IsCheckStyle(UINT nStyle) {
    return (nStyle & TBBS_SEPARATOR) == 0 && (nStyle & TBBS_CHECKBOX) != 0;
}

// A button that fails this test ends a group, so a separator or push button keeps two neighbouring
// groups apart.
bool IsGroupStyle(UINT nStyle) {
    return IsCheckStyle(nStyle) && (nStyle & TBBS_GROUP) != 0;
}

// Shows the recorded check states of all check buttons.
void SyncCheckStates(BarData& bar) {
    // Check state changes made here send no command.
    detail::QuietScope quiet(bar.nQuiet);
    for (const ToolButton& button : bar.buttons) {
        if (button.pItem && GTK_IS_TOGGLE_TOOL_BUTTON(button.pItem)) {
            GtkToggleToolButton* toggle = GTK_TOGGLE_TOOL_BUTTON(button.pItem);
            // Setting the active state makes the item emit "clicked", which OnButtonClicked drops
            // because of the quiet scope. The comparison leaves items that already match alone.
            if (gtk_toggle_tool_button_get_active(toggle) != button.bChecked)
                gtk_toggle_tool_button_set_active(toggle, button.bChecked);
        }
    }
}

// Sets button nIndex; checking a check group member unchecks the rest of its
// group (the adjacent check group buttons).
void SetChecked(BarData& bar, int nIndex, bool bCheck) {
    // nIndex must be valid; the callers check it. With group buttons at 2, 3 and 4 and a push
    // button at 5, checking 3 clears 2 and 4 and stops at 5. Unchecking touches no other button,
    // so a group can end up with none checked.
    std::vector<ToolButton>& buttons = bar.buttons;
    buttons[nIndex].bChecked = bCheck;
    if (bCheck && IsGroupStyle(buttons[nIndex].nStyle)) {
        for (int i = nIndex - 1; i >= 0 && IsGroupStyle(buttons[i].nStyle); --i)
            buttons[i].bChecked = false;
        for (int i = nIndex + 1;
             i < static_cast<int>(buttons.size()) && IsGroupStyle(buttons[i].nStyle); ++i)
            buttons[i].bChecked = false;
    }
    SyncCheckStates(bar);
}

void OnButtonClicked(GtkToolButton* pItem, gpointer) {
    GtkWidget* pToolBar = gtk_widget_get_parent(GTK_WIDGET(pItem));
    BarData* bar = GetBar(pToolBar);
    if (!bar || bar->nQuiet > 0)
        return;
    // The item's position serves as the record's index, which holds because items are inserted at
    // the index of their record.
    const int nIndex = gtk_toolbar_get_item_index(GTK_TOOLBAR(pToolBar), GTK_TOOL_ITEM(pItem));
    if (nIndex < 0 || nIndex >= static_cast<int>(bar->buttons.size()))
        return;
    ToolButton& button = bar->buttons[nIndex];
    // The new state comes from the record, not from the widget, which GTK has toggled by now.
    // Clicking a group button that is already checked therefore checks it again instead of leaving
    // the group empty.
    if (IsCheckStyle(button.nStyle))
        SetChecked(*bar, nIndex, IsGroupStyle(button.nStyle) || !button.bChecked);
    // The id is copied because the command's handler may reload or destroy the bar, which would
    // invalidate button and bar. Nothing of either is used after the routing.
    const UINT nID = button.nID;
    detail::RouteCommand(detail::FindFrame(pToolBar), nID);
}

std::string ToolTipFor(GtkWidget* pToolBar, UINT nID) {
    const BarData* bar = GetBar(pToolBar);
    std::string text;
    // The style is tested at each request, so a change by SetBarStyle takes effect at the next
    // tooltip. A refusal empties text, whatever was written to it.
    if (!bar || !(bar->dwBarStyle & CBRS_TOOLTIPS) ||
        !detail::AskToolTipText(detail::FindFrame(pToolBar), nID, text))
        text.clear();
    return text;
}

gboolean OnQueryTooltip(GtkWidget* pItem, gint, gint, gboolean, GtkTooltip* pTooltip, gpointer) {
    const UINT nID = GPOINTER_TO_UINT(g_object_get_qdata(G_OBJECT(pItem), CommandQuark()));
    const std::string text = ToolTipFor(gtk_widget_get_parent(pItem), nID);
    // FALSE tells GTK to show no tooltip at all, rather than an empty one.
    if (text.empty())
        return FALSE;
    gtk_tooltip_set_text(pTooltip, text.c_str());
    return TRUE;
}

// Builds the widget for a record but neither inserts it nor shows its check state: the caller
// stores the item in pItem, inserts it, and calls SyncCheckStates where a check may be set.
GtkToolItem* MakeItem(const BarData& bar, const ToolButton& button) {
    if (button.nStyle & TBBS_SEPARATOR) {
        GtkToolItem* separator = gtk_separator_tool_item_new();
        gtk_widget_show(GTK_WIDGET(separator));
        return separator;
    }
    GtkToolItem* item = IsCheckStyle(button.nStyle) ? gtk_toggle_tool_button_new()
                                                    : gtk_tool_button_new(nullptr, nullptr);
    // A button beyond the last image of the bitmap is made without an icon.
    if (button.iImage >= 0 && button.iImage < static_cast<int>(bar.images.size())) {
        GtkWidget* image = gtk_image_new_from_pixbuf(bar.images[button.iImage].get());
        gtk_tool_button_set_icon_widget(GTK_TOOL_BUTTON(item), image);
    }
    g_object_set_qdata(G_OBJECT(item), CommandQuark(), GUINT_TO_POINTER(button.nID));
    gtk_widget_set_has_tooltip(GTK_WIDGET(item), TRUE);
    g_signal_connect(item, "query-tooltip", G_CALLBACK(OnQueryTooltip), nullptr);
    g_signal_connect(item, "clicked", G_CALLBACK(OnButtonClicked), nullptr);
    // Carries the recorded enabled state over when SetButtonStyle replaces an item.
    gtk_widget_set_sensitive(GTK_WIDGET(item), button.bEnabled);
    gtk_widget_show_all(GTK_WIDGET(item));
    return item;
}

} // namespace

bool CToolBar::Create(CWnd* pParentWnd, DWORD dwStyle, UINT nID) {
    if (m_hWnd || !pParentWnd)
        return false;
    detail::FrameData* frame = detail::FindFrameData(pParentWnd->m_hWnd);
    if (!frame || !frame->pLayout)
        return false;
    GtkWidget* pToolBar = gtk_toolbar_new();
    gtk_toolbar_set_style(GTK_TOOLBAR(pToolBar), GTK_TOOLBAR_ICONS);
    // Buttons that do not fit the width move to an overflow menu behind the arrow.
    gtk_toolbar_set_show_arrow(GTK_TOOLBAR(pToolBar), TRUE);
    WndRecord& record = detail::CreateRecord(pToolBar, WndKind::ToolBar, nID, dwStyle);
    record.bar = std::make_unique<BarData>();
    // Only the control bar bits are kept here; the full style goes into the window record.
    record.bar->dwBarStyle = dwStyle & CBRS_ALL;
    gtk_layout_put(GTK_LAYOUT(frame->pLayout), pToolBar, 0, 0);
    if (dwStyle & WS_VISIBLE)
        gtk_widget_show(pToolBar);
    AttachOwned(pToolBar);
    return true;
}

bool CToolBar::LoadToolBar(UINT nID) {
    BarData* bar = GetBar(m_hWnd);
    const ToolBarTemplate* pTemplate = FindToolBarTemplate(nID);
    GRef<GdkPixbuf> strip = LoadBitmap(nID, true);
    // Everything is looked up before the old buttons go, so a failed call leaves the bar as it
    // was.
    if (!bar || !pTemplate || !strip || pTemplate->cxButton <= 0)
        return false;
    // The widgets are destroyed while the records still hold the pointers to them.
    for (ToolButton& button : bar->buttons)
        if (button.pItem)
            gtk_widget_destroy(GTK_WIDGET(button.pItem));
    bar->buttons.clear();
    bar->images.clear();
    // Whole images only: a strip 50 pixels wide with 16-pixel buttons gives 3, and the last 2
    // pixels are unused.
    const int nImages = gdk_pixbuf_get_width(strip.get()) / pTemplate->cxButton;
    const int cy = std::min(pTemplate->cyButton, gdk_pixbuf_get_height(strip.get()));
    for (int i = 0; i < nImages; ++i) {
        auto sub = GRef<GdkPixbuf>::Adopt(gdk_pixbuf_new_subpixbuf(
            strip.get(), i * pTemplate->cxButton, 0, pTemplate->cxButton, cy));
        // A sub-pixbuf shares the strip's pixels; the copy gives each image its own, so the strip
        // can be freed.
        bar->images.push_back(GRef<GdkPixbuf>::Adopt(gdk_pixbuf_copy(sub.get())));
    }
    int iImage = 0;
    for (UINT nCommand : pTemplate->items) {
        ToolButton button;
        button.nID = nCommand;
        button.nStyle = nCommand == 0 ? TBBS_SEPARATOR : TBBS_BUTTON;
        // Separators use up no image: commands 100, 0, 101 get images 0, -1, 1.
        button.iImage = nCommand == 0 ? -1 : iImage++;
        bar->buttons.push_back(button);
    }
    for (std::size_t i = 0; i < bar->buttons.size(); ++i) {
        bar->buttons[i].pItem = MakeItem(*bar, bar->buttons[i]);
        gtk_toolbar_insert(GTK_TOOLBAR(m_hWnd), bar->buttons[i].pItem, static_cast<int>(i));
    }
    return true;
}

DWORD CToolBar::GetBarStyle() const {
    const BarData* bar = GetBar(m_hWnd);
    return bar ? bar->dwBarStyle : 0;
}

void CToolBar::SetBarStyle(DWORD dwStyle) {
    if (BarData* bar = GetBar(m_hWnd))
        bar->dwBarStyle = dwStyle;
}

int CToolBar::GetCount() const {
    const BarData* bar = GetBar(m_hWnd);
    return bar ? static_cast<int>(bar->buttons.size()) : 0;
}

UINT CToolBar::GetItemID(int nIndex) const {
    const BarData* bar = GetBar(m_hWnd);
    if (!bar || nIndex < 0 || nIndex >= static_cast<int>(bar->buttons.size()))
        return 0;
    return bar->buttons[nIndex].nID;
}

// Id 0 is refused because separators carry it and the first one would match. When several buttons
// share a command, the lowest index is returned.
int CToolBar::CommandToIndex(UINT nID) const {
    const BarData* bar = GetBar(m_hWnd);
    if (!bar || nID == 0)
        return -1;
    for (std::size_t i = 0; i < bar->buttons.size(); ++i)
        if (bar->buttons[i].nID == nID)
            return static_cast<int>(i);
    return -1;
}

UINT CToolBar::GetButtonStyle(int nIndex) const {
    const BarData* bar = GetBar(m_hWnd);
    if (!bar || nIndex < 0 || nIndex >= static_cast<int>(bar->buttons.size()))
        return 0;
    return bar->buttons[nIndex].nStyle;
}

void CToolBar::SetButtonStyle(int nIndex, UINT nStyle) {
    BarData* bar = GetBar(m_hWnd);
    if (!bar || nIndex < 0 || nIndex >= static_cast<int>(bar->buttons.size()))
        return;
    ToolButton& button = bar->buttons[nIndex];
    if (button.nStyle & TBBS_SEPARATOR)
        return;
    const bool bWasCheck = IsCheckStyle(button.nStyle);
    // Removing the separator bit keeps a button from turning into a separator, just as the test
    // above keeps a separator from becoming a button.
    button.nStyle = nStyle & ~TBBS_SEPARATOR;
    // Only a change between push and check button needs another kind of widget. TBBS_CHECKBOX and
    // TBBS_CHECKGROUP both use a toggle item, so the record alone changes.
    if (bWasCheck == IsCheckStyle(button.nStyle))
        return;
    detail::QuietScope quiet(bar->nQuiet);
    // The old item must leave the bar first, so that inserting at nIndex puts the new one in the
    // same place.
    gtk_widget_destroy(GTK_WIDGET(button.pItem));
    button.pItem = MakeItem(*bar, button);
    gtk_toolbar_insert(GTK_TOOLBAR(m_hWnd), button.pItem, nIndex);
    // A new toggle item starts inactive; this shows the check state that the record kept.
    SyncCheckStates(*bar);
}

bool CToolBar::CheckButton(UINT nID, bool bCheck) {
    BarData* bar = GetBar(m_hWnd);
    const int nIndex = CommandToIndex(nID);
    if (!bar || nIndex < 0)
        return false;
    // On a push button the state is only recorded; it becomes visible if SetButtonStyle later
    // makes it a check button.
    SetChecked(*bar, nIndex, bCheck);
    return true;
}

bool CToolBar::IsButtonChecked(UINT nID) const {
    const BarData* bar = GetBar(m_hWnd);
    const int nIndex = CommandToIndex(nID);
    return bar && nIndex >= 0 && bar->buttons[nIndex].bChecked;
}

bool CToolBar::EnableButton(UINT nID, bool bEnable) {
    BarData* bar = GetBar(m_hWnd);
    const int nIndex = CommandToIndex(nID);
    if (!bar || nIndex < 0)
        return false;
    ToolButton& button = bar->buttons[nIndex];
    button.bEnabled = bEnable;
    gtk_widget_set_sensitive(GTK_WIDGET(button.pItem), bEnable);
    return true;
}

bool CToolBar::IsButtonEnabled(UINT nID) const {
    const BarData* bar = GetBar(m_hWnd);
    const int nIndex = CommandToIndex(nID);
    return bar && nIndex >= 0 && bar->buttons[nIndex].bEnabled;
}

void CToolBar::OnUpdateCmdUI(CWnd* pTarget, bool bDisableIfNoHndler) {
    BarData* bar = GetBar(m_hWnd);
    if (!bar || !pTarget)
        return;
    // EnableButton changes a flag and the widget but never the vector's size, so the loop's
    // reference stays valid. Buttons whose state already fits are skipped.
    for (const ToolButton& button : bar->buttons) {
        if (button.nStyle & TBBS_SEPARATOR)
            continue;
        const bool bEnable = !bDisableIfNoHndler || detail::CanRouteCommand(*pTarget, button.nID);
        if (bEnable != button.bEnabled)
            EnableButton(button.nID, bEnable);
    }
}

std::string CToolBar::GetToolTipText(UINT nID) const {
    // Takes the same path as hovering, so both give the same text.
    return m_hWnd ? ToolTipFor(m_hWnd, nID) : std::string();
}

CSize CToolBar::CalcFixedLayout(bool bStretch, bool, int nLength) const {
    if (!m_hWnd)
        return {};
    int nMin = 0;
    int nHeight = 0;
    int nWidth = 0;
    // The natural sizes are used and the minimum ones dropped. With bStretch and nLength 400 the
    // width is 400, whatever the buttons need.
    gtk_widget_get_preferred_height(m_hWnd, &nMin, &nHeight);
    gtk_widget_get_preferred_width(m_hWnd, &nMin, &nWidth);
    return CSize(bStretch ? nLength : nWidth, nHeight);
}

// The item belongs to the toolbar. LoadToolBar destroys it, and so does SetButtonStyle when the
// kind of button changes, so do not keep the pointer across those calls.
GtkToolItem* CToolBar::GetToolItem(int nIndex) const {
    if (!m_hWnd || nIndex < 0 || nIndex >= GetCount())
        return nullptr;
    return gtk_toolbar_get_nth_item(GTK_TOOLBAR(m_hWnd), nIndex);
}

} // namespace platform
