/*
 * Builds GTK menus from menu templates and keeps the program's own record of each item's state
 * beside its widget. LoadMenuBar creates the bar, then Build and MakeItem call each other to
 * descend into submenus. Later changes find the item through FindItem, update its nState and then
 * bring the widget into line. When the user chooses an item, OnActivate restores the recorded
 * check mark and routes the command id to the owner frame. s_nQuiet keeps check changes made by
 * the program from being taken for such a choice.
 */
#include "menu.h"

#include "window_internal.h"

#include <algorithm>

namespace platform {

// nState is the authority and the widget only displays it. Items are held by unique_ptr because
// their address is handed to the "activate" signal and must not move when m_items grows.
struct CMenu::Item {
    UINT nID = 0;
    UINT nState = 0; // MF_CHECKED, MF_GRAYED, MF_DISABLED, MF_POPUP, MF_SEPARATOR
    std::string strText;
    // Not owned here: the menu shell takes the widget's floating reference when the item is added.
    GtkWidget* pWidget = nullptr;
    // Set only for submenu items; the other methods test it to tell a submenu from a command.
    std::unique_ptr<CMenu> pPopup;
    GtkWidget* pOwnerFrame = nullptr;
};

namespace {

// > 0 while the program itself changes a check item, which GTK reports as an
// activation.
int s_nQuiet = 0;

constexpr UINT kStateBits = MF_CHECKED | MF_GRAYED | MF_DISABLED | MF_POPUP | MF_SEPARATOR;

// Plain items and separators have no mark to show, so for them MF_CHECKED lives only in nState.
// Setting the active state makes GTK emit "activate", hence the quiet scope; the comparison avoids
// emitting it for no change.
void ShowCheck(GtkWidget* pWidget, bool bChecked) {
    if (!pWidget || !GTK_IS_CHECK_MENU_ITEM(pWidget))
        return;
    GtkCheckMenuItem* check = GTK_CHECK_MENU_ITEM(pWidget);
    if (gtk_check_menu_item_get_active(check) != bChecked) {
        detail::QuietScope quiet(s_nQuiet);
        gtk_check_menu_item_set_active(check, bChecked);
    }
}

} // namespace

// Defined here, where Item is complete, as destroying m_items requires.
CMenu::~CMenu() = default;

std::unique_ptr<CMenu> CMenu::LoadMenuBar(UINT nID, GtkWidget* pOwnerFrame) {
    const MenuTemplate* pTemplate = FindMenuTemplate(nID);
    if (!pTemplate)
        return nullptr;
    std::unique_ptr<CMenu> menu(new CMenu);
    menu->m_hMenu = gtk_menu_bar_new();
    // Must be set before Build, since MakeItem copies the frame into each item and submenu.
    menu->m_pOwnerFrame = pOwnerFrame;
    menu->Build(pTemplate->items);
    return menu;
}

std::unique_ptr<CMenu::Item> CMenu::MakeItem(const MenuItemTemplate& source) {
    auto item = std::make_unique<Item>();
    item->nID = source.nID;
    item->strText.assign(source.strText);
    item->pOwnerFrame = m_pOwnerFrame;
    const std::string label = detail::ToMnemonicLabel(source.strText);
    // Tested first, so a template entry with both MF_SEPARATOR and MF_POPUP becomes a separator.
    if (source.nFlags & MF_SEPARATOR) {
        item->nID = 0;
        item->nState = MF_SEPARATOR;
        item->pWidget = gtk_separator_menu_item_new();
    } else if (source.nFlags & MF_POPUP) {
        item->nID = 0;
        item->nState = source.nFlags & kStateBits;
        item->pWidget = gtk_menu_item_new_with_mnemonic(label.c_str());
        item->pPopup.reset(new CMenu);
        // The submenu needs its GtkMenu and owner frame before Build, which appends to the one and
        // passes on the other.
        item->pPopup->m_hMenu = gtk_menu_new();
        item->pPopup->m_pOwnerFrame = m_pOwnerFrame;
        item->pPopup->Build(source.popup);
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(item->pWidget), item->pPopup->m_hMenu);
    } else {
        item->nState = source.nFlags & (MF_CHECKED | MF_GRAYED | MF_DISABLED);
        item->pWidget = source.bCheckItem ? gtk_check_menu_item_new_with_mnemonic(label.c_str())
                                          : gtk_menu_item_new_with_mnemonic(label.c_str());
        // The initial mark is set before the handler is connected, so building a menu sends no
        // command.
        ShowCheck(item->pWidget, (item->nState & MF_CHECKED) != 0);
        g_signal_connect(item->pWidget, "activate", G_CALLBACK(&CMenu::OnActivate), item.get());
    }
    // GTK has one insensitive state for both flags; nState keeps them apart for GetMenuState.
    gtk_widget_set_sensitive(item->pWidget, (item->nState & (MF_GRAYED | MF_DISABLED)) == 0);
    gtk_widget_show(item->pWidget);
    return item;
}

// Appends to the shell and to m_items in step, so a position means the same item in both.
void CMenu::Build(std::span<const MenuItemTemplate> items) {
    for (const MenuItemTemplate& source : items) {
        std::unique_ptr<Item> item = MakeItem(source);
        gtk_menu_shell_append(GTK_MENU_SHELL(m_hMenu), item->pWidget);
        m_items.push_back(std::move(item));
    }
}

bool CMenu::AppendMenu(UINT nFlags, UINT nIDNewItem, std::string_view strText, bool bCheckItem) {
    return InsertMenu(static_cast<UINT>(m_items.size()), nFlags | MF_BYPOSITION, nIDNewItem,
                      strText, bCheckItem);
}

bool CMenu::InsertMenu(UINT nPosition, UINT nFlags, UINT nIDNewItem, std::string_view strText,
                       bool bCheckItem) {
    // Insertion by command id is not supported, and a submenu is refused because the parameters
    // carry no items for it.
    if (!(nFlags & MF_BYPOSITION) || (nFlags & MF_POPUP))
        return false;
    // With 3 items, position 10 becomes 3, which appends.
    const std::size_t nAt = std::min<std::size_t>(nPosition, m_items.size());
    const MenuItemTemplate source{nFlags & (MF_SEPARATOR | MF_CHECKED | MF_GRAYED | MF_DISABLED),
                                  nIDNewItem, strText, bCheckItem};
    std::unique_ptr<Item> item = MakeItem(source);
    gtk_menu_shell_insert(GTK_MENU_SHELL(m_hMenu), item->pWidget, static_cast<gint>(nAt));
    m_items.insert(m_items.begin() + static_cast<std::ptrdiff_t>(nAt), std::move(item));
    return true;
}

void CMenu::OnActivate(GtkMenuItem* pMenuItem, gpointer pData) {
    if (s_nQuiet > 0)
        return;
    const Item* item = static_cast<const Item*>(pData);
    // GTK has toggled a check item on its own: the mark stays what the program set.
    ShowCheck(GTK_WIDGET(pMenuItem), (item->nState & MF_CHECKED) != 0);
    // Copied out first, so the item is not read again once the command runs, even if its handler
    // destroys this menu.
    const UINT nID = item->nID;
    GtkWidget* pFrame = item->pOwnerFrame;
    detail::RouteCommand(pFrame, nID);
}

// A position is looked up in this menu only. By id, the first match in depth-first order wins when
// ids repeat, and submenu items and separators never match, so those can be reached only by
// position.
CMenu::Item* CMenu::FindItem(UINT nID, UINT nFlags) const {
    if (nFlags & MF_BYPOSITION)
        return nID < m_items.size() ? m_items[nID].get() : nullptr;
    for (const std::unique_ptr<Item>& item : m_items) {
        if (item->pPopup) {
            if (Item* found = item->pPopup->FindItem(nID, nFlags))
                return found;
        } else if (!(item->nState & MF_SEPARATOR) && item->nID == nID) {
            return item.get();
        }
    }
    return nullptr;
}

UINT CMenu::GetMenuItemID(int nPos) const {
    if (nPos < 0 || nPos >= GetMenuItemCount())
        return MF_NOTFOUND;
    const Item& item = *m_items[nPos];
    return item.pPopup ? MF_NOTFOUND : item.nID;
}

CMenu* CMenu::GetSubMenu(int nPos) const {
    if (nPos < 0 || nPos >= GetMenuItemCount())
        return nullptr;
    return m_items[nPos]->pPopup.get();
}

// nCheck carries both the lookup mode and the new state; without MF_CHECKED the mark is cleared.
UINT CMenu::CheckMenuItem(UINT nIDCheckItem, UINT nCheck) {
    Item* item = FindItem(nIDCheckItem, nCheck);
    if (!item)
        return MF_NOTFOUND;
    const UINT nPrevious = item->nState & MF_CHECKED;
    if (nCheck & MF_CHECKED)
        item->nState |= MF_CHECKED;
    else
        item->nState &= ~MF_CHECKED;
    ShowCheck(item->pWidget, (item->nState & MF_CHECKED) != 0);
    return nPrevious;
}

UINT CMenu::EnableMenuItem(UINT nIDEnableItem, UINT nEnable) {
    Item* item = FindItem(nIDEnableItem, nEnable);
    if (!item)
        return MF_NOTFOUND;
    const UINT nPrevious = item->nState & (MF_GRAYED | MF_DISABLED);
    // Replaces both bits together and leaves the others, so a grayed item keeps its check mark; an
    // nEnable with neither bit enables the item.
    item->nState =
        (item->nState & ~(MF_GRAYED | MF_DISABLED)) | (nEnable & (MF_GRAYED | MF_DISABLED));
    gtk_widget_set_sensitive(item->pWidget, (item->nState & (MF_GRAYED | MF_DISABLED)) == 0);
    return nPrevious;
}

UINT CMenu::GetMenuState(UINT nID, UINT nFlags) const {
    const Item* item = FindItem(nID, nFlags);
    if (!item)
        return MF_NOTFOUND;
    // A submenu with 5 items returns 0x500 combined with its flags; the 0xFF mask keeps those
    // flags out of the count.
    if (item->pPopup)
        return (static_cast<UINT>(item->pPopup->GetMenuItemCount()) << 8) | (item->nState & 0xFF) |
               MF_POPUP;
    return item->nState;
}

bool CMenu::GetMenuString(UINT nIDItem, std::string& rString, UINT nFlags) const {
    const Item* item = FindItem(nIDItem, nFlags);
    // A failed lookup empties rString, so the caller never keeps an earlier item's text.
    rString = item ? item->strText : std::string();
    return item != nullptr;
}

GtkWidget* CMenu::GetMenuItemWidget(UINT nIDItem, UINT nFlags) const {
    const Item* item = FindItem(nIDItem, nFlags);
    return item ? item->pWidget : nullptr;
}

} // namespace platform
