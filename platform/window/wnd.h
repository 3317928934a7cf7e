// CWnd: a wrapper of one GTK widget with the window operations that the
// program's windows use.
#pragma once

#include "resources.h"
#include "wintypes.h"

#include <gtk/gtk.h>

#include <string>
#include <string_view>
#include <vector>

namespace platform {

class CMenu;
namespace detail {
struct WndAccess;
}

// A CWnd refers to one widget, m_hWnd, or to none. It owns the widget only when
// it made it (CDialog::Create, CToolBar::Create): then destroying the object
// destroys the widget. A wrapper bound to an existing widget (Attach, DDX_Control,
// CDialog::GetDlgItem) never destroys it. In both cases m_hWnd becomes null as
// soon as the widget is destroyed.
//
// What a window is (its control id, style bits, placement and texts) is kept
// with the widget, so that every wrapper of one widget sees the same state.
//
// Coordinates: a child's placement is in pixels of its parent's client area (the
// dialog's area below the menu bar); MoveWindow takes effect at once for every
// query, while GTK applies it at its next layout pass. Screen coordinates are
// those of the default screen; for a top-level window they are its outer frame.
class CWnd {
public:
    CWnd() = default;
    virtual ~CWnd();
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;

    GtkWidget* m_hWnd = nullptr;

    GtkWidget* GetSafeHwnd() const { return m_hWnd; }
    bool IsWindow() const { return m_hWnd != nullptr; }

    // Binds the wrapper to an existing widget without owning it; false when the
    // wrapper is already bound or the widget is null.
    bool Attach(GtkWidget* pWidget);
    // Unbinds the wrapper and returns the widget.
    GtkWidget* Detach();

    UINT GetDlgCtrlID() const;
    // The dialog whose client area holds this child window; null for a top-level
    // window or one outside any dialog.
    CWnd* GetParent() const;

    // SW_HIDE, SW_SHOW, SW_SHOWNA, SW_SHOWNOACTIVATE, SW_SHOWNORMAL, SW_RESTORE,
    // SW_MINIMIZE, SW_SHOWMINIMIZED, SW_MAXIMIZE. Returns whether the window was
    // visible before.
    bool ShowWindow(int nCmdShow);
    // Visible itself and all its parents.
    bool IsWindowVisible() const;
    // A minimised (iconified) top-level window.
    bool IsIconic() const;
    bool IsZoomed() const;
    // Brings a top-level window to the front and gives it the focus, restoring
    // it first when minimised (a window maximised before stays maximised). A
    // modal dialog that it owns comes in front of it and keeps the focus.
    bool SetForegroundWindow();
    bool EnableWindow(bool bEnable = true);
    bool IsWindowEnabled() const;

    // Style bits: WS_VISIBLE (the window's own visibility), WS_CHILD/WS_POPUP, the
    // template's bits, TCS_BOTTOM for a tab control.
    DWORD GetStyle() const;
    // Removes, then adds style bits. WS_VISIBLE shows or hides the window; for a
    // tab control TCS_BOTTOM moves the tabs. Returns whether the style changed.
    bool ModifyStyle(DWORD dwRemove, DWORD dwAdd, UINT nFlags = 0);

    // A child: the rectangle in the parent's client pixels. A top-level window:
    // the outer frame in screen pixels. The sizes are kept as given, also negative
    // ones; GTK shows such a child with no size.
    void MoveWindow(int x, int y, int nWidth, int nHeight, bool bRepaint = true);
    void MoveWindow(const CRect& rect, bool bRepaint = true);
    // Screen pixels; for a top-level window its outer frame.
    void GetWindowRect(CRect& rect) const;
    void GetWindowRect(CRect* pRect) const { GetWindowRect(*pRect); }
    // (0, 0, width, height) of the client area.
    void GetClientRect(CRect& rect) const;
    void GetClientRect(CRect* pRect) const { GetClientRect(*pRect); }
    void ScreenToClient(CPoint& point) const;
    void ScreenToClient(CRect& rect) const;
    void ScreenToClient(CRect* pRect) const { ScreenToClient(*pRect); }
    void ClientToScreen(CPoint& point) const;
    void ClientToScreen(CRect& rect) const;

    // UTF-8 text: a top-level window's title, a static's or a button's label, the
    // text that any other control was created with.
    void SetWindowText(std::string_view strText);
    std::string GetWindowText() const;
    void GetWindowText(std::string& rString) const { rString = GetWindowText(); }

    // Destroys the window: OnDestroy while the window and its children still
    // exist, then the widget tree, then PostNcDestroy, the last call made on the
    // object (it may delete itself there). When the window is the application's
    // main window, the application's message loop ends. False when there is no
    // window or it is being destroyed already.
    bool DestroyWindow();

    // The menu bar of a top-level window; null when it has none.
    CMenu* GetMenu() const;

    // Files dropped on the window reach OnDropFiles of the window's dialog: the
    // local files of a text/uri-list, else the lines of a text/plain drop that
    // name an existing file by its absolute path or a file: URI. FALSE makes the
    // window and the widget it hosts no drop target, so that drops over it go to
    // the window beneath.
    void DragAcceptFiles(bool bAccept = true);

    // Window icons (the WM_SETICON stand-in): the 32-pixel image of the big icon
    // and the 16-pixel image of the small icon go to the window manager. Returns
    // the icon set before.
    HICON SetIcon(HICON hIcon, bool bBigIcon);
    HICON GetIcon(bool bBigIcon) const;

    // Places the control bars whose ids lie in [nIDFirst, nIDLast] at the top
    // (CBRS_ALIGN_TOP) or bottom (CBRS_ALIGN_BOTTOM) of the client area, each at
    // its natural height across the whole width; hidden bars take no room.
    // reposQuery moves nothing and gives the client rectangle left over in
    // *pRectParam; reposDefault moves the bars and gives the rest to the child
    // nIDLeftOver (0: none). pRectClient replaces the client rectangle.
    enum RepositionFlags { reposDefault = 0, reposQuery = 1 };
    void RepositionBars(UINT nIDFirst, UINT nIDLast, UINT nIDLeftOver, UINT nFlag = reposDefault,
                        CRect* pRectParam = nullptr, const CRect* pRectClient = nullptr,
                        bool bStretch = true);

    // A control host (a dialog item whose class is a control class id) holds one
    // widget of the owner's: HostWidget puts pChild into it, filling it, and
    // replaces what it held. False for a window that is no host.
    bool HostWidget(GtkWidget* pChild);
    GtkWidget* GetHostedWidget() const;

    // A close request, as from the window's close box: runs OnClose.
    void SendCloseRequest() { OnClose(); }

protected:
    // Commands from menus, toolbars and buttons; true when handled. Unhandled
    // commands of a dialog go on to the application object.
    virtual bool OnCommand(UINT nID);
    // Whether OnCommand has a handler for nID (the command-update query).
    virtual bool IsCommandHandled(UINT nID) const;
    // The idle update (WM_IDLEUPDATECMDUI): the application's idle processing
    // calls it on the wrappers of its main window's controls and bars while that
    // window is visible, with wParam TRUE. CWnd: nothing; returns 0.
    virtual LRESULT OnIdleUpdateCmdUI(WPARAM wParam, LPARAM lParam);
    // Notifications of child controls (TCN_SELCHANGE); true when handled.
    virtual bool OnNotify(UINT nIDCtrl, UINT nCode);
    // Tooltip text for a toolbar command; true when handled. An empty text shows
    // no tooltip.
    virtual bool OnToolTipText(UINT nID, std::string& rText);
    // Local paths of files dropped on the window, in the order of the drop; never
    // called with an empty list.
    virtual void OnDropFiles(const std::vector<std::string>& files);
    // Close box. CWnd: DestroyWindow.
    virtual void OnClose();
    // The client area's new size: once it is first laid out and at every change.
    virtual void OnSize(UINT nType, int cx, int cy);
    // A top-level window got (WA_ACTIVE) or lost (WA_INACTIVE) the keyboard
    // focus. pWndOther is always null.
    virtual void OnActivate(UINT nState, CWnd* pWndOther, bool bMinimized);
    virtual void OnDestroy();
    virtual void PostNcDestroy();
    // Right after a dialog control has been bound to this wrapper (DDX_Control).
    virtual void PreSubclassWindow();

    // Binds the wrapper to a widget it made and owns.
    void AttachOwned(GtkWidget* pWidget);

private:
    friend struct detail::WndAccess;
    friend void DDX_Control(class CDataExchange* pDX, int nIDC, CWnd& rControl);

    void Bind(GtkWidget* pWidget, bool bOwned);
    void Unbind();
    static void OnWidgetDestroy(GtkWidget* pWidget, gpointer pData);
    static void OnWidgetFinalized(gpointer pData, GObject* pWhere);
    void FinishDestroy();

    bool m_bOwned = false;
    bool m_bDestroying = false;
    gulong m_nDestroyHandler = 0;
    GObject* m_pWatched = nullptr; // weak reference: PostNcDestroy after an outside destroy
};

// The local paths named by a text/uri-list (RFC 2483): file: URIs only, comment
// lines skipped, in their order.
std::vector<std::string> UriListToLocalPaths(std::string_view strUriList);
// The local files named by the lines of a plain text: lines that are file: URIs
// and lines that are absolute paths of existing files, in their order.
std::vector<std::string> TextToLocalPaths(std::string_view strText);

} // namespace platform
