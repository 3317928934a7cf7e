// The main window: layout, restored settings and closing.
#include "viewer_test_util.h"
#include "window_fit.h"

#include <climits>

namespace viewer_test {
namespace {

// Opens the viewer's main window and checks where it lands, which parts are visible and what the
// settings text holds. Tests of restored state call WriteSettings before Open, because the values
// are picked up while the window opens, and then compare rectangles, style bits and menu states.
// ReadSettings shows what opening or closing left behind. FitToWorkArea is also checked alone with
// plain numbers, and RestoreFitTest repeats the idea through a real window.
TEST_F(ViewerTest, FirstStartKeepsTemplateStateAndLeavesEmptyProductKey) {
    auto dlg = Open();
    const CRect tabs = ClientRect(*dlg, dlg->GetTabs());
    EXPECT_GT(dlg->GetToolBarHeight(), 0);
    EXPECT_EQ(tabs.top, dlg->GetToolBarHeight());
    EXPECT_FALSE(dlg->IsFileNameShown());
    EXPECT_FALSE(dlg->GetFileNameLabel().GetStyle() & WS_VISIBLE);
    // The label still holds its template text, since no file has been opened to replace it.
    EXPECT_EQ(dlg->GetFileNameLabel().GetWindowText(), "Static");
    EXPECT_TRUE(dlg->GetToolBar().GetStyle() & WS_VISIBLE);
    EXPECT_FALSE(dlg->GetTabs().GetStyle() & TCS_BOTTOM);
    EXPECT_TRUE(dlg->GetToolBar().IsButtonChecked(ID_TAB_TOP));
    // Both bits are masked together, so the item must be neither checked nor grayed.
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

// Measures the default rectangle at run time, so that the tests built on it can ask for
// "unchanged" without fixed pixel numbers.
class FirstSizeTest : public ViewerTest {
protected:
    // The window's place and size without any settings.
    CRect FirstStartRect() {
        // Call this before WriteSettings, or the measured window would already follow the stored
        // values. The rectangle is copied out before the window is destroyed, so the caller's own
        // window opens after this one is gone.
        auto dlg = Open();
        CRect rc;
        dlg->GetWindowRect(rc);
        dlg->DestroyWindow();
        return rc;
    }
};

TEST_F(FirstSizeTest, DisplayKeyWithOnlyRecycleWindowKeepsTheFirstStartSize) {
    const CRect first = FirstStartRect();
    // A sanity floor for the baseline: without it, two empty rectangles would also compare equal
    // below.
    EXPECT_GT(first.Width(), 300);
    EXPECT_GT(first.Height(), 200);
    WriteSettings("[Software\\Quor\\Pemblor\\Display]\nRecycleWindow=dword:00000001\n");
    auto dlg = Open();
    CRect rc;
    dlg->GetWindowRect(rc);
    EXPECT_EQ(rc, first);
    // ShowFileName is not stored here, yet the label is on, while a start without a Display key
    // leaves it off. The presence of the key alone changes this default.
    EXPECT_TRUE(dlg->IsFileNameShown());
    EXPECT_TRUE(dlg->GetFileNameLabel().GetStyle() & WS_VISIBLE);
    EXPECT_TRUE(MenuState(*dlg, ID_SHOW_FILENAME) & MF_CHECKED);
    EXPECT_TRUE(MenuState(*dlg, ID_RECYCLE_WINDOW) & MF_CHECKED);
    EXPECT_TRUE(dlg->GetToolBar().IsButtonChecked(ID_SHOW_FILENAME));
}

// One set of Display values and whether they are complete enough to move the window away from its
// first-start rectangle.
struct SizeCase {
    const char* name;
    std::string display; // the values of the Display key
    bool stored;         // the stored rectangle applies
};

class StoredSizeTest : public FirstSizeTest, public ::testing::WithParamInterface<SizeCase> {};

// The window is placed and sized only from a stored width and height.
TEST_P(StoredSizeTest, SizeOnlyFromWidthAndHeight) {
    const SizeCase& c = GetParam();
    const CRect first = FirstStartRect();
    // With an empty display string this still writes the key's header, so the key exists but holds
    // no values.
    WriteSettings("[Software\\Quor\\Pemblor\\Display]\n" + c.display);
    auto dlg = Open();
    CRect rc;
    dlg->GetWindowRect(rc);
    // The stored hex values are 0x10 = 16, 0x20 = 32, 0x1f4 = 500 and 0x190 = 400. CRect takes
    // edges, so width and height are added to the position: right is 516 and bottom is 432.
    if (c.stored)
        EXPECT_EQ(rc, CRect(16, 32, 16 + 500, 32 + 400));
    else
        EXPECT_EQ(rc, first);
}

// A position alone, or one of the two sizes alone, must be ignored as a whole: x and y do not
// apply without both Width and Height. The names become test names, so they must stay unique and
// alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Cases, StoredSizeTest,
    ::testing::Values(SizeCase{"EmptyDisplayKey", "", false},
                      SizeCase{"OnlyXAndY", "x=dword:00000010\ny=dword:00000020\n", false},
                      SizeCase{"WidthWithoutHeight",
                               "x=dword:00000010\ny=dword:00000020\nWidth=dword:000001f4\n", false},
                      SizeCase{"HeightWithoutWidth", "Height=dword:00000190\n", false},
                      SizeCase{"WidthAndHeight",
                               "x=dword:00000010\ny=dword:00000020\nWidth=dword:000001f4\n"
                               "Height=dword:00000190\n",
                               true}),
    [](const auto& info) { return std::string(info.param.name); });

// Settings text and the state expected after opening with it. The last four flags are independent
// of each other, because the defaults differ with the key that is present.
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
    // The mail has two parts because a single page hides the strip, and the tab position could
    // then not be measured from the page rectangle.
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
    // Saving on exit makes saving by hand pointless, so the Save state item is grayed exactly when
    // the other item is checked.
    EXPECT_EQ((MenuState(*dlg, ID_SAVE_STATE) & MF_GRAYED) != 0, c.saveOnExit);

    // The tabs take the top or the bottom of the strip's rectangle.
    const CRect strip = ClientRect(*dlg, dlg->GetTabs());
    const CRect page = ClientRect(*dlg, dlg->GetBrowser());
    // The browser is inset on the side where the tabs sit. The 10 pixels are a loose lower bound
    // for the tab row, which keeps the check free of the theme's exact height.
    if (c.tabsAtBottom)
        EXPECT_LT(page.bottom, strip.bottom - 10);
    else
        EXPECT_GT(page.top, strip.top + 10);
}

const std::string kDisplay = "[Software\\Quor\\Pemblor\\Display]\n";

// The label is expected wherever a Display key exists, unless ShowFileName is 0. ToolBarOff writes
// a different key, so its label stays off. DamagedFile must give the same state as no settings at
// all.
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

// The same window goes from one page to two, so the layout has to be redone when a file is shown
// and not just when the window opens.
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
    // The hidden strip keeps its full rectangle, which still serves as the page area for a single
    // page.
    EXPECT_EQ(ClientRect(*dlg, dlg->GetBrowser()), strip);
    EXPECT_TRUE(TabMenuGrayed(*dlg));

    // Two pages: the strip shown, the browser in its display area.
    dlg->ShowFile(Mail("two.eml", kTwoParts));
    EXPECT_EQ(dlg->GetPageCount(), 2);
    EXPECT_TRUE(dlg->GetTabs().GetStyle() & WS_VISIBLE);
    EXPECT_FALSE(TabMenuGrayed(*dlg));
    // AdjustRect changes its argument in place, so a copy is used. The final comparison with strip
    // makes sure that it really took the tab row off; otherwise the check before it would prove
    // nothing.
    CRect display = strip;
    dlg->GetTabs().AdjustRect(false, display);
    EXPECT_EQ(ClientRect(*dlg, dlg->GetBrowser()), display);
    EXPECT_NE(display, strip);
}

// The size is first limited to between 1 and the area, then the position is shifted until the
// window fits. For x 1200 and width 200 the right edge would be 1400, so x becomes 1280 - 200 =
// 1080.
TEST(WindowFitTest, FitsTheWholeWindowIntoTheWorkArea) {
    const CRect screen(0, 0, 1280, 1024);
    struct Case {
        const char* label;
        WindowPlacement stored;
        CRect workArea;
        // The smallest size the window can take. It counts when the position is chosen but is not
        // written into the result: a 1x1 window at (1270, 1000) with minimum 150x80 moves to
        // (1130, 944) and stays 1x1.
        CSize minimum;
        WindowPlacement fitted;
    };
    // The INT_MAX rows would overflow an int if position and size were simply added. When the
    // minimum is larger than the area, the left edge wins and x becomes 0. Work areas need not
    // start at 0: below a panel of 27 pixels the height shrinks to 1024 - 27 = 997. An empty work
    // area leaves the numbers untouched.
    const Case cases[] = {
        {"inside", {16, 32, 500, 600}, screen, {150, 80}, {16, 32, 500, 600}},
        {"the whole area", {0, 0, 1280, 1024}, screen, {}, {0, 0, 1280, 1024}},
        {"smaller than the window takes", {0, 0, 100, 100}, screen, {150, 80}, {0, 0, 100, 100}},
        {"past the right edge", {1200, 10, 200, 100}, screen, {}, {1080, 10, 200, 100}},
        {"above and left", {-50, -10, 400, 400}, screen, {}, {0, 0, 400, 400}},
        {"largest numbers", {INT_MAX, INT_MAX, INT_MAX, INT_MAX}, screen, {}, {0, 0, 1280, 1024}},
        {"smallest numbers", {INT_MIN, INT_MIN, INT_MIN, INT_MIN}, screen, {}, {0, 0, 1, 1}},
        {"huge width", {16, 32, 0x7fffffff, 600}, screen, {}, {0, 32, 1280, 600}},
        {"zero size at the far corner", {1280, 1024, 0, 0}, screen, {}, {1279, 1023, 1, 1}},
        {"room for the smallest size", {1270, 1000, 1, 1}, screen, {150, 80}, {1130, 944, 1, 1}},
        {"smallest size larger than the area",
         {500, 500, 100, 100},
         screen,
         {2000, 80},
         {0, 500, 100, 100}},
        {"panel at the top", {10, 0, 300, 1024}, {0, 27, 1280, 1024}, {}, {10, 27, 300, 997}},
        {"monitor left of the primary",
         {-1900, 10, 800, 600},
         {-1920, 0, 0, 1080},
         {},
         {-1900, 10, 800, 600}},
        {"past that monitor's edge",
         {-100, 10, 800, 600},
         {-1920, 0, 0, 1080},
         {},
         {-800, 10, 800, 600}},
        {"no work area", {INT_MAX, -5, INT_MAX, 0}, CRect(), {}, {INT_MAX, -5, INT_MAX, 0}},
    };
    for (const auto& c : cases) {
        const WindowPlacement fitted = FitToWorkArea(c.stored, c.workArea, c.minimum);
        EXPECT_EQ(fitted, c.fitted) << c.label << ": " << fitted.x << "," << fitted.y << " "
                                    << fitted.cx << "x" << fitted.cy;
    }
}

// The numbers are kept as the eight hex digits used in the settings text, so the same strings can
// be written and later searched for.
struct FitCase {
    const char* name;
    const char* x;
    const char* y;
    const char* width;
    const char* height;
};

class RestoreFitTest : public ViewerTest, public ::testing::WithParamInterface<FitCase> {};

TEST_P(RestoreFitTest, WholeWindowLiesOnTheScreen) {
    const FitCase& c = GetParam();
    const std::string stored = kDisplay + "x=dword:" + c.x + "\ny=dword:" + c.y +
                               "\nWidth=dword:" + c.width + "\nHeight=dword:" + c.height + "\n";
    WriteSettings(stored);
    auto dlg = Open();
    const CRect screen(0, 0, 1280, 1024); // the test server's one monitor
    // As placed, and as the window system reports it once it has been shown.
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass == 0 ? "placed" : "shown");
        CRect rc;
        dlg->GetWindowRect(rc);
        EXPECT_GE(rc.left, screen.left);
        EXPECT_GE(rc.top, screen.top);
        EXPECT_LE(rc.right, screen.right);
        EXPECT_LE(rc.bottom, screen.bottom);
        EXPECT_GT(rc.Width(), 0);
        EXPECT_GT(rc.Height(), 0);
        // Lets pending window events run, so the second pass sees the position after the window
        // system has had its say.
        Settle();
    }
    // The stored numbers stay as they were.
    const std::string after = ReadSettings();
    // Save on exit is not set and the window is still open, so a changed number here would mean
    // that opening wrote the fitted values back.
    for (const std::string& line :
         {std::string("x=dword:") + c.x, std::string("y=dword:") + c.y,
          std::string("Width=dword:") + c.width, std::string("Height=dword:") + c.height})
        EXPECT_NE(after.find(line), std::string::npos) << line << "\n" << after;
}

// The digits are read as signed 32-bit numbers: 80000000 is INT_MIN, ffffec78 is -5000 and
// fffffc18 is -1000. The last case starts at (1279, 1023), the final pixel of the screen, where a
// real window has no room.
INSTANTIATE_TEST_SUITE_P(
    Cases, RestoreFitTest,
    ::testing::Values(FitCase{"Largest", "7fffffff", "7fffffff", "7fffffff", "7fffffff"},
                      FitCase{"HugeWidth", "00000010", "00000020", "7fffffff", "00000190"},
                      FitCase{"Negative", "80000000", "ffffec78", "fffffc18", "ffffffff"},
                      FitCase{"OffTheRight", "00001388", "0000000a", "00000190", "0000012c"},
                      FitCase{"TinyInTheCorner", "000004ff", "000003ff", "00000001", "00000001"}),
    [](const auto& info) { return std::string(info.param.name); });

// The toolbar's height stays above 0 while the bar is hidden, so the layout has to go by
// visibility and not by the height alone.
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
    // The stored rectangle reaches above the screen: it comes back on it.
    CRect rc;
    dlg->GetWindowRect(rc);
    // The stored y is fffffff6, which is -10. Fitting moves the window down to 0 and keeps the
    // 400x400 size.
    EXPECT_EQ(rc, CRect(5, 0, 5 + 400, 400));
    // A window that the user moved partly off the screen is saved where it is.
    dlg->MoveWindow(5, -10, 400, 400);
    // The move must have been handled before the window is destroyed, as closing stores the
    // position.
    Settle();
    dlg->DestroyWindow();
    const std::string saved = ReadSettings();
    EXPECT_NE(saved.find("x=dword:00000005"), std::string::npos) << saved;
    // The negative y is stored as its 32-bit pattern, without being fitted to the screen; fitting
    // belongs to opening.
    EXPECT_NE(saved.find("y=dword:fffffff6"), std::string::npos) << saved;
    EXPECT_NE(saved.find("Width=dword:00000190"), std::string::npos) << saved;
    EXPECT_NE(saved.find("TabPosition=dword:00000001"), std::string::npos) << saved;
    EXPECT_NE(saved.find("ShowFileName=dword:00000000"), std::string::npos) << saved;
    // ViewToolBar was not among the values written above, so finding it shows that the window
    // stored its own state.
    EXPECT_NE(saved.find("ViewToolBar=dword:00000001"), std::string::npos) << saved;
}

TEST_F(ViewerTest, CloseWithoutSaveAtExitWritesNothing) {
    auto dlg = Open();
    // Taken after opening, since a first start already leaves the product key in the settings. The
    // comparison then covers closing alone.
    const std::string before = ReadSettings();
    dlg->DestroyWindow();
    EXPECT_EQ(ReadSettings(), before);
}

} // namespace
} // namespace viewer_test
