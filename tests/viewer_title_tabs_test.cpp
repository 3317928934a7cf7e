// The window's title and the order of its tabs: the title naming the mail,
// the preferred alternative shown first and each next mail on its own first
// tab, the keys that switch tabs; with the pane on by default, the wheel's and
// the keys' zoom steps and the find bar's count on such a window.
#include "viewer_test_util.h"

#include "page_tools.h"

namespace {

using namespace viewer_test;

// Opens the viewer on small mails written as string literals and compares what the window reports
// with what a case expects: pane, title, selected tab, zoom, find count. In the parameterized
// suites a struct holds one row and the row's name becomes part of the test's name. Titles and the
// selected tab are read straight after the call that changes them, while page loads arrive later,
// so the tests wait for GetLoads() to name the expected page before going on. PlainMail closes the
// header block itself, so every header line passed to it has to end in CRLF.
std::string PlainMail(const std::string& headers) {
    return headers + "Content-Type: text/plain\r\n\r\nhello\r\n";
}

// The pane's state at the first start, by what the settings hold.
struct PaneCase {
    const char* name;
    const char* settings; // nullptr: no settings file
    bool shown;
};

class DefaultPaneTest : public ViewerTest, public testing::WithParamInterface<PaneCase> {};

TEST_P(DefaultPaneTest, FollowsShowHeaders) {
    // A null pointer leaves the settings file out altogether, which is a different start from a
    // file whose Display group lacks ShowHeaders; both are expected to show the pane.
    if (GetParam().settings)
        WriteSettings(GetParam().settings);
    auto dlg = Open({Mail("m.eml", PlainMail("From: a@example.org\r\nSubject: s\r\n"))});
    const CMessagePane& pane = dlg->GetMessagePane();
    EXPECT_EQ(pane.IsShown(), GetParam().shown);
    // The same state is asked of the pane, the action, the menu item and the headers widget, so
    // that one of them left out of step with the others fails.
    EXPECT_EQ(Checked(*dlg, "show-headers"), GetParam().shown);
    EXPECT_EQ(MenuChecked(MenuItem(*dlg, {"表示(_V)", "ヘッダーと添付ファイル(_H)"})),
              GetParam().shown);
    EXPECT_EQ(Visible(pane.GetHeadersWidget()), GetParam().shown);
    // With the pane the page starts below the headers; without, at the top of
    // the page area.
    const Rect rcPage = ClientRect(*dlg, PageView(*dlg));
    // A mail with one part has no tab strip, so the page view covers the page area exactly,
    // whether the pane is shown or not.
    const Rect rcArea = ClientRect(*dlg, dlg->GetPageArea());
    EXPECT_EQ(rcPage, rcArea);
    if (GetParam().shown) {
        // The headers end where the page area starts, with no gap between. The pane therefore
        // takes its height from the page area and does not cover the page.
        EXPECT_EQ(ClientRect(*dlg, pane.GetHeadersWidget()).bottom, rcArea.top);
    }
}

// Only a stored ShowHeaders=0 hides the pane; no file, a group without the value and a stored 1
// all show it. The last argument names the rows, and googletest takes only letters, digits and
// underscores there, each name once.
INSTANTIATE_TEST_SUITE_P(Settings, DefaultPaneTest,
                         testing::Values(PaneCase{"NoSettings", nullptr, true},
                                         PaneCase{"DisplayWithoutValue",
                                                  "[Display]\nTabPosition=0\n", true},
                                         PaneCase{"Off", "[Display]\nShowHeaders=0\n", false},
                                         PaneCase{"On", "[Display]\nShowHeaders=1\n", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The title for each kind of shown file.
struct TitleCase {
    const char* name;
    const char* file;  // nullptr: nothing shown
    const char* bytes; // nullptr: the file does not exist
    const char* title;
};

class TitleTest : public ViewerTest, public testing::WithParamInterface<TitleCase> {};

TEST_P(TitleTest, NamesTheShownMail) {
    std::vector<std::string> args;
    // With name and bytes the mail is written and its path passed; with a name alone the path
    // points into the mail folder at a file that nothing creates; with neither the window starts
    // without an argument.
    if (GetParam().file && GetParam().bytes)
        args.push_back(Mail(GetParam().file, GetParam().bytes));
    else if (GetParam().file)
        args.push_back((m_mails.path() / GetParam().file).string());
    auto dlg = Open(args);
    // gtk_window_get_title gives a C string, so the contents have to be compared and not the
    // pointers.
    EXPECT_STREQ(gtk_window_get_title(dlg->GetWindow()), GetParam().title);
}

// The Subject is used if it holds text, else the file's name. A subject of blanks and a tab counts
// as none and gives "blank.eml". Encoded words are decoded each in its own charset, =E9 in
// ISO-8859-1 being é, and the folded line break becomes one space: "日本語 and café". The control
// character in "one\x01two" becomes a space too. For the HTML file neither its title element nor
// the text "Subject:" is taken, and a file that does not exist still gives its name.
INSTANTIATE_TEST_SUITE_P(
    Files, TitleTest,
    testing::Values(
        TitleCase{"NoMail", nullptr, nullptr, "Pemblor"},
        TitleCase{"Subject", "a.eml", "Subject: Lunch on Friday\r\n\r\nhi\r\n",
                  "Lunch on Friday – Pemblor"},
        TitleCase{"NoSubject", "no subject.eml", "From: a@example.org\r\n\r\nhi\r\n",
                  "no subject.eml – Pemblor"},
        TitleCase{"BlankSubject", "blank.eml", "Subject: \t \r\n\r\nhi\r\n", "blank.eml – Pemblor"},
        TitleCase{"EncodedSubject", "enc.eml",
                  "Subject: =?UTF-8?B?5pel5pys6Kqe?= and\r\n =?ISO-8859-1?Q?caf=E9?=\r\n\r\nhi\r\n",
                  "日本語 and café – Pemblor"},
        TitleCase{
            "Utf7Subject", "utf7.eml",
            "Subject: =?utf-7?Q?Fr+APY-sche?= und\r\n =?unicode-1-1-utf-7?B?K1plVm5MSXFlLQ==?="
            "\r\n\r\nhi\r\n",
            "Frösche und 日本語 – Pemblor"},
        TitleCase{"ControlsInSubject", "ctl.eml", "Subject: one\x01two\r\n\r\nhi\r\n",
                  "one two – Pemblor"},
        TitleCase{"HtmlFile", "page.html", "<title>x</title>Subject: not a mail",
                  "page.html – Pemblor"},
        TitleCase{"MissingFile", "gone.eml", nullptr, "gone.eml – Pemblor"}),
    [](const auto& info) { return std::string(info.param.name); });

// One window shows four files in turn, with and without a subject, so each title has to replace
// the one before it completely.
TEST_F(ViewerTest, TitleFollowsTheNextMail) {
    auto dlg = Open({Mail("a.eml", "Subject: first\r\n\r\nhi\r\n")});
    EXPECT_STREQ(gtk_window_get_title(dlg->GetWindow()), "first – Pemblor");
    // This mail has no Subject, so a title kept from a.eml would show up here.
    dlg->ShowFile(Mail("b.eml", "From: x@example.org\r\n\r\nhi\r\n"));
    EXPECT_STREQ(gtk_window_get_title(dlg->GetWindow()), "b.eml – Pemblor");
    // A file that cannot be read after a mail with a subject: its own name.
    dlg->ShowFile(Mail("c.eml", "Subject: third\r\n\r\nhi\r\n"));
    EXPECT_STREQ(gtk_window_get_title(dlg->GetWindow()), "third – Pemblor");
    dlg->ShowFile(m_mails.prefix() + "gone.eml");
    EXPECT_STREQ(gtk_window_get_title(dlg->GetWindow()), "gone.eml – Pemblor");
}

// The tab selected first, by the structure of the mail.
struct PreferredCase {
    const char* name;
    const char* mail;
    // The labels of all tabs from left to right; their number is the number of pages the mail is
    // expected to give.
    std::vector<std::string> labels;
    // Index into labels, counted from 0.
    int selected;
};

class PreferredTabTest : public ViewerTest, public testing::WithParamInterface<PreferredCase> {};

// Works in two halves: the tab chosen on opening, then a switch to another tab followed by F5. The
// second half needs a mail with at least two tabs, which every row has.
TEST_P(PreferredTabTest, SelectsThePreferredAlternativeAtFirst) {
    auto dlg = Open({Mail("m.eml", GetParam().mail)});
    EXPECT_EQ(Labels(*dlg), GetParam().labels);
    const int selected = GetParam().selected;
    EXPECT_EQ(dlg->GetTabs().Selected(), selected);
    // The tab is selected before its page has arrived, so the load count below means something
    // only once the target is that tab's page.
    ASSERT_TRUE(
        WaitUntil([&] { return dlg->GetLoads().target == dlg->GetPagePath(selected); }, 20000));
    // One load in all: loading the first tab and only then moving to the preferred one would have
    // counted two.
    EXPECT_EQ(dlg->GetLoads().count, 1);
    // Only at first: the user's choice stays through a reload.
    gtk_notebook_set_current_page(GTK_NOTEBOOK(dlg->GetTabs().Widget()), selected == 0 ? 1 : 0);
    const int other = dlg->GetTabs().Selected();
    // If the switch had not happened, the reload below would prove nothing about the user's
    // choice, so the test ends here.
    ASSERT_NE(other, selected);
    ASSERT_TRUE(
        WaitUntil([&] { return dlg->GetLoads().target == dlg->GetPagePath(other); }, 20000));
    // Taken after the page of the other tab has arrived, so that loads + 1 can only be the reload.
    const int loads = dlg->GetLoads().count;
    PressKey(*dlg, GDK_KEY_F5, GdkModifierType(0));
    ASSERT_TRUE(WaitForLoads(*dlg, loads + 1));
    EXPECT_EQ(dlg->GetTabs().Selected(), other);
    EXPECT_EQ(dlg->GetLoads().target, dlg->GetPagePath(other));
}

// In multipart/alternative the last part is the preferred one, so index 1 of two and index 2 of
// three. Labels count per kind: plain and enriched text become Text-1 and Text-2, the HTML part
// HTML-1. In the third row the alternative is the first part of a mixed mail; its HTML is still
// chosen, and the note after it only becomes Text-2. A mixed mail without alternatives starts at
// 0.
INSTANTIATE_TEST_SUITE_P(
    Mails, PreferredTabTest,
    testing::Values(PreferredCase{"TwoAlternatives",
                                  "Content-Type: multipart/alternative; boundary=b\r\n\r\n"
                                  "--b\r\nContent-Type: text/plain\r\n\r\nplain\r\n"
                                  "--b\r\nContent-Type: text/html\r\n\r\n<p>html</p>\r\n--b--\r\n",
                                  {"Text-1", "HTML-1"},
                                  1},
                    PreferredCase{"ThreeAlternatives",
                                  "Content-Type: multipart/alternative; boundary=b\r\n\r\n"
                                  "--b\r\nContent-Type: text/plain\r\n\r\nplain\r\n"
                                  "--b\r\nContent-Type: text/enriched\r\n\r\n<bold>rich</bold>\r\n"
                                  "--b\r\nContent-Type: text/html\r\n\r\n<p>html</p>\r\n--b--\r\n",
                                  {"Text-1", "Text-2", "HTML-1"},
                                  2},
                    PreferredCase{"AlternativeFirstInMixed",
                                  "Content-Type: multipart/mixed; boundary=m\r\n\r\n"
                                  "--m\r\nContent-Type: multipart/alternative; boundary=b\r\n\r\n"
                                  "--b\r\nContent-Type: text/plain\r\n\r\nplain\r\n"
                                  "--b\r\nContent-Type: text/html\r\n\r\n<p>html</p>\r\n--b--\r\n"
                                  "--m\r\nContent-Type: text/plain\r\n\r\nnote\r\n--m--\r\n",
                                  {"Text-1", "HTML-1", "Text-2"},
                                  1},
                    PreferredCase{"Mixed",
                                  "Content-Type: multipart/mixed; boundary=b\r\n\r\n"
                                  "--b\r\nContent-Type: text/plain\r\n\r\nplain\r\n"
                                  "--b\r\nContent-Type: text/html\r\n\r\n<p>html</p>\r\n--b--\r\n",
                                  {"Text-1", "HTML-1"},
                                  0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ViewerTest, TheNextMailStartsOnItsOwnFirstTab) {
    auto dlg = Open({Mail("alt.eml", kTwoParts)});
    dlg->ShowFile(Mail("alt2.eml", "Content-Type: multipart/alternative; boundary=b\r\n\r\n"
                                   "--b\r\nContent-Type: text/plain\r\n\r\nplain\r\n"
                                   "--b\r\nContent-Type: text/html\r\n\r\n<p>h</p>\r\n--b--\r\n"));
    // The HTML alternative at index 1 is selected here, which makes the next mail a real test: it
    // has to go back to 0.
    EXPECT_EQ(dlg->GetTabs().Selected(), 1);
    dlg->ShowFile(Mail("mixed.eml", ManyParts(3)));
    // This mail has a tab at index 1 as well, so a selection carried over from alt2.eml would be
    // valid and wrong.
    EXPECT_EQ(dlg->GetTabs().Selected(), 0);
    ASSERT_TRUE(WaitUntil([&] { return dlg->GetLoads().target == dlg->GetPagePath(0); }, 20000));
}

// Each key in turn from the first of three tabs, and the tab it leads to.
struct TabKey {
    guint keyval;
    GdkModifierType mods;
    int selected;
};

TEST_F(ViewerTest, CtrlPageKeysAndCtrlTabSwitchTabsAroundTheEnds) {
    auto dlg = Open({Mail("three.eml", ManyParts(3))});
    const auto ctrl = GDK_CONTROL_MASK;
    // Shift turns Tab into the key value ISO_Left_Tab, so the backward steps below send that key
    // along with the Shift bit.
    const auto ctrlShift = GdkModifierType(GDK_CONTROL_MASK | GDK_SHIFT_MASK);
    // Each step starts where the one before it ended, so the order matters. Page Down goes 0, 1, 2
    // and round to 0; Page Up from 0 goes round to 2, then 1; Tab goes on to 2 and round to 0;
    // Shift+Tab goes round to 2 and ends on 1, the tab that the check after the loop expects.
    const TabKey steps[] = {
        {GDK_KEY_Page_Down, ctrl, 1},
        {GDK_KEY_Page_Down, ctrl, 2},
        {GDK_KEY_Page_Down, ctrl, 0},
        {GDK_KEY_Page_Up, ctrl, 2},
        {GDK_KEY_Page_Up, ctrl, 1},
        {GDK_KEY_Tab, ctrl, 2},
        {GDK_KEY_Tab, ctrl, 0},
        {GDK_KEY_ISO_Left_Tab, ctrlShift, 2},
        {GDK_KEY_ISO_Left_Tab, ctrlShift, 1},
    };
    for (const TabKey& step : steps) {
        SCOPED_TRACE(std::string(gdk_keyval_name(step.keyval)) + " to " +
                     std::to_string(step.selected));
        PressKey(*dlg, step.keyval, step.mods);
        EXPECT_EQ(dlg->GetTabs().Selected(), step.selected);
        // The notebook is asked as well as the tabs object, since the two could disagree about the
        // current tab.
        EXPECT_EQ(gtk_notebook_get_current_page(GTK_NOTEBOOK(dlg->GetTabs().Widget())),
                  step.selected);
        // Waiting for each page before the next key keeps the loads from overlapping and leaves
        // the count at rest for the comparison after the loop.
        ASSERT_TRUE(WaitUntil(
            [&] { return dlg->GetLoads().target == dlg->GetPagePath(step.selected); }, 20000));
    }
    // Without Ctrl the keys stay the page's: no tab changes.
    const int loads = dlg->GetLoads().count;
    PressKey(*dlg, GDK_KEY_Page_Down, GdkModifierType(0));
    // There is no event to wait for when nothing should happen; the pause gives an unwanted load
    // time to be counted.
    Settle(300);
    EXPECT_EQ(dlg->GetTabs().Selected(), 1);
    EXPECT_EQ(dlg->GetLoads().count, loads);
}

// Going round a single tab leads from 0 back to 0, and that must not count as a change that loads
// the page again.
TEST_F(ViewerTest, TabKeysWithOnePageLeaveItAlone) {
    auto dlg = Open({Mail("one.eml", "Subject: a\r\n\r\nhello\r\n")});
    const int loads = dlg->GetLoads().count;
    PressKey(*dlg, GDK_KEY_Page_Down, GDK_CONTROL_MASK);
    PressKey(*dlg, GDK_KEY_Tab, GDK_CONTROL_MASK);
    Settle(300);
    EXPECT_EQ(dlg->GetTabs().Selected(), 0);
    EXPECT_EQ(dlg->GetLoads().count, loads);
    EXPECT_TRUE(dlg->HasWindow());
}

TEST_F(ViewerTest, CtrlScrollZoomsByTheZoomKeysSteps) {
    auto dlg = Open({Mail("m.eml", "Subject: a\r\n\r\nhello\r\n")});
    GtkWidget* view = PageView(*dlg);
    struct Turn {
        GdkScrollDirection direction;
        GdkModifierType mods;
        // Read for the smooth rows only; the rows with a direction leave it 0.
        double deltaY;
        double zoom;
    };
    // The zoom carries over from row to row: up to 1.1 and 1.25, back to 1.1, unchanged without
    // Ctrl, then one smooth notch down to 1.0. Half a notch is kept, not dropped, so the second
    // 0.5 completes it and gives 0.9. A delta of -2.0 is two steps up at once, by way of 1.0 to
    // 1.1.
    const Turn turns[] = {
        {GDK_SCROLL_UP, GDK_CONTROL_MASK, 0, 1.1},
        {GDK_SCROLL_UP, GDK_CONTROL_MASK, 0, 1.25},
        {GDK_SCROLL_DOWN, GDK_CONTROL_MASK, 0, 1.1},
        {GDK_SCROLL_UP, GdkModifierType(0), 0, 1.1}, // a plain wheel scrolls
        {GDK_SCROLL_SMOOTH, GDK_CONTROL_MASK, 1.0, 1.0},
        {GDK_SCROLL_SMOOTH, GDK_CONTROL_MASK, 0.5, 1.0}, // half a notch: not yet
        {GDK_SCROLL_SMOOTH, GDK_CONTROL_MASK, 0.5, 0.9},
        {GDK_SCROLL_SMOOTH, GDK_CONTROL_MASK, -2.0, 1.1},
    };
    for (const Turn& turn : turns) {
        if (turn.direction == GDK_SCROLL_SMOOTH)
            input_events::SmoothScroll(view, turn.deltaY, turn.mods);
        else
            input_events::ScrollStep(view, turn.direction, turn.mods);
        EXPECT_DOUBLE_EQ(platform::GetPageZoom(view), turn.zoom)
            << turn.direction << " " << turn.deltaY;
    }
    // The same steps as the keys.
    PressKey(*dlg, GDK_KEY_plus, GDK_CONTROL_MASK);
    // The key starts from the 1.1 of the last turn and reaches 1.25, as the second wheel turn did.
    EXPECT_DOUBLE_EQ(platform::GetPageZoom(view), 1.25);
}

TEST_F(ViewerTest, FindBarCountStaysThePagesThroughEnterAndShiftEnter) {
    // The word stands four times in the body, once in capitals, so a count of 4 also shows that
    // case is ignored; "fig" stands there once.
    auto dlg =
        Open({Mail("four.eml", "Subject: a\r\n\r\nkiwi, kiwi\r\nno fig\r\nKIWI and kiwi\r\n")});
    CViewerCommands& commands = dlg->GetCommands();
    PressKey(*dlg, GDK_KEY_f, GDK_CONTROL_MASK);
    ASSERT_TRUE(commands.IsFindBarShown());
    gtk_entry_set_text(GTK_ENTRY(commands.GetFindEntry()), "kiwi");
    // A negative count means that the page has not answered yet, while 0 is an answer: no match.
    ASSERT_TRUE(WaitUntil([&] { return commands.GetMatchCount() >= 0; }, 10000));
    EXPECT_EQ(commands.GetMatchCount(), 4);
    GtkWidget* bar = commands.GetFindBar();
    // From match 1 the two Enters go to 2 and 3 and Shift+Enter back to 2, the position checked
    // further down. The total must stay 4 after each of them.
    for (const auto mods : {GdkModifierType(0), GdkModifierType(0), GDK_SHIFT_MASK}) {
        PressKey(*dlg, GDK_KEY_Return, mods);
        // What the view reports after a step has come by then.
        Settle(500);
        EXPECT_EQ(commands.GetMatchCount(), 4);
    }
    // The count the bar shows.
    std::string shown;
    // Walks the bar's widgets and joins the text of its labels. The lambda calls itself, which
    // needs a named std::function, and GTK's callback is a plain function pointer that cannot
    // capture, so the address of find travels as the user data. Since all labels are joined, the
    // comparison below holds only while the count is the only label text in the bar.
    std::function<void(GtkWidget*)> find = [&](GtkWidget* widget) {
        if (GTK_IS_LABEL(widget))
            shown += gtk_label_get_text(GTK_LABEL(widget));
        else if (GTK_IS_CONTAINER(widget))
            gtk_container_foreach(
                GTK_CONTAINER(widget),
                [](GtkWidget* child, gpointer fn) {
                    (*static_cast<std::function<void(GtkWidget*)>*>(fn))(child);
                },
                &find);
    };
    find(bar);
    // Enter, Enter, Shift+Enter: from the first match to the second.
    EXPECT_EQ(commands.GetCurrentMatch(), 2);
    EXPECT_EQ(shown, MatchText(4, 2));
    // Another word counts again; none found says so.
    gtk_entry_set_text(GTK_ENTRY(commands.GetFindEntry()), "fig");
    // Waits for the exact number, since the 4 of the word before would already pass a test for any
    // count of 0 or more.
    ASSERT_TRUE(WaitUntil([&] { return commands.GetMatchCount() == 1; }, 10000));
    gtk_entry_set_text(GTK_ENTRY(commands.GetFindEntry()), "plum");
    ASSERT_TRUE(WaitUntil([&] { return commands.GetMatchCount() == 0; }, 10000));
}

} // namespace
