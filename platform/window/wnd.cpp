/*
 * The code joins CWnd objects to GTK widgets through a WndRecord that hangs on the widget as
 * object data and dies with it. A record of a top-level window also holds FrameData, and controls
 * reach the owning CWnd by walking up their GTK parents to that frame. Commands, notifications,
 * tooltips and drops take this path from widget to owner, with the application as second receiver
 * for commands. Geometry is kept in the records as the program asked for it, so that it can be
 * read back before GTK has laid the widgets out. Destruction has a fixed order: OnDestroy while
 * the widget still exists, then the widget, then PostNcDestroy.
 */
#include "wnd.h"

#include "app.h"
#include "window_internal.h"

#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

#include <algorithm>

namespace platform {

namespace detail {

namespace {

// The static makes GLib intern the string once; the same quark must serve for storing and for
// finding the record.
GQuark RecordQuark() {
    static const GQuark quark = g_quark_from_static_string("pemblor-window-record");
    return quark;
}

// Takes the record back into a unique_ptr, which deletes it at the end of the scope. GObject calls
// this when the widget is finalized or when another record replaces this one.
void DeleteRecord(gpointer p) {
    std::unique_ptr<WndRecord> owned(static_cast<WndRecord*>(p));
}

} // namespace

// Null goes in and comes out as null, and a widget without a record gives null too, so callers can
// chain this with FindFrame and test just the last result.
WndRecord* FindRecord(GtkWidget* pWidget) {
    if (!pWidget)
        return nullptr;
    return static_cast<WndRecord*>(g_object_get_qdata(G_OBJECT(pWidget), RecordQuark()));
}

// The widget owns the record from here on; the reference stays valid until the widget is finalized
// or gets a new record, because a second call for the same widget deletes the first record.
WndRecord& CreateRecord(GtkWidget* pWidget, WndKind kind, UINT nID, DWORD dwStyle) {
    auto record = std::make_unique<WndRecord>();
    record->kind = kind;
    record->nID = nID;
    // Visibility is read from the widget itself in GetStyle; a stored WS_VISIBLE would still be
    // reported after the widget was hidden.
    record->dwStyle = dwStyle & ~WS_VISIBLE;
    WndRecord& result = *record;
    g_object_set_qdata_full(G_OBJECT(pWidget), RecordQuark(), record.release(), DeleteRecord);
    return result;
}

// The search starts with the widget itself, so a frame finds itself. A control that has not yet
// been put into a window gives null.
GtkWidget* FindFrame(GtkWidget* pWidget) {
    for (GtkWidget* p = pWidget; p; p = gtk_widget_get_parent(p)) {
        const WndRecord* record = FindRecord(p);
        if (record && record->kind == WndKind::Frame)
            return p;
    }
    return nullptr;
}

FrameData* FindFrameData(GtkWidget* pWidget) {
    WndRecord* record = FindRecord(FindFrame(pWidget));
    return record ? record->frame.get() : nullptr;
}

CWnd* FindOwner(GtkWidget* pWidget) {
    FrameData* frame = FindFrameData(pWidget);
    return frame ? frame->pOwner : nullptr;
}

// The comparison keeps an object from clearing the owner of a frame that by now belongs to another
// one. For a control, whose record has no frame data, the call does nothing, so the destroy paths
// can make it without asking what kind of widget they have.
void ReleaseOwner(GtkWidget* pFrame, CWnd* pOwner) {
    WndRecord* record = FindRecord(pFrame);
    if (record && record->frame && record->frame->pOwner == pOwner)
        record->frame->pOwner = nullptr;
}

// A snapshot, so the caller may move or remove children while it loops. It takes no references:
// the pointers last only as long as the widgets do.
std::vector<GtkWidget*> GetChildren(GtkWidget* pContainer) {
    std::vector<GtkWidget*> children;
    if (!pContainer || !GTK_IS_CONTAINER(pContainer))
        return children;
    GList* list = gtk_container_get_children(GTK_CONTAINER(pContainer));
    for (GList* p = list; p; p = p->next)
        children.push_back(GTK_WIDGET(p->data));
    // Frees the list cells alone; the widgets still belong to the container.
    g_list_free(list);
    return children;
}

// Children of the layout come first, then those that sit directly in the client widget. The layout
// can itself be a child of the client widget and is not a control, hence the test.
std::vector<GtkWidget*> GetControls(const FrameData& frame) {
    std::vector<GtkWidget*> controls = GetChildren(frame.pLayout);
    for (GtkWidget* child : GetChildren(frame.pClient))
        if (child != frame.pLayout)
            controls.push_back(child);
    return controls;
}

// Adds up the screen position of the client area: frame corner, offset of the content within the
// frame, then offset of the client widget within the content. With a frame top of 50, a content
// offset of 30 and a menu bar of 25 the client area starts at y = 105.
CPoint GetClientOrigin(GtkWidget* pFrame) {
    WndRecord* record = FindRecord(pFrame);
    if (!record || !record->frame)
        return {};
    const FrameData& frame = *record->frame;
    CPoint origin(frame.rcFrame.left + frame.ptContentOffset.x,
                  frame.rcFrame.top + frame.ptContentOffset.y);
    int x = 0;
    int y = 0;
    if (gtk_widget_get_realized(pFrame) && frame.pClient &&
        gtk_widget_get_realized(frame.pClient) &&
        gtk_widget_translate_coordinates(frame.pClient, pFrame, 0, 0, &x, &y)) {
        origin.x += x;
        origin.y += y;
    } else if (frame.pMenuBar && gtk_widget_get_visible(frame.pMenuBar)) {
        // Before the widgets are realized GTK cannot translate coordinates, so the menu bar's
        // natural height stands in for the vertical offset.
        int nMin = 0;
        int nNatural = 0;
        gtk_widget_get_preferred_height(frame.pMenuBar, &nMin, &nNatural);
        origin.y += nNatural;
    }
    return origin;
}

// Remembers the rectangle as asked for, even when it is negative, and then passes it to GTK.
// GetWindowRect and GetClientRect answer from the remembered one, so a control reads back its new
// place at once, before GTK's next layout pass.
void PlaceChild(GtkWidget* pWidget, const CRect& rect) {
    if (WndRecord* record = FindRecord(pWidget)) {
        record->rcPlacement = rect;
        record->bPlaced = true;
    }
    // Clamped because a size request of -1 means "natural size" to GTK: a rectangle of negative
    // width would otherwise make the control grow instead of vanish.
    gtk_widget_set_size_request(pWidget, std::max(0, rect.Width()), std::max(0, rect.Height()));
    // A control host on the overlay is placed by OnHostPosition.
    GtkWidget* parent = gtk_widget_get_parent(pWidget);
    if (parent && GTK_IS_LAYOUT(parent))
        gtk_layout_move(GTK_LAYOUT(parent), pWidget, rect.left, rect.top);
    else if (parent && GTK_IS_OVERLAY(parent))
        gtk_widget_queue_resize(pWidget);
}

// The owner is asked first and the application only if it returns false. A frame whose owner has
// been released drops the command altogether.
void RouteCommand(GtkWidget* pFrame, UINT nID) {
    CWnd* owner = FindOwner(pFrame);
    if (!owner)
        return;
    // The handler may destroy the window, so neither the owner nor the frame is used after this
    // call.
    if (!WndAccess::OnCommand(*owner, nID)) {
        if (CWinApp* app = AfxGetApp())
            app->OnCommand(nID);
    }
    // A command changes what the bars show: update them once it is done.
    if (CWinApp* app = AfxGetApp())
        app->RequestIdle();
}

// Asks in the same order as RouteCommand, but runs nothing. An override of OnCommand therefore
// needs a matching IsCommandHandled, or its command counts as one that nobody handles.
bool CanRouteCommand(const CWnd& wnd, UINT nID) {
    if (WndAccess::IsCommandHandled(wnd, nID))
        return true;
    const CWinApp* app = AfxGetApp();
    return app && app->IsCommandHandled(nID);
}

// Controls that have a record but no CWnd bound to them are left out.
std::vector<CWnd*> GetControlObjects(GtkWidget* pFrame) {
    std::vector<CWnd*> objects;
    const WndRecord* record = FindRecord(pFrame);
    if (!record || !record->frame)
        return objects;
    for (GtkWidget* child : GetControls(*record->frame))
        if (const WndRecord* childRecord = FindRecord(child); childRecord && childRecord->pObject)
            objects.push_back(childRecord->pObject);
    return objects;
}

// The notification goes to the object of the enclosing frame, not to the control's own object; the
// control is told apart by its id.
void SendNotify(GtkWidget* pControl, UINT nCode) {
    const WndRecord* record = FindRecord(pControl);
    CWnd* owner = FindOwner(pControl);
    if (record && owner)
        WndAccess::OnNotify(*owner, record->nID, nCode);
}

bool AskToolTipText(GtkWidget* pFrame, UINT nID, std::string& rText) {
    // Cleared first, so that text from an earlier call does not survive when the frame has no
    // owner.
    rText.clear();
    CWnd* owner = FindOwner(pFrame);
    return owner && WndAccess::OnToolTipText(*owner, nID, rText);
}

// Turns '&' mnemonics into GTK's '_' ones. "&Open" becomes "_Open", "A&&B" becomes "A&B", and
// "a_b" becomes "a__b" because GTK would take a single underscore for a mnemonic. A lone '&' at
// the very end is dropped.
std::string ToMnemonicLabel(std::string_view strText) {
    std::string label;
    label.reserve(strText.size() + 2);
    for (std::size_t i = 0; i < strText.size(); ++i) {
        const char ch = strText[i];
        if (ch == '&') {
            if (i + 1 < strText.size() && strText[i + 1] == '&') {
                label += '&';
                ++i;
            } else if (i + 1 < strText.size()) {
                label += '_';
            }
        } else if (ch == '_') {
            label += "__";
        } else {
            label += ch;
        }
    }
    return label;
}

} // namespace detail

using detail::FindRecord;
using detail::WndKind;
using detail::WndRecord;

namespace {

// Null for a static control whose child is something other than a label, such as an image;
// SetWindowText then just stores the text.
GtkWidget* FindLabel(GtkWidget* pStatic) {
    GtkWidget* child = GTK_IS_BIN(pStatic) ? gtk_bin_get_child(GTK_BIN(pStatic)) : nullptr;
    return child && GTK_IS_LABEL(child) ? child : nullptr;
}

// GTK hands these values back as nInfo, which tells the receiver which of the offered formats the
// data came in.
enum DropTarget : guint { kDropUriList, kDropText };

// Turns the dropped data into local paths and reports them to the owner of the enclosing frame, so
// a drop on a control arrives at its window. A drop without a usable path is not reported.
void OnDragDataReceived(GtkWidget* pWidget, GdkDragContext*, gint, gint, GtkSelectionData* pData,
                        guint nInfo, guint, gpointer) {
    const guchar* pBytes = gtk_selection_data_get_data(pData);
    const gint nLength = gtk_selection_data_get_length(pData);
    if (!pBytes || nLength <= 0)
        return;
    std::vector<std::string> files;
    if (nInfo == kDropText) {
        // GTK converts the selection to UTF-8 and returns a new string, or null if it cannot;
        // g_free accepts both.
        guchar* text = gtk_selection_data_get_text(pData);
        if (text)
            files = TextToLocalPaths(reinterpret_cast<const char*>(text));
        g_free(text);
    } else {
        files =
            UriListToLocalPaths(std::string_view(reinterpret_cast<const char*>(pBytes), nLength));
    }
    CWnd* owner = detail::FindOwner(pWidget);
    if (owner && !files.empty())
        detail::WndAccess::OnDropFiles(*owner, files);
}

} // namespace

// Does not run the destroy hooks: by now the derived part of the object is gone and virtual calls
// would not reach it. The weak reference and the signal handler both carry this pointer, so they
// go before the widget is destroyed.
CWnd::~CWnd() {
    if (m_pWatched) {
        g_object_weak_unref(m_pWatched, &CWnd::OnWidgetFinalized, this);
        m_pWatched = nullptr;
    }
    if (m_hWnd) {
        GtkWidget* pWidget = m_hWnd;
        // Copied because Unbind resets m_bOwned and m_hWnd.
        const bool bOwned = m_bOwned;
        detail::ReleaseOwner(pWidget, this);
        Unbind();
        if (bOwned)
            gtk_widget_destroy(pWidget);
    }
}

// The widget stays the property of someone else: the destructor lets go of it without destroying
// it. An object that already has a widget refuses a second one.
bool CWnd::Attach(GtkWidget* pWidget) {
    if (m_hWnd || !pWidget)
        return false;
    Bind(pWidget, false);
    return true;
}

// Gives the widget up alive. Both callbacks that carry this pointer are removed, so later events
// of the widget no longer reach the object. Without a widget it returns null.
GtkWidget* CWnd::Detach() {
    GtkWidget* pWidget = m_hWnd;
    if (m_pWatched) {
        g_object_weak_unref(m_pWatched, &CWnd::OnWidgetFinalized, this);
        m_pWatched = nullptr;
    }
    detail::ReleaseOwner(pWidget, this);
    Unbind();
    return pWidget;
}

// The weak reference is needed besides the "destroy" signal because a destroyed widget lives on
// while others hold references; only its finalization tells that it is really gone.
void CWnd::AttachOwned(GtkWidget* pWidget) {
    Bind(pWidget, true);
    m_pWatched = G_OBJECT(pWidget);
    g_object_weak_ref(m_pWatched, &CWnd::OnWidgetFinalized, this);
}

// The back pointer is set only if the widget already has a record, so CreateRecord must come
// before this for GetControlObjects to find the object.
void CWnd::Bind(GtkWidget* pWidget, bool bOwned) {
    if (WndRecord* record = FindRecord(pWidget))
        record->pObject = this;
    m_hWnd = pWidget;
    m_bOwned = bOwned;
    m_bDestroying = false;
    m_nDestroyHandler =
        g_signal_connect(pWidget, "destroy", G_CALLBACK(&CWnd::OnWidgetDestroy), this);
}

void CWnd::Unbind() {
    // The record may point to another object by now, which must keep its widget.
    if (WndRecord* record = FindRecord(m_hWnd); record && record->pObject == this)
        record->pObject = nullptr;
    if (m_hWnd && m_nDestroyHandler)
        g_signal_handler_disconnect(m_hWnd, m_nDestroyHandler);
    m_nDestroyHandler = 0;
    m_hWnd = nullptr;
    m_bOwned = false;
}

// Reached when the widget is destroyed without having been detached, for instance together with
// its parent. DestroyWindow and the destructor unbind first and so do not come here from their own
// destroy call.
void CWnd::OnWidgetDestroy(GtkWidget* pWidget, gpointer pData) {
    CWnd* self = static_cast<CWnd*>(pData);
    if (self->m_bOwned && !self->m_bDestroying) {
        // Destroyed from elsewhere: the hooks run as for DestroyWindow, the last one
        // once the widget is gone.
        self->m_bDestroying = true;
        // The hook runs while m_hWnd is still set, so it can still read the window. A
        // DestroyWindow call from within it returns false because m_bDestroying is already set.
        self->OnDestroy();
        detail::ReleaseOwner(pWidget, self);
    }
    if (WndRecord* record = FindRecord(pWidget); record && record->pObject == self)
        record->pObject = nullptr;
    self->m_nDestroyHandler = 0;
    self->m_hWnd = nullptr;
}

// GObject has dropped the weak reference by the time it calls this, so the pointer is just
// cleared. For a widget that was destroyed from elsewhere this is the point where the last hook
// runs.
void CWnd::OnWidgetFinalized(gpointer pData, GObject*) {
    CWnd* self = static_cast<CWnd*>(pData);
    self->m_pWatched = nullptr;
    if (self->m_bDestroying)
        self->FinishDestroy();
}

// Losing the main window ends the application's message loop. PostNcDestroy comes last and no
// member is touched after it, here or in the callers, so an override may delete the object.
void CWnd::FinishDestroy() {
    m_bDestroying = false;
    if (CWinApp* app = AfxGetApp(); app && app->m_pMainWnd == this) {
        app->m_pMainWnd = nullptr;
        AfxPostQuitMessage(0);
    }
    PostNcDestroy();
}

// Runs OnDestroy with the window intact, detaches so that the widget's callbacks stay silent,
// destroys it and then finishes. This also destroys a widget that was merely attached. False means
// there is no window or its destruction is already under way.
bool CWnd::DestroyWindow() {
    if (!m_hWnd || m_bDestroying)
        return false;
    m_bDestroying = true;
    OnDestroy();
    GtkWidget* pWidget = Detach();
    gtk_widget_destroy(pWidget);
    FinishDestroy();
    return true;
}

UINT CWnd::GetDlgCtrlID() const {
    const WndRecord* record = FindRecord(m_hWnd);
    return record ? record->nID : 0;
}

// A frame has no parent here. For a control this is the object of the enclosing window, however
// many GTK containers lie between them.
CWnd* CWnd::GetParent() const {
    const WndRecord* record = FindRecord(m_hWnd);
    if (!m_hWnd || (record && record->frame))
        return nullptr;
    return detail::FindOwner(m_hWnd);
}

// Returns whether the widget was visible before. Only the widget's own flag counts, unlike in
// IsWindowVisible, which also requires its ancestors to be visible.
bool CWnd::ShowWindow(int nCmdShow) {
    if (!m_hWnd)
        return false;
    const bool bWasVisible = gtk_widget_get_visible(m_hWnd);
    GtkWindow* window = GTK_IS_WINDOW(m_hWnd) ? GTK_WINDOW(m_hWnd) : nullptr;
    switch (nCmdShow) {
    case SW_HIDE:
        gtk_widget_hide(m_hWnd);
        break;
    case SW_SHOWNORMAL:
    case SW_RESTORE:
        if (window) {
            gtk_window_deiconify(window);
            gtk_window_unmaximize(window);
        }
        gtk_widget_show(m_hWnd);
        break;
    case SW_MINIMIZE:
    case SW_SHOWMINIMIZED:
        gtk_widget_show(m_hWnd);
        if (window)
            gtk_window_iconify(window);
        break;
    case SW_MAXIMIZE:
        gtk_widget_show(m_hWnd);
        if (window)
            gtk_window_maximize(window);
        break;
    // SW_SHOW, SW_SHOWNA and SW_SHOWNOACTIVATE all end here and are not told apart.
    default:
        gtk_widget_show(m_hWnd);
        break;
    }
    return bWasVisible;
}

bool CWnd::IsWindowVisible() const {
    return m_hWnd && gtk_widget_is_visible(m_hWnd);
}

bool CWnd::IsIconic() const {
    if (!m_hWnd || !GTK_IS_WINDOW(m_hWnd))
        return false;
    GdkWindow* window = gtk_widget_get_window(m_hWnd);
    // A window that is not realized has no GdkWindow yet and counts as not iconic.
    return window && (gdk_window_get_state(window) & GDK_WINDOW_STATE_ICONIFIED);
}

bool CWnd::SetForegroundWindow() {
    if (!m_hWnd || !GTK_IS_WINDOW(m_hWnd))
        return false;
    GtkWindow* window = GTK_WINDOW(m_hWnd);
    if (IsIconic())
        gtk_window_deiconify(window);
    guint32 nTime = GDK_CURRENT_TIME;
#ifdef GDK_WINDOWING_X11
    // A time of the X server's own: window managers refuse to raise a window
    // for a request without one (focus stealing prevention).
    // The time comes with a property change, which the window must hear of.
    GdkWindow* gdkWindow = gtk_widget_get_window(m_hWnd);
    if (gdkWindow && GDK_IS_X11_WINDOW(gdkWindow)) {
        // The new event bit is added to the present mask; setting it alone would switch off the
        // events that GTK relies on.
        gdk_window_set_events(
            gdkWindow,
            static_cast<GdkEventMask>(gdk_window_get_events(gdkWindow) | GDK_PROPERTY_CHANGE_MASK));
        nTime = gdk_x11_get_server_time(gdkWindow);
    }
#endif
    gtk_window_present_with_time(window, nTime);
    // A modal dialog that the window owns stays in front of it with the focus.
    GList* windows = gtk_window_list_toplevels();
    for (GList* p = windows; p; p = p->next) {
        GtkWindow* other = GTK_WINDOW(p->data);
        if (other != window && gtk_window_get_transient_for(other) == window &&
            gtk_window_get_modal(other) && gtk_widget_get_visible(GTK_WIDGET(other)))
            gtk_window_present_with_time(other, nTime);
    }
    g_list_free(windows);
    return true;
}

bool CWnd::IsZoomed() const {
    return m_hWnd && GTK_IS_WINDOW(m_hWnd) && gtk_window_is_maximized(GTK_WINDOW(m_hWnd));
}

// Returns whether the window was disabled before the call, not whether it succeeded. The flag is
// the widget's own; a disabled parent does not show in it.
bool CWnd::EnableWindow(bool bEnable) {
    if (!m_hWnd)
        return false;
    const bool bWasDisabled = !gtk_widget_get_sensitive(m_hWnd);
    gtk_widget_set_sensitive(m_hWnd, bEnable);
    return bWasDisabled;
}

bool CWnd::IsWindowEnabled() const {
    return m_hWnd && gtk_widget_get_sensitive(m_hWnd);
}

// Visibility and the disabled state are merged in from the live widget, as GTK can change them
// without the record knowing.
DWORD CWnd::GetStyle() const {
    if (!m_hWnd)
        return 0;
    const WndRecord* record = FindRecord(m_hWnd);
    DWORD dwStyle = record ? record->dwStyle : 0;
    if (gtk_widget_get_visible(m_hWnd))
        dwStyle |= WS_VISIBLE;
    if (!gtk_widget_get_sensitive(m_hWnd))
        dwStyle |= WS_DISABLED;
    return dwStyle;
}

// Bits are removed before others are added, so a bit named in both ends up set. Visibility, the
// disabled state and a tab control's TCS_BOTTOM act on the widget at once; other bits are merely
// stored. False also means that nothing changed.
bool CWnd::ModifyStyle(DWORD dwRemove, DWORD dwAdd, UINT) {
    if (!m_hWnd)
        return false;
    const DWORD dwOld = GetStyle();
    const DWORD dwNew = (dwOld & ~dwRemove) | dwAdd;
    if (dwNew == dwOld)
        return false;
    WndRecord* record = FindRecord(m_hWnd);
    if (!record)
        record = &detail::CreateRecord(m_hWnd, WndKind::Generic, 0, 0);
    record->dwStyle = dwNew & ~(WS_VISIBLE | WS_DISABLED);
    if ((dwOld ^ dwNew) & WS_VISIBLE)
        gtk_widget_set_visible(m_hWnd, (dwNew & WS_VISIBLE) != 0);
    if ((dwOld ^ dwNew) & WS_DISABLED)
        gtk_widget_set_sensitive(m_hWnd, (dwNew & WS_DISABLED) == 0);
    if (record->kind == WndKind::Tab && ((dwOld ^ dwNew) & TCS_BOTTOM)) {
        detail::QuietScope quiet(record->tab->nQuiet);
        gtk_notebook_set_tab_pos(GTK_NOTEBOOK(m_hWnd),
                                 (dwNew & TCS_BOTTOM) ? GTK_POS_BOTTOM : GTK_POS_TOP);
    }
    return true;
}

void CWnd::MoveWindow(int x, int y, int nWidth, int nHeight, bool bRepaint) {
    MoveWindow(CRect(x, y, x + nWidth, y + nHeight), bRepaint);
}

// A control is placed relative to its parent's client area. For a frame the rectangle is the outer
// one, and the decoration is taken off before GTK gets the size. A rectangle of 400 x 300 with a
// decoration of 8 x 30 resizes the window to 392 x 270; a menu bar of 25 then leaves a client area
// of 392 x 245.
void CWnd::MoveWindow(const CRect& rect, bool) {
    if (!m_hWnd)
        return;
    WndRecord* record = FindRecord(m_hWnd);
    if (!(record && record->frame)) {
        detail::PlaceChild(m_hWnd, rect);
        return;
    }
    detail::FrameData& frame = *record->frame;
    frame.rcFrame = rect;
    // Until the window manager has framed the window its frame counts as 0: the
    // size is given again when the frame is known (OnFrameConfigure).
    frame.sizeOuterWanted = rect.Size();
    frame.bOuterPending = true;
    GtkWindow* window = GTK_WINDOW(m_hWnd);
    gtk_window_move(window, rect.left, rect.top);
    frame.sizeDecorationUsed = frame.sizeDecoration;
    // At least 1, because GTK rejects a window size of 0 or less.
    const int cx = std::max(1, rect.Width() - frame.sizeDecoration.cx);
    const int cy = std::max(1, rect.Height() - frame.sizeDecoration.cy);
    gtk_window_resize(window, cx, cy);
    int nMenuHeight = 0;
    if (frame.pMenuBar && gtk_widget_get_visible(frame.pMenuBar)) {
        int nMin = 0;
        gtk_widget_get_preferred_height(frame.pMenuBar, &nMin, &nMenuHeight);
    }
    // Worked out ahead of GTK's own layout, so that GetClientRect gives the new size right after
    // the call.
    frame.sizeClient = CSize(cx, std::max(0, cy - nMenuHeight));
}

// Screen coordinates from the best source there is: the stored rectangle of a frame, the stored
// placement of a control moved by the client origin, or else GTK's allocation.
void CWnd::GetWindowRect(CRect& rect) const {
    rect = CRect();
    if (!m_hWnd)
        return;
    const WndRecord* record = FindRecord(m_hWnd);
    if (record && record->frame) {
        rect = record->frame->rcFrame;
        return;
    }
    GtkWidget* pFrame = detail::FindFrame(m_hWnd);
    const CPoint origin = detail::GetClientOrigin(pFrame);
    if (record && record->bPlaced) {
        rect = record->rcPlacement;
        rect.OffsetRect(origin.x, origin.y);
        return;
    }
    // Not placed by the program: where GTK put it.
    GtkAllocation allocation;
    gtk_widget_get_allocation(m_hWnd, &allocation);
    int x = 0;
    int y = 0;
    WndRecord* frameRecord = FindRecord(pFrame);
    GtkWidget* pClient = frameRecord ? frameRecord->frame->pClient : nullptr;
    // Fails when the two widgets share no realized window; the rectangle then has the right size
    // but starts at 0, 0.
    if (pClient && gtk_widget_translate_coordinates(m_hWnd, pClient, 0, 0, &x, &y))
        rect = CRect(origin.x + x, origin.y + y, origin.x + x + allocation.width,
                     origin.y + y + allocation.height);
    else
        rect = CRect(0, 0, allocation.width, allocation.height);
}

// Starts at 0, 0. The stored sizes win over GTK's allocation, which lags behind until the next
// layout pass.
void CWnd::GetClientRect(CRect& rect) const {
    rect = CRect();
    if (!m_hWnd)
        return;
    const WndRecord* record = FindRecord(m_hWnd);
    if (record && record->frame) {
        rect = CRect(CPoint(), record->frame->sizeClient);
    } else if (record && record->bPlaced) {
        rect = CRect(CPoint(), record->rcPlacement.Size());
    } else {
        rect = CRect(0, 0, gtk_widget_get_allocated_width(m_hWnd),
                     gtk_widget_get_allocated_height(m_hWnd));
    }
}

// Mapping 0, 0 to the screen yields the client origin, which is then subtracted: with an origin of
// 104, 105 the point 110, 120 becomes 6, 15.
void CWnd::ScreenToClient(CPoint& point) const {
    CPoint origin;
    ClientToScreen(origin);
    point.x -= origin.x;
    point.y -= origin.y;
}

void CWnd::ScreenToClient(CRect& rect) const {
    CPoint origin;
    ClientToScreen(origin);
    rect.OffsetRect(-origin.x, -origin.y);
}

// A control's client area starts at the corner of its window rectangle, a frame's below its menu
// bar. Without a window the point is left as it is.
void CWnd::ClientToScreen(CPoint& point) const {
    if (!m_hWnd)
        return;
    const WndRecord* record = FindRecord(m_hWnd);
    CPoint origin;
    if (record && record->frame) {
        origin = detail::GetClientOrigin(m_hWnd);
    } else {
        CRect rect;
        GetWindowRect(rect);
        origin = rect.TopLeft();
    }
    point.x += origin.x;
    point.y += origin.y;
}

void CWnd::ClientToScreen(CRect& rect) const {
    CPoint origin;
    ClientToScreen(origin);
    rect.OffsetRect(origin.x, origin.y);
}

void CWnd::SetWindowText(std::string_view strText) {
    if (!m_hWnd)
        return;
    // GTK wants a terminated string, which a string_view does not promise.
    const std::string text(strText);
    WndRecord* record = FindRecord(m_hWnd);
    if (!record)
        record = &detail::CreateRecord(m_hWnd, WndKind::Generic, 0, 0);
    // Kept with its '&' marks, so GetWindowText returns a button's text as it was set and not the
    // converted label.
    record->strText = text;
    if (GTK_IS_WINDOW(m_hWnd)) {
        gtk_window_set_title(GTK_WINDOW(m_hWnd), text.c_str());
    } else if (record->kind == WndKind::Static) {
        if (GtkWidget* label = FindLabel(m_hWnd))
            gtk_label_set_text(GTK_LABEL(label), text.c_str());
    } else if (record->kind == WndKind::Button) {
        gtk_button_set_label(GTK_BUTTON(m_hWnd), detail::ToMnemonicLabel(text).c_str());
    }
}

std::string CWnd::GetWindowText() const {
    if (!m_hWnd)
        return {};
    if (GTK_IS_WINDOW(m_hWnd)) {
        const char* title = gtk_window_get_title(GTK_WINDOW(m_hWnd));
        return title ? title : "";
    }
    // The stored text wins even when it is empty; the label is asked only for a widget that has no
    // record.
    if (const WndRecord* record = FindRecord(m_hWnd))
        return record->strText;
    if (GTK_IS_LABEL(m_hWnd))
        return gtk_label_get_text(GTK_LABEL(m_hWnd));
    return {};
}

// The record keeps ownership of the menu; the pointer must not be deleted or used after the frame
// is gone.
CMenu* CWnd::GetMenu() const {
    const WndRecord* record = FindRecord(m_hWnd);
    return record && record->frame ? record->frame->pMenu.get() : nullptr;
}

void CWnd::DragAcceptFiles(bool bAccept) {
    if (!m_hWnd)
        return;
    if (!bAccept) {
        // The signal handler stays connected, but a widget that is no drop target receives no
        // data. The hosted widget has to be unset as well, since it can be a target of its own.
        gtk_drag_dest_unset(m_hWnd);
        if (GtkWidget* hosted = GetHostedWidget())
            gtk_drag_dest_unset(hosted);
        return;
    }
    // A file manager offers text/uri-list; a terminal or an editor a path as text.
    static const GtkTargetEntry kTargets[] = {
        {const_cast<gchar*>("text/uri-list"), 0, kDropUriList},
        {const_cast<gchar*>("text/plain;charset=utf-8"), 0, kDropText},
        {const_cast<gchar*>("UTF8_STRING"), 0, kDropText},
        {const_cast<gchar*>("text/plain"), 0, kDropText},
    };
    // Copy only: a finished move would have the source delete the file.
    gtk_drag_dest_set(m_hWnd, GTK_DEST_DEFAULT_ALL, kTargets, G_N_ELEMENTS(kTargets),
                      GDK_ACTION_COPY);
    // Marks the widget as connected. Without the mark, switching acceptance on twice would connect
    // the handler twice and report each drop two times.
    static const GQuark quark = g_quark_from_static_string("pemblor-drop-connected");
    if (!g_object_get_qdata(G_OBJECT(m_hWnd), quark)) {
        g_signal_connect(m_hWnd, "drag-data-received", G_CALLBACK(OnDragDataReceived), nullptr);
        g_object_set_qdata(G_OBJECT(m_hWnd), quark, GINT_TO_POINTER(1));
    }
}

HICON CWnd::SetIcon(HICON hIcon, bool bBigIcon) {
    WndRecord* record = FindRecord(m_hWnd);
    if (!record || !record->frame)
        return nullptr;
    detail::FrameData& frame = *record->frame;
    HICON hOld = bBigIcon ? frame.hIconBig : frame.hIconSmall;
    (bBigIcon ? frame.hIconBig : frame.hIconSmall) = std::move(hIcon);
    // GTK replaces the whole icon list at once, so both sizes are collected again even though just
    // one has changed.
    GList* list = nullptr;
    if (frame.hIconBig)
        if (GdkPixbuf* image = frame.hIconBig->GetImage(32))
            list = g_list_append(list, image);
    if (frame.hIconSmall)
        if (GdkPixbuf* image = frame.hIconSmall->GetImage(16))
            list = g_list_append(list, image);
    gtk_window_set_icon_list(GTK_WINDOW(m_hWnd), list);
    g_list_free(list);
    return hOld;
}

HICON CWnd::GetIcon(bool bBigIcon) const {
    const WndRecord* record = FindRecord(m_hWnd);
    if (!record || !record->frame)
        return nullptr;
    return bBigIcon ? record->frame->hIconBig : record->frame->hIconSmall;
}

// Cuts the visible toolbars of the id range off the client area one by one, in the order of
// GetControls. In 800 x 600 a top bar of height 30 gets y 0 to 30 and a bottom bar of height 20
// gets 580 to 600; y 30 to 580 remains. A hidden bar takes no space.
void CWnd::RepositionBars(UINT nIDFirst, UINT nIDLast, UINT nIDLeftOver, UINT nFlag,
                          CRect* pRectParam, const CRect* pRectClient, bool bStretch) {
    const WndRecord* record = FindRecord(m_hWnd);
    if (!record || !record->frame)
        return;
    CRect rcLeft;
    if (pRectClient)
        rcLeft = *pRectClient;
    else
        GetClientRect(rcLeft);
    for (GtkWidget* child : detail::GetControls(*record->frame)) {
        const WndRecord* bar = FindRecord(child);
        if (!bar || bar->kind != WndKind::ToolBar || bar->nID < nIDFirst || bar->nID > nIDLast ||
            !gtk_widget_get_visible(child))
            continue;
        int nMin = 0;
        int nHeight = 0;
        gtk_widget_get_preferred_height(child, &nMin, &nHeight);
        int nWidth = rcLeft.Width();
        // Replaces the full width by the bar's natural one; nMin only receives a value that is not
        // used.
        if (!bStretch)
            gtk_widget_get_preferred_width(child, &nMin, &nWidth);
        CRect rcBar;
        if (bar->bar->dwBarStyle & CBRS_ALIGN_BOTTOM) {
            rcBar =
                CRect(rcLeft.left, rcLeft.bottom - nHeight, rcLeft.left + nWidth, rcLeft.bottom);
            rcLeft.bottom -= nHeight;
        } else {
            rcBar = CRect(rcLeft.left, rcLeft.top, rcLeft.left + nWidth, rcLeft.top + nHeight);
            rcLeft.top += nHeight;
        }
        if (nFlag != reposQuery)
            detail::PlaceChild(child, rcBar);
    }
    // A query moves nothing and just reports the remaining rectangle.
    if (nFlag == reposQuery) {
        if (pRectParam)
            *pRectParam = rcLeft;
        return;
    }
    // The first control with this id fills what the bars have left; 0 means that no control does.
    if (nIDLeftOver != 0) {
        for (GtkWidget* child : detail::GetControls(*record->frame)) {
            const WndRecord* other = FindRecord(child);
            if (other && other->nID == nIDLeftOver) {
                detail::PlaceChild(child, rcLeft);
                break;
            }
        }
    }
}

// The host takes exactly one child, so the old one must go first. Removal drops the container's
// reference, which ends the old widget unless someone else holds one. On false pChild has not been
// taken over.
bool CWnd::HostWidget(GtkWidget* pChild) {
    const WndRecord* record = FindRecord(m_hWnd);
    if (!record || record->kind != WndKind::Host || !pChild)
        return false;
    if (GtkWidget* old = gtk_bin_get_child(GTK_BIN(m_hWnd)))
        gtk_container_remove(GTK_CONTAINER(m_hWnd), old);
    gtk_container_add(GTK_CONTAINER(m_hWnd), pChild);
    gtk_widget_show(pChild);
    return true;
}

GtkWidget* CWnd::GetHostedWidget() const {
    const WndRecord* record = FindRecord(m_hWnd);
    if (!record || record->kind != WndKind::Host)
        return nullptr;
    return gtk_bin_get_child(GTK_BIN(m_hWnd));
}

// False passes the command on to the application.
bool CWnd::OnCommand(UINT) {
    return false;
}
bool CWnd::IsCommandHandled(UINT) const {
    return false;
}
LRESULT CWnd::OnIdleUpdateCmdUI(WPARAM, LPARAM) {
    return 0;
}
bool CWnd::OnNotify(UINT, UINT) {
    return false;
}
bool CWnd::OnToolTipText(UINT, std::string&) {
    return false;
}
void CWnd::OnDropFiles(const std::vector<std::string>&) {}
// Closing destroys the window by default; an override that does not call this keeps it open.
void CWnd::OnClose() {
    DestroyWindow();
}
void CWnd::OnSize(UINT, int, int) {}
void CWnd::OnActivate(UINT, CWnd*, bool) {}
void CWnd::OnDestroy() {}
void CWnd::PostNcDestroy() {}
void CWnd::PreSubclassWindow() {}

std::vector<std::string> UriListToLocalPaths(std::string_view strUriList) {
    std::vector<std::string> paths;
    const std::string text(strUriList);
    gchar** uris = g_uri_list_extract_uris(text.c_str());
    if (!uris)
        return paths;
    for (gchar** p = uris; *p; ++p) {
        gchar* hostname = nullptr;
        gchar* filename = g_filename_from_uri(*p, &hostname, nullptr);
        const bool bLocal = !hostname || g_strcmp0(hostname, "localhost") == 0 ||
                            g_strcmp0(hostname, g_get_host_name()) == 0;
        if (filename && bLocal)
            paths.emplace_back(filename);
        g_free(filename);
        g_free(hostname);
    }
    g_strfreev(uris);
    return paths;
}

// Takes one path or file URI per line, with or without a carriage return. A plain line counts only
// if it is an absolute path that exists, so ordinary dropped text gives an empty list. A line with
// an embedded NUL is refused because the file test would see just the part before it.
std::vector<std::string> TextToLocalPaths(std::string_view strText) {
    std::vector<std::string> paths;
    std::size_t start = 0;
    while (start < strText.size()) {
        std::size_t end = strText.find('\n', start);
        if (end == std::string_view::npos)
            end = strText.size();
        std::string line(strText.substr(start, end - start));
        start = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // rfind with position 0 tests for the prefix only. Such a line is not checked for
        // existence.
        if (line.rfind("file:", 0) == 0) {
            std::vector<std::string> named = UriListToLocalPaths(line);
            paths.insert(paths.end(), named.begin(), named.end());
        } else if (g_path_is_absolute(line.c_str()) && line.find('\0') == std::string::npos &&
                   g_file_test(line.c_str(), G_FILE_TEST_EXISTS)) {
            paths.push_back(std::move(line));
        }
    }
    return paths;
}

} // namespace platform
