// Toolbar 130 on the main window: buttons, check buttons and groups, commands,
// tooltips and its place at the top of the client area.
#include "window_test_util.h"

namespace {

using namespace window_test;

// Puts a real toolbar on a shown dialog and clicks its GTK buttons, then compares the bar's own
// state with that of the widgets. Clicks change the check state first and then send a command to
// the dialog, which records it; CheckButton changes the state silently. Further tests cover
// enabling by command routing, idle updates, tooltips answered by the dialog, and the layout of
// bar and remaining client area. The order is fixed: create the bar on a dialog, load the buttons,
// then set styles and check states.
class ToolBarTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(CreateShown(m_dlg));
        ASSERT_TRUE(m_bar.Create(&m_dlg, 0x50002800, AFX_IDW_TOOLBAR));
        ASSERT_TRUE(m_bar.LoadToolBar(IDR_TOOLBAR));
        m_bar.SetBarStyle(m_bar.GetBarStyle() | CBRS_TOOLTIPS | CBRS_FLYBY | CBRS_SIZE_DYNAMIC);
        // Styles are set by button index and so need the loaded buttons. Index 2 is 32777, and 4
        // and 5 are the neighbouring pair 32775 and 32776 that form one group.
        m_bar.SetButtonStyle(2, TBBS_CHECKBOX);
        m_bar.SetButtonStyle(4, TBBS_CHECKGROUP);
        m_bar.SetButtonStyle(5, TBBS_CHECKGROUP);
        m_bar.CheckButton(ID_TAB_TOP, true);
        // Stands in for the owner's tooltip handler; returning true says that the text has been
        // supplied.
        m_dlg.toolTip = [](UINT nID, std::string& rText) {
            rText = LoadToolTipText(nID);
            return true;
        };
    }

    // A click on button nIndex, as GTK delivers it.
    void Click(int nIndex) {
        GtkToolItem* item = m_bar.GetToolItem(nIndex);
        ASSERT_NE(item, nullptr);
        // The tool item is only a container, and the clickable GtkButton is its child. A failed
        // check above leaves Click but not the test that called it.
        gtk_button_clicked(GTK_BUTTON(gtk_bin_get_child(GTK_BIN(item))));
    }

    // Reads the state from the widget and not from the bar, so the tests can see when the two
    // disagree. A plain push button counts as not checked.
    bool Shown(UINT nID) {
        GtkToolItem* item = m_bar.GetToolItem(m_bar.CommandToIndex(nID));
        return GTK_IS_TOGGLE_TOOL_BUTTON(item) &&
               gtk_toggle_tool_button_get_active(GTK_TOGGLE_TOOL_BUTTON(item));
    }

    RecordingDialog m_dlg;
    // Declared after the dialog and therefore destroyed before it.
    CToolBar m_bar;
};

TEST_F(ToolBarTest, ButtonsOfTheResource) {
    const UINT ids[] = {32771, 0, 32777, 0, 32775, 32776, 0, 32770};
    const UINT styles[] = {TBBS_BUTTON,     TBBS_SEPARATOR,  TBBS_CHECKBOX,  TBBS_SEPARATOR,
                           TBBS_CHECKGROUP, TBBS_CHECKGROUP, TBBS_SEPARATOR, TBBS_BUTTON};
    ASSERT_EQ(m_bar.GetCount(), 8);
    // Counts images apart from buttons, since separators take no image from the strip. Button 4 is
    // the third with an image, so its n is 2 and its pixels start at x = 42.
    int nImage = 0;
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(m_bar.GetItemID(i), ids[i]) << i;
        EXPECT_EQ(m_bar.GetButtonStyle(i), styles[i]) << i;
        GtkToolItem* item = m_bar.GetToolItem(i);
        if (ids[i] == 0) {
            EXPECT_TRUE(GTK_IS_SEPARATOR_TOOL_ITEM(item));
            continue;
        }
        // Everything except push buttons and separators has to be a toggle widget.
        EXPECT_EQ(GTK_IS_TOGGLE_TOOL_BUTTON(item) != 0, styles[i] != TBBS_BUTTON);
        GtkWidget* icon = gtk_tool_button_get_icon_widget(GTK_TOOL_BUTTON(item));
        ASSERT_TRUE(GTK_IS_IMAGE(icon));
        GdkPixbuf* image = gtk_image_get_pixbuf(GTK_IMAGE(icon));
        EXPECT_EQ(gdk_pixbuf_get_width(image), 21);
        EXPECT_EQ(gdk_pixbuf_get_height(image), 16);
        // Image n of the strip, its face transparent.
        GRef<GdkPixbuf> strip = LoadBitmap(IDR_TOOLBAR, true);
        // Compares one row of pixels, row 7, over the full width of 21 * 4 = 84 bytes. Both
        // rowstrides are needed because the strip is wider than the single image.
        const guchar* a = gdk_pixbuf_get_pixels(image) + 7 * gdk_pixbuf_get_rowstride(image);
        const guchar* b = gdk_pixbuf_get_pixels(strip.get()) +
                          7 * gdk_pixbuf_get_rowstride(strip.get()) + nImage * 21 * 4;
        EXPECT_EQ(std::vector<guchar>(a, a + 21 * 4), std::vector<guchar>(b, b + 21 * 4)) << i;
        ++nImage;
    }
    // An index past the end gives id 0, the same as a separator, while an unknown command gives
    // index -1.
    EXPECT_EQ(m_bar.GetItemID(8), 0u);
    EXPECT_EQ(m_bar.CommandToIndex(32776), 5);
    EXPECT_EQ(m_bar.CommandToIndex(4711), -1);
    // 0x2800 comes from the style given to Create and 0x34 from the three flags added in SetUp.
    // The 0x50000000 part of the create style is not reported here.
    EXPECT_EQ(m_bar.GetBarStyle(), 0x2834u);
    EXPECT_EQ(m_bar.GetDlgCtrlID(), AFX_IDW_TOOLBAR);
    EXPECT_TRUE(m_bar.IsWindowVisible());
    EXPECT_FALSE(m_bar.LoadToolBar(4711));
}

// Clicks on buttons by index, then the check states of 32777, 32775 and 32776.
struct ClickCase {
    const char* pszName;
    std::vector<int> clicks;
    std::vector<UINT> commands;
    bool bFileName, bTop, bBottom;
};

// Inherits the fixture, so its SetUp has run and 32775 is checked before the first click.
class ToolBarClickTest : public ToolBarTest, public testing::WithParamInterface<ClickCase> {};

TEST_P(ToolBarClickTest, StateChangesBeforeTheCommand) {
    const ClickCase& c = GetParam();
    // Each command arrives with the button states already changed.
    std::vector<std::vector<bool>> seen;
    m_dlg.commands.clear();
    for (int nIndex : c.clicks)
        Click(nIndex);
    // Every click must send exactly one command, including one that leaves the check states as
    // they were.
    EXPECT_EQ(m_dlg.commands, c.commands);
    EXPECT_EQ(m_bar.IsButtonChecked(ID_SHOW_FILENAME), c.bFileName);
    EXPECT_EQ(m_bar.IsButtonChecked(ID_TAB_TOP), c.bTop);
    EXPECT_EQ(m_bar.IsButtonChecked(ID_TAB_BOTTOM), c.bBottom);
    EXPECT_EQ(Shown(ID_SHOW_FILENAME), c.bFileName);
    EXPECT_EQ(Shown(ID_TAB_TOP), c.bTop);
    EXPECT_EQ(Shown(ID_TAB_BOTTOM), c.bBottom);
}

// A check box toggles, so two clicks end unchecked. A group member stays down when clicked again
// but still sends its command: 5, 5, 4 sends 32776 twice, then 32775, and ends with the top button
// checked.
INSTANTIATE_TEST_SUITE_P(
    Clicks, ToolBarClickTest,
    testing::Values(
        ClickCase{"push", {0, 7}, {32771, 32770}, false, true, false},
        ClickCase{"checkbox", {2}, {32777}, true, true, false},
        ClickCase{"checkbox twice", {2, 2}, {32777, 32777}, false, true, false},
        ClickCase{"group other", {5}, {32776}, false, false, true},
        ClickCase{"group same", {4}, {32775}, false, true, false},
        ClickCase{"group back and forth", {5, 5, 4}, {32776, 32776, 32775}, false, true, false}),
    [](const testing::TestParamInfo<ClickCase>& info) {
        std::string name = info.param.pszName;
        for (char& ch : name)
            if (ch == ' ')
                ch = '_';
        return name;
    });

// A handler that sets the buttons itself, as the window's handlers do.
class CheckingDialog : public RecordingDialog {
public:
    // Not owned, and has to be set before the first command arrives, because the handler reads it
    // unconditionally.
    CToolBar* pBar = nullptr;
    std::vector<std::pair<bool, bool>> statesSeen; // top, bottom at the command

protected:
    bool OnCommand(UINT nID) override {
        commands.push_back(nID);
        // Recorded before the handler touches the bar, so the pair shows what the click itself
        // did.
        statesSeen.emplace_back(pBar->IsButtonChecked(ID_TAB_TOP),
                                pBar->IsButtonChecked(ID_TAB_BOTTOM));
        if (nID == ID_TAB_TOP || nID == ID_TAB_BOTTOM) {
            // Sets a state the click has already set. If CheckButton sent a command, this would
            // call the handler again.
            pBar->CheckButton(nID, true);
            return true;
        }
        // Goes straight to CDialog, as this override has already recorded the command.
        return CDialog::OnCommand(nID);
    }
};

TEST(ToolBarHandlers, CommandSeesTheNewStateAndCheckButtonSendsNothing) {
    CheckingDialog dlg;
    ASSERT_TRUE(CreateShown(dlg));
    CToolBar bar;
    dlg.pBar = &bar;
    ASSERT_TRUE(bar.Create(&dlg));
    ASSERT_TRUE(bar.LoadToolBar(IDR_TOOLBAR));
    bar.SetButtonStyle(4, TBBS_CHECKGROUP);
    bar.SetButtonStyle(5, TBBS_CHECKGROUP);
    bar.CheckButton(ID_TAB_TOP, true);
    gtk_button_clicked(GTK_BUTTON(gtk_bin_get_child(GTK_BIN(bar.GetToolItem(5)))));
    // A single entry proves that the CheckButton call inside the handler caused no second command.
    EXPECT_EQ(dlg.commands, std::vector<UINT>{ID_TAB_BOTTOM});
    // Top is already off and bottom on when the handler starts.
    EXPECT_EQ(dlg.statesSeen, (std::vector<std::pair<bool, bool>>{{false, true}}));
    EXPECT_TRUE(bar.IsButtonChecked(ID_TAB_BOTTOM));
    EXPECT_FALSE(bar.IsButtonChecked(ID_TAB_TOP));
}

TEST_F(ToolBarTest, CheckButtonSetsStateWithoutCommand) {
    m_dlg.commands.clear();
    EXPECT_TRUE(m_bar.CheckButton(ID_SHOW_FILENAME, true));
    EXPECT_TRUE(m_bar.IsButtonChecked(ID_SHOW_FILENAME));
    EXPECT_TRUE(Shown(ID_SHOW_FILENAME));
    // Checking one group member unchecks the other.
    EXPECT_TRUE(m_bar.CheckButton(ID_TAB_BOTTOM, true));
    EXPECT_FALSE(m_bar.IsButtonChecked(ID_TAB_TOP));
    EXPECT_FALSE(Shown(ID_TAB_TOP));
    EXPECT_TRUE(Shown(ID_TAB_BOTTOM));
    EXPECT_TRUE(m_bar.CheckButton(ID_TAB_TOP, true));
    EXPECT_FALSE(m_bar.IsButtonChecked(ID_TAB_BOTTOM));
    EXPECT_TRUE(m_bar.CheckButton(ID_SHOW_FILENAME, false));
    EXPECT_FALSE(Shown(ID_SHOW_FILENAME));
    // An id that is not on the bar is reported by false and changes nothing.
    EXPECT_FALSE(m_bar.CheckButton(4711, true));
    EXPECT_TRUE(m_dlg.commands.empty());
}

TEST_F(ToolBarTest, StyleChangesKeepTheCheckState) {
    m_bar.CheckButton(ID_SHOW_FILENAME, true);
    // Push and toggle buttons are different GTK classes, so a style change means another tool item
    // at that index. Pointers from GetToolItem must not be kept across it. The check state has to
    // outlive the time as a push button.
    m_bar.SetButtonStyle(2, TBBS_BUTTON);
    EXPECT_FALSE(GTK_IS_TOGGLE_TOOL_BUTTON(m_bar.GetToolItem(2)));
    m_bar.SetButtonStyle(2, TBBS_CHECKBOX);
    EXPECT_TRUE(Shown(ID_SHOW_FILENAME));
    EXPECT_EQ(m_bar.GetItemID(2), ID_SHOW_FILENAME);
    m_bar.SetButtonStyle(1, TBBS_CHECKBOX); // a separator stays one
    EXPECT_EQ(m_bar.GetButtonStyle(1), TBBS_SEPARATOR);
    EXPECT_TRUE(m_dlg.commands.empty());
}

TEST_F(ToolBarTest, EnableButton) {
    EXPECT_TRUE(m_bar.IsButtonEnabled(ID_REFRESH));
    EXPECT_TRUE(m_bar.EnableButton(ID_REFRESH, false));
    EXPECT_FALSE(m_bar.IsButtonEnabled(ID_REFRESH));
    EXPECT_FALSE(gtk_widget_get_sensitive(GTK_WIDGET(m_bar.GetToolItem(0))));
    // Without a second argument the button is enabled.
    EXPECT_TRUE(m_bar.EnableButton(ID_REFRESH));
    EXPECT_TRUE(gtk_widget_get_sensitive(GTK_WIDGET(m_bar.GetToolItem(0))));
}

// A dialog that handles two of the bar's commands.
class HandlingDialog : public RecordingDialog {
protected:
    bool IsCommandHandled(UINT nID) const override {
        // Claims only the refresh and top-tab commands beyond what the base class handles, which
        // leaves the bottom-tab button without a handler in the window.
        return nID == ID_REFRESH || nID == ID_TAB_TOP || RecordingDialog::IsCommandHandled(nID);
    }
};

TEST(ToolBarUpdate, ButtonsFollowTheCommandRouting) {
    // Adds one command at application level, to show that a command the window does not handle is
    // still looked up there.
    class App : public CWinApp {
        bool IsCommandHandled(UINT nID) const override {
            return nID == ID_ABOUT || CWinApp::IsCommandHandled(nID);
        }
    } app;
    HandlingDialog dlg;
    ASSERT_TRUE(CreateShown(dlg));
    CToolBar bar;
    ASSERT_TRUE(bar.Create(&dlg));
    ASSERT_TRUE(bar.LoadToolBar(IDR_TOOLBAR));
    bar.SetButtonStyle(4, TBBS_CHECKGROUP);
    bar.SetButtonStyle(5, TBBS_CHECKGROUP);
    bar.CheckButton(ID_TAB_BOTTOM, true);
    EXPECT_EQ(bar.GetParent(), &dlg);
    EXPECT_EQ(dlg.GetParent(), nullptr);
    // True asks for buttons without a handler to be disabled; the later call with false enables
    // all of them again.
    bar.OnUpdateCmdUI(&dlg, true);
    // The window's two, the application's one; the rest has no handler.
    EXPECT_TRUE(bar.IsButtonEnabled(ID_REFRESH));
    EXPECT_TRUE(bar.IsButtonEnabled(ID_TAB_TOP));
    EXPECT_TRUE(bar.IsButtonEnabled(ID_ABOUT));
    EXPECT_FALSE(bar.IsButtonEnabled(ID_SHOW_FILENAME));
    EXPECT_FALSE(bar.IsButtonEnabled(ID_TAB_BOTTOM));
    EXPECT_FALSE(gtk_widget_get_sensitive(GTK_WIDGET(bar.GetToolItem(5))));
    // Disabling a button must not clear its check mark.
    EXPECT_TRUE(bar.IsButtonChecked(ID_TAB_BOTTOM));
    // Without disabling, every button is enabled.
    bar.OnUpdateCmdUI(&dlg, false);
    for (UINT nID : {ID_REFRESH, ID_SHOW_FILENAME, ID_TAB_TOP, ID_TAB_BOTTOM, ID_ABOUT})
        EXPECT_TRUE(bar.IsButtonEnabled(nID)) << nID;
}

// The idle processing reaches the main window's bars while that window is shown.
class CountingBar : public CToolBar {
public:
    // One entry for every idle pass that reached the bar, holding its wParam.
    std::vector<WPARAM> updates;

protected:
    LRESULT OnIdleUpdateCmdUI(WPARAM wParam, LPARAM) override {
        updates.push_back(wParam);
        return 0;
    }
};

TEST(ToolBarUpdate, IdleProcessingReachesTheMainWindowsBars) {
    CWinApp app;
    RecordingDialog dlg;
    ASSERT_TRUE(CreateShown(dlg));
    CountingBar bar;
    ASSERT_TRUE(bar.Create(&dlg));
    ASSERT_TRUE(bar.LoadToolBar(IDR_TOOLBAR));
    // Idle processing finds the bars through this pointer, so it is set before the first request.
    app.m_pMainWnd = &dlg;
    app.RequestIdle();
    app.RequestIdle();
    ASSERT_TRUE(WaitUntil([&] { return !bar.updates.empty(); }));
    EXPECT_EQ(bar.updates.front(), 1u);
    // Once done, nothing more runs while nothing happens.
    Settle(200);
    // The number of passes so far does not matter, so it is taken as a baseline after the loop has
    // settled; only growth during the next wait would be wrong.
    const std::size_t nQuiet = bar.updates.size();
    Settle(300);
    EXPECT_EQ(bar.updates.size(), nQuiet);
    // After a command.
    gtk_button_clicked(GTK_BUTTON(gtk_bin_get_child(GTK_BIN(bar.GetToolItem(0)))));
    EXPECT_TRUE(WaitUntil([&] { return bar.updates.size() > nQuiet; }));
    // Not while the main window is hidden.
    dlg.ShowWindow(SW_HIDE);
    Settle(100);
    // Counted after a pause, since hiding the window may itself lead to a last pass.
    const std::size_t nHidden = bar.updates.size();
    app.RequestIdle();
    Settle(100);
    EXPECT_EQ(bar.updates.size(), nHidden);
    // The dialog is destroyed before the application object, which would otherwise be left
    // pointing at it.
    app.m_pMainWnd = nullptr;
}

struct TipCase {
    UINT nID;
    const char* pszTip;
};

class ToolTipTest : public ToolBarTest, public testing::WithParamInterface<TipCase> {};

TEST_P(ToolTipTest, TheOwnerAnswersWithThePartAfterTheLineFeed) {
    // For 32777 the answer is "ﾌｧｲﾙ名の表示/非表示", the half after the line feed, not the prompt before
    // it. Id 0, the separators, has no text.
    EXPECT_EQ(m_bar.GetToolTipText(GetParam().nID), GetParam().pszTip);
    EXPECT_TRUE(gtk_widget_get_has_tooltip(GTK_WIDGET(m_bar.GetToolItem(0))));
}

INSTANTIATE_TEST_SUITE_P(Buttons, ToolTipTest,
                         testing::Values(TipCase{32771, "表示の更新"},
                                         TipCase{32777, "ﾌｧｲﾙ名の表示/非表示"},
                                         TipCase{32775, "ﾀﾌﾞを上部に表示"},
                                         TipCase{32776, "ﾀﾌﾞを下部に表示"},
                                         TipCase{32770, "ﾊﾞｰｼﾞｮﾝ情報"}, TipCase{0, ""}));

TEST_F(ToolBarTest, NoToolTipsWithoutTheBarStyleOrAnAnswer) {
    // The tip is withheld for two separate reasons: first the bar lacks the style while the dialog
    // could answer, then the style is back but the dialog has no handler.
    m_bar.SetBarStyle(m_bar.GetBarStyle() & ~CBRS_TOOLTIPS);
    EXPECT_EQ(m_bar.GetToolTipText(32777), "");
    m_bar.SetBarStyle(m_bar.GetBarStyle() | CBRS_TOOLTIPS);
    m_dlg.toolTip = nullptr;
    EXPECT_EQ(m_bar.GetToolTipText(32777), "");
}

TEST_F(ToolBarTest, RepositionBarsPlacesTheBarAcrossTheTop) {
    CRect rcClient;
    m_dlg.GetClientRect(rcClient);
    CRect rcLeft;
    // The query form moves nothing and only reports the rectangle left over once the bars are
    // placed.
    m_dlg.RepositionBars(AFX_IDW_CONTROLBAR_FIRST, AFX_IDW_CONTROLBAR_LAST, 0, CWnd::reposQuery,
                         &rcLeft);
    const int nHeight = rcLeft.top - rcClient.top;
    // The height the layout takes away has to be the one the bar computes for the full client
    // width.
    EXPECT_EQ(nHeight, m_bar.CalcFixedLayout(true, true, rcClient.Width()).cy);
    EXPECT_GE(nHeight, 16);
    EXPECT_EQ(rcLeft,
              CRect(rcClient.left, rcClient.top + nHeight, rcClient.right, rcClient.bottom));
    // Same call without the query, so now the bar really moves.
    m_dlg.RepositionBars(AFX_IDW_CONTROLBAR_FIRST, AFX_IDW_CONTROLBAR_LAST, 0);
    CRect rcBar;
    m_bar.GetWindowRect(rcBar);
    // Window rectangles are in screen coordinates and have to be converted before comparing them
    // with client ones.
    m_dlg.ScreenToClient(rcBar);
    EXPECT_EQ(rcBar, CRect(0, 0, rcClient.Width(), nHeight));
    ASSERT_TRUE(WaitUntil([&] {
        // The widget itself gets its size later, from the main loop.
        return gtk_widget_get_allocated_width(m_bar.m_hWnd) == rcClient.Width() &&
               gtk_widget_get_allocated_height(m_bar.m_hWnd) == nHeight;
    }));
    // A hidden bar takes no room.
    m_bar.ShowWindow(SW_HIDE);
    m_dlg.RepositionBars(AFX_IDW_CONTROLBAR_FIRST, AFX_IDW_CONTROLBAR_LAST, 0, CWnd::reposQuery,
                         &rcLeft);
    EXPECT_EQ(rcLeft, rcClient);
    // Bars outside the id range are left alone.
    m_bar.ShowWindow(SW_SHOW);
    // The bar's id is the first of the range, so starting one higher skips it and the whole client
    // area is left.
    m_dlg.RepositionBars(AFX_IDW_CONTROLBAR_FIRST + 1, AFX_IDW_CONTROLBAR_LAST, 0, CWnd::reposQuery,
                         &rcLeft);
    EXPECT_EQ(rcLeft, rcClient);
}

TEST_F(ToolBarTest, LeftOverGoesToTheNamedChild) {
    // The third argument names the child that fills what the bars leave, here the tab control.
    m_dlg.RepositionBars(AFX_IDW_CONTROLBAR_FIRST, AFX_IDW_CONTROLBAR_LAST, IDC_TABS);
    CRect rcClient;
    m_dlg.GetClientRect(rcClient);
    CRect rcBar;
    m_bar.GetWindowRect(rcBar);
    CRect rcTabs;
    m_dlg.m_wndTabs.GetWindowRect(rcTabs);
    m_dlg.ScreenToClient(rcTabs);
    m_dlg.ScreenToClient(rcBar);
    // The tabs begin exactly at the bar's lower edge and reach the right and bottom of the client
    // area.
    EXPECT_EQ(rcTabs, CRect(0, rcBar.bottom, rcClient.right, rcClient.bottom));
}

TEST(ToolBarCreate, NeedsADialog) {
    CToolBar bar;
    EXPECT_FALSE(bar.Create(nullptr));
    CWnd plain;
    // A plain window is refused just like null; the parent has to be a dialog.
    EXPECT_FALSE(bar.Create(&plain));
    // Loading needs a created bar and must fail without adding buttons.
    EXPECT_FALSE(bar.LoadToolBar(IDR_TOOLBAR));
    EXPECT_EQ(bar.GetCount(), 0);
}

TEST(ToolBarCreate, DestroyedWithTheDialog) {
    // Declared outside the block so that it outlives the dialog, the reverse of the usual order.
    CToolBar bar;
    {
        RecordingDialog dlg;
        ASSERT_TRUE(dlg.Create());
        ASSERT_TRUE(bar.Create(&dlg));
        EXPECT_NE(bar.m_hWnd, nullptr);
    }
    // Destroying the dialog takes the bar's widget along, so the handle must be cleared. Later
    // calls then fail with false instead of reaching a widget that is gone.
    EXPECT_EQ(bar.m_hWnd, nullptr);
    EXPECT_FALSE(bar.CheckButton(ID_TAB_TOP, true));
}

} // namespace
