// Large plain-text and HTML pages in the view: shown in blocks under their own path and
// in their character set, reloaded from their file; other pages as they are.
#include "browser_support.h"
#include "page_tools.h"
#include "pieces_copy.h"
#include "web_view.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using browser_test::Encode;
using browser_test::ScratchDir;
using browser_test::WaitUntil;

class PiecesViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_default_size(GTK_WINDOW(m_window), 640, 480);
        m_view = std::make_unique<platform::WebView>();
        gtk_container_add(GTK_CONTAINER(m_window), m_view->Widget());
        gtk_widget_show_all(m_window);
        m_view->SetNavigationHandler(
            [this](platform::NavigationRequest& args) { m_events.push_back(args.target); });
        m_view->SetPageLoadedHandler(
            [this](const std::string& target) { m_loaded.push_back(target); });
    }
    void TearDown() override {
        m_view.reset();
        gtk_widget_destroy(m_window);
    }

    WebKitWebView* Web() const { return WEBKIT_WEB_VIEW(m_view->Widget()); }
    std::string Uri() const {
        const char* uri = webkit_web_view_get_uri(Web());
        return uri ? uri : "";
    }
    bool WaitLoads(std::size_t n) {
        return WaitUntil([&] { return m_loaded.size() >= n; }, 60000);
    }

    // How often the page's find reports the text (0 when it finds none).
    int FindCount(const std::string& text) {
        return browser_test::FindCount(GTK_WIDGET(Web()), text);
    }

    // The text that Copy puts on the clipboard.
    std::string Copied() {
        GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
        gtk_clipboard_set_text(clipboard, "", 0);
        webkit_web_view_execute_editing_command(Web(), WEBKIT_EDITING_COMMAND_COPY);
        std::string text;
        WaitUntil(
            [&] {
                gchar* now = gtk_clipboard_wait_for_text(clipboard);
                text = now ? now : "";
                g_free(now);
                return !text.empty();
            },
            60000);
        return text;
    }

    ScratchDir m_dir;
    GtkWidget* m_window = nullptr;
    std::unique_ptr<platform::WebView> m_view;
    std::vector<std::string> m_events;
    std::vector<std::string> m_loaded;
};

const char kLast[] =
    "\xE4\xBC\x9A\xE8\xAD\xB0\xE3\x81\xAE\xE6\x97\xA5\xE7\xA8\x8B end"; // 会議の日程

// A plain-text page as the page builder writes it, of about size bytes, in
// charset, that ends with the line last.
std::string TextPage(const char* charset, const std::string& last, std::size_t size = 2 << 20) {
    // The size is counted in UTF-8 before the conversion, so the finished page can have another
    // length. The escaped ampersand shows as a plain one, which is why the tests search for it in
    // that form.
    std::string text = "\r\n";
    for (int i = 0; text.size() < size; ++i)
        text += "line " + std::to_string(i) + " &amp; \xE6\x97\xA5\xE6\x9C\xAC\r\n";
    return "<HTML><HEAD></HEAD><BODY><PRE>" + Encode(text + last + "\r\n", charset) +
           "</PRE></BODY></HTML>";
}

std::string ReadFile(const std::string& path) {
    gchar* bytes = nullptr;
    gsize size = 0;
    std::string text;
    if (g_file_get_contents(path.c_str(), &bytes, &size, nullptr))
        text.assign(bytes, size);
    g_free(bytes);
    return text;
}

// A plain-text page of this text, as the page builder writes it.
std::string Page(const std::string& text) {
    return "<HTML><HEAD></HEAD><BODY><PRE>" + text + "</PRE></BODY></HTML>";
}

// The same page with its markup in charset too, as a page of UTF-16 must be.
std::string WholeTextPage(const char* charset, const std::string& last) {
    return Encode(TextPage("UTF-8", last), charset);
}

TEST_F(PiecesViewTest, LargeTextPageShowsInBlocksInItsCharset) {
    struct Case {
        const char* charset;
        bool blocks;
        bool whole = false; // the markup in charset too
    };
    for (const Case& c : {Case{"UTF-8", true}, Case{"SHIFT_JIS", true}, Case{"ISO-2022-JP", true},
                          Case{"UTF-16LE", true, true}, Case{"UTF-16BE", true, true},
                          // Markup that UTF-16 does not read: no text page.
                          Case{"UTF-16LE", false}}) {
        const std::string page =
            c.whole ? WholeTextPage(c.charset, kLast) : TextPage(c.charset, kLast);
        const std::string path = m_dir.Write(
            std::string("pml-") + c.charset + (c.whole ? "-whole" : "") + ".html", page);
        m_view->SetDeclaredCharsets({{path, c.charset}});
        const std::size_t before = m_loaded.size();
        m_view->Navigate(path);
        ASSERT_TRUE(WaitLoads(before + 1)) << c.charset;
        EXPECT_EQ(m_loaded.back(), path);
        EXPECT_EQ(m_events.back(), path);
        EXPECT_EQ(Uri().rfind(c.blocks ? "pemblor-text:///" : "file:///", 0), 0u) << Uri();
        if (!c.blocks)
            continue;
        EXPECT_EQ(FindCount(kLast), 1) << c.charset;
        EXPECT_EQ(FindCount("line 1234 & \xE6\x97\xA5\xE6\x9C\xAC"), 1) << c.charset;
        // Converted on the way: the page file is as it was written.
        EXPECT_EQ(ReadFile(path), page) << c.charset;
    }
}

TEST_F(PiecesViewTest, APageOfOneLongWordShowsInBlocks) {
    // 400 KB: below the size that makes blocks of a page of short lines.
    struct Case {
        const char* charset;
        bool blocks;
    };
    for (const Case& c : {Case{"UTF-8", true}, Case{"windows-1252", true}, Case{"SHIFT_JIS", false},
                          Case{"ISO-2022-JP", true}}) {
        std::string word = "start" + std::string(400000, 'x') + "finish";
        const std::string path =
            m_dir.Write(std::string("word-") + c.charset + ".html",
                        "<HTML><HEAD></HEAD><BODY><PRE>\r\n" + word + "\r\n</PRE></BODY></HTML>");
        m_view->SetDeclaredCharsets({{path, c.charset}});
        const std::size_t before = m_loaded.size();
        m_view->Navigate(path);
        ASSERT_TRUE(WaitLoads(before + 1)) << c.charset;
        EXPECT_EQ(m_loaded.back(), path);
        EXPECT_EQ(Uri().rfind(c.blocks ? "pemblor-text:///" : "file:///", 0), 0u) << Uri();
        if (c.blocks) {
            EXPECT_EQ(FindCount("startxxx"), 1) << c.charset;
            EXPECT_EQ(FindCount("xxxfinish"), 1) << c.charset;
        }
    }
}

TEST_F(PiecesViewTest, TheWindowsFindSelectsMatchesInBlocks) {
    const std::string page = TextPage("UTF-8", kLast);
    const std::string path = m_dir.Write("pml00001.html", page);
    m_view->Navigate(path);
    ASSERT_TRUE(WaitLoads(1));
    ASSERT_EQ(Uri().rfind("pemblor-text:///", 0), 0u) << Uri();
    platform::PageFinder finder(m_view->Widget());
    int matches = -1;
    int current = -1;
    finder.SetResultHandler([&](unsigned n, unsigned at) {
        matches = static_cast<int>(n);
        current = static_cast<int>(at);
    });
    const auto find = [&](const std::function<void()>& how) {
        matches = -1;
        how();
        WaitUntil([&] { return matches >= 0; }, 60000);
        return matches;
    };
    int prefixes = 0; // of "line 100" in the page
    for (std::size_t at = page.find("line 100"); at != std::string::npos;
         at = page.find("line 100", at + 1))
        ++prefixes;
    struct Case {
        std::string text;
        int matches;
        std::string selected; // by the first match, empty for none
    };
    const Case cases[] = {
        {kLast, 1, kLast},
        {"LINE 1234 & \xE6\x97\xA5", 1, "line 1234 & \xE6\x97\xA5"}, // case-blind, as shown
        {"line 100", prefixes, "line 100"},
        {"(line 1", 0, ""}, // no pattern: text
        {"not in the page", 0, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(find([&] { finder.Search(c.text); }), c.matches) << c.text;
        if (!c.selected.empty()) {
            EXPECT_EQ(Copied(), c.selected) << c.text;
        }
    }
    // Next and Previous go round the matches of the last search.
    EXPECT_EQ(find([&] { finder.Search("line 100"); }), prefixes);
    EXPECT_EQ(current, 1);
    EXPECT_EQ(find([&] { finder.Previous(); }), prefixes);
    EXPECT_EQ(current, prefixes); // around the start, to the last
    EXPECT_EQ(Copied(), "line 100");
    EXPECT_EQ(find([&] { finder.Next(); }), prefixes);
    EXPECT_EQ(current, 1);
    EXPECT_EQ(find([&] { finder.Next(); }), prefixes);
    EXPECT_EQ(current, 2);
    // An ended search leaves the page as it was; a new one starts afresh.
    finder.Finish();
    EXPECT_EQ(find([&] { finder.Search(kLast); }), 1);
    EXPECT_EQ(Copied(), kLast);
}

// Select All and Copy give the page's text as the engine would copy it, from
// the page file (the converted one too); a selection of the pointer or the
// window's find afterwards copies what it selects again.
TEST_F(PiecesViewTest, SelectAllAndCopyGiveTheWholeTextFromTheFile) {
    for (const char* charset : {"UTF-8", "ISO-2022-JP"}) {
        const std::string page = TextPage(charset, kLast);
        const std::string path = m_dir.Write(std::string("pml-all-") + charset + ".html", page);
        m_view->SetDeclaredCharsets({{path, charset}});
        const std::size_t before = m_loaded.size();
        m_view->Navigate(path);
        ASSERT_TRUE(WaitLoads(before + 1)) << charset;
        ASSERT_EQ(Uri().rfind("pemblor-text:///", 0), 0u) << Uri();
        // What the part's text is: the page's, after its first line break.
        const std::string utf8 = TextPage("UTF-8", kLast);
        const std::size_t head = utf8.find("<PRE>") + 5 + 2;
        const std::string text =
            platform::PiecesText(utf8.substr(head, utf8.rfind("</PRE>") - head));
        ASSERT_NE(text.find("line 1234 & \xE6\x97\xA5\xE6\x9C\xAC\n"), std::string::npos);
        webkit_web_view_execute_editing_command(Web(), WEBKIT_EDITING_COMMAND_SELECT_ALL);
        const std::string copied = Copied();
        EXPECT_EQ(copied.size(), text.size()) << charset;
        EXPECT_TRUE(copied == text) << charset;
        // Find selects one match: Copy gives that again.
        platform::PageFinder finder(m_view->Widget());
        bool found = false;
        finder.SetResultHandler([&](unsigned n, unsigned) { found = n > 0; });
        finder.Search("line 1234 &");
        ASSERT_TRUE(WaitUntil([&] { return found; }, 60000));
        EXPECT_EQ(Copied(), "line 1234 &") << charset;
        finder.Finish();
    }
}

// The text is the engine's own Copy of the same page in one piece, to the
// byte: at its start and its end, blank lines, blanks and tabs.
TEST_F(PiecesViewTest, SelectAllAndCopyGiveWhatTheEngineCopies) {
    const auto copyAll = [&](const std::string& path) {
        const std::size_t before = m_loaded.size();
        m_view->Navigate(path);
        EXPECT_TRUE(WaitLoads(before + 1));
        webkit_web_view_execute_editing_command(Web(), WEBKIT_EDITING_COMMAND_SELECT_ALL);
        return Copied();
    };
    for (const std::string ends : {"", "\r\n", "\r\n\r\n", "\r\n \r\n\t\r\n\r\n\r\n"}) {
        std::string text = "\r\n\r\n  first\tline &amp; &lt;b&gt;\r\n";
        const std::string small = text + "small" + ends;
        while (text.size() < (1u << 20) + 100)
            text += "line of the large page\r\n";
        const std::string large = text + "large" + ends;
        const std::string smallPath = m_dir.Write("pml-small.html", Page(small));
        const std::string largePath = m_dir.Write("pml-large.html", Page(large));
        std::string engine = copyAll(smallPath);
        ASSERT_EQ(Uri().rfind("file:///", 0), 0u) << Uri();
        std::string ours = copyAll(largePath);
        ASSERT_EQ(Uri().rfind("pemblor-text:///", 0), 0u) << Uri();
        ASSERT_GT(ours.size(), 1u << 19);
        // The large page's own lines stand between the same start and end.
        const std::size_t cut = ours.find("line of the large page");
        ASSERT_NE(cut, std::string::npos);
        EXPECT_EQ(ours.substr(0, cut), engine.substr(0, engine.find("small")));
        EXPECT_EQ(ours.substr(ours.rfind("large")),
                  "large" + engine.substr(engine.rfind("small") + 5))
            << testing::PrintToString(ends);
    }
}

// The second text is one byte longer than the first, so a size or cuts kept from the first load
// would not fit. A refresh reports a load but no navigation, hence two entries in m_loaded and one
// in m_events.
TEST_F(PiecesViewTest, RefreshReadsTheFileAgain) {
    const std::string path = m_dir.Write("pml00001.html", TextPage("UTF-8", "first end"));
    m_view->Navigate(path);
    ASSERT_TRUE(WaitLoads(1));
    m_dir.Write("pml00001.html", TextPage("UTF-8", "second end"));
    m_view->Refresh();
    ASSERT_TRUE(WaitLoads(2));
    EXPECT_EQ(m_loaded, (std::vector<std::string>{path, path}));
    EXPECT_EQ(m_events, std::vector<std::string>{path});
    EXPECT_EQ(FindCount("second end"), 1);
    EXPECT_EQ(FindCount("first end"), 0);
}

// An HTML page of about size bytes whose body ends with the line last.
std::string HtmlPage(const std::string& last, std::size_t size = 2 << 20) {
    std::string body;
    for (int i = 0; body.size() < size; ++i)
        body += "<p>paragraph " + std::to_string(i) + " &amp; <b>\xE6\x97\xA5</b></p>\n";
    return "<!DOCTYPE html><html><head><title>t</title></head><body>" + body + "<p>" + last +
           "</p></body></html>";
}

TEST_F(PiecesViewTest, LargeHtmlPageShowsInBlocks) {
    const std::string page = HtmlPage(kLast);
    const std::string path = m_dir.Write("pml-large.html", page);
    m_view->SetLocalAccess({path}, "");
    m_view->SetDeclaredCharsets({{path, "UTF-8"}});
    m_view->Navigate(path);
    ASSERT_TRUE(WaitLoads(1));
    EXPECT_EQ(m_loaded.back(), path);
    EXPECT_EQ(m_events, std::vector<std::string>{path});
    EXPECT_EQ(Uri().rfind("pemblor-html:///", 0), 0u) << Uri();
    // The page's own markup, all of it, with its find and selection.
    EXPECT_EQ(FindCount(kLast), 1);
    EXPECT_EQ(FindCount("paragraph 12345 & \xE6\x97\xA5"), 1);
    EXPECT_EQ(ReadFile(path), page);
    webkit_web_view_execute_editing_command(Web(), WEBKIT_EDITING_COMMAND_SELECT_ALL);
    EXPECT_NE(Copied().find("paragraph 40000 & \xE6\x97\xA5"), std::string::npos);
    // Refresh reads the file again.
    m_view->Refresh();
    ASSERT_TRUE(WaitLoads(2));
    EXPECT_EQ(Uri().rfind("pemblor-html:///", 0), 0u) << Uri();
}

TEST_F(PiecesViewTest, AnHtmlFileShownDirectlyLoadsAsItIs) {
    // Its relative references resolve against its own file.
    const std::string path = m_dir.Write("large.html", HtmlPage("direct end"));
    m_view->SetLocalAccess({path}, m_dir.Path());
    m_view->Navigate(path);
    ASSERT_TRUE(WaitLoads(1));
    EXPECT_EQ(Uri().rfind("file:///", 0), 0u) << Uri();
    EXPECT_EQ(FindCount("direct end"), 1);
}

// One page is too small for blocks, the other is large but has markup in its text, so both keep
// their file address.
TEST_F(PiecesViewTest, OtherPagesLoadAsTheyAre) {
    const std::string small = m_dir.Write("small.html", TextPage("UTF-8", "small end", 1000));
    std::string marked = TextPage("UTF-8", "<b>marked</b> end");
    const std::string large = m_dir.Write("marked.html", marked);
    for (const std::string& path : {small, large}) {
        const std::size_t before = m_loaded.size();
        m_view->Navigate(path);
        ASSERT_TRUE(WaitLoads(before + 1)) << path;
        EXPECT_EQ(Uri().rfind("file:///", 0), 0u) << Uri();
    }
    // The tag works as markup here, so the find sees the two words as one run of text.
    EXPECT_EQ(FindCount("marked end"), 1);
}

} // namespace
