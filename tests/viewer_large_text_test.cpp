// A mail with a 30 MB plain-text part: the page moves under the wheel while it
// loads, all of its text is there once it has loaded, and its page file is
// the one pemblor-render writes.
#include "browser_support.h"
#include "page_tools.h"
#include "viewer_copy.h"
#include "viewer_test_util.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdio>

namespace viewer_test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr char kLastLine[] = "the last line of the part: \xE7\xB5\x82\xE3\x82\x8F\xE3\x82\x8A";

// About 30 MB of numbered lines, the last one kLastLine.
std::string HugeText() {
    std::string text;
    text.reserve(31'000'000);
    char line[96];
    for (int i = 0; text.size() < 30'000'000; ++i) {
        std::snprintf(line, sizeof line, "line %07d: mail viewer text caf\xC3\xA9 \xE6\x97\xA5\r\n",
                      i);
        text += line;
    }
    return text + kLastLine + "\r\n";
}

WebKitWebView* Web(const CViewerDlg& dlg) {
    return WEBKIT_WEB_VIEW(dlg.GetWebView().Widget());
}

// The pixels of the page as the screen shows them, and the page's rectangle
// on the screen.
std::string ScreenOfPage(const CViewerDlg& dlg, GdkRectangle* where = nullptr) {
    GtkWidget* view = GTK_WIDGET(Web(dlg));
    int x = 0;
    int y = 0;
    gdk_window_get_origin(gtk_widget_get_window(view), &x, &y);
    GtkAllocation a;
    gtk_widget_get_allocation(view, &a);
    // Without the scroll bar at the right, which changes as the page grows.
    const GdkRectangle rect{x + a.x, y + a.y, a.width * 4 / 5, a.height};
    if (where)
        *where = rect;
    GdkPixbuf* shot = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), rect.x, rect.y,
                                                 rect.width, rect.height);
    if (!shot)
        return {};
    std::string pixels;
    for (int row = 0; row < rect.height; ++row)
        pixels.append(reinterpret_cast<const char*>(gdk_pixbuf_get_pixels(shot)) +
                          row * gdk_pixbuf_get_rowstride(shot),
                      static_cast<std::size_t>(rect.width * gdk_pixbuf_get_n_channels(shot)));
    g_object_unref(shot);
    return pixels;
}

bool ShowsText(const std::string& pixels) {
    return pixels.size() > 3 && pixels.find_first_not_of(pixels[0]) != std::string::npos;
}

// How often the page's find reports the text (0 when it finds none).
int FindCount(const CViewerDlg& dlg, const std::string& text) {
    return browser_test::FindCount(GTK_WIDGET(Web(dlg)), text);
}

// How many matches the window's find (that of its find bar) reports.
int FindBarCount(platform::PageFinder& finder, const std::string& text) {
    int count = -1;
    finder.SetResultHandler([&](unsigned n, unsigned) { count = static_cast<int>(n); });
    finder.Search(text);
    WaitUntil([&] { return count >= 0; }, 60000);
    finder.SetResultHandler({});
    return count;
}

std::string WithoutTrailingNewlines(std::string text) {
    text.erase(text.find_last_not_of('\n') + 1);
    return text;
}

TEST_F(ViewerTest, HugeTextPageMovesWhileItLoadsAndKeepsAllItsText) {
    const std::string text = HugeText();
    const std::string mail =
        Mail("huge.eml", "Content-Type: text/plain; charset=utf-8\r\n\r\n" + text);
    auto dlg = std::make_unique<CViewerDlg>();
    dlg->SetCommandLineArgs({mail});
    ASSERT_TRUE(dlg->Create());
    ASSERT_TRUE(WaitUntil([&] { return ShowsText(ScreenOfPage(*dlg)); }, 30000));

    // A wheel step two seconds into the load.
    Settle(2000);
    ASSERT_EQ(dlg->GetLoads().count, 0) << "the page loaded too fast to tell";
    GdkRectangle page{};
    const std::string before = ScreenOfPage(*dlg, &page);
    ASSERT_TRUE(input_events::Xdotool({"mousemove", std::to_string(page.x + page.width / 2),
                                       std::to_string(page.y + page.height / 2), "click", "5"}));
    const auto wheel = Clock::now();
    ASSERT_TRUE(WaitUntil([&] { return ScreenOfPage(*dlg) != before; }, 10000));
    const auto moved = Clock::now() - wheel;
    EXPECT_EQ(dlg->GetLoads().count, 0) << "the page moved only once it had loaded";
    EXPECT_LT(moved, std::chrono::seconds(2));

    ASSERT_TRUE(WaitUntil([&] { return dlg->GetLoads().count > 0; }, 150000));
    // The window's find reaches the last line, and finding it takes the page
    // there; so does the engine's own.
    platform::PageFinder finder(GTK_WIDGET(Web(*dlg)));
    std::string top = ScreenOfPage(*dlg);
    EXPECT_EQ(FindBarCount(finder, kLastLine), 1);
    EXPECT_TRUE(WaitUntil([&] { return ScreenOfPage(*dlg) != top; }, 10000));
    EXPECT_EQ(FindBarCount(finder, "line 0123456:"), 1);
    finder.Finish();
    webkit_web_view_execute_editing_command(Web(*dlg), "Unselect");
    top = ScreenOfPage(*dlg);
    EXPECT_EQ(FindCount(*dlg, kLastLine), 1);
    EXPECT_TRUE(WaitUntil([&] { return ScreenOfPage(*dlg) != top; }, 10000));
    EXPECT_EQ(FindCount(*dlg, "line 0123456:"), 1);
    // Copied, the page gives the part's text, lines ending in LF.
    std::string expected;
    expected.reserve(text.size());
    for (char c : text)
        if (c != '\r')
            expected += c;
    const std::string copied = CopyAll(*dlg, 60000);
    EXPECT_EQ(copied.size(), WithoutTrailingNewlines(expected).size());
    EXPECT_TRUE(WithoutTrailingNewlines(copied) == WithoutTrailingNewlines(expected));

    // The page file is what pemblor-render writes for the mail.
    TempDir renderTmp;
    gchar* out = nullptr;
    int status = -1;
    const std::string command =
        "env TMPDIR=" + renderTmp.path().string() + " " + PEMBLOR_RENDER + " " + mail;
    ASSERT_TRUE(g_spawn_command_line_sync(command.c_str(), &out, nullptr, &status, nullptr));
    const std::string listing = out ? out : "";
    g_free(out);
    ASSERT_EQ(listing.rfind("Text-1\t", 0), 0u) << listing;
    const std::string rendered = listing.substr(7, listing.find('\n') - 7);
    EXPECT_TRUE(testing_support::ReadAll(dlg->GetPagePath(0)) ==
                testing_support::ReadAll(rendered));
    EXPECT_GT(fs::file_size(rendered), 30'000'000u);
}

} // namespace
} // namespace viewer_test
