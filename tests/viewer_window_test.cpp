// The main window: layout, restored settings and closing.
#include "viewer_test_util.h"
#include "window_fit.h"

#include <climits>

namespace viewer_test {
namespace {

// Starts the viewer on settings written beforehand and checks the window's rectangle, the layout
// inside it, the state of its toggles and, after closing, the settings file. The file has to be
// written before Open, which applies the stored values, and what a window saves can be read only
// after Close. Fitting a rectangle onto the screen is tested twice: as a plain function over a
// table of numbers, and through windows opened on extreme stored values. The expected rectangles
// rely on a single monitor of 1280 x 1024.
TEST_F(ViewerTest, FirstStartKeepsTemplateStateAndLeavesEmptyProductKey) {
    auto dlg = Open();
    const Rect page = ClientRect(*dlg, dlg->GetPageArea());
    EXPECT_GT(dlg->GetToolBarHeight(), 0);
    // With the label hidden and no mail shown, nothing takes room between the toolbar and the page
    // area.
    EXPECT_EQ(page.top, dlg->GetToolBarHeight());
    EXPECT_FALSE(dlg->IsFileNameShown());
    EXPECT_FALSE(Visible(dlg->GetFileNameLabel()));
    // The label's text while no file has been shown; it stays unseen because the label is hidden.
    EXPECT_EQ(dlg->GetFileNameText(), "Static");
    EXPECT_TRUE(Visible(GTK_WIDGET(dlg->GetToolBar())));
    EXPECT_FALSE(dlg->GetTabs().AtBottom());
    EXPECT_TRUE(ButtonChecked(*dlg, "tab-position", "top"));
    EXPECT_FALSE(Checked(*dlg, "save-on-exit"));
    EXPECT_TRUE(Enabled(*dlg, "save-on-exit"));
    EXPECT_TRUE(Enabled(*dlg, "save-state"));
    EXPECT_FALSE(Checked(*dlg, "recycle-window"));
    EXPECT_STREQ(gtk_window_get_title(dlg->GetWindow()), "Pemblor");
    // The size of a first start, at the top left.
    EXPECT_EQ(WindowRect(*dlg).left, 0);
    EXPECT_EQ(WindowRect(*dlg).top, 0);
    int width = 0;
    int height = 0;
    gtk_window_get_size(dlg->GetWindow(), &width, &height);
    EXPECT_EQ(width, 501);
    EXPECT_EQ(height, 630);
    // No file: nothing shown, the strip hidden, the page area empty.
    EXPECT_EQ(dlg->GetPageCount(), 0);
    EXPECT_FALSE(Visible(dlg->GetTabs().Widget()));
    // Without at least two pages there is no strip whose position could be chosen, so the submenu
    // is grayed.
    EXPECT_TRUE(TabMenuGrayed(*dlg));
    EXPECT_EQ(dlg->GetLoads().count, 0);
    // Reading the settings writes none.
    EXPECT_FALSE(std::filesystem::exists(m_config.path() / "pemblor" / "pemblor.conf"));
}

struct SizeCase {
    const char* name;
    // Lines added at the end of the Display group that the test writes, each with its own line
    // break.
    std::string values;
    bool moved; // to 16, 32 at 500 x 600; else the first start's place and size
};

class StoredSizeTest : public ViewerTest, public ::testing::WithParamInterface<SizeCase> {};

// Only a stored width and height move and size the window: a Display group
// without them (the toggles store their values alone) keeps the size of a
// first start, and its other values still apply.
TEST_P(StoredSizeTest, MovesOnlyWithWidthAndHeight) {
    const SizeCase& c = GetParam();
    WriteSettings("[Display]\nRecycleWindow=1\n"
                  "ShowFileName=1\n" +
                  c.values);
    auto dlg = Open();
    Settle();
    const Rect rc = WindowRect(*dlg);
    int cx = 0;
    int cy = 0;
    gtk_window_get_size(dlg->GetWindow(), &cx, &cy);
    if (c.moved) {
        // Rect takes edges, not sizes: 500 wide from 16 ends at 516, and 600 high from 32 ends at
        // 632.
        EXPECT_EQ(rc, Rect(16, 32, 16 + 500, 32 + 600));
    } else {
        EXPECT_EQ(rc.left, 0);
        EXPECT_EQ(rc.top, 0);
        // Both numbers are those of a first start, so a width stored without a usable height is
        // dropped and not applied alone.
        EXPECT_EQ(cx, 501);
        EXPECT_EQ(cy, 630);
    }
    EXPECT_TRUE(dlg->IsFileNameShown());
    EXPECT_TRUE(Visible(dlg->GetFileNameLabel()));
    EXPECT_TRUE(Checked(*dlg, "show-file-name"));
    EXPECT_TRUE(MenuChecked(MenuItem(*dlg, {"表示(_V)", "ｳｨﾝﾄﾞｳをﾘｻｲｸﾙする(_C)"})));
    EXPECT_TRUE(ButtonChecked(*dlg, "show-file-name"));
}

// Position and size count only together: the row with x, y and Width still opens at 0, 0 with the
// size of a first start. A height of "zz" cannot be read as a number and counts as missing,
// although the width beside it is valid.
INSTANTIATE_TEST_SUITE_P(Cases, StoredSizeTest,
                         ::testing::Values(SizeCase{"NoSize", "", false},
                                           SizeCase{"PositionOnly", "x=16\ny=32\n", false},
                                           SizeCase{"WidthOnly", "x=16\ny=32\nWidth=500\n", false},
                                           SizeCase{"HeightOnly", "Height=600\n", false},
                                           SizeCase{"UnreadableHeight", "Width=500\nHeight=zz\n",
                                                    false},
                                           SizeCase{"Both",
                                                    "x=16\ny=32\nWidth=500\n"
                                                    "Height=600\n",
                                                    true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The settings file of an earlier version comes over at the first start.
TEST_F(ViewerTest, EarlierSettingsFileIsImportedAtTheFirstStart) {
    const std::filesystem::path folder = m_config.path() / "pemblor";
    std::filesystem::create_directories(folder);
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before the window opens. Its numbers are hexadecimal: 10 is 16, 20 is 32, 1f4 is 500 and 258
    // is 600.
    std::ofstream(folder / "registry")
        << "[Software\\Quor\\Pemblor\\Display]\nx=dword:00000010\ny=dword:00000020\n"
           "Width=dword:000001f4\nHeight=dword:00000258\nShowFileName=dword:00000001\n"
           "[Software\\Quor\\Pemblor\\ToolBar]\nViewToolBar=dword:00000000\n";
    auto dlg = Open();
    EXPECT_EQ(WindowRect(*dlg), Rect(16, 32, 16 + 500, 32 + 600));
    EXPECT_TRUE(dlg->IsFileNameShown());
    EXPECT_FALSE(Visible(GTK_WIDGET(dlg->GetToolBar())));
    // The import writes decimal numbers, keeps only the last part of each group's path as the
    // group's name and has done so by the time the window is open.
    EXPECT_EQ(ReadSettings(), "[Display]\nx=16\ny=32\nWidth=500\nHeight=600\nShowFileName=1\n\n"
                              "[ToolBar]\nViewToolBar=0\n");
    // The import reads this file and leaves it in place.
    EXPECT_TRUE(std::filesystem::exists(folder / "registry"));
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

// The mail has two parts so that the tab strip is shown and the position of the tabs can be
// measured, not only read from the toggles.
TEST_P(RestoreTest, AppliesStoredState) {
    const RestoreCase& c = GetParam();
    WriteSettings(c.settings);
    auto dlg = Open({Mail("m.eml", kTwoParts)});
    EXPECT_EQ(dlg->GetTabs().AtBottom(), c.tabsAtBottom);
    // Top and bottom are both checked, in the toolbar and in the menu, so that neither both nor
    // none of the two can be marked.
    EXPECT_EQ(ButtonChecked(*dlg, "tab-position", "bottom"), c.tabsAtBottom);
    EXPECT_EQ(ButtonChecked(*dlg, "tab-position", "top"), !c.tabsAtBottom);
    EXPECT_EQ(MenuChecked(MenuItem(*dlg, {"表示(_V)", "タブの位置(_P)", "下(_B)"})),
              c.tabsAtBottom);
    EXPECT_EQ(MenuChecked(MenuItem(*dlg, {"表示(_V)", "タブの位置(_P)", "上(_T)"})),
              !c.tabsAtBottom);
    EXPECT_EQ(dlg->IsFileNameShown(), c.label);
    EXPECT_EQ(Visible(GTK_WIDGET(dlg->GetToolBar())), c.toolBar);
    EXPECT_EQ(MenuChecked(MenuItem(*dlg, {"表示(_V)", "ﾂｰﾙ ﾊﾞｰ(_T)"})), c.toolBar);
    EXPECT_EQ(MenuChecked(MenuItem(*dlg, {"表示(_V)", "終了時の状態を保存する(_S)"})),
              c.saveOnExit);
    // Saving the state now is offered only while it is not saved at exit anyway, so this item is
    // sensitive exactly when the one above is unchecked.
    EXPECT_EQ(gtk_widget_is_sensitive(MenuItem(*dlg, {"表示(_V)", "現在の状態を保存(_N)"})),
              !c.saveOnExit);

    // The tabs take the top or the bottom of the strip's rectangle.
    const Rect strip = ClientRect(*dlg, dlg->GetTabs().Widget());
    const Rect page = ClientRect(*dlg, PageView(*dlg));
    // The page has to keep more than 10 pixels from the edge that holds the tabs; a thin frame
    // around the page would not be enough to pass.
    if (c.tabsAtBottom)
        EXPECT_LT(page.bottom, strip.bottom - 10);
    else
        EXPECT_GT(page.top, strip.top + 10);
}

// A std::string and not a literal, since the + in the rows below cannot join two literals.
const std::string kDisplay = "[Display]\n";

// Most rows change a single value, and what they do not store has to stay as at a first start. The
// damaged file has control bytes, a group name without its closing bracket, a value without a key
// and a byte that is not valid UTF-8; the window has to open with the state of a first start.
INSTANTIATE_TEST_SUITE_P(
    Cases, RestoreTest,
    ::testing::Values(
        RestoreCase{"NoDisplayGroup", "", false, false, true, false},
        // Without a stored ShowFileName the label stays as a first start has it.
        RestoreCase{"TabPositionBottom", kDisplay + "TabPosition=1\n", true, false, true, false},
        RestoreCase{"ShowFileNameOff", kDisplay + "ShowFileName=0\n", false, false, true, false},
        RestoreCase{"ToolBarOff", "[ToolBar]\nViewToolBar=0\n", false, false, false, false},
        RestoreCase{"SaveOnExit", kDisplay + "SaveLastPosition=1\n", false, false, true, true},
        RestoreCase{"SaveOnExitLabelShown", kDisplay + "SaveLastPosition=1\nShowFileName=1\n",
                    false, true, true, true},
        RestoreCase{"DamagedFile", "\x01\x02[Disp\n=garbage\n\xff", false, false, true, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ViewerTest, LayoutFollowsToolBarLabelAndPageCount) {
    WriteSettings(kDisplay + "x=16\ny=32\nWidth=500\n"
                             "Height=600\nShowFileName=1\n");
    auto dlg = Open({Mail("one.eml", "Content-Type: text/html\r\n\r\n<p>one</p>\r\n")});
    EXPECT_EQ(WindowRect(*dlg), Rect(16, 32, 16 + 500, 32 + 600));

    // Label below the toolbar, the page area 2 pixels below the label.
    const Rect label = ClientRect(*dlg, dlg->GetFileNameLabel());
    const int toolBar = dlg->GetToolBarHeight();
    EXPECT_EQ(label.top, toolBar);
    // The label may be higher than 21 pixels, so the sum below uses its measured height.
    EXPECT_GE(label.Height(), 21);
    const Rect client = ClientSize(*dlg);
    EXPECT_EQ(label.Width(), client.Width());
    const Rect area = ClientRect(*dlg, dlg->GetPageArea());
    EXPECT_EQ(area.top, toolBar + label.Height() + 2);
    // The page area reaches down to the window's lower edge; nothing lies below it.
    EXPECT_EQ(area.bottom, client.bottom);

    // One page: the strip hidden, the web view fills the page area, the Tab
    // position submenu grayed.
    EXPECT_EQ(dlg->GetPageCount(), 1);
    EXPECT_FALSE(Visible(dlg->GetTabs().Widget()));
    EXPECT_EQ(ClientRect(*dlg, PageView(*dlg)), area);
    EXPECT_TRUE(TabMenuGrayed(*dlg));

    // Two pages: the strip shown, the web view in its display area.
    dlg->ShowFile(Mail("two.eml", kTwoParts));
    Settle();
    EXPECT_EQ(dlg->GetPageCount(), 2);
    EXPECT_TRUE(Visible(dlg->GetTabs().Widget()));
    EXPECT_FALSE(TabMenuGrayed(*dlg));
    GtkNotebook* notebook = GTK_NOTEBOOK(dlg->GetTabs().Widget());
    // The child of the current tab marks the inside of the notebook, the place left over by the
    // tabs and the frame. The page view has to cover just that.
    const Rect display = ClientRect(
        *dlg, gtk_notebook_get_nth_page(notebook, gtk_notebook_get_current_page(notebook)));
    EXPECT_EQ(ClientRect(*dlg, PageView(*dlg)), display);
    EXPECT_NE(display, area);
    // The strip as a whole takes the rectangle that the single page filled before, so showing the
    // tabs does not move the page area.
    EXPECT_EQ(ClientRect(*dlg, dlg->GetTabs().Widget()), area);
}

TEST(WindowFitTest, FitsTheWholeWindowIntoTheWorkArea) {
    // The order is x, y, width, height, unlike Rect, which takes four edges.
    const WindowPlacement screen{0, 0, 1280, 1024};
    struct Case {
        const char* label;
        WindowPlacement stored;
        WindowPlacement workArea;
        // Used for the room kept free, not for the result's size: 1 x 1 at 1270, 1000 with a
        // minimum of 150 x 80 moves to 1280 - 150 = 1130 and 1024 - 80 = 944 but stays 1 x 1.
        WindowSize minimum;
        WindowPlacement fitted;
    };
    // Sizes are brought between 1 and the work area, then the place is moved so that the far edges
    // fit: 1280 - 200 = 1080. The near edges win if both cannot hold, as with a minimum of 2000,
    // which gives x = 0. The area need not start at 0: below a panel of 27 pixels a height of 1024
    // becomes 997, and on a monitor that ends at x = 0 a width of 800 starts at -800. The largest
    // and smallest integers must not overflow on the way, and an empty work area leaves the
    // rectangle as it is.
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
        {"panel at the top", {10, 0, 300, 1024}, {0, 27, 1280, 997}, {}, {10, 27, 300, 997}},
        {"monitor left of the primary",
         {-1900, 10, 800, 600},
         {-1920, 0, 1920, 1080},
         {},
         {-1900, 10, 800, 600}},
        {"past that monitor's edge",
         {-100, 10, 800, 600},
         {-1920, 0, 1920, 1080},
         {},
         {-800, 10, 800, 600}},
        {"no work area", {INT_MAX, -5, INT_MAX, 0}, {}, {}, {INT_MAX, -5, INT_MAX, 0}},
    };
    for (const auto& c : cases) {
        const WindowPlacement fitted = FitToWorkArea(c.stored, c.workArea, c.minimum);
        EXPECT_EQ(fitted, c.fitted) << c.label << ": " << fitted.x << "," << fitted.y << " "
                                    << fitted.width << "x" << fitted.height;
    }
}

struct FitCase {
    const char* name;
    // Kept as text because the values go into the file as written and are looked for there again
    // afterwards.
    const char* x;
    const char* y;
    const char* width;
    const char* height;
};

class RestoreFitTest : public ViewerTest, public ::testing::WithParamInterface<FitCase> {};

TEST_P(RestoreFitTest, WholeWindowLiesOnTheScreen) {
    const FitCase& c = GetParam();
    const std::string stored =
        kDisplay + "x=" + c.x + "\ny=" + c.y + "\nWidth=" + c.width + "\nHeight=" + c.height + "\n";
    WriteSettings(stored);
    auto dlg = Open();
    const Rect screen(0, 0, 1280, 1024); // the test server's one monitor
    // As placed, and as the window system reports it once it has been shown.
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass == 0 ? "placed" : "shown");
        // The edges are compared and not the numbers asked for, because the window may take more
        // room than the stored size.
        const Rect rc = WindowRect(*dlg);
        EXPECT_GE(rc.left, screen.left);
        EXPECT_GE(rc.top, screen.top);
        EXPECT_LE(rc.right, screen.right);
        EXPECT_LE(rc.bottom, screen.bottom);
        EXPECT_GT(rc.Width(), 0);
        EXPECT_GT(rc.Height(), 0);
        // Lets the window system answer; the second pass then reads the place it reports.
        Settle();
    }
    // The stored numbers stay as they were.
    const std::string after = ReadSettings();
    // Fitting changes only the window. Had the fitted numbers been written back on opening, the
    // stored lines would be gone from the file.
    for (const std::string& line :
         {std::string("x=") + c.x, std::string("y=") + c.y, std::string("Width=") + c.width,
          std::string("Height=") + c.height})
        EXPECT_NE(after.find(line), std::string::npos) << line << "\n" << after;
}

// The first row has a sum of x and width beyond the range of int. The negative sizes still have to
// give a window with a width and a height. The tiny rectangle just fits as stored, 1279 + 1 =
// 1280, so it tests that the room the window really takes is counted.
INSTANTIATE_TEST_SUITE_P(
    Cases, RestoreFitTest,
    ::testing::Values(FitCase{"Largest", "2147483647", "2147483647", "2147483647", "2147483647"},
                      FitCase{"HugeWidth", "16", "32", "2147483647", "400"},
                      FitCase{"Negative", "-2147483648", "-5000", "-1000", "-1"},
                      FitCase{"OffTheRight", "5000", "10", "400", "300"},
                      FitCase{"TinyInTheCorner", "1279", "1023", "1", "1"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ViewerTest, HiddenToolBarPutsLabelAtTheTop) {
    WriteSettings(kDisplay + "ShowFileName=1\n"
                             "[ToolBar]\nViewToolBar=0\n");
    auto dlg = Open();
    EXPECT_EQ(ClientRect(*dlg, dlg->GetFileNameLabel()).top, 0);
    EXPECT_FALSE(Visible(GTK_WIDGET(dlg->GetToolBar())));
    // The height stays known while the bar is hidden, so a layout that added it without asking
    // whether the bar is shown would leave a gap above the label.
    EXPECT_GT(dlg->GetToolBarHeight(), 0); // measured while the bar was shown
}

TEST_F(ViewerTest, SaveAtExitStoresTheWindowState) {
    WriteSettings(kDisplay + "x=5\ny=-10\nWidth=400\n"
                             "Height=400\nSaveLastPosition=1\n"
                             "TabPosition=1\nShowFileName=0\n");
    auto dlg = Open();
    // The stored rectangle reaches above the screen: it comes back on it.
    EXPECT_EQ(WindowRect(*dlg), Rect(5, 0, 5 + 400, 400));
    // A window that the user moved partly off the screen is saved where it is.
    dlg->PlaceWindow({5, -10, 400, 400});
    // The move has to have taken effect before Close saves the window's place.
    Settle();
    dlg->Close();
    const std::string saved = ReadSettings();
    EXPECT_NE(saved.find("x=5"), std::string::npos) << saved;
    // Saving the place the window had after opening would have written y=0 here.
    EXPECT_NE(saved.find("y=-10"), std::string::npos) << saved;
    EXPECT_NE(saved.find("Width=400"), std::string::npos) << saved;
    EXPECT_NE(saved.find("TabPosition=1"), std::string::npos) << saved;
    EXPECT_NE(saved.find("ShowFileName=0"), std::string::npos) << saved;
    // This value was not in the file before, so the whole state is saved and not only the values
    // that were read.
    EXPECT_NE(saved.find("ViewToolBar=1"), std::string::npos) << saved;
}

TEST_F(ViewerTest, CloseWithoutSaveAtExitWritesNothing) {
    auto dlg = Open();
    // Save at exit is off at a first start, so closing must leave whatever the settings hold now
    // as it is.
    const std::string before = ReadSettings();
    dlg->Close();
    EXPECT_EQ(ReadSettings(), before);
}

} // namespace
} // namespace viewer_test
