// Menu 133 on the main window: structure, texts, check marks, graying and the
// commands that its items send.
#include "window_test_util.h"

namespace {

using namespace window_test;

// Creates a new dialog for each test and finds its View menu and Tab position submenu, so marks
// and graying changed by one test do not reach the next. The menu pointers are borrowed from the
// dialog and are not freed here.
class MenuTest : public testing::Test {
protected:
    void SetUp() override {
        // A failed ASSERT in SetUp keeps the test body from running, which is why the tests use
        // the three pointers without checking them.
        ASSERT_TRUE(m_dlg.Create());
        m_pBar = m_dlg.GetMenu();
        ASSERT_NE(m_pBar, nullptr);
        m_pView = m_pBar->GetSubMenu(1);
        ASSERT_NE(m_pView, nullptr);
        m_pTabPos = m_pView->GetSubMenu(1);
        ASSERT_NE(m_pTabPos, nullptr);
    }
    RecordingDialog m_dlg;
    CMenu* m_pBar = nullptr;
    CMenu* m_pView = nullptr;
    CMenu* m_pTabPos = nullptr;
};

// One item: its path of positions, id (0 separator, MF_NOTFOUND popup), text,
// state in the resource, GTK label and whether it shows a check mark.
struct MenuItemCase {
    // All positions but the last open a submenu and the last one names the item: {1, 1, 0} is
    // View, Tab position, first item. It must not be empty.
    std::vector<int> path;
    UINT nID;
    const char* pszText;
    // In the form GetMenuState returns. For a popup the item count is in the bits from 8 up,
    // beside the flags, so MF_POPUP | (2 << 8) is a submenu of two items.
    UINT nState;
    const char* pszLabel;
    // Tells the kind of widget, not whether it is ticked: item 32776 is a check item although it
    // starts unmarked.
    bool bCheckItem;
};

class MenuResourceTest : public testing::TestWithParam<MenuItemCase> {};

TEST_P(MenuResourceTest, ItemAsInTheResource) {
    const MenuItemCase& c = GetParam();
    RecordingDialog dlg;
    ASSERT_TRUE(dlg.Create());
    CMenu* pMenu = dlg.GetMenu();
    // Stops before the last position, so a path of one element stays on the menu bar. Each step is
    // checked before it is followed, as GetSubMenu gives null for an item that is no popup.
    for (std::size_t i = 0; i + 1 < c.path.size(); ++i) {
        ASSERT_NE(pMenu, nullptr);
        pMenu = pMenu->GetSubMenu(c.path[i]);
    }
    ASSERT_NE(pMenu, nullptr);
    const UINT nPos = static_cast<UINT>(c.path.back());
    EXPECT_EQ(pMenu->GetMenuItemID(static_cast<int>(nPos)), c.nID);
    std::string text;
    // A separator also has to report success here, with an empty text.
    EXPECT_TRUE(pMenu->GetMenuString(nPos, text, MF_BYPOSITION));
    EXPECT_EQ(text, c.pszText);
    EXPECT_EQ(pMenu->GetMenuState(nPos, MF_BYPOSITION), c.nState);
    GtkWidget* item = pMenu->GetMenuItemWidget(nPos, MF_BYPOSITION);
    ASSERT_NE(item, nullptr);
    // Separators have no label, mark or command, so the remaining checks do not apply to them.
    if (c.nID == 0) {
        EXPECT_TRUE(GTK_IS_SEPARATOR_MENU_ITEM(item));
        return;
    }
    // The resource marks the access key with & and GTK with _, which works as a mnemonic only
    // while use-underline is set.
    EXPECT_STREQ(gtk_menu_item_get_label(GTK_MENU_ITEM(item)), c.pszLabel);
    EXPECT_TRUE(gtk_menu_item_get_use_underline(GTK_MENU_ITEM(item)));
    EXPECT_EQ(GTK_IS_CHECK_MENU_ITEM(item) != 0, c.bCheckItem);
    if (c.bCheckItem) {
        EXPECT_EQ(gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(item)) != 0,
                  (c.nState & MF_CHECKED) != 0);
    }
    EXPECT_TRUE(gtk_widget_get_sensitive(item));
    // A popup has no command id to look up. For the others, a search from the menu bar must reach
    // the nested item and agree with the state read by position.
    if (c.nID != MF_NOTFOUND) {
        EXPECT_EQ(dlg.GetMenu()->GetMenuState(c.nID, MF_BYCOMMAND), c.nState);
    }
}

// GetMenuItemID gives the same value for a popup as for a position that does not exist.
constexpr UINT kPopup = MF_NOTFOUND;

// Every position of both menus and of the submenu has a row. The counts include separators: View
// has 10 items, three of them separators. Only 32775 and 59392 start with a mark.
INSTANTIATE_TEST_SUITE_P(
    Menu133, MenuResourceTest,
    testing::Values(
        MenuItemCase{{0}, kPopup, "ﾌｧｲﾙ(&F)", MF_POPUP | (2 << 8), "ﾌｧｲﾙ(_F)", false},
        MenuItemCase{{0, 0}, 57665, "終了(&X)", 0, "終了(_X)", false},
        MenuItemCase{{0, 1}, 32770, "ﾊﾞｰｼﾞｮﾝ情報(&A)", 0, "ﾊﾞｰｼﾞｮﾝ情報(_A)", false},
        MenuItemCase{{1}, kPopup, "表示(&V)", MF_POPUP | (10 << 8), "表示(_V)", false},
        MenuItemCase{{1, 0}, 32771, "表示の更新(&R)", 0, "表示の更新(_R)", false},
        MenuItemCase{
            {1, 1}, kPopup, "タブの位置(&P)", MF_POPUP | (2 << 8), "タブの位置(_P)", false},
        MenuItemCase{{1, 1, 0}, 32775, "上(&T)", MF_CHECKED, "上(_T)", true},
        MenuItemCase{{1, 1, 1}, 32776, "下(&B)", 0, "下(_B)", true},
        MenuItemCase{{1, 2}, 32777, "ﾌｧｲﾙ名(&F)", 0, "ﾌｧｲﾙ名(_F)", true},
        MenuItemCase{{1, 3}, 0, "", MF_SEPARATOR, "", false},
        MenuItemCase{{1, 4}, 59392, "ﾂｰﾙ ﾊﾞｰ(&T)", MF_CHECKED, "ﾂｰﾙ ﾊﾞｰ(_T)", true},
        MenuItemCase{{1, 5}, 0, "", MF_SEPARATOR, "", false},
        MenuItemCase{{1, 6}, 32788, "ｳｨﾝﾄﾞｳをﾘｻｲｸﾙする(&C)", 0, "ｳｨﾝﾄﾞｳをﾘｻｲｸﾙする(_C)", true},
        MenuItemCase{{1, 7}, 0, "", MF_SEPARATOR, "", false},
        MenuItemCase{
            {1, 8}, 32773, "終了時の状態を保存する(&S)", 0, "終了時の状態を保存する(_S)", true},
        MenuItemCase{{1, 9}, 32774, "現在の状態を保存(&N)", 0, "現在の状態を保存(_N)", false}));

TEST_F(MenuTest, MenuBarHoldsTwoMenus) {
    EXPECT_EQ(m_pBar->GetMenuItemCount(), 2);
    EXPECT_TRUE(GTK_IS_MENU_BAR(m_pBar->GetSafeHmenu()));
    EXPECT_TRUE(GTK_IS_MENU(m_pView->GetSafeHmenu()));
    // Position 2 is past the end of the bar, while position 0 of View below exists but is a plain
    // item; both give null.
    EXPECT_EQ(m_pBar->GetSubMenu(2), nullptr);
    EXPECT_EQ(m_pView->GetSubMenu(0), nullptr);
    EXPECT_EQ(m_pBar->GetMenuItemID(2), MF_NOTFOUND);
}

TEST_F(MenuTest, CheckByCommandReachesNestedItems) {
    // Through the View menu, as the window does, and through the menu bar.
    for (CMenu* pMenu : {m_pView, m_pBar}) {
        // CheckMenuItem returns the state before the call, so this also proves that 32775 was
        // marked when the pass began.
        EXPECT_EQ(pMenu->CheckMenuItem(32775, MF_BYCOMMAND | MF_UNCHECKED), MF_CHECKED);
        // MF_BYCOMMAND is zero, so leaving it out still means a search by command id.
        EXPECT_EQ(pMenu->CheckMenuItem(32776, MF_CHECKED), MF_UNCHECKED);
        // Read through the submenu itself, to show that a change made from a parent menu lands in
        // the same item.
        EXPECT_EQ(m_pTabPos->GetMenuState(0, MF_BYPOSITION), MF_UNCHECKED);
        EXPECT_EQ(m_pTabPos->GetMenuState(1, MF_BYPOSITION), MF_CHECKED);
        EXPECT_FALSE(gtk_check_menu_item_get_active(
            GTK_CHECK_MENU_ITEM(pMenu->GetMenuItemWidget(32775, MF_BYCOMMAND))));
        EXPECT_TRUE(gtk_check_menu_item_get_active(
            GTK_CHECK_MENU_ITEM(pMenu->GetMenuItemWidget(32776, MF_BYCOMMAND))));
        // Puts the marks back, because the second pass through the menu bar expects the same
        // starting state.
        pMenu->CheckMenuItem(32775, MF_CHECKED);
        pMenu->CheckMenuItem(32776, MF_UNCHECKED);
    }
    // No item has the id 4711; both the change and the query report that instead of failing
    // silently.
    EXPECT_EQ(m_pView->CheckMenuItem(4711, MF_CHECKED), MF_NOTFOUND);
    EXPECT_EQ(m_pView->GetMenuState(4711, MF_BYCOMMAND), MF_NOTFOUND);
    // The File menu does not hold the View items.
    EXPECT_EQ(m_pBar->GetSubMenu(0)->CheckMenuItem(32777, MF_CHECKED), MF_NOTFOUND);
    // GTK emits "activate" when its own setter changes a mark, just as for a click, so the two
    // must be told apart for this to hold.
    EXPECT_TRUE(m_dlg.commands.empty()); // setting marks sends nothing
}

TEST_F(MenuTest, CheckByPosition) {
    // Position 2 of View is item 32777, which the next line reads back by its id.
    EXPECT_EQ(m_pView->CheckMenuItem(2, MF_BYPOSITION | MF_CHECKED), MF_UNCHECKED);
    EXPECT_EQ(m_pView->GetMenuState(32777, MF_BYCOMMAND), MF_CHECKED);
    // View has positions 0 to 9, so 10 is the first one out of range.
    EXPECT_EQ(m_pView->CheckMenuItem(10, MF_BYPOSITION | MF_CHECKED), MF_NOTFOUND);
}

TEST_F(MenuTest, GrayAndEnable) {
    // Like CheckMenuItem, EnableMenuItem returns the earlier state, here that of an item enabled
    // in the resource.
    EXPECT_EQ(m_pView->EnableMenuItem(32774, MF_BYCOMMAND | MF_GRAYED), MF_ENABLED);
    EXPECT_EQ(m_pView->GetMenuState(32774, MF_BYCOMMAND), MF_GRAYED);
    EXPECT_FALSE(gtk_widget_get_sensitive(m_pView->GetMenuItemWidget(32774, MF_BYCOMMAND)));
    EXPECT_EQ(m_pView->EnableMenuItem(32774, MF_ENABLED), MF_GRAYED);
    EXPECT_TRUE(gtk_widget_get_sensitive(m_pView->GetMenuItemWidget(32774, MF_BYCOMMAND)));
    // The Tab position submenu by position, as the layout does.
    EXPECT_EQ(m_pView->EnableMenuItem(1, MF_BYPOSITION | MF_GRAYED), MF_ENABLED);
    // Graying adds a flag to the popup's state and leaves its item count of 2 in place.
    EXPECT_EQ(m_pView->GetMenuState(1, MF_BYPOSITION), MF_POPUP | MF_GRAYED | (2 << 8));
    EXPECT_FALSE(gtk_widget_get_sensitive(m_pView->GetMenuItemWidget(1, MF_BYPOSITION)));
    // Its items keep their own state.
    EXPECT_EQ(m_pView->GetMenuState(32775, MF_BYCOMMAND), MF_CHECKED);
    // The value returned is only the enabled or grayed part, without the popup flag and count that
    // GetMenuState adds.
    EXPECT_EQ(m_pView->EnableMenuItem(1, MF_BYPOSITION | MF_ENABLED), MF_GRAYED);
    EXPECT_EQ(m_pView->GetMenuState(1, MF_BYPOSITION), MF_POPUP | (2 << 8));
    EXPECT_EQ(m_pView->EnableMenuItem(12, MF_BYPOSITION | MF_GRAYED), MF_NOTFOUND);
}

// The mark given is the one from the resource, and it has to be the same after the item is chosen.
struct ActivateCase {
    UINT nID;
    bool bCheckedBefore;
};

class MenuActivateTest : public testing::TestWithParam<ActivateCase> {};

TEST_P(MenuActivateTest, ChoosingSendsTheCommandAndChangesNoMark) {
    RecordingDialog dlg;
    ASSERT_TRUE(dlg.Create());
    CMenu* pMenu = dlg.GetMenu();
    const UINT nID = GetParam().nID;
    GtkWidget* item = pMenu->GetMenuItemWidget(nID, MF_BYCOMMAND);
    ASSERT_NE(item, nullptr);
    // Acts like a click. GTK flips a check item by itself on activation, so the menu has to undo
    // that for the checks below to pass.
    gtk_menu_item_activate(GTK_MENU_ITEM(item));
    // Comparing the whole list also proves that restoring the mark sends no second command.
    EXPECT_EQ(dlg.commands, std::vector<UINT>{nID});
    const UINT nState = GetParam().bCheckedBefore ? MF_CHECKED : MF_UNCHECKED;
    EXPECT_EQ(pMenu->GetMenuState(nID, MF_BYCOMMAND), nState);
    if (GTK_IS_CHECK_MENU_ITEM(item)) {
        EXPECT_EQ(gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(item)) != 0,
                  GetParam().bCheckedBefore);
    }
}

INSTANTIATE_TEST_SUITE_P(Items, MenuActivateTest,
                         testing::Values(ActivateCase{32771, false}, ActivateCase{32775, true},
                                         ActivateCase{32776, false}, ActivateCase{32777, false},
                                         ActivateCase{59392, true}, ActivateCase{32788, false},
                                         ActivateCase{32773, false}, ActivateCase{32774, false},
                                         ActivateCase{32770, false}));

// A handler that sets the mark itself, as the window's handlers do.
class TogglingDialog : public RecordingDialog {
protected:
    // Records every command, but handles only ID_SHOW_FILENAME, whose mark it flips from the state
    // the menu holds. That state must therefore still be the one from before the click when the
    // handler runs.
    bool OnCommand(UINT nID) override {
        commands.push_back(nID);
        if (nID == ID_SHOW_FILENAME) {
            CMenu* pView = GetMenu()->GetSubMenu(1);
            const bool bChecked = pView->GetMenuState(nID, MF_BYCOMMAND) & MF_CHECKED;
            pView->CheckMenuItem(nID, bChecked ? MF_UNCHECKED : MF_CHECKED);
            return true;
        }
        // Calls CDialog directly, since the command has already been recorded above.
        return CDialog::OnCommand(nID);
    }
};

TEST(MenuHandlers, MarksSetByTheHandlerStick) {
    TogglingDialog dlg;
    ASSERT_TRUE(dlg.Create());
    GtkWidget* item = dlg.GetMenu()->GetMenuItemWidget(ID_SHOW_FILENAME, MF_BYCOMMAND);
    // The item starts unmarked, so three clicks give marked, unmarked, marked. Each time the
    // widget and the menu's own state must agree, which fails if GTK's flip or its undoing
    // overwrites what the handler set.
    for (bool bExpected : {true, false, true}) {
        gtk_menu_item_activate(GTK_MENU_ITEM(item));
        EXPECT_EQ(gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(item)) != 0, bExpected);
        EXPECT_EQ((dlg.GetMenu()->GetMenuState(ID_SHOW_FILENAME, MF_BYCOMMAND) & MF_CHECKED) != 0,
                  bExpected);
    }
    // One command for each click: the CheckMenuItem call inside the handler must not trigger
    // another.
    EXPECT_EQ(dlg.commands.size(), 3u);
}

} // namespace
