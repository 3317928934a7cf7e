// The tab control: items, selection, notifications and the display area.
#include "window_test_util.h"

#include <algorithm>

namespace {

using namespace window_test;

// Drives the tab control of a shown dialog and compares what the control reports with the pages of
// the GtkNotebook behind it. User actions are imitated by calling the notebook directly, program
// actions by calling the control, and the dialog records which of them notify. The control keeps
// all items, but the notebook holds at most 128 pages: a run of neighbouring items around the
// selection. Page index and item index are therefore different numbers once there are more items
// than that, and the helpers near the end convert between them.
class TabCtrlTest : public testing::Test {
protected:
    // A fatal failure in SetUp makes googletest skip the test body, so the tests can rely on a
    // created window.
    void SetUp() override { ASSERT_TRUE(CreateShown(m_dlg)); }
    CTabCtrl& Tabs() { return m_dlg.m_wndTabs; }
    RecordingDialog m_dlg;
};

TEST_F(TabCtrlTest, InsertCountItemDataAndDeleteAll) {
    EXPECT_EQ(Tabs().GetItemCount(), 0);
    EXPECT_EQ(Tabs().GetCurSel(), -1);
    // Only the addresses matter: three distinct pointers that must come back unchanged from the
    // item data.
    int pages[3] = {};
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Tabs().InsertItem(Tabs().GetItemCount(), "Text-" + std::to_string(i + 1),
                                    reinterpret_cast<LPARAM>(&pages[i])),
                  i);
    EXPECT_EQ(Tabs().GetItemCount(), 3);
    EXPECT_EQ(gtk_notebook_get_n_pages(GTK_NOTEBOOK(Tabs().m_hWnd)), 3);
    for (int i = 0; i < 3; ++i) {
        LPARAM lParam = 0;
        ASSERT_TRUE(Tabs().GetItemData(i, lParam));
        EXPECT_EQ(reinterpret_cast<int*>(lParam), &pages[i]);
        std::string label;
        ASSERT_TRUE(Tabs().GetItemText(i, label));
        EXPECT_EQ(label, "Text-" + std::to_string(i + 1));
    }
    // A failed read must leave the caller's variable alone, so 99 has to survive both bad indexes.
    LPARAM lParam = 99;
    EXPECT_FALSE(Tabs().GetItemData(3, lParam));
    EXPECT_FALSE(Tabs().GetItemData(-1, lParam));
    EXPECT_EQ(lParam, 99);
    EXPECT_EQ(Tabs().GetCurSel(), 0); // the first tab inserted is selected
    EXPECT_TRUE(Tabs().DeleteAllItems());
    EXPECT_EQ(Tabs().GetItemCount(), 0);
    EXPECT_EQ(gtk_notebook_get_n_pages(GTK_NOTEBOOK(Tabs().m_hWnd)), 0);
    EXPECT_EQ(Tabs().GetCurSel(), -1);
    EXPECT_FALSE(Tabs().GetItemData(0, lParam));
    // Emptying an already empty strip counts as success.
    EXPECT_TRUE(Tabs().DeleteAllItems());
}

// An index past the end is clamped to the count, so 5 lands at 0 and 9 at 1. Inserting at 0 then
// pushes both back, which gives the data order 3, 1, 2. A negative index is refused with -1 and
// inserts nothing.
TEST_F(TabCtrlTest, InsertPastTheEndAppendsAndInsertInFrontShifts) {
    EXPECT_EQ(Tabs().InsertItem(5, "a", 1), 0);
    EXPECT_EQ(Tabs().InsertItem(9, "b", 2), 1);
    EXPECT_EQ(Tabs().InsertItem(0, "c", 3), 0);
    EXPECT_EQ(Tabs().InsertItem(-1, "d", 4), -1);
    const LPARAM expected[] = {3, 1, 2};
    for (int i = 0; i < 3; ++i) {
        LPARAM lParam = 0;
        ASSERT_TRUE(Tabs().GetItemData(i, lParam));
        EXPECT_EQ(lParam, expected[i]);
    }
    EXPECT_EQ(Tabs().GetCurSel(), 1); // still tab "a"
    EXPECT_TRUE(Tabs().DeleteItem(1));
    // Deleting does not clamp: two items are left, so index 2 fails and the count stays at 2.
    EXPECT_FALSE(Tabs().DeleteItem(2));
    EXPECT_EQ(Tabs().GetItemCount(), 2);
}

TEST_F(TabCtrlTest, LabelIsCopied) {
    std::string label = "HTML-1";
    Tabs().InsertItem(0, label, 0);
    // Changes the caller's string after the insert; neither the stored text nor the GTK label may
    // follow.
    label = "changed";
    std::string stored;
    ASSERT_TRUE(Tabs().GetItemText(0, stored));
    EXPECT_EQ(stored, "HTML-1");
    GtkWidget* tab = gtk_notebook_get_tab_label(
        GTK_NOTEBOOK(Tabs().m_hWnd), gtk_notebook_get_nth_page(GTK_NOTEBOOK(Tabs().m_hWnd), 0));
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(tab)), "HTML-1");
}

// One operation on the strip and whether it notifies TCN_SELCHANGE.
struct SelChangeCase {
    const char* pszName;
    // A plain function pointer, so the lambdas in the table cannot capture anything and work only
    // on the control they are given.
    void (*run)(CTabCtrl&);
    int nSelAfter;
    bool bNotified;
};

class SelChangeTest : public testing::TestWithParam<SelChangeCase> {};

TEST_P(SelChangeTest, OnlyUserChoicesNotify) {
    RecordingDialog dlg;
    ASSERT_TRUE(CreateShown(dlg));
    for (int i = 0; i < 3; ++i)
        dlg.m_wndTabs.InsertItem(i, "Tab" + std::to_string(i), i);
    PumpEvents();
    // Inserting the three tabs is setup, so whatever was recorded up to here is dropped before the
    // operation runs.
    dlg.notifications.clear();
    GetParam().run(dlg.m_wndTabs);
    // Gives a notification sent later from the main loop the chance to show up before the list is
    // compared.
    PumpEvents();
    EXPECT_EQ(dlg.m_wndTabs.GetCurSel(), GetParam().nSelAfter);
    if (GetParam().bNotified) {
        // The whole list is compared, so a second notification for one user action would fail as
        // well.
        EXPECT_EQ(dlg.notifications,
                  (std::vector<std::pair<UINT, UINT>>{{IDC_TABS, TCN_SELCHANGE}}));
    } else {
        EXPECT_TRUE(dlg.notifications.empty());
    }
}

// All rows start with three tabs and tab 0 selected. SetCurSel returns the previous index, or -1
// when out of range. Inserting in front moves the selection to 1 along with its tab. Deleting the
// selected tab 0 leaves index 0 selected, now another tab, and still sends nothing.
INSTANTIATE_TEST_SUITE_P(
    Operations, SelChangeTest,
    testing::Values(
        // The user picks a tab: GTK switches the page itself.
        SelChangeCase{"user",
                      [](CTabCtrl& t) { gtk_notebook_set_current_page(GTK_NOTEBOOK(t.m_hWnd), 2); },
                      2, true},
        SelChangeCase{"user by key",
                      [](CTabCtrl& t) { gtk_notebook_next_page(GTK_NOTEBOOK(t.m_hWnd)); }, 1, true},
        SelChangeCase{"SetCurSel", [](CTabCtrl& t) { EXPECT_EQ(t.SetCurSel(2), 0); }, 2, false},
        SelChangeCase{"SetCurSel out of range", [](CTabCtrl& t) { EXPECT_EQ(t.SetCurSel(3), -1); },
                      0, false},
        SelChangeCase{"insert", [](CTabCtrl& t) { t.InsertItem(0, "new", 9); }, 1, false},
        SelChangeCase{"delete selected", [](CTabCtrl& t) { t.DeleteItem(0); }, 0, false},
        SelChangeCase{"delete all", [](CTabCtrl& t) { t.DeleteAllItems(); }, -1, false},
        SelChangeCase{"delete all from the last tab",
                      [](CTabCtrl& t) {
                          // Starts from the last tab so that a stale index 2 would be noticed:
                          // after emptying, the first insert has to select 0 again.
                          t.SetCurSel(2);
                          t.DeleteAllItems();
                          t.InsertItem(0, "first again", 1);
                      },
                      0, false},
        SelChangeCase{"bottom", [](CTabCtrl& t) { t.ModifyStyle(0, TCS_BOTTOM); }, 0, false},
        SelChangeCase{"display area",
                      [](CTabCtrl& t) {
                          CRect rect(0, 0, 300, 200);
                          t.AdjustRect(false, rect);
                      },
                      0, false}),
    [](const testing::TestParamInfo<SelChangeCase>& info) {
        // googletest accepts only letters, digits and underscores in test names, so "user by key"
        // turns into "user_by_key".
        std::string name = info.param.pszName;
        for (char& ch : name)
            if (!isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return name;
    });

TEST_F(TabCtrlTest, TabPositionFollowsTheStyle) {
    EXPECT_EQ(Tabs().GetStyle() & TCS_BOTTOM, 0u);
    EXPECT_EQ(gtk_notebook_get_tab_pos(GTK_NOTEBOOK(Tabs().m_hWnd)), GTK_POS_TOP);
    // The first argument lists the bits to remove, the second the bits to add. The notebook must
    // follow at once, without a turn of the main loop.
    EXPECT_TRUE(Tabs().ModifyStyle(0, TCS_BOTTOM));
    EXPECT_NE(Tabs().GetStyle() & TCS_BOTTOM, 0u);
    EXPECT_EQ(gtk_notebook_get_tab_pos(GTK_NOTEBOOK(Tabs().m_hWnd)), GTK_POS_BOTTOM);
    EXPECT_TRUE(Tabs().ModifyStyle(TCS_BOTTOM, 0));
    EXPECT_EQ(gtk_notebook_get_tab_pos(GTK_NOTEBOOK(Tabs().m_hWnd)), GTK_POS_TOP);
    EXPECT_TRUE(Tabs().IsWindowVisible());
}

TEST_F(TabCtrlTest, DisplayAreaBelowTopTabsAboveBottomTabs) {
    Tabs().InsertItem(0, "HTML-1", 1);
    Tabs().InsertItem(1, "Text-1", 2);
    const CRect rcWindow(10, 20, 410, 320);
    Tabs().MoveWindow(rcWindow);

    CRect rcTop = rcWindow;
    Tabs().AdjustRect(false, rcTop);
    Tabs().ModifyStyle(0, TCS_BOTTOM);
    CRect rcBottom = rcWindow;
    Tabs().AdjustRect(false, rcBottom);

    // Top tabs take a row above the display area, bottom tabs one below it.
    const int nRow = rcTop.top - rcWindow.top;
    // The height of the tab row depends on theme and font, so only a lower bound is checked here,
    // and a few pixels of border are allowed on the side without tabs.
    EXPECT_GE(nRow, 16);
    EXPECT_LE(rcWindow.bottom - rcTop.bottom, 4);
    EXPECT_LE(rcBottom.top - rcWindow.top, 4);
    EXPECT_GE(rcWindow.bottom - rcBottom.bottom, 16);
    // Moving the tabs shifts the display area but must not change its size.
    EXPECT_EQ(rcTop.Height(), rcBottom.Height());
    EXPECT_EQ(rcTop.left, rcBottom.left);
    EXPECT_EQ(rcTop.right, rcBottom.right);
    EXPECT_GE(rcTop.left, rcWindow.left);
    EXPECT_LE(rcTop.right, rcWindow.right);

    // bLarger undoes it.
    CRect rcBack = rcBottom;
    // The inverse uses the current style. The tabs are at the bottom by now, so it has to start
    // from rcBottom; rcTop would not lead back to the window rectangle.
    Tabs().AdjustRect(true, rcBack);
    EXPECT_EQ(rcBack, rcWindow);

    // The display area is where GTK lays out the pages.
    ASSERT_TRUE(WaitUntil([&] {
        // GTK allocates pages from the main loop, hence the polling. The allocation is compared
        // directly with the rectangle the control computed.
        GtkAllocation page;
        gtk_widget_get_allocation(gtk_notebook_get_nth_page(GTK_NOTEBOOK(Tabs().m_hWnd), 0), &page);
        return CRect(page.x, page.y, page.x + page.width, page.y + page.height) == rcBottom;
    }));
}

// The display area has to be the same for an empty, a hidden and a visible strip, so that a layout
// computed in advance stays right when the first tab arrives or the strip is shown.
TEST_F(TabCtrlTest, DisplayAreaOfAHiddenOrEmptyStrip) {
    const CRect rcWindow(0, 0, 300, 200);
    Tabs().MoveWindow(rcWindow);
    CRect rcEmpty = rcWindow;
    Tabs().AdjustRect(false, rcEmpty);
    Tabs().InsertItem(0, "HTML", 1);
    Tabs().ShowWindow(SW_HIDE);
    CRect rcHidden = rcWindow;
    Tabs().AdjustRect(false, rcHidden);
    EXPECT_FALSE(Tabs().IsWindowVisible());
    EXPECT_EQ(Tabs().GetItemCount(), 1);
    Tabs().ShowWindow(SW_SHOW);
    CRect rcShown = rcWindow;
    Tabs().AdjustRect(false, rcShown);
    EXPECT_EQ(rcHidden, rcShown);
    EXPECT_EQ(rcEmpty, rcShown);
    EXPECT_GT(rcShown.top, rcWindow.top);
}

} // namespace

namespace {

using namespace window_test;

// The labels of the notebook's pages, in order.
std::vector<std::string> ShownLabels(const CTabCtrl& tabs) {
    GtkNotebook* notebook = GTK_NOTEBOOK(tabs.m_hWnd);
    std::vector<std::string> labels;
    // The index runs over the notebook's pages, which need not start at item 0.
    for (int k = 0; k < gtk_notebook_get_n_pages(notebook); ++k)
        labels.push_back(gtk_label_get_text(GTK_LABEL(
            gtk_notebook_get_tab_label(notebook, gtk_notebook_get_nth_page(notebook, k)))));
    return labels;
}

// The notebook shows a run of consecutive items as full as it can be, the
// selected one among them and on its current page.
void ExpectShownAroundSelection(const CTabCtrl& tabs) {
    // Needs at least one item, since the first shown label is read below. The fatal checks in here
    // leave only this helper, not the calling test.
    const int nCount = tabs.GetItemCount();
    std::vector<std::string> items(nCount);
    for (int i = 0; i < nCount; ++i)
        ASSERT_TRUE(tabs.GetItemText(i, items[i]));
    const std::vector<std::string> shown = ShownLabels(tabs);
    // With 1000 items 128 pages are expected, with one item a single page.
    ASSERT_EQ(static_cast<int>(shown.size()), std::min(nCount, 128));
    // Locates the run by its first label. A label that is not among the items gives nCount, and
    // the next check then fails instead of reading past the end.
    const int nFirst =
        static_cast<int>(std::find(items.begin(), items.end(), shown[0]) - items.begin());
    ASSERT_LE(nFirst + static_cast<int>(shown.size()), nCount);
    for (std::size_t k = 0; k < shown.size(); ++k)
        EXPECT_EQ(shown[k], items[nFirst + k]) << k;
    const int nSel = tabs.GetCurSel();
    ASSERT_GE(nSel, nFirst);
    ASSERT_LT(nSel, nFirst + static_cast<int>(shown.size()));
    // Converts the item index to a page index by subtracting the first shown item.
    EXPECT_EQ(gtk_notebook_get_current_page(GTK_NOTEBOOK(tabs.m_hWnd)), nSel - nFirst);
}

TEST_F(TabCtrlTest, ManyTabsKeepTheirItemsAndShowTheSelectedOne) {
    constexpr int kCount = 1000;
    for (int i = 0; i < kCount; ++i)
        ASSERT_EQ(Tabs().InsertItem(i, "Tab-" + std::to_string(i), i + 1), i);
    EXPECT_EQ(Tabs().GetItemCount(), kCount);
    for (int i = 0; i < kCount; ++i) {
        LPARAM lParam = 0;
        ASSERT_TRUE(Tabs().GetItemData(i, lParam));
        EXPECT_EQ(lParam, i + 1);
    }
    EXPECT_EQ(Tabs().GetCurSel(), 0);
    ExpectShownAroundSelection(Tabs());

    m_dlg.notifications.clear();
    // The result is the previous selection, so the jumps to 900, 999 and 5 return 0, 900 and 999.
    // They reach the middle, the end and the front, where the run cannot be centred.
    EXPECT_EQ(Tabs().SetCurSel(900), 0);
    EXPECT_EQ(Tabs().GetCurSel(), 900);
    ExpectShownAroundSelection(Tabs());
    EXPECT_EQ(Tabs().SetCurSel(kCount - 1), 900);
    ExpectShownAroundSelection(Tabs());
    EXPECT_EQ(Tabs().SetCurSel(5), kCount - 1);
    ExpectShownAroundSelection(Tabs());

    // The user steps past the last shown tab: the window follows.
    GtkNotebook* notebook = GTK_NOTEBOOK(Tabs().m_hWnd);
    const int nLast = gtk_notebook_get_n_pages(notebook) - 1;
    // Selection minus current page is the item on page 0, and adding nLast gives the item on the
    // last page. For a run starting at item 0 that is 5 - 5 + 127 = 127.
    const int nItem = Tabs().GetCurSel() - gtk_notebook_get_current_page(notebook) + nLast;
    gtk_notebook_set_current_page(notebook, nLast);
    EXPECT_EQ(Tabs().GetCurSel(), nItem);
    PumpEvents();
    // Checked before and after pumping, because moving the run replaces pages and must not change
    // the selected item.
    EXPECT_EQ(Tabs().GetCurSel(), nItem);
    ExpectShownAroundSelection(Tabs());
    // After the move there are pages on both sides, so the user can step on in either direction.
    EXPECT_GT(gtk_notebook_get_current_page(notebook), 0);
    EXPECT_LT(gtk_notebook_get_current_page(notebook), nLast);
    gtk_notebook_next_page(notebook);
    EXPECT_EQ(Tabs().GetCurSel(), nItem + 1);
    // One for the jump to the last page and one for the step after it; rebuilding the run adds
    // none.
    EXPECT_EQ(m_dlg.notifications.size(), 2u);

    // Inserting and deleting before, at, inside and after the window; the
    // selected item stays selected.
    enum Where { kFront, kBeforeSel, kAtSel, kAfterSel, kFarAfterSel, kEnd };
    const struct {
        bool bInsert;
        Where where;
    } steps[] = {{true, kFront},     {true, kAtSel},       {true, kAfterSel},  {true, kEnd},
                 {false, kFront},    {false, kBeforeSel},  {false, kAfterSel}, {false, kEnd},
                 {true, kBeforeSel}, {false, kFarAfterSel}};
    for (const auto& step : steps) {
        const int nSel = Tabs().GetCurSel();
        const int nLastItem = Tabs().GetItemCount() - 1;
        // Positions are worked out anew for each step, as the previous one may have moved the
        // selection. An insert at the end uses the count itself, a delete the last index.
        const int nAt = step.where == kFront       ? 0
                        : step.where == kBeforeSel ? nSel - 1
                        : step.where == kAtSel     ? nSel
                        : step.where == kAfterSel  ? nSel + 1
                        : step.where == kEnd       ? nLastItem + (step.bInsert ? 1 : 0)
                                                   : std::min(nSel + 300, nLastItem);
        if (step.bInsert)
            EXPECT_EQ(Tabs().InsertItem(nAt, "new-" + std::to_string(nAt), 0), nAt);
        else
            EXPECT_TRUE(Tabs().DeleteItem(nAt));
        // With the selection at 200, an insert at 199 or 200 moves it to 201, one at 201 leaves
        // it, and a delete at 199 moves it to 199.
        const int nExpected = nAt > nSel || (nAt == nSel && !step.bInsert) ? nSel
                              : step.bInsert                               ? nSel + 1
                                                                           : nSel - 1;
        EXPECT_EQ(Tabs().GetCurSel(), nExpected) << step.bInsert << " at " << nAt;
        ExpectShownAroundSelection(Tabs());
    }
    // Five inserts and five deletes cancel out, and the notification count is still the two from
    // the user's steps.
    EXPECT_EQ(Tabs().GetItemCount(), kCount);
    EXPECT_EQ(m_dlg.notifications.size(), 2u);

    EXPECT_TRUE(Tabs().DeleteAllItems());
    EXPECT_EQ(gtk_notebook_get_n_pages(notebook), 0);
    EXPECT_EQ(Tabs().GetCurSel(), -1);
    // The start of the run must be reset along with the items, or the first new tab would not
    // appear on page 0.
    EXPECT_EQ(Tabs().InsertItem(0, "again", 7), 0);
    EXPECT_EQ(Tabs().GetCurSel(), 0);
    ExpectShownAroundSelection(Tabs());
}

} // namespace
