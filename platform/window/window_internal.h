// The state that the window classes keep with each widget, and the routes from
// GTK signals to the owning objects.
#pragma once

#include "gobject_ref.h"
#include "menu.h"
#include "resources.h"
#include "wnd.h"

#include <gtk/gtk.h>

#include <memory>
#include <string>
#include <vector>

namespace platform::detail {

// Counts a change that the program makes itself for as long as it lasts, so
// that the GTK signal it causes is not reported as the user's.
class QuietScope {
public:
    explicit QuietScope(int& nCounter) : m_nCounter(nCounter) { ++m_nCounter; }
    ~QuietScope() { --m_nCounter; }
    QuietScope(const QuietScope&) = delete;
    QuietScope& operator=(const QuietScope&) = delete;

private:
    int& m_nCounter;
};

enum class WndKind { Generic, Frame, Host, Tab, Static, Icon, Button, ToolBar };

struct FrameData {
    CWnd* pOwner = nullptr;       // receives commands, notifications and the hooks
    GtkWidget* pClient = nullptr; // client area under the menu bar: a GtkOverlay holding
    GtkWidget* pLayout = nullptr; // the GtkLayout with the controls, and the control hosts
                                  // above it
    GtkWidget* pMenuBar = nullptr;
    std::unique_ptr<CMenu> pMenu;
    CRect rcFrame;          // outer rectangle, screen pixels
    CPoint ptContentOffset; // content origin minus frame origin (decorations)
    CSize sizeDecoration;   // frame size minus content size
    CSize sizeClient;       // client size as last set or allocated
    // The outer size that MoveWindow asked for, to be given again once the
    // window manager's frame is known (until then the frame counts as 0).
    CSize sizeOuterWanted;
    CSize sizeDecorationUsed; // the frame size that the last resize took off
    bool bOuterPending = false;
    CSize sizeReported; // last size passed to OnSize
    bool bSizeReported = false;
    HICON hIconBig, hIconSmall;
    GtkCssProvider* pFontCss = nullptr;   // not owned (one per template font, kept)
    GtkAccelGroup* pAccelGroup = nullptr; // owned by the window, made by AddAccelerator
};

struct TabItem {
    std::string strLabel;
    LPARAM lParam = 0;
};

// The items of a tab strip. GtkNotebook's cost per page grows with its number
// of pages, so the notebook holds a page for a window of at most kShownTabs
// items only: its page k shows items[nFirst + k]. The selected item is always
// inside the window; the window moves when the user reaches one of its ends.
struct TabData {
    static constexpr int kShownTabs = 128;
    std::vector<TabItem> items;
    int nFirst = 0;
    int nQuiet = 0;         // > 0: page switches are the program's own, not notified
    unsigned nRecenter = 0; // idle source that moves the window, 0 when none

    TabData() = default;
    ~TabData() {
        if (nRecenter)
            g_source_remove(nRecenter);
    }
    TabData(const TabData&) = delete;
    TabData& operator=(const TabData&) = delete;
};

// The user switched the page of a tab strip: moves its window of shown items
// soon when the new page lies at one of the window's ends.
void OnUserTabSwitch(GtkWidget* pNotebook);

struct ToolButton {
    UINT nID = 0;
    UINT nStyle = TBBS_BUTTON;
    int iImage = -1;
    bool bChecked = false;
    bool bEnabled = true;
    GtkToolItem* pItem = nullptr;
};

struct BarData {
    DWORD dwBarStyle = 0;
    std::vector<ToolButton> buttons;
    std::vector<GRef<GdkPixbuf>> images;
    int nQuiet = 0; // > 0: toggles are the program's own
};

struct WndRecord {
    WndKind kind = WndKind::Generic;
    UINT nID = 0;
    DWORD dwStyle = 0; // WS_VISIBLE is read from the widget
    CRect rcPlacement; // parent-client pixels, as last moved
    bool bPlaced = false;
    std::string strText;
    CWnd* pObject = nullptr; // the wrapper bound to the widget last, while bound
    std::unique_ptr<FrameData> frame;
    std::unique_ptr<TabData> tab;
    std::unique_ptr<BarData> bar;
};

WndRecord* FindRecord(GtkWidget* pWidget);
WndRecord& CreateRecord(GtkWidget* pWidget, WndKind kind, UINT nID, DWORD dwStyle);

// The top-level widget with a frame record that holds pWidget (or is it).
GtkWidget* FindFrame(GtkWidget* pWidget);
FrameData* FindFrameData(GtkWidget* pWidget);
// The dialog object of the frame that holds pWidget; null when it has none.
CWnd* FindOwner(GtkWidget* pWidget);
// Detaches pOwner from the frame pFrame so that nothing more reaches it.
void ReleaseOwner(GtkWidget* pFrame, CWnd* pOwner);

// Children of a container, in its order.
std::vector<GtkWidget*> GetChildren(GtkWidget* pContainer);
// The controls and bars of a client area in drawing order (the last on top): those
// on the layout, then the control hosts.
std::vector<GtkWidget*> GetControls(const FrameData& frame);

// The screen position of the client area's origin of a frame.
CPoint GetClientOrigin(GtkWidget* pFrame);

// Places a child on its parent's client area and records it.
void PlaceChild(GtkWidget* pWidget, const CRect& rect);

// Sends the command to the frame's dialog and, when that does not handle it, to
// the application object. Touches nothing of the frame afterwards.
void RouteCommand(GtkWidget* pFrame, UINT nID);
void SendNotify(GtkWidget* pControl, UINT nCode);
bool AskToolTipText(GtkWidget* pFrame, UINT nID, std::string& rText);
// Whether the command routing from wnd (wnd, then the application object) has a
// handler for nID.
bool CanRouteCommand(const CWnd& wnd, UINT nID);
// The wrappers bound to the controls and bars of the frame's client area.
std::vector<CWnd*> GetControlObjects(GtkWidget* pFrame);

// UTF-8 menu or button text: '&' mnemonics become GTK '_' mnemonics.
std::string ToMnemonicLabel(std::string_view strText);

// The calls that the platform makes on the objects' protected hooks.
struct WndAccess {
    static bool OnCommand(CWnd& wnd, UINT nID) { return wnd.OnCommand(nID); }
    static bool OnNotify(CWnd& wnd, UINT nIDCtrl, UINT nCode) {
        return wnd.OnNotify(nIDCtrl, nCode);
    }
    static bool OnToolTipText(CWnd& wnd, UINT nID, std::string& rText) {
        return wnd.OnToolTipText(nID, rText);
    }
    static bool IsCommandHandled(const CWnd& wnd, UINT nID) { return wnd.IsCommandHandled(nID); }
    static LRESULT OnIdleUpdateCmdUI(CWnd& wnd, WPARAM wParam, LPARAM lParam) {
        return wnd.OnIdleUpdateCmdUI(wParam, lParam);
    }
    static void OnDropFiles(CWnd& wnd, const std::vector<std::string>& files) {
        wnd.OnDropFiles(files);
    }
    static void OnClose(CWnd& wnd) { wnd.OnClose(); }
    static void OnSize(CWnd& wnd, UINT nType, int cx, int cy) { wnd.OnSize(nType, cx, cy); }
    static void OnActivate(CWnd& wnd, UINT nState, bool bMinimized) {
        wnd.OnActivate(nState, nullptr, bMinimized);
    }
    static void PreSubclassWindow(CWnd& wnd) { wnd.PreSubclassWindow(); }
};

} // namespace platform::detail
