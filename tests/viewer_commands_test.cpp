// The main window's commands through its real menu and toolbar: check marks,
// buttons and window state in step, the layout, the saved state, tooltips,
// dropped files and the About box.
#include "viewer_app.h"
#include "viewer_test_util.h"

namespace viewer_test {
namespace {

namespace fs = std::filesystem;
using input_events::Xdotool;

// A command as the user reaches it: its menu item (by the labels leading to
// it), its action and, for the tab position, the action's target.
struct Command {
    // The labels run from the menu bar down to the item, so kTabTop passes through a submenu and
    // needs three. The letter after each underscore is the mnemonic that KeyboardTest types:
    // alt+v, p, b leads to kTabBottom.
    std::vector<const char*> menu;
    const char* action;
    // Null for an action without a target. The top and bottom commands share the action
    // "tab-position", so their toolbar buttons can be told apart by the target alone.
    const char* target;
};
const Command kRefresh{{"表示(_V)", "表示の更新(_R)"}, "refresh", nullptr};
const Command kShowFileName{{"表示(_V)", "ﾌｧｲﾙ名(_F)"}, "show-file-name", nullptr};
const Command kTabTop{{"表示(_V)", "タブの位置(_P)", "上(_T)"}, "tab-position", "top"};
const Command kTabBottom{{"表示(_V)", "タブの位置(_P)", "下(_B)"}, "tab-position", "bottom"};
const Command kViewToolBar{{"表示(_V)", "ﾂｰﾙ ﾊﾞｰ(_T)"}, "view-toolbar", nullptr};
const Command kRecycle{{"表示(_V)", "ｳｨﾝﾄﾞｳをﾘｻｲｸﾙする(_C)"}, "recycle-window", nullptr};
const Command kSaveOnExit{{"表示(_V)", "終了時の状態を保存する(_S)"}, "save-on-exit", nullptr};
const Command kSaveState{{"表示(_V)", "現在の状態を保存(_N)"}, "save-state", nullptr};
const Command kAbout{{"ﾌｧｲﾙ(_F)", "ﾊﾞｰｼﾞｮﾝ情報(_A)"}, "about", nullptr};
const Command kReply{{"メッセージ(_M)", "返信(_R)"}, "reply", nullptr};
const Command kReplyAll{{"メッセージ(_M)", "全員に返信(_A)"}, "reply-all", nullptr};
const Command kForward{{"メッセージ(_M)", "転送(_F)"}, "forward", nullptr};

// Drives commands through the widgets rather than through the window's own methods, so a broken
// link between a menu item or button and its action fails the tests. Menu and Button return void
// because they use ASSERT macros, and such a failure ends the helper but not the test that called
// it.
class CommandTest : public ViewerTest {
protected:
    // Without arguments the window opens with no file. The caller owns the window, which lets a
    // test end one window and open a second on the same settings.
    std::unique_ptr<CViewerDlg> OpenMain(std::vector<std::string> args = {}) {
        return Open(std::move(args));
    }

    // Chooses the menu item of a command as GTK delivers a click on it.
    static void Menu(const CViewerDlg& dlg, const Command& command) {
        GtkWidget* item = MenuItem(dlg, command.menu);
        ASSERT_NE(item, nullptr) << command.action;
        // gtk_menu_item_activate emits its signal without looking at the sensitivity, so a grayed
        // item has to be caught here; a user could not click it.
        ASSERT_TRUE(gtk_widget_is_sensitive(item)) << command.action;
        gtk_menu_item_activate(GTK_MENU_ITEM(item));
        Settle(30);
    }
    // Clicks the toolbar button of a command.
    static void Button(const CViewerDlg& dlg, const Command& command) {
        GtkToolItem* item = ToolButton(dlg, command.action, command.target);
        ASSERT_NE(item, nullptr) << command.action;
        // The tool item is a container around the real button, and it is the child that takes the
        // click.
        gtk_button_clicked(GTK_BUTTON(gtk_bin_get_child(GTK_BIN(item))));
        Settle(30);
    }
    static bool Checked(const CViewerDlg& dlg, const Command& command) {
        return MenuChecked(MenuItem(dlg, command.menu));
    }
    // A missing item counts as not grayed, so a true result also proves that the item was found.
    static bool Grayed(const CViewerDlg& dlg, const Command& command) {
        GtkWidget* item = MenuItem(dlg, command.menu);
        return item && !gtk_widget_is_sensitive(item);
    }
    static bool ButtonShownChecked(const CViewerDlg& dlg, const Command& command) {
        return ButtonChecked(dlg, command.action, command.target);
    }

    // The one line of the settings file that holds a value; empty when none does.
    std::string Stored(const std::string& key, const std::string& name) const {
        const std::string text = ReadSettings();
        const std::string group = "[" + key + "]\n";
        // The line break belongs to the pattern, so the header has to end its line right after the
        // bracket.
        std::size_t at = text.find(group);
        if (at == std::string::npos)
            return {};
        // The group's body ends before the line break that precedes the next header, or at the end
        // of the text for the last group.
        const std::size_t end = text.find("\n[", at + group.size());
        const std::string body =
            text.substr(at + group.size(),
                        end == std::string::npos ? std::string::npos : end - at - group.size());
        // The line break put in front lets the first line match too and keeps "x" from matching
        // the tail of a longer name. It also makes the match position the start of the line in
        // body: for "x=30\ny=40" and the name y the match is at 5, and body[5] is the y.
        const std::size_t line = ("\n" + body).find("\n" + name + "=");
        if (line == std::string::npos)
            return {};
        // On the last line find gives npos; the length is then larger than what is left, and
        // substr stops at the end of the text.
        return body.substr(line, body.find('\n', line) - line);
    }
};

// The window's state, its menu marks, its buttons and its layout agree.
void ExpectInStep(const CViewerDlg& dlg) {
    // Marks and layout are read after pending events have had time to run, so callers can use this
    // straight after a command.
    Settle(30);
    // The window's own state is read once and both the menu and the toolbar are compared with it.
    // Top and bottom are checked as a pair, so exactly one of them may be marked in each place.
    const bool bBottom = dlg.GetTabs().AtBottom();
    EXPECT_EQ(MenuChecked(MenuItem(dlg, kTabBottom.menu)), bBottom);
    EXPECT_EQ(MenuChecked(MenuItem(dlg, kTabTop.menu)), !bBottom);
    EXPECT_EQ(ButtonChecked(dlg, "tab-position", "bottom"), bBottom);
    EXPECT_EQ(ButtonChecked(dlg, "tab-position", "top"), !bBottom);

    const bool bLabel = dlg.IsFileNameShown();
    EXPECT_EQ(Visible(dlg.GetFileNameLabel()), bLabel);
    EXPECT_EQ(MenuChecked(MenuItem(dlg, kShowFileName.menu)), bLabel);
    EXPECT_EQ(ButtonChecked(dlg, "show-file-name"), bLabel);

    // The toolbar's visibility is itself the state here, and the menu mark has to match it. There
    // is no button to compare.
    const bool bToolBar = Visible(GTK_WIDGET(dlg.GetToolBar()));
    EXPECT_EQ(MenuChecked(MenuItem(dlg, kViewToolBar.menu)), bToolBar);

    // Toolbar, label, a 2-pixel gap, the page area; the page in the strip's
    // display area.
    const Rect label = ClientRect(dlg, dlg.GetFileNameLabel());
    const Rect area = ClientRect(dlg, dlg.GetPageArea());
    // With a toolbar of 36 pixels and a label of 20, the label starts at 36 and the page area at
    // 36 + 20 + 2 = 58. With the toolbar hidden these become 0 and 22.
    const int top = bToolBar ? dlg.GetToolBarHeight() : 0;
    if (bLabel) {
        EXPECT_EQ(label.top, top);
        EXPECT_EQ(area.top, top + label.Height() + 2);
    } else {
        // A hidden label takes its 2-pixel gap with it.
        EXPECT_EQ(area.top, top);
    }
    const Rect page = ClientRect(dlg, PageView(dlg));
    // From two pages on, the tab strip takes part of the page area, so the browser has to cover
    // the notebook's current page exactly and differ from the whole area. With fewer pages it
    // fills the area.
    if (dlg.GetPageCount() >= 2) {
        GtkNotebook* notebook = GTK_NOTEBOOK(dlg.GetTabs().Widget());
        EXPECT_EQ(page, ClientRect(dlg, gtk_notebook_get_nth_page(
                                            notebook, gtk_notebook_get_current_page(notebook))));
        EXPECT_NE(page, area);
    } else {
        EXPECT_EQ(page, area);
    }
}

// One command and the whole state expected after it. The two flags a command does not concern are
// listed too, so a side effect on them is noticed.
struct Step {
    bool bMenu; // else the toolbar button
    // A reference, which is fine for the constants above because they outlive the table.
    const Command& command;
    bool bBottom, bLabel, bToolBar; // afterwards
};

TEST_F(CommandTest, MenuButtonsAndWindowStayInStep) {
    // Two parts give two pages, so the tab strip is shown and its position can be seen in the
    // layout.
    auto dlg = OpenMain({Mail("two.eml", kTwoParts)});
    ASSERT_EQ(dlg->GetPageCount(), 2);
    ExpectInStep(*dlg);
    // The rows depend on their order: each starts from the state the one before left. The bottom
    // button is clicked twice in a row to show that a pressed position button stays pressed, and
    // the label is switched on while the toolbar is hidden.
    const Step steps[] = {
        {false, kShowFileName, false, true, true},  {true, kShowFileName, false, false, true},
        {true, kTabBottom, true, false, true},      {false, kTabTop, false, false, true},
        {false, kTabBottom, true, false, true},     {false, kTabBottom, true, false, true},
        {true, kViewToolBar, true, false, false},   {true, kShowFileName, true, true, false},
        {true, kViewToolBar, true, true, true},     {true, kTabTop, false, true, true},
        {false, kShowFileName, false, false, true},
    };
    // Taken after ExpectInStep has let the layout settle; the last row restores the starting
    // state, so the strip must return to this rectangle.
    const Rect before = ClientRect(*dlg, dlg->GetTabs().Widget());
    for (const Step& step : steps) {
        // Names the command in a failure message, since the rows share the checks below.
        SCOPED_TRACE(std::string(step.bMenu ? "menu " : "button ") + step.command.action +
                     (step.command.target ? std::string(" ") + step.command.target : ""));
        if (step.bMenu)
            Menu(*dlg, step.command);
        else
            Button(*dlg, step.command);
        EXPECT_EQ(dlg->GetTabs().AtBottom(), step.bBottom);
        EXPECT_EQ(dlg->IsFileNameShown(), step.bLabel);
        EXPECT_EQ(Visible(GTK_WIDGET(dlg->GetToolBar())), step.bToolBar);
        // And as GTK shows them.
        EXPECT_EQ(ButtonShownChecked(*dlg, kTabBottom), step.bBottom);
        EXPECT_EQ(ButtonShownChecked(*dlg, kShowFileName), step.bLabel);
        ExpectInStep(*dlg);
    }
    // Back where it started, nothing saved.
    EXPECT_EQ(ClientRect(*dlg, dlg->GetTabs().Widget()), before);
    // The layout commands change the window alone; storing the layout takes the save command or
    // the save at exit.
    EXPECT_EQ(ReadSettings().find("Display"), std::string::npos);
}

TEST_F(CommandTest, LabelAndToolBarMoveThePageArea) {
    auto dlg = OpenMain({Mail("one.eml", "Content-Type: text/html\r\n\r\n<p>one</p>\r\n")});
    // With a toolbar of 36 pixels and a label of 20, the page area's top goes from 36 to 58 with
    // the label, to 22 without the toolbar, to 0 without both, and back to 36.
    const Rect start = ClientRect(*dlg, dlg->GetPageArea());
    Menu(*dlg, kShowFileName);
    Settle();
    // The label's height is measured rather than assumed, because it depends on the font. The
    // assertion after it rules out a label that is shown but takes no room.
    const int label = ClientRect(*dlg, dlg->GetFileNameLabel()).Height();
    ASSERT_GT(label, 0);
    EXPECT_EQ(ClientRect(*dlg, dlg->GetPageArea()).top, start.top + label + 2);
    EXPECT_EQ(ClientRect(*dlg, PageView(*dlg)).top, start.top + label + 2);
    Menu(*dlg, kViewToolBar);
    Settle();
    EXPECT_EQ(ClientRect(*dlg, dlg->GetFileNameLabel()).top, 0);
    EXPECT_EQ(ClientRect(*dlg, dlg->GetPageArea()).top,
              start.top + label + 2 - dlg->GetToolBarHeight());
    Menu(*dlg, kShowFileName);
    Settle();
    EXPECT_EQ(ClientRect(*dlg, dlg->GetPageArea()).top, 0);
    EXPECT_EQ(ClientRect(*dlg, PageView(*dlg)).top, 0);
    Menu(*dlg, kViewToolBar);
    Settle();
    EXPECT_EQ(ClientRect(*dlg, dlg->GetPageArea()), start);
}

TEST_F(CommandTest, BottomWithOnePageShowsOnTheNextFileWithTabs) {
    auto dlg = OpenMain({Mail("one.eml", "Content-Type: text/plain\r\n\r\none\r\n")});
    const Rect page = ClientRect(*dlg, PageView(*dlg));
    // The toolbar button is used because the tab menu is expected to be grayed with one page. The
    // position is still taken over, though the strip is hidden and the page does not move.
    Button(*dlg, kTabBottom);
    EXPECT_TRUE(dlg->GetTabs().AtBottom());
    EXPECT_FALSE(Visible(dlg->GetTabs().Widget()));
    EXPECT_EQ(ClientRect(*dlg, PageView(*dlg)), page);
    EXPECT_TRUE(TabMenuGrayed(*dlg));
    // The same window now gets two pages, so the position chosen earlier becomes visible for the
    // first time.
    dlg->ShowFile(Mail("two.eml", kTwoParts));
    Settle();
    const Rect strip = ClientRect(*dlg, dlg->GetTabs().Widget());
    const Rect shown = ClientRect(*dlg, PageView(*dlg));
    // The strip's rectangle covers the notebook with its page. If it runs from 60 to 460, the page
    // must end above 450 and start above 70, which leaves room for tabs at the bottom but not at
    // the top.
    EXPECT_LT(shown.bottom, strip.bottom - 10); // the tabs below the page
    EXPECT_LT(shown.top - strip.top, 10);
    ExpectInStep(*dlg);
}

TEST_F(CommandTest, RefreshReloadsThePageShown) {
    auto dlg = OpenMain({Mail("two.eml", kTwoParts)});
    // The count is taken before the first refresh, so the waits below measure the reloads and not
    // the opening.
    const int loads = dlg->GetLoads().count;
    const std::string shown = dlg->GetLoads().target;
    Button(*dlg, kRefresh);
    // The first reload has to finish before the second starts, or the two could not be told apart
    // by the count.
    ASSERT_TRUE(WaitForLoads(*dlg, loads + 1));
    Menu(*dlg, kRefresh);
    ASSERT_TRUE(WaitForLoads(*dlg, loads + 2));
    // A refresh loads the same page again; it neither moves to another part nor rebuilds the list
    // of pages.
    EXPECT_EQ(dlg->GetLoads().target, shown);
    EXPECT_EQ(dlg->GetPageCount(), 2);
}

TEST_F(CommandTest, SaveOnExitToggledTwiceLeavesZeroAndSaveStateEnabled) {
    auto dlg = OpenMain();
    Menu(*dlg, kSaveOnExit);
    EXPECT_TRUE(Checked(*dlg, kSaveOnExit));
    // While the state is saved at exit, saving it by hand is not offered.
    EXPECT_TRUE(Grayed(*dlg, kSaveState));
    // The switch itself is stored at once, not when the window closes.
    EXPECT_EQ(Stored("Display", "SaveLastPosition"), "SaveLastPosition=1");
    Menu(*dlg, kSaveOnExit);
    EXPECT_FALSE(Checked(*dlg, kSaveOnExit));
    EXPECT_FALSE(Grayed(*dlg, kSaveState));
    // Switching off writes an explicit 0 instead of removing the line.
    EXPECT_EQ(Stored("Display", "SaveLastPosition"), "SaveLastPosition=0");
    // Nothing else was saved.
    EXPECT_EQ(Stored("Display", "x"), "");
    EXPECT_EQ(Stored("ToolBar", "ViewToolBar"), "");
}

TEST_F(CommandTest, RecyclingFollowsTheStoredValueNotTheMenu) {
    auto dlg = OpenMain();
    ASSERT_FALSE(Checked(*dlg, kRecycle));
    Menu(*dlg, kRecycle);
    EXPECT_TRUE(Checked(*dlg, kRecycle));
    EXPECT_EQ(Stored("Display", "RecycleWindow"), "RecycleWindow=1");
    // Another copy switched it off meanwhile: this toggle switches it on again.
    WriteSettings("[Display]\nRecycleWindow=0\n");
    // The mark is on but the stored value is 0. Inverting the stored value gives 1 and leaves the
    // mark on; inverting the mark would have given 0 and cleared it.
    Menu(*dlg, kRecycle);
    EXPECT_TRUE(Checked(*dlg, kRecycle));
    EXPECT_EQ(Stored("Display", "RecycleWindow"), "RecycleWindow=1");
    Menu(*dlg, kRecycle);
    EXPECT_FALSE(Checked(*dlg, kRecycle));
    EXPECT_EQ(Stored("Display", "RecycleWindow"), "RecycleWindow=0");
    EXPECT_EQ(Stored("Display", "SaveLastPosition"), "");
}

TEST_F(CommandTest, UnwritableSettingsLoseTheWriteButTheMarksChange) {
    // The settings folder is a file: nothing can be stored.
    std::ofstream(m_config.path() / "pemblor") << "not a folder";
    // The window opens after the file has taken the folder's place, so reading the settings at the
    // start fails as well and the defaults apply.
    auto dlg = OpenMain({Mail("two.eml", kTwoParts)});
    Menu(*dlg, kSaveOnExit);
    EXPECT_TRUE(Checked(*dlg, kSaveOnExit));
    Menu(*dlg, kRecycle);
    EXPECT_TRUE(Checked(*dlg, kRecycle));
    Menu(*dlg, kRecycle); // reads the default 0 again
    // The first toggle could not store its 1, so the second inverts 0 once more and arrives at 1
    // again. The mark therefore stays on instead of going off.
    EXPECT_TRUE(Checked(*dlg, kRecycle));
    Menu(*dlg, kTabBottom);
    ExpectInStep(*dlg);
    dlg->Close(); // saves at exit, in vain
    // The failed writes must not have replaced or changed the file that is in the way.
    EXPECT_EQ(testing_support::ReadAll(m_config.path() / "pemblor"), "not a folder");
}

TEST_F(CommandTest, DamagedSettingsFileFailsNoCommand) {
    // Control bytes, a header without its closing bracket, a line without a key and a byte that
    // cannot occur in UTF-8, so neither the start nor a later write finds a readable file.
    WriteSettings("\x01\x02[Disp\n=garbage\n\xff[[[\n");
    auto dlg = OpenMain({Mail("two.eml", kTwoParts)});
    Menu(*dlg, kSaveOnExit);
    EXPECT_TRUE(Checked(*dlg, kSaveOnExit));
    EXPECT_TRUE(Grayed(*dlg, kSaveState));
    Menu(*dlg, kRecycle);
    EXPECT_TRUE(Checked(*dlg, kRecycle));
    Menu(*dlg, kShowFileName);
    Menu(*dlg, kTabBottom);
    ExpectInStep(*dlg);
    // Save-on-exit is on by now, so closing also goes through the saving of the whole state.
    dlg->Close();
    EXPECT_FALSE(dlg->HasWindow());
}

TEST_F(CommandTest, SaveStateWritesEveryValue) {
    auto dlg = OpenMain({Mail("two.eml", kTwoParts)});
    // The values are x, y, width and height, as the stored lines below show. They differ from one
    // another, so a mix-up of two of them would fail.
    dlg->PlaceWindow({30, 40, 520, 430});
    Settle();
    Menu(*dlg, kTabBottom);
    Menu(*dlg, kShowFileName);
    Menu(*dlg, kViewToolBar);
    Menu(*dlg, kSaveState);
    EXPECT_EQ(Stored("Display", "x"), "x=30");
    EXPECT_EQ(Stored("Display", "y"), "y=40");
    EXPECT_EQ(Stored("Display", "Width"), "Width=520");
    EXPECT_EQ(Stored("Display", "Height"), "Height=430");
    EXPECT_EQ(Stored("Display", "TabPosition"), "TabPosition=1");
    EXPECT_EQ(Stored("Display", "ShowFileName"), "ShowFileName=1");
    EXPECT_EQ(Stored("ToolBar", "ViewToolBar"), "ViewToolBar=0");
    // The two switches for saving at exit and recycling are stored by their own commands and are
    // not part of the saved state.
    EXPECT_EQ(Stored("Display", "SaveLastPosition"), "");
    EXPECT_EQ(Stored("Display", "RecycleWindow"), "");
    // The other way round.
    Menu(*dlg, kTabTop);
    // Together with the tab position this undoes the three changes, so each stored value has to
    // flip. Stored takes the first matching line, so an old line left ahead of a new one would
    // fail below.
    Menu(*dlg, kShowFileName);
    Menu(*dlg, kViewToolBar);
    Menu(*dlg, kSaveState);
    EXPECT_EQ(Stored("Display", "TabPosition"), "TabPosition=0");
    EXPECT_EQ(Stored("Display", "ShowFileName"), "ShowFileName=0");
    EXPECT_EQ(Stored("ToolBar", "ViewToolBar"), "ViewToolBar=1");
}

TEST_F(CommandTest, StateSavedAtExitIsRestoredAtTheNextStart) {
    {
        // The inner scope ends the first window before the second one starts, so the state can
        // pass between them through the settings file alone.
        auto dlg = OpenMain({Mail("two.eml", kTwoParts)});
        Menu(*dlg, kSaveOnExit);
        Menu(*dlg, kTabBottom);
        Menu(*dlg, kShowFileName);
        Menu(*dlg, kViewToolBar);
        // Partly off the screen at the top left. The position is stored as it is, negative values
        // included, and is corrected when it is restored: -30, -20 becomes 0, 0 while the size
        // stays.
        dlg->PlaceWindow({-30, -20, 480, 360});
        Settle();
        dlg->Close();
    }
    EXPECT_EQ(Stored("Display", "x"), "x=-30");
    EXPECT_EQ(Stored("Display", "y"), "y=-20");
    EXPECT_EQ(Stored("Display", "Width"), "Width=480");
    EXPECT_EQ(Stored("Display", "Height"), "Height=360");
    auto dlg = OpenMain({Mail("two.eml", kTwoParts)});
    // The same size, brought onto the screen.
    EXPECT_EQ(WindowRect(*dlg), Rect(0, 0, 480, 360));
    EXPECT_TRUE(dlg->GetTabs().AtBottom());
    EXPECT_TRUE(dlg->IsFileNameShown());
    EXPECT_FALSE(Visible(GTK_WIDGET(dlg->GetToolBar())));
    EXPECT_TRUE(Checked(*dlg, kSaveOnExit));
    EXPECT_TRUE(Grayed(*dlg, kSaveState));
    ExpectInStep(*dlg);
}

TEST_F(CommandTest, ToolBarButtonsInOrderWithTheirToolTips) {
    auto dlg = OpenMain();
    // The toolbar from left to right; a pair of nulls stands for a separator.
    const std::pair<const Command*, const char*> expected[] = {
        {&kRefresh, "表示の更新"},
        {nullptr, nullptr},
        {&kShowFileName, "ﾌｧｲﾙ名の表示/非表示"},
        {nullptr, nullptr},
        {&kTabTop, "ﾀﾌﾞを上部に表示"},
        {&kTabBottom, "ﾀﾌﾞを下部に表示"},
        {nullptr, nullptr},
        {&kAbout, "ﾊﾞｰｼﾞｮﾝ情報"},
        {nullptr, nullptr},
        {&kReply, "送信者に返信"},
        {&kReplyAll, "送信者と全員に返信"},
        {&kForward, "メールを転送"},
    };
    GtkToolbar* bar = dlg->GetToolBar();
    // Has to hold before the loop, which uses the toolbar's index for the table as well.
    ASSERT_EQ(gtk_toolbar_get_n_items(bar), static_cast<int>(std::size(expected)));
    for (int i = 0; i < gtk_toolbar_get_n_items(bar); ++i) {
        GtkToolItem* item = gtk_toolbar_get_nth_item(bar, i);
        const auto& [command, text] = expected[i];
        // A copy that belongs to the caller, or null when the item has no tooltip. Each way
        // through the loop body that goes on to the next item frees it.
        gchar* tip = gtk_widget_get_tooltip_text(GTK_WIDGET(item));
        if (!command) {
            EXPECT_TRUE(GTK_IS_SEPARATOR_TOOL_ITEM(item)) << i;
            EXPECT_EQ(tip, nullptr) << i;
        } else {
            // Finding the item by action and target must give the one at this position, which
            // checks the order and the link to the command together.
            EXPECT_EQ(item, ToolButton(*dlg, command->action, command->target)) << i;
            EXPECT_STREQ(tip, text) << i;
            // The mail commands take the desktop's icons.
            if (const char* icon = gtk_tool_button_get_icon_name(GTK_TOOL_BUTTON(item))) {
                EXPECT_TRUE(gtk_icon_theme_has_icon(gtk_icon_theme_get_default(), icon)) << icon;
                // This branch skips the end of the loop body, so it frees the text itself.
                g_free(tip);
                continue;
            }
            // An image of the button's own, sharp at the window's scale.
            GtkWidget* image = gtk_tool_button_get_icon_widget(GTK_TOOL_BUTTON(item));
            ASSERT_TRUE(GTK_IS_IMAGE(image)) << i;
            // A surface carries a device scale, which a plain pixbuf does not, so the image can be
            // drawn at the window's full resolution.
            EXPECT_EQ(gtk_image_get_storage_type(GTK_IMAGE(image)), GTK_IMAGE_SURFACE) << i;
        }
        g_free(tip);
    }
}

// The text of the tooltip window that GTK shows, empty while none is shown.
std::string ShownToolTip() {
    std::string text;
    // The list belongs to the caller but the windows in it do not, so the list alone is freed at
    // the end.
    GList* windows = gtk_window_list_toplevels();
    for (GList* p = windows; p && text.empty(); p = p->next) {
        GtkWidget* window = GTK_WIDGET(p->data);
        // A tooltip window can exist while it is hidden, so it counts when it is mapped and has
        // the tooltip type hint.
        if (!gtk_widget_get_mapped(window) ||
            gtk_window_get_type_hint(GTK_WINDOW(window)) != GDK_WINDOW_TYPE_HINT_TOOLTIP)
            continue;
        // The window's widget tree is searched with a stack of widgets still to visit. The search
        // ends at the first mapped label with text; an empty label leaves text empty and the
        // search goes on.
        std::vector<GtkWidget*> pending{window};
        while (!pending.empty() && text.empty()) {
            GtkWidget* w = pending.back();
            pending.pop_back();
            if (GTK_IS_LABEL(w) && gtk_widget_get_mapped(w))
                text = gtk_label_get_text(GTK_LABEL(w));
            else if (GTK_IS_CONTAINER(w))
                gtk_container_forall(
                    GTK_CONTAINER(w),
                    [](GtkWidget* child, gpointer list) {
                        // GTK takes a plain function here, so the lambda captures nothing and gets
                        // the stack through the user data pointer. Using forall instead of foreach
                        // also reaches a container's internal children.
                        static_cast<std::vector<GtkWidget*>*>(list)->push_back(child);
                    },
                    &pending);
        }
    }
    g_list_free(windows);
    return text;
}

TEST_F(CommandTest, HoveringTheFileNameButtonShowsItsToolTip) {
    auto dlg = OpenMain();
    ASSERT_TRUE(WaitUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(dlg->GetWindow())); }));
    GtkWidget* button = GTK_WIDGET(ToolButton(*dlg, "show-file-name"));
    // A widget that has not been laid out yet has a width of 1, and positions computed from it
    // would miss the button.
    ASSERT_TRUE(WaitUntil([&] { return gtk_widget_get_allocated_width(button) > 1; }));
    Settle();
    GdkWindow* window = gtk_widget_get_window(button);
    GtkAllocation a;
    gtk_widget_get_allocation(button, &a);
    int x = 0;
    int y = 0;
    // The allocation is relative to the window the button is drawn in, so the window's origin on
    // the screen is added. With an origin of 100, 50 and a button of 32 by 28 at 40, 4, the middle
    // is at 156, 68 and the first stop, 2 pixels above the button, at y = 52.
    gdk_window_get_origin(window, &x, &y);
    GdkDevice* pointer =
        gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default()));
    // Onto the bar first, then onto the button, as a moving pointer arrives.
    gdk_device_warp(pointer, gdk_screen_get_default(), x + a.x + a.width / 2, y + a.y - 2);
    Settle(50);
    gdk_device_warp(pointer, gdk_screen_get_default(), x + a.x + a.width / 2,
                    y + a.y + a.height / 2);
    // GTK shows a tooltip after the pointer has rested for a while, hence the long limit.
    EXPECT_TRUE(WaitUntil([] { return !ShownToolTip().empty(); }, 5000));
    EXPECT_EQ(ShownToolTip(), "ﾌｧｲﾙ名の表示/非表示");
    // Moves the pointer off the button, so that a later test does not start with it resting there.
    gdk_device_warp(pointer, gdk_screen_get_default(), 1270, 1010);
    Settle();
}

// Selection data holding text of a drop target, as a drop delivers it: offered
// on a clipboard of this process and read back through the X server.
GtkSelectionData* DropData(const char* target, const std::string& text) {
    // GTK asks for the contents later through a callback that captures nothing, so the text and
    // the target have to outlive this statement. A further call replaces both, so one drop is
    // prepared at a time.
    static std::string s_text;
    static std::string s_target;
    s_text = text;
    s_target = target;
    GtkClipboard* clipboard = gtk_clipboard_get(gdk_atom_intern_static_string("PEMBLOR_DROP"));
    const GtkTargetEntry entry = {const_cast<gchar*>(s_target.c_str()), 0, 0};
    gtk_clipboard_set_with_data(
        clipboard, &entry, 1,
        [](GtkClipboard*, GtkSelectionData* data, guint, gpointer) {
            // The 8 is the number of bits per unit. The length is given without a terminating
            // zero, so an empty text is delivered with length 0.
            gtk_selection_data_set(data, gdk_atom_intern(s_target.c_str(), FALSE), 8,
                                   reinterpret_cast<const guchar*>(s_text.data()),
                                   static_cast<gint>(s_text.size()));
        },
        nullptr, nullptr);
    // Runs the main loop until the contents arrive, which is when the callback above fills them
    // in. The result may be null; otherwise the caller has to release it with
    // gtk_selection_data_free.
    return gtk_clipboard_wait_for_contents(clipboard, gdk_atom_intern(target, FALSE));
}

// Drops text of the target on the window; info is what the window's drop
// target list gives that target (0 the URI list, 1 text).
void Drop(const CViewerDlg& dlg, const char* target, guint info, const std::string& text) {
    // The window's own target list is consulted first, so a drop of a type that the window does
    // not accept fails here instead of being forced on it.
    GtkTargetList* targets = gtk_drag_dest_get_target_list(GTK_WIDGET(dlg.GetWindow()));
    // Neither of the two numbers the callers expect, so it cannot pass for a real entry.
    guint listed = 99;
    ASSERT_TRUE(targets && gtk_target_list_find(targets, gdk_atom_intern(target, FALSE), &listed))
        << target;
    ASSERT_EQ(listed, info) << target;
    GtkSelectionData* data = DropData(target, text);
    ASSERT_NE(data, nullptr);
    // The signal is emitted directly, without a drag context, so this covers the handling of the
    // dropped data but not the drag itself; the test with DragSource does that.
    g_signal_emit_by_name(dlg.GetWindow(), "drag-data-received", nullptr, 40, 200, data, info,
                          static_cast<guint>(GDK_CURRENT_TIME));
    gtk_selection_data_free(data);
}

std::string FileUri(const std::string& path) {
    // Escapes the path, so "first one.eml" ends in "first%20one.eml". The path has to be absolute:
    // for a relative one GLib returns null, and the result here is empty.
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    std::string result = uri ? uri : "";
    g_free(uri);
    return result;
}

TEST_F(CommandTest, DropOfThreeFilesShowsTheFirst) {
    auto dlg = OpenMain();
    // The space in the name shows that the escaped URI is turned back into the real path before it
    // is shown.
    const std::string first = Mail("first one.eml", kTwoParts);
    const std::string second = Mail("second.eml", "Content-Type: text/plain\r\n\r\nsecond\r\n");
    const std::string third = Mail("third.htm", "<p>third</p>");
    Drop(*dlg, "text/uri-list", 0,
         FileUri(first) + "\r\n" + FileUri(second) + "\r\n" + FileUri(third) + "\r\n");
    ASSERT_TRUE(WaitForLoads(*dlg, 1));
    EXPECT_EQ(dlg->GetFileNameText(), first);
    EXPECT_EQ(Labels(*dlg), (std::vector<std::string>{"Text-1", "HTML-1"}));
    EXPECT_EQ(dlg->GetLoads().target, dlg->GetPagePath(0));
}

// A window that offers a text/uri-list for dragging, as a file manager does.
class DragSource {
public:
    // The handler for the data keeps a pointer to this object, so it must stay where it is;
    // copying is ruled out below. The destructor destroys the window and with it the connection.
    explicit DragSource(std::string uriList) : m_uriList(std::move(uriList)) {
        m_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_decorated(GTK_WINDOW(m_window), FALSE);
        // An event box has a window of its own and so receives the button press that starts a
        // drag.
        m_box = gtk_event_box_new();
        gtk_widget_set_size_request(m_box, 120, 120);
        gtk_container_add(GTK_CONTAINER(m_window), m_box);
        static const GtkTargetEntry kTarget = {const_cast<gchar*>("text/uri-list"), 0, 0};
        gtk_drag_source_set(m_box, GDK_BUTTON1_MASK, &kTarget, 1, GDK_ACTION_COPY);
        // GTK calls this when the drop asks for the data. The plus turns the lambda into a plain
        // function pointer, which the G_CALLBACK cast needs.
        g_signal_connect(m_box, "drag-data-get",
                         G_CALLBACK(+[](GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint,
                                        guint, gpointer self) {
                             const std::string& text = static_cast<DragSource*>(self)->m_uriList;
                             gtk_selection_data_set(data, gtk_selection_data_get_target(data), 8,
                                                    reinterpret_cast<const guchar*>(text.data()),
                                                    static_cast<gint>(text.size()));
                         }),
                         this);
        // Without a frame the box covers 1100 to 1220 across and 800 to 920 down, so the drag test
        // presses the button in its middle, at 1160, 860.
        gtk_window_move(GTK_WINDOW(m_window), 1100, 800);
        gtk_widget_show_all(m_window);
    }
    ~DragSource() { gtk_widget_destroy(m_window); }
    DragSource(const DragSource&) = delete;
    DragSource& operator=(const DragSource&) = delete;

    bool Shown() const { return gtk_widget_get_mapped(m_box); }

private:
    std::string m_uriList;
    GtkWidget* m_window;
    GtkWidget* m_box;
};

TEST_F(CommandTest, DragFromAnotherWindowOntoThePageShowsTheFile) {
    auto dlg = OpenMain();
    const std::string mail = Mail("dragged.eml", kTwoParts);
    DragSource source(FileUri(mail) + "\r\n");
    ASSERT_TRUE(WaitUntil([&] { return source.Shown(); }));
    ASSERT_TRUE(WaitUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(dlg->GetWindow())); }));
    Settle(200);
    // Screen coordinates, because xdotool moves the real pointer on the screen.
    const Rect page = ScreenRect(PageView(*dlg));
    const int x = page.left + page.Width() / 2;
    const int y = page.top + page.Height() / 2;
    // The first move with the button down is 10 pixels each way, enough to pass GTK's drag
    // threshold of 8. The pauses give both windows time to handle the motion, and the last two
    // stops lie over the page so that it can accept the drag before the button is released.
    ASSERT_TRUE(Xdotool({"mousemove",
                         "1160",
                         "860",
                         "sleep",
                         "0.2",
                         "mousedown",
                         "1",
                         "mousemove",
                         "1150",
                         "850",
                         "sleep",
                         "0.1",
                         "mousemove",
                         "1000",
                         "700",
                         "sleep",
                         "0.1",
                         "mousemove",
                         std::to_string(x + 10),
                         std::to_string(y + 10),
                         "sleep",
                         "0.2",
                         "mousemove",
                         std::to_string(x),
                         std::to_string(y),
                         "sleep",
                         "0.3",
                         "mouseup",
                         "1"}));
    ASSERT_TRUE(WaitForLoads(*dlg, 1));
    EXPECT_EQ(dlg->GetFileNameText(), mail);
    EXPECT_EQ(dlg->GetPageCount(), 2);
}

TEST_F(CommandTest, DroppedPathIsShownWhole) {
    auto dlg = OpenMain();
    // A path of 300 bytes.
    fs::path dir = m_mails.path();
    // Each round adds 41 bytes, a separator and 40 letters. A start below 240 therefore ends
    // between 240 and 280, which leaves 15 to 55 letters for the file name, and each path
    // component stays short enough for the file system.
    while (dir.string().size() < 300 - 60)
        dir /= std::string(40, 'd');
    fs::create_directories(dir);
    // Takes off one byte for the separator and four for ".eml". A folder of 250 bytes gets 45
    // letters: 250 + 1 + 45 + 4 = 300.
    std::string name(300 - dir.string().size() - 1 - 4, 'm');
    const std::string path = (dir / (name + ".eml")).string();
    ASSERT_EQ(path.size(), 300u);
    std::ofstream(path, std::ios::binary) << kTwoParts;
    Drop(*dlg, "text/uri-list", 0, FileUri(path) + "\r\n");
    ASSERT_TRUE(WaitForLoads(*dlg, 1));
    EXPECT_EQ(dlg->GetFileNameText(), path);
    EXPECT_EQ(dlg->GetPageCount(), 2);
}

TEST_F(CommandTest, DropOfAPathAsTextShowsIt) {
    auto dlg = OpenMain();
    const std::string mail = Mail("as text.eml", kTwoParts);
    // Plain text is taken as a path as it stands, with the space unescaped. The line break at its
    // end must not become part of the name.
    Drop(*dlg, "text/plain", 1, mail + "\n");
    ASSERT_TRUE(WaitForLoads(*dlg, 1));
    EXPECT_EQ(dlg->GetFileNameText(), mail);
    EXPECT_EQ(dlg->GetPageCount(), 2);
}

TEST_F(CommandTest, DropWithoutALocalFileChangesNothing) {
    auto dlg = OpenMain({Mail("shown.eml", kTwoParts)});
    const std::string label = dlg->GetFileNameText();
    const std::vector<std::string> pages{dlg->GetPagePath(0), dlg->GetPagePath(1)};
    const int loads = dlg->GetLoads().count;
    // In turn: a URI that is not a local file, a comment line of a URI list, text that is no path,
    // an absolute path without a file, a relative path and an empty text.
    const std::pair<const char*, std::string> drops[] = {
        {"text/uri-list", "https://example.org/mail.eml\r\n"},
        {"text/uri-list", "# only a comment\r\n"},
        {"text/plain", "some words, not a path"},
        {"text/plain", "/no/such/file.eml"},
        {"text/plain", "relative/path.eml"},
        {"text/plain", ""},
    };
    for (const auto& [target, text] : drops) {
        SCOPED_TRACE(text);
        Drop(*dlg, target, std::string(target) == "text/plain" ? 1 : 0, text);
        Settle(50);
        EXPECT_EQ(dlg->GetFileNameText(), label);
        EXPECT_EQ(dlg->GetPagePath(0), pages[0]);
        EXPECT_EQ(dlg->GetPagePath(1), pages[1]);
        // The page's file is still there, so a refused drop has not cleared away the message on
        // display.
        EXPECT_TRUE(fs::exists(pages[0]));
    }
    // A load that a drop had started would need time to show up, so the count is compared after a
    // longer wait.
    Settle(200);
    EXPECT_EQ(dlg->GetLoads().count, loads);
}

TEST_F(CommandTest, BrowserTakesNoDropsTheWindowDoes) {
    auto dlg = OpenMain();
    // GTK looks for a drop target from the widget under the pointer upwards. With no target list
    // on the browser and the page area, a drag over the page reaches the window.
    EXPECT_NE(gtk_drag_dest_get_target_list(GTK_WIDGET(dlg->GetWindow())), nullptr);
    EXPECT_EQ(gtk_drag_dest_get_target_list(dlg->GetPageArea()), nullptr);
    EXPECT_EQ(gtk_drag_dest_get_target_list(dlg->GetWebView().Widget()), nullptr);
}

// The About box's window while it is shown; null otherwise.
GtkWidget* AboutWindow() {
    GtkWidget* found = nullptr;
    GList* windows = gtk_window_list_toplevels();
    for (GList* p = windows; p; p = p->next)
        if (gtk_widget_get_mapped(GTK_WIDGET(p->data)) &&
            g_strcmp0(gtk_window_get_title(GTK_WINDOW(p->data)), "ﾊﾞｰｼﾞｮﾝ情報 Pemblor") == 0)
            found = GTK_WIDGET(p->data);
    g_list_free(windows);
    return found;
}

// The button of a dialog window labelled text.
GtkWidget* FindButton(GtkWidget* root, const char* text) {
    // Searches depth first and returns null when no button matches. The comparison copes with a
    // button without a label, for which GTK gives null.
    if (GTK_IS_BUTTON(root) && g_strcmp0(gtk_button_get_label(GTK_BUTTON(root)), text) == 0)
        return root;
    GtkWidget* found = nullptr;
    if (GTK_IS_CONTAINER(root)) {
        GList* children = gtk_container_get_children(GTK_CONTAINER(root));
        for (GList* p = children; p && !found; p = p->next)
            found = FindButton(GTK_WIDGET(p->data), text);
        g_list_free(children);
    }
    return found;
}

// Ends the About box the given way once it is shown; counts the boxes seen.
struct AboutCloser {
    // Either "ok" or "escape"; other text, such as "close box", asks the window to close.
    std::string how;
    int nSeen = 0;
    // Starts as true, so a box that was not seen fails the check as well.
    bool bMainTakesInput = true;
    // Not zero while the timeout is installed. The destructor removes a timeout that is still
    // waiting, since it would otherwise call Poll with a dead object.
    guint nSource = 0;

    // Has to run before the command, which does not return while the box is open; the timeout then
    // fires from within the box's own main loop.
    void Arm() { nSource = g_timeout_add(20, &AboutCloser::Poll, this); }
    ~AboutCloser() {
        if (nSource)
            g_source_remove(nSource);
    }
    static gboolean Poll(gpointer p) {
        auto* self = static_cast<AboutCloser*>(p);
        GtkWidget* about = AboutWindow();
        // Keeps polling until the box exists and has been laid out, so that it is ready for a
        // click or a key.
        if (!about || gtk_widget_get_allocated_width(about) <= 1)
            return G_SOURCE_CONTINUE;
        ++self->nSeen;
        GtkWindow* owner = gtk_window_get_transient_for(GTK_WINDOW(about));
        // The main window is blocked when the box is both modal and tied to an owner window.
        self->bMainTakesInput = !owner || !gtk_window_get_modal(GTK_WINDOW(about));
        if (self->how == "ok")
            gtk_button_clicked(GTK_BUTTON(FindButton(about, "OK")));
        else if (self->how == "escape")
            input_events::PressKey(about, GDK_KEY_Escape, GdkModifierType(0));
        else
            gtk_window_close(GTK_WINDOW(about));
        // Returning G_SOURCE_REMOVE ends the timeout, so the id is cleared to keep the destructor
        // from removing it a second time. One armed closer therefore counts one box at most.
        self->nSource = 0;
        return G_SOURCE_REMOVE;
    }
};

class AboutTest : public CommandTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(AboutTest, LeavesPagesTabAndLabelAsTheyWere) {
    WriteSettings("[Display]\nShowFileName=1\n");
    auto dlg = OpenMain({Mail("two.eml", kTwoParts)});
    // The second tab is selected because it is not the one shown at the start, so a fall back to
    // the first would be noticed.
    gtk_notebook_set_current_page(GTK_NOTEBOOK(dlg->GetTabs().Widget()), 1);
    ASSERT_TRUE(WaitForLoads(*dlg, 2));
    ASSERT_EQ(dlg->GetTabs().Selected(), 1);
    const std::vector<std::string> pages{dlg->GetPagePath(0), dlg->GetPagePath(1)};
    const std::string label = dlg->GetFileNameText();
    const int loads = dlg->GetLoads().count;
    // A title that the window would not set itself. The check further down expects the usual title
    // again, so the About command has to set it anew.
    gtk_window_set_title(dlg->GetWindow(), "changed");

    AboutCloser closer{GetParam()};
    closer.Arm();
    Button(*dlg, kAbout); // returns once the box has ended
    EXPECT_EQ(closer.nSeen, 1);
    EXPECT_FALSE(closer.bMainTakesInput);
    EXPECT_EQ(AboutWindow(), nullptr);
    EXPECT_STREQ(gtk_window_get_title(dlg->GetWindow()), "two.eml \u2013 Pemblor");
    EXPECT_EQ(dlg->GetTabs().Selected(), 1);
    EXPECT_EQ(dlg->GetPagePath(0), pages[0]);
    EXPECT_EQ(dlg->GetPagePath(1), pages[1]);
    EXPECT_TRUE(fs::exists(pages[1]));
    EXPECT_EQ(dlg->GetFileNameText(), label);
    EXPECT_TRUE(dlg->IsFileNameShown());
    Settle(200);
    EXPECT_EQ(dlg->GetLoads().count, loads);

    // And from the menu.
    AboutCloser again{GetParam()};
    // The first closer ended with the first box, so the second box needs one of its own.
    again.Arm();
    Menu(*dlg, kAbout);
    EXPECT_EQ(again.nSeen, 1);
    EXPECT_EQ(dlg->GetTabs().Selected(), 1);
}

INSTANTIATE_TEST_SUITE_P(Ways, AboutTest, ::testing::Values("ok", "escape", "close box"),
                         [](const auto& info) {
                             // A test name may not contain spaces, so "close box" becomes
                             // "close_box".
                             std::string name = info.param;
                             for (char& ch : name)
                                 if (ch == ' ')
                                     ch = '_';
                             return name;
                         });

TEST_F(CommandTest, ButtonsAndMenuItemsFollowTheirActionsEnabledState) {
    auto dlg = OpenMain();
    const Command* commands[] = {&kRefresh, &kShowFileName, &kTabTop, &kTabBottom, &kAbout};
    for (const Command* command : commands) {
        SCOPED_TRACE(command->action);
        GtkToolItem* tool = ToolButton(*dlg, command->action, command->target);
        ASSERT_NE(tool, nullptr);
        GtkWidget* button = gtk_bin_get_child(GTK_BIN(tool));
        GtkWidget* item = MenuItem(*dlg, command->menu);
        ASSERT_NE(item, nullptr);
        EXPECT_TRUE(gtk_widget_is_sensitive(button));
        EXPECT_TRUE(gtk_widget_is_sensitive(item));
        GAction* action =
            g_action_map_lookup_action(G_ACTION_MAP(dlg->GetWindow()), command->action);
        // The action is switched off directly, and both widgets have to follow within this call,
        // since the checks come without waiting. It is switched on again before the next command,
        // because the two tab positions share one action.
        g_simple_action_set_enabled(G_SIMPLE_ACTION(action), FALSE);
        EXPECT_FALSE(gtk_widget_is_sensitive(button));
        EXPECT_FALSE(gtk_widget_is_sensitive(item));
        g_simple_action_set_enabled(G_SIMPLE_ACTION(action), TRUE);
        EXPECT_TRUE(gtk_widget_is_sensitive(button));
    }
    // The check states stay as they were.
    EXPECT_TRUE(ButtonShownChecked(*dlg, kTabTop));
    // Disabling and enabling must not activate an action, so the label is still hidden.
    EXPECT_FALSE(ButtonShownChecked(*dlg, kShowFileName));
}

struct KeyCase {
    // Serves as the test's name and is also compared in the test body to pick the expected
    // outcome, so a case cannot be renamed here alone.
    const char* name;
    std::vector<std::string> keys;
};

class KeyboardTest : public CommandTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(KeyboardTest, MnemonicsAndKeysReachTheirCommands) {
    const KeyCase& c = GetParam();
    auto dlg = OpenMain({Mail("two.eml", kTwoParts)});
    gtk_window_present(dlg->GetWindow());
    // xdotool sends its keys to the window that has the focus, so they must wait until this one is
    // active.
    ASSERT_TRUE(WaitUntil([&] { return gtk_window_is_active(dlg->GetWindow()); }));
    // The focus outside the browser, on the tab strip.
    gtk_widget_grab_focus(dlg->GetTabs().Widget());
    Settle();
    const int loads = dlg->GetLoads().count;
    // Armed in each case, though a box is expected for "About" alone: an open box would hold up
    // the test. In the other cases the destructor takes the timeout away.
    AboutCloser closer{"escape"};
    closer.Arm();
    // The delay between keys, in milliseconds, gives a menu time to open before the next mnemonic
    // arrives.
    std::vector<std::string> args{"key", "--delay", "200"};
    args.insert(args.end(), c.keys.begin(), c.keys.end());
    ASSERT_TRUE(Xdotool(args));
    Settle(300);
    const std::string name = c.name;
    const bool bClosed = !dlg->HasWindow();
    EXPECT_EQ(bClosed, name == "Exit" || name == "Escape" || name == "Enter");
    // The checks below read widgets of the window, which are gone once it has closed.
    if (bClosed)
        return;
    // Each property is compared with the case's name, so a key must have its own effect and none
    // of the others. The toolbar is on at the start, hence the reversed comparison for it.
    EXPECT_EQ(dlg->GetTabs().AtBottom(), name == "TabBottom");
    EXPECT_EQ(dlg->IsFileNameShown(), name == "FileName");
    EXPECT_EQ(Visible(GTK_WIDGET(dlg->GetToolBar())), name != "ToolBar");
    EXPECT_EQ(Checked(*dlg, kRecycle), name == "Recycle");
    EXPECT_EQ(Checked(*dlg, kSaveOnExit), name == "SaveOnExit");
    // Saving the state is the one case here that stores a position; switching on the save at exit
    // stores just its own value.
    EXPECT_EQ(Stored("Display", "x").empty(), name != "SaveState");
    EXPECT_EQ(closer.nSeen, name == "About" ? 1 : 0);
    if (name == "Refresh")
        EXPECT_TRUE(WaitForLoads(*dlg, loads + 1));
    else
        EXPECT_EQ(dlg->GetLoads().count, loads);
    ExpectInStep(*dlg);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, KeyboardTest,
    ::testing::Values(KeyCase{"About", {"alt+f", "a"}}, KeyCase{"Exit", {"alt+f", "x"}},
                      KeyCase{"TabBottom", {"alt+v", "p", "b"}},
                      KeyCase{"FileName", {"alt+v", "f"}}, KeyCase{"ToolBar", {"alt+v", "t"}},
                      KeyCase{"Recycle", {"alt+v", "c"}}, KeyCase{"SaveOnExit", {"alt+v", "s"}},
                      KeyCase{"SaveState", {"alt+v", "n"}}, KeyCase{"Refresh", {"alt+v", "r"}},
                      KeyCase{"Escape", {"Escape"}}, KeyCase{"Enter", {"Return"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Pure green pixels on the screen inside the browser control.
int GreenOnScreen(const CViewerDlg& dlg) {
    GtkWidget* view = dlg.GetWebView().Widget();
    int x = 0;
    int y = 0;
    gdk_window_get_origin(gtk_widget_get_window(view), &x, &y);
    GtkAllocation a;
    gtk_widget_get_allocation(view, &a);
    // The picture is taken from the root window, so it shows what is on the screen, including a
    // menu that lies over the browser. A picture of the browser itself would not show what covers
    // it.
    GdkPixbuf* shot = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), x + a.x, y + a.y,
                                                 a.width, a.height);
    // Tells a failed picture from a page without green.
    if (!shot)
        return -1;
    int green = 0;
    const int channels = gdk_pixbuf_get_n_channels(shot);
    for (int row = 0; row < a.height; ++row) {
        // Rows can be padded, so each one is located by the row stride instead of continuing from
        // the end of the row before.
        const guchar* p = gdk_pixbuf_get_pixels(shot) + row * gdk_pixbuf_get_rowstride(shot);
        for (int col = 0; col < a.width; ++col, p += channels)
            green += p[0] == 0 && p[1] == 255 && p[2] == 0;
    }
    g_object_unref(shot);
    return green;
}

TEST_F(CommandTest, PageUnderAClosedMenuIsDrawnAgain) {
    auto dlg =
        OpenMain({Mail("green.eml", "Content-Type: text/html\r\n\r\n<html><body style=\"margin: "
                                    "0; background: #00ff00\"></body></html>\r\n")});
    gtk_window_present(dlg->GetWindow());
    ASSERT_TRUE(WaitUntil([&] { return gtk_window_is_active(dlg->GetWindow()); }));
    const Rect page = ScreenRect(PageView(*dlg));
    // The whole view has to be green first: a view of 500 by 300 needs 150000 pixels. The limit is
    // long because the browser has to load and draw the page.
    ASSERT_TRUE(
        WaitUntil([&] { return GreenOnScreen(*dlg) == page.Width() * page.Height(); }, 10000))
        << GreenOnScreen(*dlg) << " of " << page.Width() * page.Height();
    // The View menu opens over the page and closes again.
    ASSERT_TRUE(Xdotool({"key", "alt+v"}));
    // Fewer green pixels prove that the menu really covered part of the page; without this the
    // last check could pass with no menu having opened.
    ASSERT_TRUE(WaitUntil([&] { return GreenOnScreen(*dlg) < page.Width() * page.Height(); }));
    ASSERT_TRUE(Xdotool({"key", "Escape"}));
    EXPECT_TRUE(
        WaitUntil([&] { return GreenOnScreen(*dlg) == page.Width() * page.Height(); }, 3000))
        << GreenOnScreen(*dlg) << " of " << page.Width() * page.Height();
}

TEST_F(CommandTest, EscapeInsideTheBrowserKeepsTheWindow) {
    auto dlg = OpenMain({Mail("two.eml", kTwoParts)});
    gtk_window_present(dlg->GetWindow());
    ASSERT_TRUE(WaitUntil([&] { return gtk_window_is_active(dlg->GetWindow()); }));
    // KeyboardTest shows that Escape and Return close the window when the focus is on the tab
    // strip. With the focus in the browser the same keys must not reach that command.
    gtk_widget_grab_focus(dlg->GetWebView().Widget());
    Settle();
    ASSERT_TRUE(Xdotool({"key", "--delay", "100", "Escape", "Return"}));
    Settle(300);
    EXPECT_TRUE(dlg->HasWindow());
}

} // namespace
} // namespace viewer_test
