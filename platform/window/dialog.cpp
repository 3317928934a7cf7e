/*
 * Builds a dialog window from a template and carries its events to the CDialog. CreateFromTemplate
 * makes the frame, menu, client area and controls, and only then calls OnInitDialog, whose data
 * exchange can bind member objects to the controls. Button clicks, Enter, Escape and accelerators
 * become command numbers for RouteCommand, while the close box goes to OnClose. DoModal runs a
 * nested main loop, which EndDialog or the destruction of the window stops. The handlers find
 * their shared state, such as the frame's sizes, through the WndRecord of the widget they are
 * called for.
 */
#include "dialog.h"

#include "app.h"
#include "fonts.h"
#include "window_internal.h"

#include <algorithm>
#include <set>
#include <string>

namespace platform {

using detail::CreateRecord;
using detail::FindRecord;
using detail::FrameData;
using detail::WndKind;
using detail::WndRecord;

namespace {

bool StartsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// The template font for the controls of the client area, one style provider per
// template, kept for the rest of the run.
void UseTemplateFont(GtkWidget* pClient, const DialogTemplate& tmpl) {
    // The widget name ties the client area to the style rule below. Dialogs made from the same
    // template share the name, so one provider on the screen serves them all and later calls stop
    // at s_done.
    const std::string name = "pemblor-dialog-" + std::to_string(tmpl.nID);
    gtk_widget_set_name(pClient, name.c_str());
    static std::set<UINT> s_done;
    if (!s_done.insert(tmpl.nID).second)
        return;
    std::string face(tmpl.strFaceName);
    std::string escaped;
    // Quotes and backslashes are escaped, since they would otherwise end or alter the quoted font
    // name in the style text.
    for (char ch : face) {
        if (ch == '"' || ch == '\\')
            escaped += '\\';
        escaped += ch;
    }
    // The rule covers the client area and what lies inside it; the menu bar is outside and keeps
    // its own font.
    const std::string css = "#" + name + ", #" + name + " * { font-family: \"" + escaped +
                            "\"; font-size: " + std::to_string(PointsToPixels(tmpl.nPointSize)) +
                            "px; }";
    GtkCssProvider* provider = gtk_css_provider_new();
    gtk_css_provider_load_from_data(provider, css.c_str(), -1, nullptr);
    gtk_style_context_add_provider_for_screen(gdk_screen_get_default(),
                                              GTK_STYLE_PROVIDER(provider),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    // The screen holds its own reference, which keeps the provider alive.
    g_object_unref(provider);
}

bool IsInsideHost(GtkWidget* pWidget, GtkWidget* pFrame) {
    for (GtkWidget* p = pWidget; p && p != pFrame; p = gtk_widget_get_parent(p)) {
        const WndRecord* record = FindRecord(p);
        if (record && record->kind == WndKind::Host)
            return true;
    }
    return false;
}

gboolean OnFrameDelete(GtkWidget* pFrame, GdkEvent*, gpointer) {
    CWnd* owner = detail::FindOwner(pFrame);
    if (!owner)
        return FALSE;
    // The owner decides what closing means. TRUE then keeps GTK from destroying the window itself,
    // which it does when FALSE is returned for a window without an owner.
    detail::WndAccess::OnClose(*owner);
    return TRUE;
}

gboolean OnFrameKeyPress(GtkWidget* pFrame, GdkEventKey* pEvent, gpointer) {
    // Keys with Ctrl, Alt or Super are left to GTK, where accelerators are handled. Shift is not
    // in the mask, so Shift+Enter counts as Enter.
    const GdkModifierType mods = static_cast<GdkModifierType>(
        pEvent->state & (GDK_CONTROL_MASK | GDK_MOD1_MASK | GDK_SUPER_MASK));
    if (mods != 0)
        return FALSE;
    const bool bEnter = pEvent->keyval == GDK_KEY_Return || pEvent->keyval == GDK_KEY_KP_Enter ||
                        pEvent->keyval == GDK_KEY_ISO_Enter;
    const bool bEscape = pEvent->keyval == GDK_KEY_Escape;
    if (!bEnter && !bEscape)
        return FALSE;
    // FALSE lets the key go on to the focused widget, so a control inside a host gets Enter and
    // Escape itself.
    GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(pFrame));
    if (focus && IsInsideHost(focus, pFrame))
        return FALSE;
    // With the focus on a button numbered 1001, Enter sends 1001; on any other control it sends
    // IDOK. Escape sends IDCANCEL even when a button has the focus.
    UINT nID = bEnter ? IDOK : IDCANCEL;
    // Enter on a focused push button presses that button.
    if (const WndRecord* record = FindRecord(focus);
        bEnter && record && record->kind == WndKind::Button)
        nID = record->nID;
    detail::RouteCommand(pFrame, nID);
    // Stops GTK from handling the key as well, which could activate a button and send a second
    // command.
    return TRUE;
}

// Records where the window manager has put the window and how much its decoration takes. With
// extents of 810 x 640 at (100, 100) and a content of 800 x 600 at (105, 135), the content offset
// is (5, 35) and the decoration 10 x 40.
gboolean OnFrameConfigure(GtkWidget* pFrame, GdkEvent*, gpointer) {
    WndRecord* record = FindRecord(pFrame);
    GdkWindow* window = gtk_widget_get_window(pFrame);
    if (!record || !record->frame || !window)
        return FALSE;
    GdkRectangle extents;
    gdk_window_get_frame_extents(window, &extents);
    int x = 0;
    int y = 0;
    gdk_window_get_origin(window, &x, &y);
    FrameData& frame = *record->frame;
    frame.rcFrame =
        CRect(extents.x, extents.y, extents.x + extents.width, extents.y + extents.height);
    frame.ptContentOffset = CPoint(x - extents.x, y - extents.y);
    frame.sizeDecoration = CSize(extents.width - gdk_window_get_width(window),
                                 extents.height - gdk_window_get_height(window));
    // MoveWindow asked for an outer size before the frame was known (or while
    // it was another): the content gets that size less the frame now. A window
    // without a frame (yet) has nothing to correct.
    if (frame.bOuterPending && frame.sizeDecoration != CSize()) {
        // For a wanted outer size of 800 x 600 and a decoration of 10 x 40 the content is resized
        // to 790 x 560. The decoration used is remembered: if the next event brings the same one
        // and the size still differs, the request is given up, otherwise it would be repeated
        // without end.
        const CSize want = frame.sizeOuterWanted;
        if (frame.rcFrame.Size() == want || frame.sizeDecoration == frame.sizeDecorationUsed) {
            // Given, or refused by the window manager (smallest size and the like).
            frame.bOuterPending = false;
        } else {
            frame.sizeDecorationUsed = frame.sizeDecoration;
            gtk_window_resize(GTK_WINDOW(pFrame), std::max(1, want.cx - frame.sizeDecoration.cx),
                              std::max(1, want.cy - frame.sizeDecoration.cy));
            // Holds the expected size until the next configure event brings the real one.
            frame.rcFrame = CRect(frame.rcFrame.TopLeft(), want);
        }
    }
    return FALSE;
}

// Reports a new client size to the owner once. GTK may allocate the same size many times, and
// those calls stop at the comparison; bSizeReported lets the very first size through whatever its
// value.
void OnClientSizeAllocate(GtkWidget* pClient, GdkRectangle* pAllocation, gpointer) {
    GtkWidget* pFrame = detail::FindFrame(pClient);
    WndRecord* record = FindRecord(pFrame);
    if (!record || !record->frame)
        return;
    FrameData& frame = *record->frame;
    const CSize size(pAllocation->width, pAllocation->height);
    frame.sizeClient = size;
    if (frame.bSizeReported && frame.sizeReported == size)
        return;
    // Stored before OnSize is called: the allocation at the end of this function enters this
    // handler again with the same size, and must find it already reported.
    frame.bSizeReported = true;
    frame.sizeReported = size;
    CWnd* owner = frame.pOwner;
    if (!owner)
        return;
    UINT nType = SIZE_RESTORED;
    if (owner->IsIconic())
        nType = SIZE_MINIMIZED;
    else if (owner->IsZoomed())
        nType = SIZE_MAXIMIZED;
    GtkAllocation allocation = *pAllocation;
    // OnSize may destroy the dialog. The extra reference keeps the widget valid until the end, and
    // the parent test below tells whether it is still part of a window.
    auto keep = GRef<GtkWidget>::Share(pClient);
    detail::WndAccess::OnSize(*owner, nType, size.cx, size.cy);
    // GTK drops the resizes that OnSize queues while it allocates: the controls it
    // moved are laid out again at once, in this pass.
    if (gtk_widget_get_parent(pClient))
        gtk_widget_size_allocate(pClient, &allocation);
}

gboolean OnFrameFocus(GtkWidget* pFrame, GdkEventFocus* pEvent, gpointer) {
    const WndRecord* record = FindRecord(pFrame);
    if (record && record->frame && record->frame->pOwner) {
        CWnd& owner = *record->frame->pOwner;
        detail::WndAccess::OnActivate(owner, pEvent->in ? WA_ACTIVE : WA_INACTIVE,
                                      owner.IsIconic());
    }
    // FALSE lets GTK do its own focus handling too.
    return FALSE;
}

void OnButtonClicked(GtkButton* pButton, gpointer) {
    const WndRecord* record = FindRecord(GTK_WIDGET(pButton));
    if (record)
        detail::RouteCommand(detail::FindFrame(GTK_WIDGET(pButton)), record->nID);
}

void OnTabSwitched(GtkNotebook* pNotebook, GtkWidget*, guint, gpointer) {
    const WndRecord* record = FindRecord(GTK_WIDGET(pNotebook));
    // A count other than zero means that the code itself is changing pages, which is not notified.
    if (record && record->tab && record->tab->nQuiet == 0) {
        // The recentring is queued before the notification, because the dialog's handler may
        // change the strip or destroy it.
        detail::OnUserTabSwitch(GTK_WIDGET(pNotebook));
        detail::SendNotify(GTK_WIDGET(pNotebook), TCN_SELCHANGE);
    }
}

GtkWidget* MakeStatic(const DialogItemTemplate& item) {
    GtkWidget* frame = gtk_frame_new(nullptr);
    gtk_frame_set_shadow_type(GTK_FRAME(frame),
                              (item.dwStyle & SS_SUNKEN) ? GTK_SHADOW_IN : GTK_SHADOW_NONE);
    const std::string text(item.strText);
    GtkWidget* label = gtk_label_new(text.c_str());
    GtkLabel* pLabel = GTK_LABEL(label);
    const DWORD type = item.dwStyle & SS_TYPEMASK;
    // Types other than SS_CENTER and SS_RIGHT are left-aligned.
    const float xalign = type == SS_CENTER ? 0.5f : type == SS_RIGHT ? 1.0f : 0.0f;
    // SS_CENTERIMAGE also forces a single line. SS_RIGHT with SS_CENTERIMAGE, for example, gives
    // xalign 1, yalign 0.5 and an ellipsis in place of wrapping; plain SS_RIGHT wraps from the
    // top.
    const bool bOneLine = type == SS_LEFTNOWORDWRAP || (item.dwStyle & SS_CENTERIMAGE);
    gtk_label_set_xalign(pLabel, xalign);
    gtk_label_set_yalign(pLabel, (item.dwStyle & SS_CENTERIMAGE) ? 0.5f : 0.0f);
    gtk_label_set_line_wrap(pLabel, !bOneLine);
    gtk_label_set_single_line_mode(pLabel, bOneLine);
    if (bOneLine)
        gtk_label_set_ellipsize(pLabel, PANGO_ELLIPSIZE_END);
    gtk_widget_set_margin_start(label, 1);
    gtk_widget_set_margin_end(label, 1);
    gtk_container_add(GTK_CONTAINER(frame), label);
    gtk_widget_show(label);
    return frame;
}

// Makes the widget for a template item and sets kind, which decides where the caller puts it and
// what its record holds. The order of the tests matters: icons share the static class and must be
// recognised before the general static case.
GtkWidget* MakeControl(const DialogItemTemplate& item, WndKind& kind) {
    if (item.strClass == kButtonClass) {
        kind = WndKind::Button;
        GtkWidget* button =
            gtk_button_new_with_mnemonic(detail::ToMnemonicLabel(item.strText).c_str());
        g_signal_connect(button, "clicked", G_CALLBACK(OnButtonClicked), nullptr);
        return button;
    }
    if (item.strClass == kStaticClass && (item.dwStyle & SS_TYPEMASK) == SS_ICON) {
        kind = WndKind::Icon;
        HICON hIcon = AfxLoadIcon(item.nImageID);
        GdkPixbuf* image = hIcon ? hIcon->GetImage(32) : nullptr;
        // Without an icon an empty image is made, so the control still exists with its number and
        // place.
        GtkWidget* widget = image ? gtk_image_new_from_pixbuf(image) : gtk_image_new();
        gtk_widget_set_halign(widget, GTK_ALIGN_START);
        gtk_widget_set_valign(widget, GTK_ALIGN_START);
        return widget;
    }
    if (item.strClass == kStaticClass) {
        kind = WndKind::Static;
        return MakeStatic(item);
    }
    if (item.strClass == kTabControlClass) {
        kind = WndKind::Tab;
        GtkWidget* notebook = gtk_notebook_new();
        gtk_notebook_set_scrollable(GTK_NOTEBOOK(notebook), TRUE);
        gtk_notebook_set_tab_pos(GTK_NOTEBOOK(notebook),
                                 (item.dwStyle & TCS_BOTTOM) ? GTK_POS_BOTTOM : GTK_POS_TOP);
        // No tab dragging: drops over the strip go to the window.
        gtk_drag_dest_unset(notebook);
        // GTK emits this signal before it changes the page; the change is made by the signal's
        // default handler. Connecting after that handler lets OnTabSwitched and the dialog read
        // the new selection instead of the old one.
        g_signal_connect_after(notebook, "switch-page", G_CALLBACK(OnTabSwitched), nullptr);
        return notebook;
    }
    // A class name that begins with a brace is a class id and gives a host. Other unknown classes
    // become an empty box that only keeps the place.
    kind = StartsWith(item.strClass, "{") ? WndKind::Host : WndKind::Generic;
    return gtk_event_box_new();
}

// Control hosts lie on the overlay, at their placement (at least their minimum
// size, as GTK requires).
gboolean OnHostPosition(GtkOverlay*, GtkWidget* pWidget, GdkRectangle* pAllocation, gpointer) {
    const WndRecord* record = FindRecord(pWidget);
    // FALSE leaves a host without a placement to the overlay's own positioning.
    if (!record || !record->bPlaced)
        return FALSE;
    GtkRequisition minimum;
    gtk_widget_get_preferred_size(pWidget, &minimum, nullptr);
    pAllocation->x = record->rcPlacement.left;
    pAllocation->y = record->rcPlacement.top;
    // A placement of 40 x 30 with a minimum of 50 x 20 gives 50 x 30.
    pAllocation->width = std::max(minimum.width, record->rcPlacement.Width());
    pAllocation->height = std::max(minimum.height, record->rcPlacement.Height());
    return TRUE;
}

void QuitLoop(GtkWidget*, gpointer pLoop) {
    g_main_loop_quit(static_cast<GMainLoop*>(pLoop));
}

} // namespace

CDialog::CDialog(UINT nIDTemplate, CWnd* pParentWnd)
    : m_nIDTemplate(nIDTemplate), m_pParentWnd(pParentWnd) {}

CDialog::~CDialog() = default;

bool CDialog::Create(UINT nIDTemplate, CWnd* pParentWnd) {
    return CreateFromTemplate(nIDTemplate, pParentWnd, false);
}

// Fails only when a window already exists or the template is unknown. True does not promise a
// window: OnInitDialog may have closed it, so callers test m_hWnd afterwards.
bool CDialog::CreateFromTemplate(UINT nIDTemplate, CWnd* pOwner, bool bModal) {
    if (m_hWnd)
        return false;
    const DialogTemplate* pTemplate = FindDialogTemplate(nIDTemplate);
    if (!pTemplate)
        return false;
    const DialogTemplate& tmpl = *pTemplate;
    m_nIDTemplate = nIDTemplate;
    m_bModal = bModal;
    // Reset here, so that the same object can be shown again after an earlier run.
    m_bEnded = false;
    m_nModalResult = -1;
    m_sizeBaseUnits = GetDialogBaseUnits(tmpl.strFaceName, tmpl.nPointSize);

    GtkWidget* pFrame = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* window = GTK_WINDOW(pFrame);
    WndRecord& record = CreateRecord(pFrame, WndKind::Frame, nIDTemplate, tmpl.dwStyle);
    record.frame = std::make_unique<FrameData>();
    FrameData& frame = *record.frame;
    frame.pOwner = this;
    record.strText.assign(tmpl.strCaption);
    gtk_window_set_title(window, record.strText.c_str());
    gtk_window_set_resizable(window, (tmpl.dwStyle & WS_THICKFRAME) != 0);
    GtkWidget* pOwnerFrame = pOwner ? detail::FindFrame(pOwner->m_hWnd) : nullptr;
    if (pOwnerFrame) {
        // Keeps the dialog above its owner's window and, with the next call, destroys it together
        // with that window.
        gtk_window_set_transient_for(window, GTK_WINDOW(pOwnerFrame));
        gtk_window_set_destroy_with_parent(window, TRUE);
    }
    if (bModal) {
        gtk_window_set_modal(window, TRUE);
        gtk_window_set_type_hint(window, GDK_WINDOW_TYPE_HINT_DIALOG);
    }

    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_container_add(GTK_CONTAINER(pFrame), box);
    int nMenuHeight = 0;
    if (tmpl.nMenuID != 0) {
        frame.pMenu = CMenu::LoadMenuBar(tmpl.nMenuID, pFrame);
        if (frame.pMenu) {
            frame.pMenuBar = frame.pMenu->GetSafeHmenu();
            gtk_box_pack_start(GTK_BOX(box), frame.pMenuBar, FALSE, FALSE, 0);
            // Shown before it is measured, so that GTK gives its real height.
            gtk_widget_show(frame.pMenuBar);
            int nMin = 0;
            gtk_widget_get_preferred_height(frame.pMenuBar, &nMin, &nMenuHeight);
        }
    }
    // Control hosts lie on an overlay above the layout with the other controls, so
    // that what they hold is drawn over the tab strip whatever GTK draws first.
    GtkWidget* pClient = gtk_overlay_new();
    GtkWidget* pLayout = gtk_layout_new(nullptr, nullptr);
    gtk_widget_set_hexpand(pClient, TRUE);
    gtk_widget_set_vexpand(pClient, TRUE);
    gtk_container_add(GTK_CONTAINER(pClient), pLayout);
    gtk_box_pack_start(GTK_BOX(box), pClient, TRUE, TRUE, 0);
    g_signal_connect(pClient, "get-child-position", G_CALLBACK(OnHostPosition), nullptr);
    gtk_widget_show(pLayout);
    gtk_widget_show(pClient);
    gtk_widget_show(box);
    frame.pClient = pClient;
    frame.pLayout = pLayout;
    UseTemplateFont(pClient, tmpl);

    const CSize base = m_sizeBaseUnits;
    const int cx = DialogUnitsToPixelsX(tmpl.cx, base);
    const int cy = DialogUnitsToPixelsY(tmpl.cy, base);
    frame.sizeClient = CSize(cx, cy);
    // A resizable window only gets a starting size. GTK fits a fixed one to its content, so there
    // the client area asks for the size itself. The template's height covers the client area
    // alone, hence the menu height added to the default size.
    if (tmpl.dwStyle & WS_THICKFRAME)
        gtk_window_set_default_size(window, cx, cy + nMenuHeight);
    else
        gtk_widget_set_size_request(pClient, cx, cy);
    CPoint position(DialogUnitsToPixelsX(tmpl.x, base), DialogUnitsToPixelsY(tmpl.y, base));
    // Template positions count from the owner's client area: an offset of (10, 20) with an origin
    // of (200, 150) moves the window to (210, 170).
    if (pOwnerFrame) {
        const CPoint origin = detail::GetClientOrigin(pOwnerFrame);
        position.x += origin.x;
        position.y += origin.y;
    }
    gtk_window_move(window, position.x, position.y);
    // An estimate without the decoration; OnFrameConfigure replaces it with the real rectangle.
    frame.rcFrame = CRect(position, CSize(cx, cy + nMenuHeight));

    // Later children lie on top: the template's first control is added last.
    GtkWidget* pDefault = nullptr;
    for (auto it = tmpl.items.rbegin(); it != tmpl.items.rend(); ++it) {
        const DialogItemTemplate& item = *it;
        WndKind kind = WndKind::Generic;
        GtkWidget* control = MakeControl(item, kind);
        WndRecord& controlRecord = CreateRecord(control, kind, item.nID, item.dwStyle | WS_CHILD);
        controlRecord.strText.assign(item.strText);
        if (kind == WndKind::Tab)
            controlRecord.tab = std::make_unique<detail::TabData>();
        const int x = DialogUnitsToPixelsX(item.x, base);
        const int y = DialogUnitsToPixelsY(item.y, base);
        const CRect rect(x, y, x + DialogUnitsToPixelsX(item.cx, base),
                         y + DialogUnitsToPixelsY(item.cy, base));
        if (kind == WndKind::Host)
            gtk_overlay_add_overlay(GTK_OVERLAY(pClient), control);
        else
            gtk_layout_put(GTK_LAYOUT(pLayout), control, rect.left, rect.top);
        detail::PlaceChild(control, rect);
        if (item.dwStyle & WS_DISABLED)
            gtk_widget_set_sensitive(control, FALSE);
        if (item.dwStyle & WS_VISIBLE)
            gtk_widget_show(control);
        // The items are walked backwards, so if several buttons have this style, the one that
        // comes first in the template ends up as the default.
        if (kind == WndKind::Button && (item.dwStyle & BS_DEFPUSHBUTTON)) {
            gtk_widget_set_can_default(control, TRUE);
            pDefault = control;
        }
    }
    if (pDefault) {
        gtk_window_set_default(window, pDefault);
        gtk_window_set_focus(window, pDefault);
    }

    // The frame's handlers are connected once the controls are in place, so none of them runs on a
    // half-built dialog.
    g_signal_connect(pFrame, "delete-event", G_CALLBACK(OnFrameDelete), nullptr);
    g_signal_connect(pFrame, "key-press-event", G_CALLBACK(OnFrameKeyPress), nullptr);
    g_signal_connect(pFrame, "configure-event", G_CALLBACK(OnFrameConfigure), nullptr);
    g_signal_connect(pFrame, "focus-in-event", G_CALLBACK(OnFrameFocus), nullptr);
    g_signal_connect(pFrame, "focus-out-event", G_CALLBACK(OnFrameFocus), nullptr);
    g_signal_connect(pClient, "size-allocate", G_CALLBACK(OnClientSizeAllocate), nullptr);

    // Must come before OnInitDialog, because GetDlgItem and the data exchange look for the
    // controls through m_hWnd.
    AttachOwned(pFrame);
    OnInitDialog();
    // m_hWnd is tested again since OnInitDialog may have destroyed the window. A modal dialog is
    // shown by DoModal instead.
    if (m_hWnd && !bModal && (tmpl.dwStyle & WS_VISIBLE))
        gtk_widget_show(m_hWnd);
    return true;
}

int CDialog::DoModal() {
    CWnd* pOwner = m_pParentWnd ? m_pParentWnd : AfxGetMainWnd();
    // A dialog that is itself the main window cannot be its own owner.
    if (pOwner == this)
        pOwner = nullptr;
    if (!CreateFromTemplate(m_nIDTemplate, pOwner, true))
        return -1;
    // EndDialog may already have been called in OnInitDialog; the loop is then skipped and its
    // result returned.
    if (m_hWnd && !m_bEnded) {
        GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
        m_pModalLoop = loop;
        // If the window is destroyed without EndDialog, for instance along with its owner, only
        // this handler ends the loop. The result is then IDCANCEL.
        const gulong nHandler = g_signal_connect(m_hWnd, "destroy", G_CALLBACK(QuitLoop), loop);
        gtk_widget_show(m_hWnd);
        g_main_loop_run(loop);
        // The handler holds the loop, which is released below, and DestroyWindow would still call
        // it. If the window is already gone, its handlers went with it.
        if (m_hWnd)
            g_signal_handler_disconnect(m_hWnd, nHandler);
        m_pModalLoop = nullptr;
        g_main_loop_unref(loop);
    }
    const int nResult = m_bEnded ? m_nModalResult : IDCANCEL;
    m_bModal = false;
    if (m_hWnd)
        DestroyWindow();
    return nResult;
}

// Stops the modal loop when it runs. Before the loop has started, the result is only recorded and
// DoModal picks it up; a modeless dialog is hidden but not destroyed.
void CDialog::EndDialog(int nResult) {
    m_nModalResult = nResult;
    m_bEnded = true;
    if (m_pModalLoop)
        g_main_loop_quit(m_pModalLoop);
    else if (!m_bModal && m_hWnd)
        gtk_widget_hide(m_hWnd);
}

// A member bound by DDX_Control is returned first, as long as it has a window. For other controls
// the dialog makes a wrapper on first use and keeps it, so the caller must not delete the result.
// When several controls share a number, the first one found is taken.
CWnd* CDialog::GetDlgItem(int nID) {
    if (auto it = m_boundItems.find(nID); it != m_boundItems.end() && it->second->m_hWnd)
        return it->second;
    const WndRecord* record = FindRecord(m_hWnd);
    if (!record || !record->frame)
        return nullptr;
    for (GtkWidget* child : detail::GetControls(*record->frame)) {
        const WndRecord* childRecord = FindRecord(child);
        if (!childRecord || childRecord->nID != static_cast<UINT>(nID))
            continue;
        std::unique_ptr<CWnd>& wrapper = m_otherItems[nID];
        if (!wrapper)
            wrapper = std::make_unique<CWnd>();
        // A wrapper kept from an earlier window of this dialog still refers to the old control. It
        // is attached to the new one, so the pointer handed out stays the same.
        if (wrapper->m_hWnd != child) {
            wrapper->Detach();
            wrapper->Attach(child);
        }
        return wrapper.get();
    }
    return nullptr;
}

bool CDialog::UpdateData(bool bSaveAndValidate) {
    CDataExchange dx(this, bSaveAndValidate);
    DoDataExchange(&dx);
    return true;
}

void CDialog::MapDialogRect(CRect& rect) const {
    platform::MapDialogRect(rect, m_sizeBaseUnits);
}

namespace {

gboolean OnAccelerator(GtkAccelGroup*, GObject* pWindow, guint, GdkModifierType, gpointer pID) {
    // The command number travels inside the pointer itself, so there is no memory to release.
    detail::RouteCommand(GTK_WIDGET(pWindow), GPOINTER_TO_UINT(pID));
    return TRUE;
}

} // namespace

void CDialog::AddAccelerator(UINT nKey, UINT nModifiers, UINT nID) {
    WndRecord* record = FindRecord(m_hWnd);
    if (!record || !record->frame)
        return;
    FrameData& frame = *record->frame;
    // The group is made for the first accelerator. The window takes its own reference, so this one
    // can be dropped and the pointer stays valid as long as the window keeps the group.
    if (!frame.pAccelGroup) {
        frame.pAccelGroup = gtk_accel_group_new();
        gtk_window_add_accel_group(GTK_WINDOW(m_hWnd), frame.pAccelGroup);
        g_object_unref(frame.pAccelGroup);
    }
    const auto mods = static_cast<GdkModifierType>(nModifiers);
    if (GtkWidget* item =
            frame.pMenu ? frame.pMenu->GetMenuItemWidget(nID, MF_BYCOMMAND) : nullptr) {
        // Set on the menu item, the key appears beside its label and activates the item itself.
        // The return keeps the same key from being connected to the window as well.
        gtk_widget_add_accelerator(item, "activate", frame.pAccelGroup, nKey, mods,
                                   GTK_ACCEL_VISIBLE);
        return;
    }
    // Commands without a menu item are sent straight from the window's accelerator group.
    gtk_accel_group_connect(
        frame.pAccelGroup, nKey, mods, GtkAccelFlags(0),
        g_cclosure_new(G_CALLBACK(OnAccelerator), GUINT_TO_POINTER(nID), nullptr));
}

bool CDialog::OnInitDialog() {
    // Runs the exchange while the controls exist but the window is not yet shown. An override that
    // leaves this call out leaves the DDX_Control members unbound.
    UpdateData(false);
    return true;
}

void CDialog::DoDataExchange(CDataExchange*) {}

// EndDialog would only hide a modeless dialog, so that one is destroyed here. OnCancel makes the
// same choice.
void CDialog::OnOK() {
    if (m_bModal)
        EndDialog(IDOK);
    else
        DestroyWindow();
}

void CDialog::OnCancel() {
    if (m_bModal)
        EndDialog(IDCANCEL);
    else
        DestroyWindow();
}

bool CDialog::OnCommand(UINT nID) {
    if (nID == static_cast<UINT>(IDOK)) {
        OnOK();
        return true;
    }
    if (nID == static_cast<UINT>(IDCANCEL)) {
        OnCancel();
        return true;
    }
    return false;
}

// Must name the same commands as OnCommand handles; a derived class that extends one has to extend
// the other.
bool CDialog::IsCommandHandled(UINT nID) const {
    return nID == static_cast<UINT>(IDOK) || nID == static_cast<UINT>(IDCANCEL);
}

void CDialog::OnClose() {
    // The close box takes the same path as Escape, so an override of OnCancel covers both.
    OnCancel();
}

void DDX_Control(CDataExchange* pDX, int nIDC, CWnd& rControl) {
    // The exchange runs at each UpdateData. A control that already has a window is left alone, so
    // the binding happens once.
    if (!pDX || !pDX->m_pDlgWnd || rControl.m_hWnd)
        return;
    CDialog& dlg = *pDX->m_pDlgWnd;
    CWnd* pItem = dlg.GetDlgItem(nIDC);
    if (!pItem)
        return;
    rControl.Bind(pItem->m_hWnd, false);
    // From here on GetDlgItem returns rControl itself instead of a wrapper. The dialog keeps only
    // a bare pointer and reads it in later lookups, so rControl must live as long as those can
    // happen.
    dlg.m_boundItems[nIDC] = &rControl;
    // Called last, when the object already has its window and can be found through the dialog.
    rControl.PreSubclassWindow();
}

} // namespace platform
