// Find on the page ("n of N", the current match in colours of its own on
// light and dark themes) and in the message source window.
#include "locale_env.h"
#include "viewer_test_util.h"

#include <webkit2/webkit2.h>

namespace viewer_test {
namespace {

// The tests below count on this text: "kiwi" four times in any case, the third of them in
// capitals, "fig" once and "plum" nowhere. The header adds no match, so the counts hold for the
// raw source as well as for the page.
const std::string kFruit = "Subject: a\r\n\r\nkiwi, kiwi\r\nno fig\r\nKIWI and kiwi\r\n";

TEST_F(ViewerTest, FindBarSaysWhichMatchOfHowManyThroughEnterAndShiftEnter) {
    auto dlg = Open({Mail("four.eml", kFruit)});
    CViewerCommands& commands = dlg->GetCommands();
    PressKey(*dlg, GDK_KEY_f, GDK_CONTROL_MASK);
    ASSERT_TRUE(commands.IsFindBarShown());
    gtk_entry_set_text(GTK_ENTRY(commands.GetFindEntry()), "kiwi");
    // The count arrives some time after the entry changes, so it is polled for before the rest is
    // checked.
    ASSERT_TRUE(WaitUntil([&] { return commands.GetMatchCount() == 4; }, 10000));
    EXPECT_EQ(commands.GetCurrentMatch(), 1);
    EXPECT_EQ(commands.GetMatchText(), MatchText(4, 1));
    struct Step {
        GdkModifierType mods;
        int current;
    };
    // Starting from match 1, Enter goes to 2, 3 and 4 and then wraps to 1; Shift+Enter wraps back
    // from 1 to 4, then goes to 3.
    const Step steps[] = {{GdkModifierType(0), 2}, {GdkModifierType(0), 3}, {GdkModifierType(0), 4},
                          {GdkModifierType(0), 1}, {GDK_SHIFT_MASK, 4},     {GDK_SHIFT_MASK, 3}};
    for (const Step& step : steps) {
        PressKey(*dlg, GDK_KEY_Return, step.mods);
        // The count stays at 4 through these steps, so there is no change in it to wait for; a
        // fixed pause gives the search time to move.
        Settle(200);
        EXPECT_EQ(commands.GetMatchCount(), 4);
        EXPECT_EQ(commands.GetCurrentMatch(), step.current);
        EXPECT_EQ(commands.GetMatchText(), MatchText(4, step.current));
    }
    // Another word starts at its first match; none found says so.
    gtk_entry_set_text(GTK_ENTRY(commands.GetFindEntry()), "fig");
    // The count still reads 4 from the last word, so waiting for exactly 1 tells the new result
    // from the old one.
    ASSERT_TRUE(WaitUntil([&] { return commands.GetMatchCount() == 1; }, 10000));
    EXPECT_EQ(commands.GetMatchText(), MatchText(1, 1));
    gtk_entry_set_text(GTK_ENTRY(commands.GetFindEntry()), "plum");
    ASSERT_TRUE(WaitUntil([&] { return commands.GetMatchCount() == 0; }, 10000));
    EXPECT_EQ(commands.GetMatchText(), MatchText(0, 0));
}

// The count is the first argument and the current match the second. The inner block ends the
// English setting before the Japanese one is made.
TEST(MatchTextTest, SaysTheCurrentMatchAndTheCountInBothLanguages) {
    {
        testing_support::ScopedLanguage english({"LANG=en_US.UTF-8"});
        EXPECT_EQ(MatchText(12, 3), "3 of 12");
        EXPECT_EQ(MatchText(0, 0), "Not found");
    }
    testing_support::ScopedLanguage japanese({"LANG=ja_JP.UTF-8"});
    EXPECT_EQ(MatchText(12, 3), "12 件中 3 件目");
}

// What the view shows: the pixels of the current match's colour (the engine
// lays it over the page's background a little transparent) and the page's
// mean brightness (0 to 255).
struct Shown {
    // Both fields stay at -1 when no snapshot was taken, so a failed one passes neither as "no
    // orange" (0) nor as "highlighted" (above 50).
    int matchPixels = -1;
    double brightness = -1;
};

Shown Snapshot(GtkWidget* view) {
    struct Wait {
        cairo_surface_t* surface = nullptr;
        bool done = false;
    } wait;
    // The snapshot is delivered later on the main loop; the callback gets the address of `wait` as
    // its data, and the polling below turns the call into a blocking one.
    webkit_web_view_get_snapshot(
        WEBKIT_WEB_VIEW(view), WEBKIT_SNAPSHOT_REGION_VISIBLE,
        WEBKIT_SNAPSHOT_OPTIONS_INCLUDE_SELECTION_HIGHLIGHTING, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
            auto* w = static_cast<Wait*>(data);
            w->surface =
                webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
            // Set even when the finish call gave null, so that a failure ends the wait at once
            // instead of running into the timeout.
            w->done = true;
        },
        &wait);
    WaitUntil([&] { return wait.done; }, 10000);
    Shown shown;
    if (!wait.surface)
        return shown;
    // Mapping gives access to the pixels whatever kind of surface the engine returned; null
    // extents take in the whole of it.
    cairo_surface_t* image = cairo_surface_map_to_image(wait.surface, nullptr);
    const int width = cairo_image_surface_get_width(image);
    const int height = cairo_image_surface_get_height(image);
    // A row may be longer in memory than width * 4 bytes, so rows are stepped by the stride.
    const int stride = cairo_image_surface_get_stride(image);
    const unsigned char* data = cairo_image_surface_get_data(image);
    shown.matchPixels = 0;
    double sum = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const unsigned char* p = data + y * stride + x * 4; // B, G, R, A
            // Held as int so that differences can go below zero. An orange of 255, 150, 50 gives r
            // - g = 105 and g - b = 100 and counts; white gives 0 and 0, pure red fails on g - b =
            // 0.
            const int b = p[0], g = p[1], r = p[2];
            // Orange: a strong red, green well below it, blue well below that.
            if (r > 180 && r - g > 60 && g - b > 40)
                ++shown.matchPixels;
            sum += (r + g + b) / 3.0;
        }
    shown.brightness = width > 0 && height > 0 ? sum / (width * height) : -1;
    // The image belongs to the mapping: it is unmapped, not destroyed, and before its surface
    // goes.
    cairo_surface_unmap_image(wait.surface, image);
    cairo_surface_destroy(wait.surface);
    return shown;
}

struct ThemeCase {
    const char* name;
    bool dark;
};

class FindHighlightTest : public ViewerTest, public ::testing::WithParamInterface<ThemeCase> {
protected:
    // The theme preference belongs to the whole process. Resetting it here, which also happens
    // after a failed assertion, keeps the dark case from leaking into later tests.
    void TearDown() override {
        g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", FALSE,
                     nullptr);
        Settle(50);
    }
};

// The current match is dark text on orange, on a light and on a dark page;
// nothing is orange before the search or after the bar is closed.
TEST_P(FindHighlightTest, CurrentMatchStandsOut) {
    // Set before the window opens, so that the page is loaded under the theme being tested.
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", GetParam().dark,
                 nullptr);
    auto dlg = Open({Mail("four.eml", kFruit)});
    Settle(300);
    const Shown before = Snapshot(PageView(*dlg));
    // This also catches a failed snapshot: its brightness of -1 would pass the dark check below.
    EXPECT_EQ(before.matchPixels, 0);
    if (GetParam().dark)
        EXPECT_LT(before.brightness, 100);
    else
        EXPECT_GT(before.brightness, 150);

    CViewerCommands& commands = dlg->GetCommands();
    PressKey(*dlg, GDK_KEY_f, GDK_CONTROL_MASK);
    gtk_entry_set_text(GTK_ENTRY(commands.GetFindEntry()), "fig");
    ASSERT_TRUE(WaitUntil([&] { return commands.GetMatchCount() == 1; }, 10000));
    // The highlight may be painted after the count is known, so new snapshots are taken until it
    // shows.
    ASSERT_TRUE(WaitUntil([&] { return Snapshot(PageView(*dlg)).matchPixels > 50; }, 10000));

    PressKey(*dlg, GDK_KEY_Escape, GdkModifierType(0));
    ASSERT_FALSE(commands.IsFindBarShown());
    EXPECT_TRUE(WaitUntil([&] { return Snapshot(PageView(*dlg)).matchPixels == 0; }, 10000));
}

INSTANTIATE_TEST_SUITE_P(Themes, FindHighlightTest,
                         ::testing::Values(ThemeCase{"Light", false}, ThemeCase{"Dark", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Whether the character at offset carries tag.
bool Tagged(GtkTextBuffer* buffer, int offset, GtkTextTag* tag) {
    // The offset counts characters, not bytes. A tag covers its range from the first character on,
    // so the start of a match is enough to test.
    GtkTextIter at;
    gtk_text_buffer_get_iter_at_offset(buffer, &at, offset);
    return gtk_text_iter_has_tag(&at, tag);
}

TEST_F(ViewerTest, SourceWindowFindsWithItsOwnBar) {
    auto dlg = Open({Mail("four.eml", kFruit)});
    dlg->OnMessageSource();
    ASSERT_EQ(dlg->GetSourceWindows().size(), 1u);
    CSourceWindow& source = *dlg->GetSourceWindows().back();
    ASSERT_TRUE(WaitUntil([&] { return source.IsFilled(); }, 10000));
    GtkWidget* window = GTK_WIDGET(source.GetWindow());
    CTextFindBar& bar = source.GetFindBar();
    EXPECT_FALSE(bar.IsShown());
    // Sent to the source window, not the viewer's, so it is this window's own shortcut that opens
    // the bar.
    input_events::PressKey(window, GDK_KEY_f, GDK_CONTROL_MASK);
    Settle(30);
    ASSERT_TRUE(bar.IsShown());
    EXPECT_EQ(gtk_window_get_focus(source.GetWindow()), bar.GetEntry());

    gtk_entry_set_text(GTK_ENTRY(bar.GetEntry()), "KIWI");
    ASSERT_TRUE(WaitUntil([&] { return bar.GetMatchCount() == 4; }, 5000));
    const std::string text = source.GetText();
    std::vector<int> starts; // of "kiwi" in any case, in characters (the text is ASCII)
    // The expected places are worked out from the text itself, apart from the bar's own search.
    // The comparison stops at the terminating NUL, so a "k" near the end is no problem.
    for (std::size_t at = 0; (at = text.find_first_of("kK", at)) != std::string::npos; ++at)
        if (g_ascii_strncasecmp(text.c_str() + at, "kiwi", 4) == 0)
            starts.push_back(static_cast<int>(at));
    ASSERT_EQ(starts.size(), 4u);
    GtkTextBuffer* buffer = gtk_text_view_get_buffer(source.GetTextView());
    // Each match must carry the match tag, and just one the current tag as well. Matches are
    // numbered from 1 but `starts` from 0: current 3 is starts[2].
    const auto expectCurrent = [&](unsigned current) {
        EXPECT_EQ(bar.GetCurrentMatch(), current);
        EXPECT_EQ(bar.GetCountText(), MatchText(4, current));
        for (unsigned i = 0; i < starts.size(); ++i) {
            EXPECT_TRUE(Tagged(buffer, starts[i], bar.GetMatchTag())) << i;
            EXPECT_EQ(Tagged(buffer, starts[i], bar.GetCurrentTag()), i + 1 == current) << i;
        }
    };
    expectCurrent(1);
    // The text comes as the source spells it, not as it was typed: "KIWI" was entered, and the
    // first match is in small letters.
    EXPECT_EQ(bar.GetCurrentText(), "kiwi");
    struct Step {
        GdkModifierType mods;
        unsigned current;
    };
    for (const Step& step :
         {Step{GdkModifierType(0), 2}, Step{GdkModifierType(0), 3}, Step{GdkModifierType(0), 4},
          Step{GdkModifierType(0), 1}, Step{GDK_SHIFT_MASK, 4}, Step{GDK_SHIFT_MASK, 3}}) {
        input_events::PressKey(window, GDK_KEY_Return, step.mods);
        Settle(20);
        expectCurrent(step.current);
    }
    // The steps ended on match 3, the one in capitals.
    EXPECT_EQ(bar.GetCurrentText(), "KIWI");

    gtk_entry_set_text(GTK_ENTRY(bar.GetEntry()), "plum");
    ASSERT_TRUE(WaitUntil([&] { return bar.GetMatchCount() == 0; }, 5000));
    EXPECT_EQ(bar.GetCountText(), MatchText(0, 0));
    // A search without a match must also take the previous word's tags out of the buffer.
    EXPECT_FALSE(Tagged(buffer, starts[0], bar.GetMatchTag()));

    // Escape closes the bar, then the window.
    gtk_entry_set_text(GTK_ENTRY(bar.GetEntry()), "kiwi");
    ASSERT_TRUE(WaitUntil([&] { return bar.GetMatchCount() == 4; }, 5000));
    input_events::PressKey(window, GDK_KEY_Escape, GdkModifierType(0));
    Settle(20);
    EXPECT_FALSE(bar.IsShown());
    EXPECT_TRUE(source.IsOpen());
    EXPECT_FALSE(Tagged(buffer, starts[0], bar.GetMatchTag()));
    input_events::PressKey(window, GDK_KEY_Escape, GdkModifierType(0));
    Settle(20);
    // `source` is still read after its window has closed, so the object has to outlive the window.
    EXPECT_FALSE(source.IsOpen());
}

// The bar stops counting at its bound and says so.
TEST(TextFindBarTest, CountsUpToItsBound) {
    testing_support::ScopedLanguage english({"LANG=en_US.UTF-8"});
    GtkWidget* view = gtk_text_view_new();
    // The text is one long line without blanks; unwrapped, the view would ask for the width of all
    // of it.
    gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(view), GTK_WRAP_CHAR);
    // Takes a reference of the test's own, so that the view survives the window that will hold it.
    g_object_ref_sink(view);
    GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(view));
    // Every letter is a match, five more than the bound allows.
    const std::string many(CTextFindBar::kMaxMatches + 5, 'a');
    gtk_text_buffer_set_text(buffer, many.c_str(), -1);
    {
        // The inner block ends the bar while the view it was created on still exists.
        CTextFindBar bar;
        bar.Create(GTK_TEXT_VIEW(view));
        GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
        gtk_box_pack_start(GTK_BOX(box), bar.Widget(), FALSE, FALSE, 0);
        gtk_box_pack_start(GTK_BOX(box), view, TRUE, TRUE, 0);
        gtk_container_add(GTK_CONTAINER(window), box);
        gtk_widget_show_all(window);
        bar.Show();
        gtk_entry_set_text(GTK_ENTRY(bar.GetEntry()), "a");
        ASSERT_TRUE(WaitUntil([&] { return bar.GetMatchCount() > 0; }, 5000));
        // The first count above zero must already be the full bound; a bar that published partial
        // counts would fail here.
        EXPECT_EQ(bar.GetMatchCount(), CTextFindBar::kMaxMatches);
        // The number is written out, so a change of kMaxMatches needs a change here too.
        EXPECT_EQ(bar.GetCountText(), "1 of more than 10000");
        gtk_widget_destroy(window);
    }
    g_object_unref(view);
}

} // namespace
} // namespace viewer_test
