// The main window: layout, restored settings and closing.
#include "viewer_test_util.h"

namespace viewer_test {
namespace {

TEST_F(ViewerTest, FirstStartKeepsTemplateStateAndLeavesEmptyProductKey) {
    auto dlg = Open();
    const CRect tabs = ClientRect(*dlg, dlg->GetTabs());
    EXPECT_GT(dlg->GetToolBarHeight(), 0);
    EXPECT_EQ(tabs.top, dlg->GetToolBarHeight());
    EXPECT_FALSE(dlg->IsFileNameShown());
    EXPECT_FALSE(dlg->GetFileNameLabel().GetStyle() & WS_VISIBLE);
    EXPECT_EQ(dlg->GetFileNameLabel().GetWindowText(), "Static");
    EXPECT_TRUE(dlg->GetToolBar().GetStyle() & WS_VISIBLE);
    EXPECT_FALSE(dlg->GetTabs().GetStyle() & TCS_BOTTOM);
    EXPECT_TRUE(dlg->GetToolBar().IsButtonChecked(ID_TAB_TOP));
    EXPECT_EQ(MenuState(*dlg, ID_SAVE_ON_EXIT) & (MF_CHECKED | MF_GRAYED), 0u);
    EXPECT_EQ(MenuState(*dlg, ID_SAVE_STATE) & MF_GRAYED, 0u);
    EXPECT_EQ(MenuState(*dlg, ID_RECYCLE_WINDOW) & MF_CHECKED, 0u);
    EXPECT_EQ(dlg->GetWindowText(), "Pemblor");
    // No file: nothing shown, the strip hidden, the page area empty.
    EXPECT_EQ(dlg->GetPageCount(), 0);
    EXPECT_FALSE(dlg->GetTabs().GetStyle() & WS_VISIBLE);
    EXPECT_TRUE(TabMenuGrayed(*dlg));
    EXPECT_EQ(dlg->GetBrowser().GetLoadCount(), 0);
    EXPECT_NE(ReadSettings().find("[Software\\Quor\\Pemblor]"), std::string::npos);
    EXPECT_EQ(ReadSettings().find("Display"), std::string::npos);
}

TEST_F(ViewerTest, DisplayKeyWithOnlyRecycleWindowAppliesDefaults) {
    WriteSettings("[Software\\Quor\\Pemblor\\Display]\nRecycleWindow=dword:00000001\n");
    auto dlg = Open();
    CRect rc;
    dlg->GetWindowRect(rc);
    EXPECT_EQ(rc.TopLeft(), CPoint(0, 0));
    EXPECT_EQ(rc.Height(), 100);
    // GTK keeps a window at least as wide as its menu bar.
    EXPECT_GE(rc.Width(), 100);
    EXPECT_LT(rc.Width(), 200);
    EXPECT_TRUE(dlg->IsFileNameShown());
    EXPECT_TRUE(dlg->GetFileNameLabel().GetStyle() & WS_VISIBLE);
    EXPECT_TRUE(MenuState(*dlg, ID_SHOW_FILENAME) & MF_CHECKED);
    EXPECT_TRUE(MenuState(*dlg, ID_RECYCLE_WINDOW) & MF_CHECKED);
    EXPECT_TRUE(dlg->GetToolBar().IsButtonChecked(ID_SHOW_FILENAME));
}

struct RestoreCase {
    const char* name;
    std::string settings;
    bool tabsAtBottom;
    bool label;
    bool toolBar;
    bool saveOnExit;
};

class RestoreTest : public ViewerTest, public ::testing::WithParamInterface<RestoreCase> {};

TEST_P(RestoreTest, AppliesStoredState) {
    const RestoreCase& c = GetParam();
    WriteSettings(c.settings);
    auto dlg = Open({Mail("m.eml", kTwoParts)});
    EXPECT_EQ((dlg->GetTabs().GetStyle() & TCS_BOTTOM) != 0, c.tabsAtBottom);
    EXPECT_EQ(dlg->GetToolBar().IsButtonChecked(ID_TAB_BOTTOM), c.tabsAtBottom);
    EXPECT_EQ(dlg->GetToolBar().IsButtonChecked(ID_TAB_TOP), !c.tabsAtBottom);
    EXPECT_EQ((MenuState(*dlg, ID_TAB_BOTTOM) & MF_CHECKED) != 0, c.tabsAtBottom);
    EXPECT_EQ((MenuState(*dlg, ID_TAB_TOP) & MF_CHECKED) != 0, !c.tabsAtBottom);
    EXPECT_EQ(dlg->IsFileNameShown(), c.label);
    EXPECT_EQ((dlg->GetToolBar().GetStyle() & WS_VISIBLE) != 0, c.toolBar);
    EXPECT_EQ((MenuState(*dlg, ID_VIEW_TOOLBAR) & MF_CHECKED) != 0, c.toolBar);
    EXPECT_EQ((MenuState(*dlg, ID_SAVE_ON_EXIT) & MF_CHECKED) != 0, c.saveOnExit);
    EXPECT_EQ((MenuState(*dlg, ID_SAVE_STATE) & MF_GRAYED) != 0, c.saveOnExit);

    // The tabs take the top or the bottom of the strip's rectangle.
    const CRect strip = ClientRect(*dlg, dlg->GetTabs());
    const CRect page = ClientRect(*dlg, dlg->GetBrowser());
    if (c.tabsAtBottom)
        EXPECT_LT(page.bottom, strip.bottom - 10);
    else
        EXPECT_GT(page.top, strip.top + 10);
}

const std::string kDisplay = "[Software\\Quor\\Pemblor\\Display]\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, RestoreTest,
    ::testing::Values(
        RestoreCase{"NoDisplayKey", "", false, false, true, false},
        RestoreCase{"TabPositionBottom", kDisplay + "TabPosition=dword:00000001\n", true, true,
                    true, false},
        RestoreCase{"ShowFileNameOff", kDisplay + "ShowFileName=dword:00000000\n", false, false,
                    true, false},
        RestoreCase{"ToolBarOff",
                    "[Software\\Quor\\Pemblor\\ToolBar]\nViewToolBar=dword:00000000\n", false,
                    false, false, false},
        RestoreCase{"SaveOnExit", kDisplay + "SaveLastPosition=dword:00000001\n", false, true, true,
                    true},
        RestoreCase{"DamagedFile", "\x01\x02[Software\\Quor\\Pemblor\\Disp\n=garbage\n\xff", false,
                    false, true, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ViewerTest, LayoutFollowsToolBarLabelAndPageCount) {
    WriteSettings(kDisplay + "x=dword:00000010\ny=dword:00000020\nWidth=dword:000001f4\n"
                             "Height=dword:00000258\nShowFileName=dword:00000001\n");
    auto dlg = Open({Mail("one.eml", "Content-Type: text/html\r\n\r\n<p>one</p>\r\n")});
    CRect rc;
    dlg->GetWindowRect(rc);
    EXPECT_EQ(rc, CRect(16, 32, 16 + 500, 32 + 600));

    // Label below the toolbar, the strip 2 pixels below the label.
    const CRect label = ClientRect(*dlg, dlg->GetFileNameLabel());
    const int toolBar = dlg->GetToolBarHeight();
    EXPECT_EQ(label.top, toolBar);
    EXPECT_GT(label.Height(), 0);
    CRect client;
    dlg->GetClientRect(client);
    EXPECT_EQ(label.Width(), client.Width());
    const CRect strip = ClientRect(*dlg, dlg->GetTabs());
    EXPECT_EQ(strip.top, toolBar + label.Height() + 2);
    EXPECT_EQ(strip.bottom, client.bottom);

    // One page: the strip hidden, the browser fills the page area, the Tab
    // position submenu grayed.
    EXPECT_EQ(dlg->GetPageCount(), 1);
    EXPECT_FALSE(dlg->GetTabs().GetStyle() & WS_VISIBLE);
    EXPECT_EQ(ClientRect(*dlg, dlg->GetBrowser()), strip);
    EXPECT_TRUE(TabMenuGrayed(*dlg));

    // Two pages: the strip shown, the browser in its display area.
    dlg->ShowFile(Mail("two.eml", kTwoParts));
    EXPECT_EQ(dlg->GetPageCount(), 2);
    EXPECT_TRUE(dlg->GetTabs().GetStyle() & WS_VISIBLE);
    EXPECT_FALSE(TabMenuGrayed(*dlg));
    CRect display = strip;
    dlg->GetTabs().AdjustRect(false, display);
    EXPECT_EQ(ClientRect(*dlg, dlg->GetBrowser()), display);
    EXPECT_NE(display, strip);
}

TEST_F(ViewerTest, HiddenToolBarPutsLabelAtTheTop) {
    WriteSettings(kDisplay + "ShowFileName=dword:00000001\n"
                             "[Software\\Quor\\Pemblor\\ToolBar]\nViewToolBar=dword:00000000\n");
    auto dlg = Open();
    EXPECT_EQ(ClientRect(*dlg, dlg->GetFileNameLabel()).top, 0);
    EXPECT_GT(dlg->GetToolBarHeight(), 0); // measured while the bar was shown
}

TEST_F(ViewerTest, SaveAtExitStoresTheWindowState) {
    WriteSettings(kDisplay + "x=dword:00000005\ny=dword:fffffff6\nWidth=dword:00000190\n"
                             "Height=dword:00000190\nSaveLastPosition=dword:00000001\n"
                             "TabPosition=dword:00000001\nShowFileName=dword:00000000\n");
    auto dlg = Open();
    dlg->DestroyWindow();
    const std::string saved = ReadSettings();
    EXPECT_NE(saved.find("x=dword:00000005"), std::string::npos) << saved;
    EXPECT_NE(saved.find("y=dword:fffffff6"), std::string::npos) << saved;
    EXPECT_NE(saved.find("Width=dword:00000190"), std::string::npos) << saved;
    EXPECT_NE(saved.find("TabPosition=dword:00000001"), std::string::npos) << saved;
    EXPECT_NE(saved.find("ShowFileName=dword:00000000"), std::string::npos) << saved;
    EXPECT_NE(saved.find("ViewToolBar=dword:00000001"), std::string::npos) << saved;
}

TEST_F(ViewerTest, CloseWithoutSaveAtExitWritesNothing) {
    auto dlg = Open();
    const std::string before = ReadSettings();
    dlg->DestroyWindow();
    EXPECT_EQ(ReadSettings(), before);
}

} // namespace
} // namespace viewer_test
