// Controls of the dialogs: the tab control and the static label.
#pragma once

#include "wnd.h"

#include <string>
#include <string_view>

namespace platform {

// A strip of tabs on a GtkNotebook. The tabs have no content of their own: a
// sibling window is placed over the display area (AdjustRect). Each tab holds a
// copy of its label and one opaque item data value. Any number of tabs costs
// the same per tab: the notebook has pages for a window of them only, around
// the selected one (see detail::TabData).
//
// TCN_SELCHANGE goes to the dialog's OnNotify when the user selects another tab;
// inserting, deleting and SetCurSel send none.
class CTabCtrl : public CWnd {
public:
    int GetItemCount() const;
    // Inserts a tab at nItem (at the end when nItem is past it); returns its index,
    // -1 on failure. The first tab inserted into an empty strip becomes selected.
    int InsertItem(int nItem, std::string_view strLabel, LPARAM lParam = 0);
    // The item data of tab nItem; false when there is no such tab.
    bool GetItemData(int nItem, LPARAM& lParam) const;
    // The label of tab nItem; false when there is no such tab.
    bool GetItemText(int nItem, std::string& rLabel) const;
    bool DeleteItem(int nItem);
    bool DeleteAllItems();
    // The selected tab, -1 when there is none.
    int GetCurSel() const;
    // Selects a tab without notifying; returns the previous selection, -1 when
    // nItem is out of range (nothing changes then).
    int SetCurSel(int nItem);

    // bLarger false: the display area for the window rectangle rect (the part
    // not taken by the tabs and the frame, with the tabs at the top or, with
    // TCS_BOTTOM, at the bottom). bLarger true: the window rectangle for a display
    // area. Works in any coordinates.
    void AdjustRect(bool bLarger, CRect& rect) const;
};

// A one-line label: the text left-aligned, vertically centred, not wrapped and
// ellipsized at the end when it does not fit; with SS_SUNKEN in a sunken frame.
// SetWindowText and GetWindowText set and read its text.
class CStatic : public CWnd {};

// A message bar that the program makes itself (no template item): a warning of
// one line, ellipsized at the end when it does not fit. Made hidden; the owner
// shows it and places it like any child.
class CInfoBar : public CWnd {
public:
    bool Create(CWnd* pParentWnd, UINT nID);
    // The text shown; GetWindowText reads it back.
    void SetMessage(std::string_view strText);
    // The height the bar needs at its width.
    int GetNeededHeight() const;
};

// A control host that the program makes itself (no template item): like a
// template's class-id control it holds one widget of the owner's
// (CWnd::HostWidget), lies above the other controls, and keys pressed inside
// it (Enter, Escape) go to what it holds. Made hidden.
class CHostWnd : public CWnd {
public:
    bool Create(CWnd* pParentWnd, UINT nID);
};

} // namespace platform
