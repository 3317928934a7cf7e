// CToolBar: a row of buttons across the top of a dialog's client area.
#pragma once

#include "wnd.h"

#include <string>

namespace platform {

// A GtkToolbar child of a dialog's client area, placed by the dialog's
// RepositionBars. Buttons are addressed by index (separators counted) or by
// command id.
//
// A click on a button first updates its check state (TBBS_CHECKBOX toggles;
// a TBBS_CHECKGROUP button becomes checked and the other buttons of its group,
// the adjacent TBBS_CHECKGROUP buttons, unchecked), then sends its command id to
// the OnCommand of the dialog. CheckButton sets the state and sends nothing.
// With CBRS_TOOLTIPS in the bar style, a button's tooltip is asked for when it
// is about to show: the dialog's OnToolTipText with the command id.
class CToolBar : public CWnd {
public:
    // Makes the bar in pParentWnd (a dialog) with child id nID. dwStyle: WS_VISIBLE
    // shows it; its control bar bits (CBRS_ALL) become the bar style. False when
    // the parent has no client area or the bar exists already.
    bool Create(CWnd* pParentWnd, DWORD dwStyle = WS_CHILD | WS_VISIBLE | CBRS_TOP,
                UINT nID = AFX_IDW_TOOLBAR);
    // Replaces the buttons by those of toolbar resource nID with the images of
    // bitmap nID, all push buttons, enabled and unchecked. False when there is no
    // such toolbar or bitmap.
    bool LoadToolBar(UINT nID);

    DWORD GetBarStyle() const;
    void SetBarStyle(DWORD dwStyle);

    int GetCount() const;
    UINT GetItemID(int nIndex) const;   // 0 for a separator or an invalid index
    int CommandToIndex(UINT nID) const; // -1 when no button has that command
    UINT GetButtonStyle(int nIndex) const;
    // TBBS_BUTTON, TBBS_CHECKBOX or TBBS_CHECKGROUP for a button (a separator stays
    // one); the check state is kept.
    void SetButtonStyle(int nIndex, UINT nStyle);

    // Checks or unchecks the button of command nID; checking a TBBS_CHECKGROUP
    // button unchecks the rest of its group. Sends no command. False when no
    // button has that command.
    bool CheckButton(UINT nID, bool bCheck);
    bool IsButtonChecked(UINT nID) const;
    bool EnableButton(UINT nID, bool bEnable = true);
    bool IsButtonEnabled(UINT nID) const;

    // The command-update pass: with bDisableIfNoHndler, each button is enabled
    // exactly when the command routing from pTarget (pTarget, then the
    // application object) has a handler for its command; without it, every
    // button is enabled. Check states stay as they are.
    void OnUpdateCmdUI(CWnd* pTarget, bool bDisableIfNoHndler);

    // The tooltip that the button of nID shows: what the dialog's OnToolTipText
    // answers; empty when it answers nothing or the bar has no CBRS_TOOLTIPS.
    std::string GetToolTipText(UINT nID) const;

    // The bar's size when laid out across a width of nLength pixels: its natural
    // height (bStretch: across the whole length).
    CSize CalcFixedLayout(bool bStretch, bool bHorz, int nLength = 0) const;

    // The tool item of button nIndex; null for an invalid index.
    GtkToolItem* GetToolItem(int nIndex) const;
};

} // namespace platform
