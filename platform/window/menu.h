// CMenu: a menu bar or a submenu built from a menu resource.
#pragma once

#include "resource_types.h"
#include "wintypes.h"

#include <gtk/gtk.h>

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Items are found by position (MF_BYPOSITION, in this menu) or by command id
// (MF_BYCOMMAND, the default: this menu and all its submenus, depth first).
//
// Check marks and graying are set only by these methods. Choosing an item sends
// its command id to the OnCommand of the dialog that shows the menu and changes
// nothing: GTK's own toggling of a check item is undone.
class CMenu {
public:
    ~CMenu();
    CMenu(const CMenu&) = delete;
    CMenu& operator=(const CMenu&) = delete;

    // Builds menu resource nID as a menu bar whose commands go to the dialog of
    // pOwnerFrame; null when there is no such menu.
    static std::unique_ptr<CMenu> LoadMenuBar(UINT nID, GtkWidget* pOwnerFrame);

    // The GtkMenuBar or GtkMenu.
    GtkWidget* GetSafeHmenu() const { return m_hMenu; }

    int GetMenuItemCount() const { return static_cast<int>(m_items.size()); }
    // The command id at nPos; 0 for a separator, MF_NOTFOUND for a submenu or an
    // invalid position.
    UINT GetMenuItemID(int nPos) const;
    // The submenu at nPos; null when that item opens none.
    CMenu* GetSubMenu(int nPos) const;

    // nCheck: MF_CHECKED or MF_UNCHECKED, with MF_BYCOMMAND or MF_BYPOSITION.
    // Returns the previous check state, MF_NOTFOUND when there is no such item.
    UINT CheckMenuItem(UINT nIDCheckItem, UINT nCheck);
    // nEnable: MF_ENABLED, MF_GRAYED or MF_DISABLED, with MF_BYCOMMAND or
    // MF_BYPOSITION. Returns the previous state, MF_NOTFOUND when there is no such
    // item. A grayed submenu item cannot be opened.
    UINT EnableMenuItem(UINT nIDEnableItem, UINT nEnable);
    // MF_CHECKED, MF_GRAYED, MF_DISABLED and MF_SEPARATOR bits; for a submenu item
    // MF_POPUP and the number of its items in bits 8 to 15. MF_NOTFOUND when there
    // is no such item.
    UINT GetMenuState(UINT nID, UINT nFlags) const;
    // The item's text as in the resource ('&' marks the mnemonic); false when there
    // is no such item.
    bool GetMenuString(UINT nIDItem, std::string& rString, UINT nFlags) const;
    // The item's GtkMenuItem; null when there is no such item.
    GtkWidget* GetMenuItemWidget(UINT nIDItem, UINT nFlags) const;

    // Adds a command item (or, with MF_SEPARATOR, a separator) at the end, or
    // before the item at position nPosition (MF_BYPOSITION; past the end
    // appends). bCheckItem shows a check mark indicator. False for a bad
    // position.
    bool AppendMenu(UINT nFlags, UINT nIDNewItem, std::string_view strText,
                    bool bCheckItem = false);
    bool InsertMenu(UINT nPosition, UINT nFlags, UINT nIDNewItem, std::string_view strText,
                    bool bCheckItem = false);

private:
    struct Item;
    CMenu() = default;
    Item* FindItem(UINT nID, UINT nFlags) const;
    std::unique_ptr<Item> MakeItem(const MenuItemTemplate& source);
    void Build(std::span<const MenuItemTemplate> items);
    static void OnActivate(GtkMenuItem* pMenuItem, gpointer pData);

    GtkWidget* m_hMenu = nullptr;
    GtkWidget* m_pOwnerFrame = nullptr;
    std::vector<std::unique_ptr<Item>> m_items;
};

} // namespace platform
