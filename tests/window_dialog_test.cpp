// Dialogs made from the templates: size, controls, geometry, keys, the close box,
// destruction, modal runs, icons, drops and the application loop.
#include "window_internal.h"
#include "window_test_util.h"

#include <algorithm>
#include <array>

namespace {

using namespace window_test;

// Builds dialogs from numbered templates and checks them twice over: through the wrapper classes
// and through the GTK widgets beneath. RecordingDialog logs hooks in events, command ids in
// commands and client sizes in sizes, so some tests clear those lists just before the action they
// watch. Expected geometry is computed from dialog units and the dialog's base units. Changes that
// GTK completes later are awaited with WaitUntil or Settle before they are asserted. Modal and
// application loops block the test, so the steps inside them are queued with RunSoon.
CSize TemplatePixels(const CDialog& dlg, int cx, int cy) {
    return CSize(DialogUnitsToPixelsX(cx, dlg.GetBaseUnits()),
                 DialogUnitsToPixelsY(cy, dlg.GetBaseUnits()));
}

// Needs a window that has been created and not yet destroyed, because the record found for the
// handle is used directly.
GtkWidget* ClientArea(const CWnd& wnd) {
    return detail::FindRecord(wnd.m_hWnd)->frame->pClient;
}

// Returns the child widgets in drawing order, later ones on top. Tests rely on the index, so the
// order matters as much as the content.
std::vector<GtkWidget*> Controls(const CWnd& wnd) {
    return detail::GetControls(*detail::FindRecord(wnd.m_hWnd)->frame);
}

TEST(Dialog, ClientAreaIsTheTemplateSizeInTheFontsUnits) {
    RecordingDialog dlg;
    ASSERT_TRUE(dlg.Create());
    EXPECT_EQ(dlg.GetBaseUnits(), GetDialogBaseUnits("ＭＳ Ｐゴシック", 9));
    // 286 x 372 is the template's size in dialog units. The client rectangle must have the
    // matching pixel size straight after Create, before GTK has laid anything out.
    const CSize expected = TemplatePixels(dlg, 286, 372);
    CRect rcClient;
    dlg.GetClientRect(rcClient);
    EXPECT_EQ(rcClient, CRect(CPoint(), expected));
    // GTK gives the client area exactly that size once the window is shown.
    ASSERT_TRUE(WaitUntil([&] { return gtk_widget_get_mapped(dlg.m_hWnd); }));
    // Being mapped does not yet mean that the final allocation has arrived, hence this second
    // wait. The message prints the size reached if it times out.
    ASSERT_TRUE(WaitUntil([&] {
        return gtk_widget_get_allocated_width(ClientArea(dlg)) == expected.cx &&
               gtk_widget_get_allocated_height(ClientArea(dlg)) == expected.cy;
    })) << gtk_widget_get_allocated_width(ClientArea(dlg))
        << " x " << gtk_widget_get_allocated_height(ClientArea(dlg));
    dlg.GetClientRect(rcClient);
    EXPECT_EQ(rcClient, CRect(CPoint(), expected));
    // Visibility is masked out on both sides because creation shows the window, whatever the
    // template's own bit says. The remaining bits must survive unchanged.
    EXPECT_EQ(dlg.GetStyle() & ~WS_VISIBLE, 0x90CF0040u & ~WS_VISIBLE);
    EXPECT_TRUE(dlg.IsWindowVisible());
    EXPECT_NE(dlg.GetMenu(), nullptr);
}

struct ControlCase {
    int nID;
    // A function and not a value, because GTK hands out type numbers at run time and the case
    // table is better off not holding them.
    GType (*type)();
    const char* pszText;
    bool bVisible;
    CRect rcUnits; // x, y, cx, cy
};

class TemplateControlTest : public testing::TestWithParam<ControlCase> {};

TEST_P(TemplateControlTest, ExistsWithTextVisibilityAndPlace) {
    const ControlCase& c = GetParam();
    RecordingDialog dlg;
    ASSERT_TRUE(dlg.Create());
    CWnd* pItem = dlg.GetDlgItem(c.nID);
    ASSERT_NE(pItem, nullptr);
    EXPECT_EQ(pItem->GetDlgCtrlID(), static_cast<UINT>(c.nID));
    EXPECT_TRUE(G_TYPE_CHECK_INSTANCE_TYPE(pItem->m_hWnd, c.type()));
    EXPECT_EQ(pItem->GetWindowText(), c.pszText);
    EXPECT_EQ((pItem->GetStyle() & WS_VISIBLE) != 0, c.bVisible);
    EXPECT_EQ(pItem->IsWindowVisible(), c.bVisible);
    CRect rect;
    pItem->GetWindowRect(rect);
    // GetWindowRect answers in screen coordinates, while the template places controls relative to
    // the client area.
    dlg.ScreenToClient(rect);
    const CSize base = dlg.GetBaseUnits();
    // Position and size are converted separately and then added. Converting the sum of the units
    // could round to a neighbouring pixel. The right and bottom members of rcUnits hold width and
    // height, not edges.
    const int x = DialogUnitsToPixelsX(c.rcUnits.left, base);
    const int y = DialogUnitsToPixelsY(c.rcUnits.top, base);
    EXPECT_EQ(rect, CRect(x, y, x + DialogUnitsToPixelsX(c.rcUnits.right, base),
                          y + DialogUnitsToPixelsY(c.rcUnits.bottom, base)));
}

INSTANTIATE_TEST_SUITE_P(
    MainWindow, TemplateControlTest,
    testing::Values(ControlCase{IDC_BROWSER, gtk_event_box_get_type, "", true, {35, 156, 159, 111}},
                    ControlCase{IDC_TABS, gtk_notebook_get_type, "Tab1", true, {4, 37, 197, 108}},
                    ControlCase{
                        IDC_FILENAME, gtk_frame_get_type, "Static", false, {0, 10, 189, 13}}));

// Controls are added in reverse template order, so that the first one in the template is the last
// child and is drawn over the others. Here that is the browser, which has to cover the tab strip.
TEST(Dialog, FirstTemplateControlLiesOnTop) {
    RecordingDialog dlg;
    ASSERT_TRUE(dlg.Create());
    const std::vector<GtkWidget*> children = Controls(dlg);
    // Gives the child index of a control by its id. An id without a control would fail on the null
    // item, so this is for ids the template has.
    auto position = [&](int nID) {
        return std::find(children.begin(), children.end(), dlg.GetDlgItem(nID)->m_hWnd) -
               children.begin();
    };
    // Later children are drawn over earlier ones.
    EXPECT_LT(position(IDC_FILENAME), position(IDC_TABS));
    EXPECT_LT(position(IDC_TABS), position(IDC_BROWSER));
}

TEST(Dialog, ControlsKeepTheirStyles) {
    RecordingDialog dlg;
    ASSERT_TRUE(dlg.Create());
    // The WS_VISIBLE bit is absent from this value: the label starts hidden, unlike the two
    // controls below.
    EXPECT_EQ(dlg.m_wndFileName.GetStyle(), 0x4002120Cu);
    EXPECT_EQ(dlg.m_wndTabs.GetStyle(), WS_CHILD | WS_VISIBLE);
    EXPECT_EQ(dlg.m_browser.GetStyle(), WS_CHILD | WS_VISIBLE);
}

TEST(Dialog, DataExchangeRunsInsideTheBaseInitialisation) {
    RecordingDialog dlg;
    // Both flags start with the opposite of the expected value, so a hook that never runs fails
    // the checks.
    bool bBoundInInit = false;
    bool bVisibleInInit = true;
    dlg.onInit = [&] {
        bVisibleInInit = gtk_widget_get_visible(dlg.m_hWnd);
        bBoundInInit = dlg.m_wndTabs.m_hWnd != nullptr;
    };
    ASSERT_TRUE(dlg.Create());
    // The controls are bound before the recorded OnInitDialog step, which is why code in that hook
    // may already use the member wrappers.
    EXPECT_EQ(dlg.events, (std::vector<std::string>{"DoDataExchange", "OnInitDialog"}));
    EXPECT_TRUE(bBoundInInit);
    EXPECT_FALSE(bVisibleInInit); // shown once the creation ends
    EXPECT_TRUE(gtk_widget_get_visible(dlg.m_hWnd));
    EXPECT_EQ(dlg.m_wndTabs.m_hWnd, dlg.GetDlgItem(IDC_TABS)->m_hWnd);
    EXPECT_EQ(dlg.m_wndFileName.m_hWnd, dlg.GetDlgItem(IDC_FILENAME)->m_hWnd);
    EXPECT_EQ(dlg.m_browser.m_hWnd, dlg.GetDlgItem(IDC_BROWSER)->m_hWnd);
    // GetDlgItem gives the bound wrapper.
    EXPECT_EQ(dlg.GetDlgItem(IDC_TABS), &dlg.m_wndTabs);
    EXPECT_EQ(dlg.GetDlgItem(4242), nullptr);
}

TEST(Dialog, SecondCreateIsRefused) {
    RecordingDialog dlg;
    ASSERT_TRUE(dlg.Create());
    EXPECT_FALSE(dlg.Create());
    // An id without a template must fail cleanly, leaving the handle null and not a half-built
    // window.
    RecordingDialog missing(4711);
    EXPECT_FALSE(missing.Create());
    EXPECT_EQ(missing.m_hWnd, nullptr);
}

// The control is a frame with a label inside: the frame carries the sunken border and the label
// carries the text. Text calls on the wrapper therefore have to reach the child.
TEST(Static, SunkenOneLineLabel) {
    RecordingDialog dlg;
    ASSERT_TRUE(dlg.Create());
    GtkWidget* frame = dlg.m_wndFileName.m_hWnd;
    ASSERT_TRUE(GTK_IS_FRAME(frame));
    EXPECT_EQ(gtk_frame_get_shadow_type(GTK_FRAME(frame)), GTK_SHADOW_IN);
    GtkLabel* label = GTK_LABEL(gtk_bin_get_child(GTK_BIN(frame)));
    EXPECT_STREQ(gtk_label_get_text(label), "Static");
    EXPECT_FLOAT_EQ(gtk_label_get_xalign(label), 0.0f);
    EXPECT_FLOAT_EQ(gtk_label_get_yalign(label), 0.5f);
    EXPECT_FALSE(gtk_label_get_line_wrap(label));
    EXPECT_TRUE(gtk_label_get_single_line_mode(label));
    EXPECT_EQ(gtk_label_get_ellipsize(label), PANGO_ELLIPSIZE_END);

    // The path holds an ampersand, an underscore and Japanese characters. All must appear
    // literally, with no treatment as markup or as a mnemonic.
    const std::string path = "/home/user/メール/message & reply_1.eml";
    dlg.m_wndFileName.SetWindowText(path);
    EXPECT_EQ(gtk_label_get_text(label), path);
    EXPECT_EQ(dlg.m_wndFileName.GetWindowText(), path);
    // A second wrapper of the same control sees the same text.
    EXPECT_EQ(dlg.GetDlgItem(IDC_FILENAME)->GetWindowText(), path);
}

TEST(Dialog, TitleIsTheWindowText) {
    RecordingDialog dlg;
    ASSERT_TRUE(dlg.Create());
    EXPECT_EQ(dlg.GetWindowText(), "Pemblor");
    dlg.SetWindowText("ﾊﾞｰｼﾞｮﾝ情報");
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(dlg.m_hWnd)), "ﾊﾞｰｼﾞｮﾝ情報");
    EXPECT_EQ(dlg.GetWindowText(), "ﾊﾞｰｼﾞｮﾝ情報");
}

TEST(Dialog, ShowAndHideChildren) {
    RecordingDialog dlg;
    ASSERT_TRUE(dlg.Create());
    // ShowWindow returns the earlier visibility, not success: false here because the label was
    // hidden, true below because the tabs were shown.
    EXPECT_FALSE(dlg.m_wndFileName.ShowWindow(SW_SHOW));
    EXPECT_TRUE(dlg.m_wndFileName.IsWindowVisible());
    EXPECT_TRUE(dlg.m_wndTabs.ShowWindow(SW_HIDE));
    EXPECT_EQ(dlg.m_wndTabs.GetStyle() & WS_VISIBLE, 0u);
    // ModifyStyle returns whether the style changed. Adding the bit shows the widget, and adding
    // it a second time returns false.
    EXPECT_TRUE(dlg.m_wndTabs.ModifyStyle(0, WS_VISIBLE));
    EXPECT_TRUE(gtk_widget_get_visible(dlg.m_wndTabs.m_hWnd));
    EXPECT_FALSE(dlg.m_wndTabs.ModifyStyle(0, WS_VISIBLE));
}

class MoveWindowTest : public testing::TestWithParam<CRect> {};

// The rectangle passed in client coordinates must come back the same after the conversion from
// screen coordinates, and at once, without waiting for GTK.
TEST_P(MoveWindowTest, WindowRectRoundTripsInClientCoordinates) {
    RecordingDialog dlg;
    ASSERT_TRUE(CreateShown(dlg));
    const CRect wanted = GetParam();
    dlg.m_wndTabs.MoveWindow(wanted);
    CRect rect;
    dlg.m_wndTabs.GetWindowRect(rect);
    dlg.ScreenToClient(rect);
    EXPECT_EQ(rect, wanted);
    CRect rcClient;
    dlg.m_wndTabs.GetClientRect(rcClient);
    EXPECT_EQ(rcClient, CRect(CPoint(), wanted.Size()));
    // The parts of MoveWindow(x, y, w, h) give the same.
    dlg.m_browser.MoveWindow(wanted.left, wanted.top, wanted.Width(), wanted.Height(), true);
    dlg.m_browser.GetWindowRect(&rect);
    dlg.ScreenToClient(&rect);
    EXPECT_EQ(rect, wanted);
    // The rectangle from (0, 100) to (501, 40) has a height of -60 and the one at (3, 4) is empty.
    // Both must round-trip in the wrapper's numbers, but GTK cannot allocate them, so the
    // comparison with the real widget ends here.
    if (wanted.Width() < 60 || wanted.Height() < 60)
        return;
    // GTK puts the control there, on the screen where GetWindowRect says.
    ASSERT_TRUE(WaitUntil([&] {
        GtkAllocation a;
        gtk_widget_get_allocation(dlg.m_wndTabs.m_hWnd, &a);
        return CRect(a.x, a.y, a.x + a.width, a.y + a.height) == wanted;
    }));
    int x = 0;
    int y = 0;
    // Builds the screen position independently of the wrapper: the origin of the top-level window
    // plus the control's offset inside it.
    gdk_window_get_origin(gtk_widget_get_window(dlg.m_hWnd), &x, &y);
    int dx = 0;
    int dy = 0;
    ASSERT_TRUE(gtk_widget_translate_coordinates(dlg.m_wndTabs.m_hWnd, dlg.m_hWnd, 0, 0, &dx, &dy));
    dlg.m_wndTabs.GetWindowRect(rect);
    EXPECT_EQ(rect.TopLeft(), CPoint(x + dx, y + dy));
}

INSTANTIATE_TEST_SUITE_P(Rects, MoveWindowTest,
                         testing::Values(CRect(0, 0, 300, 200), CRect(12, 34, 212, 334),
                                         CRect(5, 60, 495, 580), CRect(0, 100, 501, 40),
                                         CRect(3, 4, 3, 4)));

// The rectangle of a top-level window includes the menu bar, and its client area does not. A
// height of 380 therefore leaves 380 minus the menu's height, and the client origin lies that much
// below y = 50.
TEST(Dialog, TopLevelMoveTakesEffectAtOnce) {
    RecordingDialog dlg;
    ASSERT_TRUE(CreateShown(dlg));
    dlg.MoveWindow(40, 50, 420, 380, true);
    CRect rect;
    dlg.GetWindowRect(rect);
    EXPECT_EQ(rect, CRect(40, 50, 460, 430));
    const int nMenuHeight = gtk_widget_get_allocated_height(dlg.GetMenu()->GetSafeHmenu());
    CRect rcClient;
    dlg.GetClientRect(rcClient);
    EXPECT_EQ(rcClient, CRect(0, 0, 420, 380 - nMenuHeight));
    // The window system follows, and OnSize reports the new client size.
    ASSERT_TRUE(WaitUntil(
        [&] { return !dlg.sizes.empty() && dlg.sizes.back() == CSize(420, 380 - nMenuHeight); }));
    // Asks the window system itself, after the resize has come through, to confirm that the
    // rectangle reported earlier was not just a remembered request.
    GdkRectangle extents;
    gdk_window_get_frame_extents(gtk_widget_get_window(dlg.m_hWnd), &extents);
    EXPECT_EQ(CRect(extents.x, extents.y, extents.x + extents.width, extents.y + extents.height),
              CRect(40, 50, 460, 430));
    dlg.GetWindowRect(rect);
    EXPECT_EQ(rect, CRect(40, 50, 460, 430));
    CPoint origin;
    dlg.ClientToScreen(origin);
    EXPECT_EQ(origin, CPoint(40, 50 + nMenuHeight));
}

TEST(Dialog, OnSizeReportsTheFirstLayout) {
    RecordingDialog dlg;
    ASSERT_TRUE(CreateShown(dlg));
    const CSize expected = TemplatePixels(dlg, 286, 372);
    ASSERT_TRUE(WaitUntil([&] { return !dlg.sizes.empty(); }));
    EXPECT_EQ(dlg.sizes.front(), expected);
    // Gives further layout passes time to happen, so that a repeated report of the same size would
    // show up in the count.
    Settle();
    EXPECT_EQ(dlg.sizes.size(), 1u); // unchanged sizes are not reported again
}

// A key, where the focus is when it is pressed, and the one hook it should reach. A null
// expectation means that the dialog must leave the key alone.
struct KeyCase {
    guint keyval;
    bool bFocusInHost;
    const char* pszExpected; // event, or nullptr for none
};

class DialogKeyTest : public testing::TestWithParam<KeyCase> {};

TEST_P(DialogKeyTest, EnterAndEscapeOutsideTheHost) {
    const KeyCase& c = GetParam();
    RecordingDialog dlg;
    ASSERT_TRUE(CreateShown(dlg));
    // Stands in for any widget inside the host that handles keys itself. With the focus there,
    // Enter and Escape belong to it and must not close the dialog.
    GtkWidget* entry = gtk_entry_new();
    ASSERT_TRUE(dlg.m_browser.HostWidget(entry));
    EXPECT_EQ(dlg.m_browser.GetHostedWidget(), entry);
    if (c.bFocusInHost)
        gtk_widget_grab_focus(entry);
    else
        gtk_window_set_focus(GTK_WINDOW(dlg.m_hWnd), nullptr);
    // Creation has already logged its own hooks, which would spoil the exact comparison below.
    dlg.events.clear();
    dlg.commands.clear();
    SendKey(dlg.m_hWnd, c.keyval);
    // Needed for the cases that expect nothing: a late event must have had its chance before the
    // lists are found empty.
    PumpEvents();
    if (c.pszExpected) {
        EXPECT_EQ(dlg.events, std::vector<std::string>{c.pszExpected});
        EXPECT_EQ(dlg.commands, std::vector<UINT>{static_cast<UINT>(
                                    c.keyval == GDK_KEY_Escape ? IDCANCEL : IDOK)});
    } else {
        EXPECT_TRUE(dlg.events.empty());
        EXPECT_TRUE(dlg.commands.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Keys, DialogKeyTest,
                         testing::Values(KeyCase{GDK_KEY_Return, false, "OnOK"},
                                         KeyCase{GDK_KEY_KP_Enter, false, "OnOK"},
                                         KeyCase{GDK_KEY_Escape, false, "OnCancel"},
                                         KeyCase{GDK_KEY_Return, true, nullptr},
                                         KeyCase{GDK_KEY_Escape, true, nullptr},
                                         KeyCase{GDK_KEY_a, false, nullptr}));

TEST(Dialog, CloseBoxReachesOnCancel) {
    RecordingDialog dlg;
    ASSERT_TRUE(CreateShown(dlg));
    dlg.events.clear();
    gtk_window_close(GTK_WINDOW(dlg.m_hWnd));
    // gtk_window_close only queues the request, so the hook runs later from the main loop.
    ASSERT_TRUE(WaitUntil([&] { return !dlg.events.empty(); }));
    EXPECT_EQ(dlg.events, std::vector<std::string>{"OnCancel"});
    EXPECT_NE(dlg.m_hWnd, nullptr); // only OnCancel decides
}

TEST(Dialog, ModelessOkAndCancelDestroyByDefault) {
    for (int nCommand : {IDOK, IDCANCEL}) {
        RecordingDialog dlg;
        dlg.bCloseOnOKCancel = true;
        ASSERT_TRUE(CreateShown(dlg));
        SendKey(dlg.m_hWnd, nCommand == IDOK ? GDK_KEY_Return : GDK_KEY_Escape);
        // Checked with no pumping in between: the window must be gone by the time the key has been
        // delivered.
        EXPECT_EQ(dlg.m_hWnd, nullptr);
        EXPECT_EQ(dlg.events.back(), "PostNcDestroy");
    }
}

TEST(Dialog, DestroyCallsOnDestroyWithChildrenThenPostNcDestroy) {
    std::vector<std::string> events;
    GtkWidget* pWidget = nullptr;
    {
        RecordingDialog dlg;
        // The log lives outside the dialog, so it can still be read after the destructor has run.
        dlg.pEvents = &events;
        ASSERT_TRUE(CreateShown(dlg));
        pWidget = dlg.m_hWnd;
        // GObject sets pWidget to null when the widget goes away. This tells real destruction from
        // a wrapper that has merely dropped its handle.
        g_object_add_weak_pointer(G_OBJECT(pWidget), reinterpret_cast<gpointer*>(&pWidget));
        dlg.m_wndTabs.InsertItem(0, "HTML", 7);
        int nTabsDuringDestroy = -1;
        bool bMenuDuringDestroy = false;
        // The hook must still find the tab item and the menu, since code that saves state on
        // destruction reads them there. The starting values -1 and false cannot pass for a good
        // result.
        dlg.onDestroy = [&] {
            nTabsDuringDestroy = dlg.m_wndTabs.GetItemCount();
            bMenuDuringDestroy = dlg.GetMenu() != nullptr;
        };
        events.clear();
        EXPECT_TRUE(dlg.DestroyWindow());
        EXPECT_EQ(events, (std::vector<std::string>{"OnDestroy", "PostNcDestroy"}));
        EXPECT_EQ(nTabsDuringDestroy, 1);
        EXPECT_TRUE(bMenuDuringDestroy);
        EXPECT_EQ(dlg.m_hWnd, nullptr);
        EXPECT_EQ(dlg.m_wndTabs.m_hWnd, nullptr);
        // A second call has no window left to destroy, so it reports false and logs no further
        // hooks.
        EXPECT_FALSE(dlg.DestroyWindow());
        EXPECT_EQ(pWidget, nullptr);
    }
    EXPECT_EQ(events.size(), 2u); // the destructor adds nothing
}

TEST(Dialog, DestroyedFromOutsideStillRunsBothHooksInOrder) {
    std::vector<std::string> events;
    RecordingDialog dlg;
    dlg.pEvents = &events;
    ASSERT_TRUE(dlg.Create());
    bool bChildAlive = false;
    dlg.onDestroy = [&] { bChildAlive = dlg.m_wndTabs.m_hWnd != nullptr; };
    events.clear();
    // Bypasses DestroyWindow, as when GTK or an owner takes the widget down. The wrapper has to
    // notice and run the same two hooks, with the children still bound in the first.
    gtk_widget_destroy(dlg.m_hWnd);
    PumpEvents();
    EXPECT_EQ(events, (std::vector<std::string>{"OnDestroy", "PostNcDestroy"}));
    EXPECT_TRUE(bChildAlive);
    EXPECT_EQ(dlg.m_hWnd, nullptr);
}

// Leaving the scope without DestroyWindow must not leave the widget behind; the weak pointer turns
// null if it is really gone.
TEST(Dialog, DestructorDestroysTheWindow) {
    GtkWidget* pWidget = nullptr;
    {
        RecordingDialog dlg;
        ASSERT_TRUE(dlg.Create());
        pWidget = dlg.m_hWnd;
        g_object_add_weak_pointer(G_OBJECT(pWidget), reinterpret_cast<gpointer*>(&pWidget));
    }
    EXPECT_EQ(pWidget, nullptr);
}

TEST(Dialog, IconsGoToTheWindow) {
    RecordingDialog dlg;
    ASSERT_TRUE(dlg.Create());
    HICON hIcon = AfxLoadIcon(IDR_MAINFRAME);
    // SetIcon returns the icon it replaces. The large and the small icon are separate slots, so
    // both first calls return null, and the last call below gets the large one back.
    EXPECT_EQ(dlg.SetIcon(hIcon, true), nullptr);
    EXPECT_EQ(dlg.SetIcon(hIcon, false), nullptr);
    EXPECT_EQ(dlg.GetIcon(true), hIcon);
    GList* list = gtk_window_get_icon_list(GTK_WINDOW(dlg.m_hWnd));
    ASSERT_EQ(g_list_length(list), 2u);
    EXPECT_EQ(gdk_pixbuf_get_width(GDK_PIXBUF(list->data)), 32);
    EXPECT_EQ(gdk_pixbuf_get_width(GDK_PIXBUF(list->next->data)), 16);
    // The list belongs to the caller but the pixbufs in it do not, so the list nodes alone are
    // freed.
    g_list_free(list);
    EXPECT_EQ(dlg.SetIcon(nullptr, true), hIcon);
}

// A widget that was never made a drop target has no target list at all, which counts as not
// accepting.
bool AcceptsUriLists(GtkWidget* pWidget) {
    GtkTargetList* targets = gtk_drag_dest_get_target_list(pWidget);
    guint info = 0;
    return targets &&
           gtk_target_list_find(targets, gdk_atom_intern_static_string("text/uri-list"), &info);
}

TEST(Dialog, DropTargets) {
    RecordingDialog dlg;
    ASSERT_TRUE(dlg.Create());
    EXPECT_FALSE(AcceptsUriLists(dlg.m_hWnd));
    EXPECT_EQ(gtk_drag_dest_get_target_list(dlg.m_wndTabs.m_hWnd), nullptr);
    dlg.DragAcceptFiles(true);
    EXPECT_TRUE(AcceptsUriLists(dlg.m_hWnd));
    GtkWidget* hosted = gtk_drawing_area_new();
    ASSERT_TRUE(dlg.m_browser.HostWidget(hosted));
    // Imitates a hosted widget that registers itself for drops. Turning drops off on the host must
    // reach it too, or it would catch files meant for the dialog behind it.
    gtk_drag_dest_set(hosted, GTK_DEST_DEFAULT_ALL, nullptr, 0, GDK_ACTION_COPY);
    dlg.m_browser.DragAcceptFiles(false);
    EXPECT_EQ(gtk_drag_dest_get_target_list(hosted), nullptr);
    EXPECT_EQ(gtk_drag_dest_get_target_list(dlg.m_browser.m_hWnd), nullptr);
    EXPECT_TRUE(AcceptsUriLists(dlg.m_hWnd));
    dlg.DragAcceptFiles(false);
    EXPECT_FALSE(AcceptsUriLists(dlg.m_hWnd));
    EXPECT_FALSE(dlg.m_wndTabs.HostWidget(gtk_label_new("x")) && "a tab control hosts nothing");
}

// Hosting a second widget destroys the first, as the weak pointer shows, so a caller must not keep
// using the old one. The new widget is made visible without a separate show call.
TEST(Dialog, HostReplacesItsWidget) {
    RecordingDialog dlg;
    ASSERT_TRUE(dlg.Create());
    GtkWidget* first = gtk_label_new("first");
    GtkWidget* second = gtk_label_new("second");
    g_object_add_weak_pointer(G_OBJECT(first), reinterpret_cast<gpointer*>(&first));
    ASSERT_TRUE(dlg.m_browser.HostWidget(first));
    ASSERT_TRUE(dlg.m_browser.HostWidget(second));
    EXPECT_EQ(first, nullptr);
    EXPECT_EQ(dlg.m_browser.GetHostedWidget(), second);
    EXPECT_TRUE(gtk_widget_get_visible(second));
}

// Logs the commands that reach the application and then passes them on, so the default handling
// still takes place.
class TestApp : public CWinApp {
public:
    std::vector<UINT> commands;
    bool OnCommand(UINT nID) override {
        commands.push_back(nID);
        return CWinApp::OnCommand(nID);
    }
};

struct ModalCase {
    const char* pszHow;
    int nExpected;
};

class AboutBoxTest : public testing::TestWithParam<ModalCase> {};

// DoModal does not return until the dialog ends, so the checks and the closing action are queued
// from the initialisation hook and run inside the modal loop.
TEST_P(AboutBoxTest, RunsModallyOverTheMainWindow) {
    TestApp app;
    RecordingDialog main;
    ASSERT_TRUE(CreateShown(main));
    // The dialog is given no owner of its own; it must pick up the application's main window,
    // which the transient check below confirms.
    app.m_pMainWnd = &main;
    RecordingDialog about(IDD_ABOUTBOX);
    about.bCloseOnOKCancel = true;
    bool bChecked = false;
    const std::string how = GetParam().pszHow;
    about.onInit = [&] {
        RunSoon([&] {
            ASSERT_TRUE(WaitUntil([&] { return gtk_widget_get_mapped(about.m_hWnd); }));
            GtkWindow* window = GTK_WINDOW(about.m_hWnd);
            EXPECT_TRUE(gtk_window_get_modal(window));
            EXPECT_EQ(gtk_window_get_transient_for(window), GTK_WINDOW(main.m_hWnd));
            EXPECT_EQ(about.GetWindowText(), "ﾊﾞｰｼﾞｮﾝ情報 Pemblor");
            CRect rcClient;
            about.GetClientRect(rcClient);
            EXPECT_EQ(rcClient.Size(), TemplatePixels(about, 193, 35));
            EXPECT_EQ(gtk_widget_get_allocated_width(ClientArea(about)), rcClient.Width());
            CWnd* pOK = about.GetDlgItem(IDOK);
            ASSERT_NE(pOK, nullptr);
            EXPECT_EQ(pOK->GetWindowText(), "OK");
            EXPECT_TRUE(gtk_widget_has_default(pOK->m_hWnd));
            // Set after the assertions, because a failed ASSERT leaves just this callback. The
            // check after DoModal then shows whether the callback got this far.
            bChecked = true;
            // Five ways out. Destroying the owner must also end the modal loop, and with IDCANCEL,
            // since nobody has confirmed anything.
            if (how == "button")
                gtk_button_clicked(GTK_BUTTON(pOK->m_hWnd));
            else if (how == "enter")
                SendKey(about.m_hWnd, GDK_KEY_Return);
            else if (how == "escape")
                SendKey(about.m_hWnd, GDK_KEY_Escape);
            else if (how == "close box")
                gtk_window_close(window);
            else if (how == "owner destroyed")
                main.DestroyWindow();
        });
    };
    EXPECT_EQ(about.DoModal(), GetParam().nExpected);
    EXPECT_TRUE(bChecked);
    EXPECT_EQ(about.m_hWnd, nullptr);
    // OK and Cancel belong to the dialog and must not travel on to the application's command
    // handling.
    EXPECT_TRUE(app.commands.empty());
}

INSTANTIATE_TEST_SUITE_P(Ways, AboutBoxTest,
                         testing::Values(ModalCase{"button", IDOK}, ModalCase{"enter", IDOK},
                                         ModalCase{"escape", IDCANCEL},
                                         ModalCase{"close box", IDCANCEL},
                                         ModalCase{"owner destroyed", IDCANCEL}));

TEST(AboutBox, ShowsTheIconAndVersion) {
    RecordingDialog about(IDD_ABOUTBOX);
    ASSERT_TRUE(about.Create());
    std::vector<GtkWidget*> children = Controls(about);
    ASSERT_EQ(children.size(), 3u);
    // Added last to first: the icon is the last child.
    ASSERT_TRUE(GTK_IS_IMAGE(children[2]));
    GdkPixbuf* image = gtk_image_get_pixbuf(GTK_IMAGE(children[2]));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(gdk_pixbuf_get_width(image), 32);
    ASSERT_TRUE(GTK_IS_FRAME(children[1]));
    GtkLabel* label = GTK_LABEL(gtk_bin_get_child(GTK_BIN(children[1])));
    EXPECT_STREQ(gtk_label_get_text(label), "Pemblor Version 2.0");
    // The version text uses the same frame and label pair as the main window's file name, but
    // without the sunken border.
    EXPECT_EQ(gtk_frame_get_shadow_type(GTK_FRAME(children[1])), GTK_SHADOW_NONE);
    EXPECT_FALSE(gtk_window_get_resizable(GTK_WINDOW(about.m_hWnd)));
}

// The result is set before a loop exists. DoModal has to notice that and return 42 straight away,
// as nothing would come later to end the loop.
TEST(AboutBox, EndDialogDuringInitialisationSkipsTheLoop) {
    RecordingDialog about(IDD_ABOUTBOX);
    about.onInit = [&] { about.EndDialog(42); };
    EXPECT_EQ(about.DoModal(), 42);
    EXPECT_EQ(about.m_hWnd, nullptr);
}

TEST(Application, LoopEndsWithTheMainWindow) {
    TestApp app;
    RecordingDialog main;
    // A close request ends in OnCancel, which leaves the window open unless this is set. Without
    // it the loop below would have no reason to end.
    main.bCloseOnOKCancel = true;
    ASSERT_TRUE(main.Create());
    app.m_pMainWnd = &main;
    EXPECT_EQ(AfxGetApp(), &app);
    EXPECT_EQ(AfxGetMainWnd(), &main);
    // The Exit item is not the dialog's: the application asks the window to close.
    RunSoon([&] {
        gtk_menu_item_activate(
            GTK_MENU_ITEM(main.GetMenu()->GetMenuItemWidget(ID_APP_EXIT, MF_BYCOMMAND)));
    });
    EXPECT_EQ(app.Run(), 0);
    // The command shows up once in both logs: the dialog sees it, and the application, which
    // handles it, sees it too. Destroying the window then clears m_pMainWnd and ends the loop.
    EXPECT_EQ(app.commands, std::vector<UINT>{ID_APP_EXIT});
    EXPECT_EQ(main.commands, std::vector<UINT>{ID_APP_EXIT});
    EXPECT_EQ(main.m_hWnd, nullptr);
    EXPECT_EQ(app.m_pMainWnd, nullptr);
    EXPECT_EQ(main.events.back(), "PostNcDestroy");
}

// The main window goes away before the loop starts. The request to quit must be remembered until
// Run, which would otherwise wait for an event that has already happened.
TEST(Application, QuitBeforeRunReturnsAtOnce) {
    TestApp app;
    RecordingDialog main;
    ASSERT_TRUE(main.Create());
    app.m_pMainWnd = &main;
    main.DestroyWindow();
    EXPECT_EQ(app.m_pMainWnd, nullptr);
    EXPECT_EQ(app.Run(), 0);
}

} // namespace

namespace {

// The colour drawn at a client point, read back from the X server.
std::array<int, 3> ScreenColour(CWnd& dlg, CPoint point) {
    dlg.ClientToScreen(point);
    // Reads from the root window, not from the widget, so the result is what ends up on top after
    // overlapping widgets are drawn.
    GdkPixbuf* pixbuf =
        gdk_pixbuf_get_from_window(gdk_get_default_root_window(), point.x, point.y, 1, 1);
    // Real channels run from 0 to 255, so a failed read cannot be taken for an expected colour.
    if (!pixbuf)
        return {-1, -1, -1};
    const guchar* p = gdk_pixbuf_get_pixels(pixbuf);
    std::array<int, 3> colour{p[0], p[1], p[2]};
    g_object_unref(pixbuf);
    return colour;
}

gboolean PaintRed(GtkWidget*, cairo_t* cr, gpointer) {
    cairo_set_source_rgb(cr, 1.0, 0.0, 0.0);
    cairo_paint(cr);
    // TRUE stops further draw handling, so nothing is painted over the red.
    return TRUE;
}

class HostOverTabsTest : public testing::TestWithParam<bool> {};

TEST_P(HostOverTabsTest, HostedWidgetIsDrawnOverTheTabStrip) {
    RecordingDialog dlg;
    CToolBar bar;
    // Both rectangles live outside the hook: it fills in rcPage during creation, and the colour
    // probes use it afterwards.
    CRect rcTabs(0, 60, 400, 460);
    CRect rcPage;
    // All of it during the initialisation, before the window is shown, as the
    // main window does.
    dlg.onInit = [&] {
        if (GetParam()) {
            ASSERT_TRUE(bar.Create(&dlg, 0x50002800, AFX_IDW_TOOLBAR));
            ASSERT_TRUE(bar.LoadToolBar(IDR_TOOLBAR));
            bar.SetButtonStyle(2, TBBS_CHECKBOX);
            bar.CheckButton(ID_SHOW_FILENAME, true);
            dlg.RepositionBars(AFX_IDW_CONTROLBAR_FIRST, AFX_IDW_CONTROLBAR_LAST, 0);
        }
        dlg.m_wndFileName.ShowWindow(SW_SHOW);
        // From y = 45 with height 15 the label ends at 60, exactly where the tab strip begins.
        dlg.m_wndFileName.MoveWindow(0, 45, 400, 15);
        GtkWidget* area = gtk_drawing_area_new();
        g_signal_connect(area, "draw", G_CALLBACK(PaintRed), nullptr);
        ASSERT_TRUE(dlg.m_browser.HostWidget(area));
        for (int i = 0; i < 3; ++i)
            dlg.m_wndTabs.InsertItem(i, "Tab" + std::to_string(i), i);
        dlg.m_wndTabs.MoveWindow(rcTabs);
        rcPage = rcTabs;
        // Shrinks the copy to the display area, so that the browser overlaps the strip's widget
        // but leaves the tab row uncovered.
        dlg.m_wndTabs.AdjustRect(false, rcPage);
        dlg.m_browser.MoveWindow(rcPage);
    };
    ASSERT_TRUE(CreateShown(dlg));
    // The colours are read back from the screen, so painting must have reached the X server first.
    Settle(300);
    const std::array<int, 3> red{255, 0, 0};
    EXPECT_EQ(ScreenColour(dlg, CPoint(rcPage.left + 5, rcPage.top + 5)), red);
    EXPECT_EQ(ScreenColour(
                  dlg, CPoint((rcPage.left + rcPage.right) / 2, (rcPage.top + rcPage.bottom) / 2)),
              red);
    EXPECT_EQ(ScreenColour(dlg, CPoint(rcPage.right - 5, rcPage.bottom - 5)), red);
    // The tabs stay visible above the display area.
    EXPECT_NE(ScreenColour(dlg, CPoint(rcPage.left + 5, rcTabs.top + 5)), red);
    // A later change of the strip repaints it under the hosted widget.
    dlg.m_wndTabs.InsertItem(3, "Tab3", 3);
    // Forces the strip alone to redraw. The centre must stay red, which fails if the strip paints
    // over its sibling.
    gtk_widget_queue_draw(dlg.m_wndTabs.m_hWnd);
    Settle(200);
    EXPECT_EQ(ScreenColour(
                  dlg, CPoint((rcPage.left + rcPage.right) / 2, (rcPage.top + rcPage.bottom) / 2)),
              red);
}

INSTANTIATE_TEST_SUITE_P(WithAndWithoutToolBar, HostOverTabsTest, testing::Bool());

} // namespace

namespace {

// Selection data holding a text/uri-list, as a drop delivers it: offered on the
// clipboard by this process and read back through the X server.
GtkSelectionData* UriListSelection(const std::string& uriList) {
    // The clipboard callback cannot capture anything and runs after the call that registers it, so
    // the text needs static storage. Each call replaces the text of the one before.
    static std::string s_text;
    s_text = uriList;
    GtkClipboard* clipboard = gtk_clipboard_get(gdk_atom_intern_static_string("PEMBLOR_TEST"));
    static const GtkTargetEntry kTarget = {const_cast<gchar*>("text/uri-list"), 0, 0};
    gtk_clipboard_set_with_data(
        clipboard, &kTarget, 1,
        [](GtkClipboard*, GtkSelectionData* data, guint, gpointer) {
            gtk_selection_data_set(data, gdk_atom_intern_static_string("text/uri-list"), 8,
                                   reinterpret_cast<const guchar*>(s_text.data()),
                                   static_cast<gint>(s_text.size()));
        },
        nullptr, nullptr);
    // Runs the main loop until the data arrives. The result may be null and otherwise belongs to
    // the caller, who must free it.
    return gtk_clipboard_wait_for_contents(clipboard,
                                           gdk_atom_intern_static_string("text/uri-list"));
}

// Emits the receiving signal directly with a null drag context, so no pointer movement is needed.
// The handler under test must cope without a context. The return type is void because ASSERT_NE
// requires it.
void Drop(GtkWidget* pWidget, const std::string& uriList) {
    GtkSelectionData* data = UriListSelection(uriList);
    ASSERT_NE(data, nullptr);
    g_signal_emit_by_name(pWidget, "drag-data-received", nullptr, 10, 10, data, 0u,
                          static_cast<guint>(GDK_CURRENT_TIME));
    gtk_selection_data_free(data);
}

TEST(Dialog, DroppedFilesReachOnDropFilesInTheirOrder) {
    RecordingDialog dlg;
    ASSERT_TRUE(CreateShown(dlg));
    dlg.DragAcceptFiles(true);
    Drop(dlg.m_hWnd,
         "file:///m/first.eml\r\nfile:///m/second%20one.eml\r\nfile:///m/third.eml\r\n");
    // Three files dropped together make one call with three paths. The order is kept and %20 is
    // decoded to a space.
    ASSERT_EQ(dlg.drops.size(), 1u);
    EXPECT_EQ(dlg.drops[0],
              (std::vector<std::string>{"/m/first.eml", "/m/second one.eml", "/m/third.eml"}));
    // A drop without local files reaches nothing.
    Drop(dlg.m_hWnd, "https://example.org/page.html\r\n");
    // The count stays at 1: a drop with nothing local in it must not arrive as an empty list.
    EXPECT_EQ(dlg.drops.size(), 1u);
}

TEST(Dialog, RestoreShowsTheWindow) {
    RecordingDialog dlg;
    ASSERT_TRUE(CreateShown(dlg));
    EXPECT_FALSE(dlg.IsIconic());
    EXPECT_TRUE(dlg.ShowWindow(SW_HIDE));
    EXPECT_FALSE(dlg.IsWindowVisible());
    // False is the earlier visibility, as the window was hidden, and not a failure to restore it.
    EXPECT_FALSE(dlg.ShowWindow(SW_RESTORE));
    EXPECT_TRUE(dlg.IsWindowVisible());
    EXPECT_FALSE(dlg.IsIconic());
    EXPECT_FALSE(dlg.IsZoomed());
}

// A dialog whose OnSize lays the tab strip over the whole client area.
class FillingDialog : public RecordingDialog {
protected:
    void OnSize(UINT nType, int cx, int cy) override {
        RecordingDialog::OnSize(nType, cx, cy);
        // The handle is null while the strip is not bound to a control, and a size report at such
        // a moment must not try to move it.
        if (m_wndTabs.m_hWnd)
            m_wndTabs.MoveWindow(0, 0, cx, cy);
    }
};

TEST(Dialog, LayoutFromOnSizeFollowsTheWindow) {
    FillingDialog dlg;
    ASSERT_TRUE(CreateShown(dlg));
    dlg.MoveWindow(0, 0, 360, 300);
    CRect rcClient;
    dlg.GetClientRect(rcClient);
    // OnSize moves the strip while GTK is itself laying out the window, so the strip's new
    // allocation may need another pass. If it never comes, the message compares the sizes.
    ASSERT_TRUE(WaitUntil([&] {
        return gtk_widget_get_allocated_width(dlg.m_wndTabs.m_hWnd) == rcClient.Width() &&
               gtk_widget_get_allocated_height(dlg.m_wndTabs.m_hWnd) == rcClient.Height();
    })) << gtk_widget_get_allocated_width(dlg.m_wndTabs.m_hWnd)
        << " x " << gtk_widget_get_allocated_height(dlg.m_wndTabs.m_hWnd) << " for "
        << rcClient.Width() << " x " << rcClient.Height() << ", last OnSize " << dlg.sizes.back().cx
        << " x " << dlg.sizes.back().cy;
    CRect rcTabs;
    dlg.m_wndTabs.GetWindowRect(rcTabs);
    dlg.ScreenToClient(rcTabs);
    EXPECT_EQ(rcTabs, rcClient);
}

TEST(Dialog, ControlsUseTheTemplateFont) {
    RecordingDialog dlg;
    ASSERT_TRUE(CreateShown(dlg));
    GtkWidget* label = gtk_bin_get_child(GTK_BIN(dlg.m_wndFileName.m_hWnd));
    const PangoFontDescription* desc =
        pango_context_get_font_description(gtk_widget_get_pango_context(label));
    EXPECT_STREQ(pango_font_description_get_family(desc), "ＭＳ Ｐゴシック");
    // 12 pixels, which GTK keeps as 9 points at 96 dpi.
    const double pixels =
        pango_font_description_get_size_is_absolute(desc)
            ? pango_font_description_get_size(desc) / double(PANGO_SCALE)
            : pango_font_description_get_size(desc) / double(PANGO_SCALE) * GetScreenDpi() / 72.0;
    // An absolute size is already in pixels, while a size in points is scaled by dpi / 72. At 96
    // dpi, 9 points give 9 * 96 / 72 = 12 pixels, so both forms meet the same expectation.
    EXPECT_DOUBLE_EQ(pixels, PointsToPixels(9));
}

} // namespace
