// The view toggles over restarts, two at a time, and the keys that take the
// page to its top and its end.
#include "viewer_test_util.h"

#include <array>
#include <optional>

#include "window_state.h"

namespace viewer_test {
namespace {

// A toggle of the View menu as the user flips it, and whether the state it
// sets is kept at once (stored as it changes) or only with the window's state.
struct Toggle {
    const char* name;
    bool storedAtOnce;
};
constexpr std::array<Toggle, 6> kToggles{{
    {"show-file-name", false},
    {"view-toolbar", false},
    {"tab-position", false},
    {"show-headers", false},
    {"recycle-window", true},
    {"save-on-exit", true},
}};

// The toggle's state as the window shows it: true when flipped from a first
// start's state.
bool Flipped(const CViewerDlg& dlg, const Toggle& toggle) {
    const std::string name = toggle.name;
    if (name == "show-file-name")
        return dlg.IsFileNameShown() && Visible(dlg.GetFileNameLabel()) &&
               Checked(dlg, toggle.name);
    if (name == "view-toolbar")
        return !Visible(GTK_WIDGET(dlg.GetToolBar())) && !Checked(dlg, toggle.name);
    if (name == "tab-position")
        return dlg.GetTabs().AtBottom() && TabsAtBottom(dlg);
    if (name == "show-headers")
        return !dlg.GetMessagePane().IsShown() && !Checked(dlg, toggle.name);
    return Checked(dlg, toggle.name);
}

void Flip(const CViewerDlg& dlg, const Toggle& toggle) {
    if (std::string(toggle.name) == "tab-position")
        g_action_group_change_action_state(dlg.GetActions(), toggle.name,
                                           g_variant_new_string("bottom"));
    else
        g_action_group_activate_action(dlg.GetActions(), toggle.name, nullptr);
    Settle(20);
}

using Pair = std::pair<int, int>;

class TogglePairTest : public ViewerTest, public ::testing::WithParamInterface<Pair> {
protected:
    // Every toggle after a restart: flipped exactly when expected says so.
    void ExpectAfterRestart(const std::array<bool, kToggles.size()>& expected, const char* when) {
        auto dlg = Open({Mail("m.eml", kTwoParts)});
        for (std::size_t i = 0; i < kToggles.size(); ++i)
            EXPECT_EQ(Flipped(*dlg, kToggles[i]), expected[i]) << kToggles[i].name << " " << when;
        dlg->Close();
        Settle(20);
    }
};

// Two toggles flipped from a first start: after a restart those stored at
// once are kept, the window's state only when it was saved (at exit with Save
// at exit, or with Save state now); none of the others changes.
TEST_P(TogglePairTest, EachToggleKeepsItsStateOverARestart) {
    const auto [a, b] = GetParam();
    const int saveOnExit = static_cast<int>(kToggles.size()) - 1;
    const bool savedAtExit = a == saveOnExit || b == saveOnExit;
    std::array<bool, kToggles.size()> expected{};
    {
        auto dlg = Open({Mail("m.eml", kTwoParts)});
        for (std::size_t i = 0; i < kToggles.size(); ++i)
            ASSERT_FALSE(Flipped(*dlg, kToggles[i])) << kToggles[i].name;
        Flip(*dlg, kToggles[a]);
        Flip(*dlg, kToggles[b]);
        for (const int i : {a, b}) {
            EXPECT_TRUE(Flipped(*dlg, kToggles[i])) << kToggles[i].name;
            expected[i] = kToggles[i].storedAtOnce || savedAtExit;
        }
        dlg->Close();
        Settle(20);
    }
    ExpectAfterRestart(expected, "after closing");

    // The same pair flipped and the state saved now: both kept.
    {
        auto dlg = Open({Mail("m.eml", kTwoParts)});
        for (const int i : {a, b})
            if (!Flipped(*dlg, kToggles[i]))
                Flip(*dlg, kToggles[i]);
        if (!savedAtExit)
            g_action_group_activate_action(dlg->GetActions(), "save-state", nullptr);
        expected[a] = expected[b] = true;
        dlg->Close();
        Settle(20);
    }
    ExpectAfterRestart(expected, "after saving");
}

std::vector<Pair> AllPairs() {
    std::vector<Pair> pairs;
    for (int a = 0; a < static_cast<int>(kToggles.size()); ++a)
        for (int b = a + 1; b < static_cast<int>(kToggles.size()); ++b)
            pairs.emplace_back(a, b);
    return pairs;
}

std::string PairName(const ::testing::TestParamInfo<Pair>& info) {
    std::string name =
        std::string(kToggles[info.param.first].name) + "_and_" + kToggles[info.param.second].name;
    for (char& c : name)
        if (c == '-')
            c = '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Pairs, TogglePairTest, ::testing::ValuesIn(AllPairs()), PairName);

// An empty Display group (as an earlier version's second start left one)
// leaves the label hidden.
TEST_F(ViewerTest, EmptyDisplayGroupLeavesTheLabelHidden) {
    WriteSettings("[Display]\n");
    auto dlg = Open({Mail("m.eml", kTwoParts)});
    EXPECT_FALSE(dlg->IsFileNameShown());
    EXPECT_FALSE(Visible(dlg->GetFileNameLabel()));
    EXPECT_FALSE(Checked(*dlg, "show-file-name"));
}

// What the window keeps between runs: a first start's state before anything
// is stored, what Save stores read back whole, and the two choices stored at
// once.
TEST_F(ViewerTest, WindowStateReadsBackWhatItStores) {
    const WindowState first = WindowState::Load();
    EXPECT_FALSE(first.placement);
    EXPECT_FALSE(first.showFileName);
    EXPECT_TRUE(first.showHeaders);
    EXPECT_TRUE(first.viewToolBar);
    EXPECT_FALSE(first.tabsAtBottom);
    EXPECT_FALSE(first.saveOnExit);
    EXPECT_FALSE(first.recycleWindow);

    WindowState state;
    state.placement = WindowPlacement{12, 34, 560, 780};
    state.tabsAtBottom = true;
    state.showFileName = 1;
    state.showHeaders = false;
    state.viewToolBar = false;
    state.Save();
    WindowState::StoreSaveOnExit(true);
    EXPECT_TRUE(WindowState::ToggleRecycleWindow());
    const WindowState read = WindowState::Load();
    EXPECT_EQ(read.placement, state.placement);
    EXPECT_TRUE(read.tabsAtBottom);
    EXPECT_EQ(read.showFileName, std::optional<std::int32_t>(1));
    EXPECT_FALSE(read.showHeaders);
    EXPECT_FALSE(read.viewToolBar);
    EXPECT_TRUE(read.saveOnExit);
    EXPECT_TRUE(read.recycleWindow);
    EXPECT_FALSE(WindowState::ToggleRecycleWindow());
    EXPECT_FALSE(WindowState::Load().recycleWindow);
}

// The page's scroll position and its greatest, as the page tells them.
std::pair<double, double> PagePosition(const CViewerDlg& dlg) {
    bool done = false;
    std::pair<double, double> at{-1, -1};
    platform::ScrollPage(PageView(dlg), 0, [&](double y, double max) {
        at = {y, max};
        done = true;
    });
    WaitUntil([&] { return done; }, 10000);
    return at;
}

struct ScrollKeyCase {
    const char* name;
    const char* contentType;
};

class ScrollKeyTest : public ViewerTest, public ::testing::WithParamInterface<ScrollKeyCase> {};

// Ctrl+End goes to the end of a long page, Ctrl+Home back to its top, with
// the page focused and with the focus elsewhere (a tab); in the find field
// the keys stay the field's.
TEST_P(ScrollKeyTest, CtrlHomeAndEndGoToTheTopAndTheEnd) {
    std::string body;
    for (int i = 0; i < 400; ++i)
        body += std::string(GetParam().contentType) == "text/html"
                    ? "<p>line " + std::to_string(i) + "</p>\r\n"
                    : "line " + std::to_string(i) + "\r\n";
    auto dlg = Open({Mail("long.eml", "Content-Type: " + std::string(GetParam().contentType) +
                                          "\r\n\r\n" + body)});
    input_events::FocusWindow(GTK_WIDGET(dlg->GetWindow()));
    gtk_widget_grab_focus(PageView(*dlg));
    Settle(50);
    auto [y, max] = PagePosition(*dlg);
    ASSERT_GT(max, 1000);
    EXPECT_EQ(y, 0);

    PressKey(*dlg, GDK_KEY_End, GDK_CONTROL_MASK);
    EXPECT_TRUE(WaitUntil([&] { return PagePosition(*dlg).first == max; }, 10000));
    PressKey(*dlg, GDK_KEY_Home, GDK_CONTROL_MASK);
    EXPECT_TRUE(WaitUntil([&] { return PagePosition(*dlg).first == 0; }, 10000));

    // Keys pressed on the window with the focus outside the page.
    gtk_window_set_focus(dlg->GetWindow(), nullptr);
    PressKey(*dlg, GDK_KEY_KP_End, GDK_CONTROL_MASK);
    EXPECT_TRUE(WaitUntil([&] { return PagePosition(*dlg).first == max; }, 10000));

    // In the find field Ctrl+Home moves the cursor, not the page.
    dlg->GetCommands().ShowFindBar();
    Settle(30);
    PressKey(*dlg, GDK_KEY_Home, GDK_CONTROL_MASK);
    Settle(100);
    EXPECT_EQ(PagePosition(*dlg).first, max);
}

INSTANTIATE_TEST_SUITE_P(Pages, ScrollKeyTest,
                         ::testing::Values(ScrollKeyCase{"Html", "text/html"},
                                           ScrollKeyCase{"Plain", "text/plain"}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace viewer_test
