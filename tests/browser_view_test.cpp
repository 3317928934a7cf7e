// The web view in a real window on the test program's X server.
#include "browser_support.h"
#include "input_events.h"
#include "navigation_target.h"
#include "web_view.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <atomic>
#include <cairo.h>
#include <climits>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace {

using browser_test::Encode;
using browser_test::Listener;
using browser_test::ScratchDir;
using browser_test::Settle;
using browser_test::WaitUntil;
using input_events::Click;
using input_events::TypeKeyIn;
using platform::NavigationRequest;
using platform::WebView;
using platform::WebViewOptions;

// Puts the page's first link or button over the top-left corner of the view.
const char kCornerStyle[] =
    "<style>a, input[type=submit] { position: absolute; left: 0; top: 0; width: 300px;"
    " height: 150px; margin: 0; padding: 0; display: block; }</style>";

// The strings go in as they are, without escaping, so callers can pass markup or text in another
// encoding. No charset is declared unless the head brings one.
std::string Page(const std::string& title, const std::string& head = "",
                 const std::string& body = "") {
    return "<html><head><title>" + title + "</title>" + head + "</head><body>" + body +
           "</body></html>";
}

// Base of the tests here: one view in one window, with its reports collected in lists. m_events
// holds announced navigations, m_loaded finished pages and m_external links for the desktop. Tests
// act on the view, run the main loop through the waiting helpers and then compare the lists. The
// lists are not cleared between steps, so a test that shows several pages has to count from what
// was there before.
class BrowserTest : public ::testing::Test {
protected:
    // Called from SetUp and not from a constructor, so an override can use the members of its own
    // class, as TrappedBrowserTest does with its proxy.
    virtual WebViewOptions Options() { return {}; }

    void SetUp() override {
        m_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_default_size(GTK_WINDOW(m_window), 640, 480);
        m_view = std::make_unique<WebView>(Options());
        gtk_container_add(GTK_CONTAINER(m_window), m_view->Widget());
        gtk_widget_show_all(m_window);
        m_view->SetNavigationHandler([this](NavigationRequest& args) {
            // A copy is recorded before the test's hook runs, so a navigation counts as announced
            // even when the hook cancels it. The hook gets the original, because its cancel field
            // is the answer to the view.
            m_events.push_back(args);
            if (m_onEvent)
                m_onEvent(args);
        });
        m_view->SetPageLoadedHandler(
            [this](const std::string& target) { m_loaded.push_back(target); });
        // Never the desktop's programs: what would go to them is kept here.
        m_view->SetExternalLinkHandler(
            [this](const std::string& uri) { m_external.push_back(uri); });
        // Clicks, keys and snapshots need a view that is on the screen, so no test starts before
        // the widget is mapped.
        ASSERT_TRUE(WaitUntil([this] { return gtk_widget_get_mapped(m_view->Widget()); }, 60000));
    }

    void TearDown() override {
        // The view goes first, while its window still exists. Tests that have already destroyed
        // the window set m_window to null, which keeps it from being destroyed twice.
        m_view.reset();
        if (m_window)
            gtk_widget_destroy(m_window);
    }

    WebKitWebView* Web() const { return WEBKIT_WEB_VIEW(m_view->Widget()); }

    std::string Title() const {
        // WebKit returns null while there is no title; that becomes an empty string here.
        const char* title = webkit_web_view_get_title(Web());
        return title ? title : "";
    }
    // The title arrives a little after the load has finished.
    std::string TitleOnceSet(const std::string& previous = "") const {
        // Pass the old page's title as previous when a new page replaces it, or the old title
        // would satisfy the wait at once. After a timeout the current title is returned all the
        // same, so the caller's comparison fails and prints it.
        WaitUntil([&] { return !Title().empty() && Title() != previous; }, 20000);
        return Title();
    }

    bool Loaded(const std::string& target) const {
        return std::find(m_loaded.begin(), m_loaded.end(), target) != m_loaded.end();
    }
    bool WaitLoaded(const std::string& target) {
        // Looks at the whole history: for a target that has loaded before, this is true at once
        // and says nothing about a second load. Tests that load a page twice wait for something
        // else as well.
        return WaitUntil([&] { return Loaded(target); }, 60000);
    }

    int EventsFor(const std::string& url) const {
        // Compares the exact text of the target, so a path and its file: URI count as different.
        return static_cast<int>(std::count_if(m_events.begin(), m_events.end(),
                                              [&](const auto& e) { return e.target == url; }));
    }
    bool WaitEvent(const std::string& url) {
        return WaitUntil([&] { return EventsFor(url) > 0; }, 60000);
    }

    // Clicks the corner of the view until done() holds; a click that arrives
    // before the page is laid out is simply repeated.
    bool ClickUntil(const std::function<bool()>& done, unsigned button = 1) {
        // The point 60, 60 lies inside the 300 by 150 pixel box that kCornerStyle gives the link.
        // done() is checked before every click, so no further click follows once it holds; that
        // lets tests expect exactly one event.
        for (int attempt = 0; attempt < 10 && !done(); ++attempt) {
            Click(m_view->Widget(), 60, 60, button);
            WaitUntil(done, 3000);
        }
        return done();
    }

    // Shows a page and waits until it has loaded.
    void Show(const std::string& path) {
        // Goes through Navigate, so each call also adds one announcement to m_events; the tests'
        // expected counts include it.
        m_view->Navigate(path);
        ASSERT_TRUE(WaitLoaded(path)) << path;
    }

    ScratchDir m_dir;
    GtkWidget* m_window = nullptr;
    std::unique_ptr<WebView> m_view;
    std::vector<NavigationRequest> m_events;
    std::vector<std::string> m_loaded;
    std::vector<std::string> m_external; // links handed to the desktop
    std::function<void(NavigationRequest&)> m_onEvent;
};

// Covers the plain path from Navigate to the loaded page. The two tests at the end that run this
// program again pick this one by its name, so a new name must be changed there too.
TEST_F(BrowserTest, NavigateAnnouncesTheLocalPathAndLoadsIt) {
    // Space, '#', '%' and non-ASCII must survive the trip through a file: URI.
    std::string path = m_dir.Write("first page #1 %41 \xe6\x97\xa5.html", Page("First"));
    m_view->Navigate(path);
    ASSERT_TRUE(WaitLoaded(path));
    ASSERT_EQ(m_events.size(), 1u);
    // The "%41" in the name would turn into "A" if the path were decoded once too often or not
    // escaped, and the comparison would fail.
    EXPECT_EQ(m_events[0].target, path);
    EXPECT_EQ(m_loaded, std::vector<std::string>{path});
    EXPECT_EQ(TitleOnceSet(), "First");
}

TEST_F(BrowserTest, RelativePathIsResolvedAgainstTheCurrentDirectory) {
    m_dir.Write("relative.html", Page("Relative"));
    char buf[PATH_MAX];
    ASSERT_NE(getcwd(buf, sizeof buf), nullptr);
    std::string previous = buf;
    ASSERT_EQ(chdir(m_dir.Path().c_str()), 0);
    m_view->Navigate("relative.html");
    // The old directory is back before the main loop runs again, so the test passes only if the
    // path is made absolute during the call to Navigate.
    ASSERT_EQ(chdir(previous.c_str()), 0);
    // The event carries the text given to Navigate, so it matches the caller's own.
    ASSERT_TRUE(WaitLoaded("relative.html"));
    ASSERT_EQ(m_events.size(), 1u);
    EXPECT_EQ(m_events[0].target, "relative.html");
    EXPECT_EQ(TitleOnceSet(), "Relative");
    // The event keeps the relative text, while the engine's address shows the folder that was
    // current at the call.
    EXPECT_EQ(webkit_web_view_get_uri(Web()),
              platform::TargetToUri(m_dir.Path() + "/relative.html"));
}

TEST_F(BrowserTest, CancelStopsTheNavigation) {
    std::string first = m_dir.Write("first.html", Page("First"));
    std::string second = m_dir.Write("second.html", Page("Second"));
    std::string third = m_dir.Write("third.html", Page("Third"));
    Show(first);
    // The hook stays in place for the rest of the test, so it compares the target and lets the
    // third page through.
    m_onEvent = [&](NavigationRequest& args) { args.cancel = args.target == second; };
    m_view->Navigate(second);
    ASSERT_TRUE(WaitEvent(second));
    // The announcement has come and gone, and the title is still that of the first page.
    EXPECT_EQ(TitleOnceSet(), "First");
    Show(third); // whatever the cancelled load would have done has happened by now
    EXPECT_EQ(m_loaded, (std::vector<std::string>{first, third}));
    // "First" is given as the old title, so the wait goes on until the third page's own title is
    // there.
    EXPECT_EQ(TitleOnceSet("First"), "Third");
}

// A missing file is announced like any other target but does not reach the page-loaded handler.
TEST_F(BrowserTest, MissingFileShowsNothing) {
    std::string first = m_dir.Write("first.html", Page("First"));
    std::string missing = m_dir.Path() + "/missing.html";
    Show(first);
    m_view->Navigate(missing);
    ASSERT_TRUE(WaitEvent(missing));
    // Neither the old page nor an error text stays: an empty page for the target.
    ASSERT_TRUE(WaitUntil(
        [&] {
            // The title alone would not do, as it can be empty for a moment during a load; the
            // view must also be idle and at the missing file's address.
            return !webkit_web_view_is_loading(Web()) && Title().empty() &&
                   webkit_web_view_get_uri(Web()) == platform::TargetToUri(missing);
        },
        60000));
    std::string after = m_dir.Write("after.html", Page("After"));
    // A late report for the missing file would arrive while this page loads, so the check comes
    // after it.
    Show(after);
    EXPECT_FALSE(Loaded(missing));
}

TEST_F(BrowserTest, LastNavigateWins) {
    std::string first = m_dir.Write("first.html", Page("First"));
    std::string second = m_dir.Write("second.html", Page("Second"));
    // The main loop does not run between the two calls. The first target is expected to have no
    // event at all, so Navigate must not announce from inside the call.
    m_view->Navigate(first);
    m_view->Navigate(second);
    ASSERT_TRUE(WaitLoaded(second));
    EXPECT_EQ(EventsFor(first), 0);
    EXPECT_EQ(EventsFor(second), 1);
    EXPECT_EQ(m_loaded, std::vector<std::string>{second});
}

TEST_F(BrowserTest, ClickedLinkAnnouncesTheTargetPath) {
    std::string target = m_dir.Write("target page.html", Page("Target"));
    // The link is written with %20, and the event is expected to carry the path with a plain
    // space, the same text that Write returned.
    std::string links = m_dir.Write(
        "links.html", Page("Links", kCornerStyle, "<a href=\"target%20page.html\">go</a>"));
    Show(links);
    ASSERT_TRUE(ClickUntil([&] { return EventsFor(target) > 0; }));
    ASSERT_TRUE(WaitLoaded(target));
    // One event, although following the link and loading its page are separate steps in the
    // engine.
    EXPECT_EQ(EventsFor(target), 1);
    EXPECT_EQ(TitleOnceSet("Links"), "Target");
}

TEST_F(BrowserTest, CancelledLinkKeepsThePage) {
    std::string target = m_dir.Write("target.html", Page("Target"));
    std::string links =
        m_dir.Write("links.html", Page("Links", kCornerStyle, "<a href=\"target.html\">go</a>"));
    std::string other = m_dir.Write("other.html", Page("Other"));
    Show(links);
    // Set after the first page is shown, so it applies to the click alone.
    m_onEvent = [&](NavigationRequest& args) { args.cancel = args.target == target; };
    ASSERT_TRUE(ClickUntil([&] { return EventsFor(target) > 0; }));
    EXPECT_EQ(TitleOnceSet(), "Links");
    // Loading another page gives a cancelled load that goes on regardless the time to show up in
    // m_loaded.
    Show(other);
    EXPECT_FALSE(Loaded(target));
}

TEST_F(BrowserTest, NewWindowRequestLoadsHereAnnouncedOnce) {
    std::string target = m_dir.Write("popup.html", Page("Popup"));
    std::string links =
        m_dir.Write("links.html",
                    Page("Links", kCornerStyle, "<a href=\"popup.html\" target=\"_blank\">go</a>"));
    Show(links);
    // Counts the program's top-level windows before the click, so that a window opened for the
    // link shows as a difference. The list is the caller's to free, the windows in it are not.
    GList* before = gtk_window_list_toplevels();
    guint windows = g_list_length(before);
    g_list_free(before);
    ASSERT_TRUE(ClickUntil([&] { return EventsFor(target) > 0; }));
    ASSERT_TRUE(WaitLoaded(target));
    // The request for a new window is turned into a load in this view; without care that would be
    // announced once as a request and once as a load.
    EXPECT_EQ(EventsFor(target), 1);
    EXPECT_EQ(TitleOnceSet("Links"), "Popup");
    GList* after = gtk_window_list_toplevels();
    EXPECT_EQ(g_list_length(after), windows);
    g_list_free(after);
}

TEST_F(BrowserTest, CancelledNewWindowRequestLoadsNothing) {
    std::string target = m_dir.Write("popup.html", Page("Popup"));
    std::string links =
        m_dir.Write("links.html",
                    Page("Links", kCornerStyle, "<a href=\"popup.html\" target=\"_blank\">go</a>"));
    std::string other = m_dir.Write("other.html", Page("Other"));
    Show(links);
    // The same cancel answer as for a plain link has to work when the link asks for a new window.
    m_onEvent = [&](NavigationRequest& args) { args.cancel = args.target == target; };
    ASSERT_TRUE(ClickUntil([&] { return EventsFor(target) > 0; }));
    Show(other);
    EXPECT_FALSE(Loaded(target));
    // Still one after another page has loaded, so the cancelled request is not announced again
    // later.
    EXPECT_EQ(EventsFor(target), 1);
}

TEST_F(BrowserTest, MetaRefreshGoesNowhere) {
    std::string next = m_dir.Write("next.html", Page("Next"));
    // The delay is 0, so the refresh would be due as soon as the page is there.
    std::string start = m_dir.Write(
        "start.html", Page("Start", "<meta http-equiv=\"refresh\" content=\"0; url=next.html\">"));
    Show(start);
    // There is no event to wait for when nothing should happen, so the test gives the refresh a
    // second and a half to show itself.
    Settle(1500);
    EXPECT_EQ(m_events.size(), 1u);
    EXPECT_EQ(m_loaded, std::vector<std::string>{start});
    EXPECT_EQ(TitleOnceSet(), "Start");
}

TEST_F(BrowserTest, FormSubmissionIsAnnounced) {
    std::string result = m_dir.Write("result.html", Page("Result"));
    // The form posts its field, which keeps the target equal to the file's path; a form sent with
    // GET would add "?q=x" and EventsFor would not match. kCornerStyle moves the submit button,
    // not the text field, into the corner.
    std::string form =
        m_dir.Write("form.html", Page("Form", kCornerStyle,
                                      "<form method=\"post\" action=\"result.html\">"
                                      "<input type=\"text\" name=\"q\" value=\"x\">"
                                      "<input type=\"submit\" value=\"send\"></form>"));
    std::string other = m_dir.Write("other.html", Page("Other"));
    Show(form);
    m_onEvent = [&](NavigationRequest& args) { args.cancel = args.target == result; };
    ASSERT_TRUE(ClickUntil([&] { return EventsFor(result) > 0; }));
    Show(other);
    EXPECT_FALSE(Loaded(result));
}

// Calls Navigate while the view is still inside its own navigation handler, the case where a
// pending request could be overwritten or lost.
TEST_F(BrowserTest, NavigateFromInsideTheEventOfALinkLoadsTheNewPage) {
    std::string target = m_dir.Write("target.html", Page("Target"));
    std::string links =
        m_dir.Write("links.html", Page("Links", kCornerStyle, "<a href=\"target.html\">go</a>"));
    // The name is put together without writing the file; the hook creates it during the event.
    const std::string fresh = m_dir.Path() + "/fresh.html";
    Show(links);
    // What the main window does: stop the link and show a page written just now.
    m_onEvent = [&](NavigationRequest& args) {
        // The hook also runs for the page it asks for. Without this test it would ask for the
        // fresh page again from within that page's own event.
        if (args.target != target)
            return;
        args.cancel = true;
        m_dir.Write("fresh.html", Page("Fresh"));
        m_view->Navigate(fresh);
    };
    ASSERT_TRUE(ClickUntil([&] { return EventsFor(target) > 0; }));
    ASSERT_TRUE(WaitLoaded(fresh));
    EXPECT_EQ(EventsFor(fresh), 1);
    EXPECT_FALSE(Loaded(target));
    EXPECT_EQ(TitleOnceSet("Links"), "Fresh");
}

// Here the event that is answered with a new Navigate comes from Navigate itself and not from a
// link.
TEST_F(BrowserTest, NavigateFromInsideTheEventOfANavigateLoadsTheNewPage) {
    std::string asked = m_dir.Write("asked.html", Page("Asked"));
    std::string instead = m_dir.Write("instead.html", Page("Instead"));
    m_onEvent = [&](NavigationRequest& args) {
        // Only the first target is replaced; the event of the second passes through untouched and
        // is the one counted below.
        if (args.target == asked) {
            args.cancel = true;
            m_view->Navigate(instead);
        }
    };
    m_view->Navigate(asked);
    ASSERT_TRUE(WaitLoaded(instead));
    EXPECT_EQ(m_loaded, std::vector<std::string>{instead});
    EXPECT_EQ(EventsFor(instead), 1);
}

// As the test before, but the hook leaves cancel alone, so the view has to notice by itself that a
// newer navigation has replaced the one it is announcing.
TEST_F(BrowserTest, NavigateFromInsideTheEventReplacesTheAnnouncedTarget) {
    std::string asked = m_dir.Write("asked.html", Page("Asked"));
    std::string instead = m_dir.Write("instead.html", Page("Instead"));
    m_onEvent = [&](NavigationRequest& args) {
        if (args.target == asked)
            m_view->Navigate(instead); // no cancel: the new navigation still wins
    };
    m_view->Navigate(asked);
    ASSERT_TRUE(WaitLoaded(instead));
    EXPECT_EQ(m_loaded, std::vector<std::string>{instead});
}

TEST_F(BrowserTest, RefreshReloadsTheDocumentWithoutAnEvent) {
    std::string path = m_dir.Write("page.html", Page("Before"));
    Show(path);
    // Rewritten in another encoding: the reload detects it afresh.
    m_dir.Write("page.html", Encode(Page("再読み込みの後のページです"), "SHIFT_JIS"));
    m_view->Refresh();
    // The path is in m_loaded from the first load already, so the number of entries tells when the
    // reload is over.
    ASSERT_TRUE(WaitUntil([&] { return m_loaded.size() == 2; }, 60000));
    EXPECT_EQ(m_loaded[1], path);
    EXPECT_EQ(TitleOnceSet("Before"), "再読み込みの後のページです");
    // The one event is that of the first load.
    EXPECT_EQ(m_events.size(), 1u);
}

TEST_F(BrowserTest, FramesOfAPageAreNotAnnounced) {
    // The second frame points at this listener, so a frame that was fetched would leave a
    // connection here.
    Listener origin;
    std::string inner = m_dir.Write("inner.html", Page("Inner"));
    std::string outer =
        m_dir.Write("outer.html", Page("Outer", "",
                                       "<iframe src=\"inner.html\"></iframe><iframe src=\"" +
                                           origin.Url() + "/frame.html\"></iframe>"));
    Show(outer);
    std::string after = m_dir.Write("after.html", Page("After"));
    // A second page is loaded before the counts are read, which gives late frame events time to
    // arrive.
    Show(after);
    EXPECT_EQ(EventsFor(inner), 0);
    // The outer page and the page after it; neither frame adds an event.
    EXPECT_EQ(m_events.size(), 2u);
    EXPECT_EQ(origin.Connections(), 0);
}

TEST_F(BrowserTest, LinkWithinThePageIsNotAnnounced) {
    std::string path = m_dir.Write(
        "long.html", Page("Long", kCornerStyle,
                          "<a href=\"#end\">down</a><div style=\"height: 5000px\"></div>"
                          "<p id=\"end\">end</p>"));
    Show(path);
    // No event and no load report is expected for a jump within the page, so the address is the
    // sign that the click worked.
    ASSERT_TRUE(ClickUntil([&] {
        const char* uri = webkit_web_view_get_uri(Web());
        return uri && g_str_has_suffix(uri, "#end");
    }));
    EXPECT_EQ(m_events.size(), 1u);
}

// Remote references of every kind that a page without scripts can make.
std::string RemotePage(const std::string& origin) {
    // The last stylesheet is local: it brings in RemoteCss, whose addresses are tried only if the
    // sheet itself loads. The div at the end has the class that the sheet gives a remote
    // background.
    return Page("Remote",
                "<link rel=\"stylesheet\" href=\"" + origin +
                    "/style.css\">"
                    "<link rel=\"preconnect\" href=\"" +
                    origin +
                    "/\">"
                    "<link rel=\"prefetch\" href=\"" +
                    origin +
                    "/next.html\">"
                    "<link rel=\"icon\" href=\"" +
                    origin +
                    "/favicon.ico\">"
                    "<link rel=\"stylesheet\" href=\"local.css\">",
                "<img src=\"" + origin +
                    "/x.png\">"
                    "<iframe src=\"" +
                    origin +
                    "/frame.html\"></iframe>"
                    "<object data=\"" +
                    origin +
                    "/object.html\"></object>"
                    "<video src=\"" +
                    origin +
                    "/movie.mp4\" autoplay></video>"
                    "<div class=\"bg\">x</div>");
}

std::string RemoteCss(const std::string& origin) {
    // The rules are made to be needed by the page: the font is used by the body and the background
    // by a div of RemotePage, as an engine may skip resources that nothing uses.
    return "@import url(\"" + origin +
           "/import.css\");\n"
           ".bg { background: url(\"" +
           origin +
           "/bg.png\"); }\n"
           "@font-face { font-family: F; src: url(\"" +
           origin +
           "/f.woff\"); }\n"
           "body { font-family: F; }\n";
}

// Gives the view a proxy that accepts connections and never answers. A request that gets out ends
// there instead of at its origin, so these tests look at both listeners.
class TrappedBrowserTest : public BrowserTest {
protected:
    // Runs from SetUp, when m_proxy is already listening and its port is known.
    WebViewOptions Options() override { return WebViewOptions{m_proxy.Url()}; }
    Listener m_proxy;
};

TEST_F(TrappedBrowserTest, RemoteResourcesAreNotRequested) {
    Listener origin;
    m_dir.Write("local.css", RemoteCss(origin.Url()));
    std::string page = m_dir.Write("remote.html", RemotePage(origin.Url()));
    // The same references under a second file name, so that Show waits for a real second load.
    std::string again = m_dir.Write("again.html", RemotePage(origin.Url()));
    m_view->SetLocalAccess({}, m_dir.Path()); // local.css may load, and what it names is tried
    Show(page);
    Show(again);
    // Some requests, such as prefetches and icons, need not be over when the page counts as
    // loaded.
    Settle(300);
    // Blocked by the filter already: not even the trap proxy saw a request.
    EXPECT_EQ(origin.Connections(), 0);
    EXPECT_EQ(m_proxy.Connections(), 0);
}

TEST_F(TrappedBrowserTest, RemoteNavigationLetThroughShowsNothing) {
    Listener origin;
    std::string local = m_dir.Write("local.html", Page("Local"));
    Show(local);
    // The text comes back as given, even where the engine respells it.
    const std::string remote = "HTTP://127.0.0.1:" + std::to_string(origin.Port()) + "/Page.html";
    m_view->Navigate(remote);
    ASSERT_TRUE(WaitEvent(remote));
    ASSERT_TRUE(WaitUntil(
        [&] {
            // An empty title shows that the local page is gone, and the address that the view did
            // move to the remote target.
            return Title().empty() && !webkit_web_view_is_loading(Web()) &&
                   g_str_has_prefix(webkit_web_view_get_uri(Web()), "http:");
        },
        60000));
    std::string after = m_dir.Write("after.html", Page("After"));
    Show(after);
    Settle(300);
    EXPECT_FALSE(Loaded(remote));
    // No connection at the origin and none at the proxy: the target was announced and let through,
    // yet nothing was fetched.
    EXPECT_EQ(origin.Connections(), 0);
    EXPECT_EQ(m_proxy.Connections(), 0);
}

// Links that the user follows, and whether they go to the desktop.
struct FollowedLink {
    // Becomes the last part of the test's name, so it must be unique in the list and consist of
    // letters and digits, as GoogleTest requires.
    const char* name;
    std::string href;   // "ORIGIN" stands for the address of a listener
    std::string target; // "<a>" for a link, "_blank" for one that asks for a new window
    // False stands for links that must do nothing at all: no hand-over, no event, no load.
    bool handedOut;
    // Empty means that the desktop gets the link as the page wrote it.
    std::string handedAs = {}; // what the desktop gets, when not href
};

// GoogleTest finds this function by its argument type and prints the name instead of the raw bytes
// of the struct.
void PrintTo(const FollowedLink& link, std::ostream* os) {
    *os << link.name;
}

class RemoteLinkTest : public TrappedBrowserTest,
                       public ::testing::WithParamInterface<FollowedLink> {};

// Follows one link of the list with the mouse, then checks in every case that the page is still
// the same and that no listener got a request.
TEST_P(RemoteLinkTest, GoesToTheDesktopOrNowhereAndConnectsNowhere) {
    Listener origin;
    std::string href = GetParam().href;
    if (href.rfind("ORIGIN", 0) == 0)
        href = origin.Url() + href.substr(6);
    const std::string target =
        GetParam().target.empty() ? "" : " target=\"" + GetParam().target + "\"";
    std::string links = m_dir.Write(
        "links.html", Page("Links", kCornerStyle, "<a href=\"" + href + "\"" + target + ">go</a>"));
    Show(links);
    if (GetParam().handedOut) {
        ASSERT_TRUE(ClickUntil([&] { return !m_external.empty(); }));
        // Leaves time for a second hand-over of the same click, which would make the list longer
        // than one.
        Settle(300);
        const std::string& handed = GetParam().handedAs.empty() ? href : GetParam().handedAs;
        EXPECT_EQ(m_external, std::vector<std::string>{handed});
    } else {
        // With nothing to wait for, the test clicks three times, in case the first click comes
        // before the page is laid out.
        for (int i = 0; i < 3; ++i) {
            Click(m_view->Widget(), 60, 60);
            Settle(300);
        }
        EXPECT_TRUE(m_external.empty());
    }
    // Not announced, and the page stays.
    EXPECT_EQ(m_events.size(), 1u);
    EXPECT_EQ(m_loaded, std::vector<std::string>{links});
    EXPECT_EQ(Title(), "Links");
    EXPECT_EQ(webkit_web_view_get_uri(Web()), platform::TargetToUri(links));
    // Reading the count also accepts what is queued, so it must come after the last wait.
    EXPECT_EQ(origin.Connections(), 0);
    // The engine may open a connection ahead of a followed link; the trap
    // takes it, and no request is ever sent. For https that is a tunnel that
    // the trap never opens.
    const std::string sent = m_proxy.Received();
    if (href.rfind("https:", 0) == 0 && !sent.empty())
        EXPECT_EQ(sent.rfind("CONNECT example.org:443 ", 0), 0u) << sent;
    else
        EXPECT_EQ(sent, "");
}

// The keyboard way to the same result as a click on a web link.
TEST_F(TrappedBrowserTest, EnterOnAFocusedWebLinkGoesToTheDesktop) {
    Listener origin;
    const std::string remote = origin.Url() + "/entered";
    std::string links =
        m_dir.Write("links.html", Page("Links", "", "<a href=\"" + remote + "\">go</a>"));
    Show(links);
    gtk_widget_grab_focus(m_view->Widget());
    for (int attempt = 0; attempt < 10 && m_external.empty(); ++attempt) {
        // Tab goes out on the even attempts only. Attempt 0 sends Tab and Enter, attempt 1 only
        // Enter, so a link that has just got the focus gets a second Enter before the focus moves
        // on.
        if (attempt % 2 == 0)
            TypeKeyIn(m_view->Widget(), GDK_KEY_Tab);
        TypeKeyIn(m_view->Widget(), GDK_KEY_Return);
        WaitUntil([&] { return !m_external.empty(); }, 2000);
    }
    EXPECT_EQ(m_external, std::vector<std::string>{remote});
    EXPECT_EQ(m_events.size(), 1u);
    EXPECT_EQ(origin.Connections(), 0);
}

// What a page focuses by itself is no link the user chose: keys start nothing
// until the user moves the focus.
TEST_F(TrappedBrowserTest, AutofocusAndAccessKeysFollowNoLink) {
    Listener origin;
    const std::string remote = origin.Url() + "/entered";
    const std::string local = m_dir.Write("local.html", Page("Local"));
    // Two elements ask for the focus and three have access keys, so both ways in which a page can
    // prepare a key press are covered.
    const std::string page = m_dir.Write(
        "focus.html",
        Page(
            "Focus", "",
            "<a href=\"" + remote +
                "\" autofocus accesskey=\"k\">go</a> "
                "<a href=\"local.html\" accesskey=\"l\">local</a> "
                "<form action=\"local.html\"><input name=\"q\" autofocus accesskey=\"q\"></form>"));
    // The local page is among the readable files, so that access rights are not what keeps it from
    // loading if a key does follow the link.
    m_view->SetLocalAccess({page, local}, "");
    Show(page);
    gtk_widget_grab_focus(m_view->Widget());
    Settle(300);
    // The letters are the page's access keys with Alt, with and without Shift or Control. Enter
    // comes once more at the end, since an access key might have moved the focus to a link without
    // following it.
    const struct {
        guint keyval;
        guint state;
    } keys[] = {{GDK_KEY_Return, 0},
                {GDK_KEY_KP_Enter, 0},
                {GDK_KEY_space, 0},
                {GDK_KEY_k, GDK_MOD1_MASK},
                {GDK_KEY_K, GDK_MOD1_MASK | GDK_SHIFT_MASK},
                {GDK_KEY_l, GDK_MOD1_MASK},
                {GDK_KEY_q, GDK_MOD1_MASK | GDK_CONTROL_MASK},
                {GDK_KEY_Return, 0}};
    for (const auto& key : keys) {
        // Each key gets its own short wait, so that its effect is not mixed with that of the next
        // key.
        TypeKeyIn(m_view->Widget(), key.keyval, GdkModifierType(key.state));
        Settle(200);
    }
    Settle(500);
    EXPECT_TRUE(m_external.empty());
    EXPECT_EQ(m_events.size(), 1u); // the page itself
    EXPECT_FALSE(Loaded(local));
    EXPECT_EQ(origin.Connections(), 0);
    // Moved there by the user (the first Tab reaches the first link), Enter
    // follows the link.
    TypeKeyIn(m_view->Widget(), GDK_KEY_Tab);
    Settle(200);
    TypeKeyIn(m_view->Widget(), GDK_KEY_Return);
    // The same page and the same Enter key now work. This shows that the keys before were held
    // back for want of a move by the user, and not because key presses got lost.
    WaitUntil([&] { return !m_external.empty(); }, 5000);
    EXPECT_EQ(m_external, std::vector<std::string>{remote});
}

// The keyboard starts at the top of the page, not where the page put it.
TEST_F(TrappedBrowserTest, AutofocusDoesNotMoveWhereTheKeyboardStarts) {
    // The three links make the starting point visible: a Tab from the top reaches the first, a Tab
    // from the focused second one would reach the third.
    const std::string page = m_dir.Write(
        "focus.html", Page("Focus", "",
                           "<a href=\"https://example.org/first\">first</a> "
                           "<a href=\"https://example.org/second\" autofocus>second</a> "
                           "<a href=\"https://example.org/third\">third</a>"));
    Show(page);
    gtk_widget_grab_focus(m_view->Widget());
    // Gives the page's autofocus time to take effect before the first key.
    Settle(500);
    TypeKeyIn(m_view->Widget(), GDK_KEY_Tab);
    Settle(200);
    TypeKeyIn(m_view->Widget(), GDK_KEY_Return);
    WaitUntil([&] { return !m_external.empty(); }, 5000);
    EXPECT_EQ(m_external, std::vector<std::string>{"https://example.org/first"});
}

// Web and mail links are handed out, the other schemes are not. In the mail link that names files,
// both "attach" and "Attachment" are dropped, whatever their case, and the subject is kept.
INSTANTIATE_TEST_SUITE_P(
    Links, RemoteLinkTest,
    ::testing::Values(FollowedLink{"Http", "ORIGIN/page.html", "", true},
                      FollowedLink{"HttpInANewWindow", "ORIGIN/a?b=c#d", "_blank", true},
                      FollowedLink{"Https", "https://example.org/a?b=c#d", "", true},
                      FollowedLink{"Mailto", "mailto:someone@example.org?subject=Hi", "", true},
                      FollowedLink{"MailtoNamingFiles",
                                   "mailto:someone@example.org?attach=/etc/passwd&subject=Hi&"
                                   "Attachment=file:///home",
                                   "_blank", true, "mailto:someone@example.org?subject=Hi"},
                      FollowedLink{"Ftp", "ftp://example.org/file.txt", "", false},
                      FollowedLink{"ContentId", "cid:part@example.org", "", false},
                      FollowedLink{"About", "about:blank", "", false}),
    [](const auto& info) { return std::string(info.param.name); });

// Link targets past the bound are neither followed nor handed on; the view
// says so instead.
TEST_F(TrappedBrowserTest, ALinkTooLongGoesNowhereAndSaysSo) {
    std::vector<std::size_t> tooLong;
    m_view->SetLinkTooLongHandler([&](std::size_t length) { tooLong.push_back(length); });
    const auto pad = [](const std::string& start) {
        return start + std::string(platform::kMaxLinkLength - start.size(), 'a');
    };
    struct Case {
        std::string href, target;
        bool handedOut;
    };
    // The first link has exactly the permitted length and still goes out; the others are one
    // character longer. They cover a plain link, one for a new window, a mail link and a local
    // file.
    const Case cases[] = {
        {pad("https://example.org/"), "", true},
        {pad("https://example.org/") + "b", "", false},
        {pad("https://example.org/") + "b", "_blank", false},
        {pad("mailto:someone@example.org?subject=") + "b", "", false},
        {pad("file://" + m_dir.Path() + "/next.html?") + "b", "", false},
    };
    int n = 0;
    for (const Case& c : cases) {
        // Both lists are emptied in each round, as the click below waits until one of them has an
        // entry.
        m_external.clear();
        tooLong.clear();
        // Each round writes a file with a new number, because Show would take a name that has
        // loaded before as loaded at once.
        const std::string links =
            m_dir.Write("long" + std::to_string(++n) + ".html",
                        Page("Links", kCornerStyle,
                             "<a href=\"" + c.href + "\" target=\"" + c.target + "\">go</a>"));
        // m_events grows over the rounds, so the check at the end compares with this count.
        const std::size_t events = m_events.size();
        Show(links);
        ASSERT_TRUE(ClickUntil([&] { return !m_external.empty() || !tooLong.empty(); }))
            << c.href.size();
        Settle(300);
        if (c.handedOut) {
            EXPECT_EQ(m_external, std::vector<std::string>{c.href});
            EXPECT_TRUE(tooLong.empty());
        } else {
            EXPECT_TRUE(m_external.empty());
            ASSERT_FALSE(tooLong.empty());
            // The handler is told the full length of the refused link, one more than the limit.
            EXPECT_EQ(tooLong.front(), c.href.size());
        }
        // Nothing announced but the page itself.
        EXPECT_EQ(m_events.size(), events + 1) << c.href.size();
    }
}

TEST_F(BrowserTest, RemoteResourcesMakeNoConnection) {
    // The same pages as in the test with the proxy, but the view runs with its default options. A
    // request that got out would go straight to this listener.
    Listener origin;
    m_dir.Write("local.css", RemoteCss(origin.Url()));
    std::string page = m_dir.Write("remote.html", RemotePage(origin.Url()));
    std::string again = m_dir.Write("again.html", RemotePage(origin.Url()));
    m_view->SetLocalAccess({}, m_dir.Path()); // local.css may load, and what it names is tried
    Show(page);
    Show(again);
    Settle(300);
    EXPECT_EQ(origin.Connections(), 0);
}

// Each script would leave its own mark: the titles "Ran", "Onload" and "Written" tell which one
// ran, and the change of address would announce the second page.
TEST_F(BrowserTest, ScriptsDoNotRun) {
    std::string second = m_dir.Write("second.html", Page("Second"));
    std::string page =
        m_dir.Write("script.html",
                    "<html><head><title>Static</title>"
                    "<script>document.title = 'Ran'; location.href = 'second.html';</script></head>"
                    "<body onload=\"document.title = 'Onload'\">"
                    "<script>document.write('<title>Written</title>');</script></body></html>");
    // Inline scripts and onload would have run by the time the load is over.
    Show(page);
    Settle(300);
    // The title from the markup is still there, so none of the scripts has replaced it.
    EXPECT_EQ(TitleOnceSet(), "Static");
    EXPECT_EQ(EventsFor(second), 0);
}

// The parameter is the name of the character set, in the form that Encode passes on to g_convert.
class CharsetTest : public BrowserTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(CharsetTest, UndeclaredJapanesePageIsDecoded) {
    // Title and text are both Japanese, which gives the detection more to go by than a few
    // characters would.
    const std::string title = "日本語のページ：会議の日程について";
    std::string path = m_dir.Write(
        "undeclared.html",
        Encode(Page(title, "", "<p>明日の午後三時から会議室で打ち合わせを行います。</p>"),
               GetParam()));
    Show(path);
    // The expected title is the UTF-8 text from before the conversion, so a wrong guess shows up
    // as garbled characters.
    EXPECT_EQ(TitleOnceSet(), title);
}

INSTANTIATE_TEST_SUITE_P(Japanese, CharsetTest,
                         ::testing::Values("SHIFT_JIS", "ISO-2022-JP", "EUC-JP"));

TEST_F(BrowserTest, DeclaredCharsetWinsOverDetection) {
    // Shift-JIS bytes that the page itself says are windows-1252.
    std::string sjis = Encode("日本語", "SHIFT_JIS");
    std::string path = m_dir.Write(
        "declared.html",
        Page(sjis, "<meta charset=\"windows-1252\">",
             Encode("<p>明日の午後三時から会議室で打ち合わせを行います。</p>", "SHIFT_JIS")));
    Show(path);
    // Works out the garbled title that the declaration asks for, by reading the same bytes as
    // windows-1252. The body would be recognised as Shift-JIS, so the Japanese title would mean
    // that the detection had overruled the page.
    char* latin = g_convert(sjis.data(), static_cast<gssize>(sjis.size()), "UTF-8", "WINDOWS-1252",
                            nullptr, nullptr, nullptr);
    ASSERT_NE(latin, nullptr);
    EXPECT_EQ(TitleOnceSet(), latin);
    g_free(latin);
}

TEST_F(BrowserTest, FollowedPageGetsItsOwnEncoding) {
    const std::string title = "次のページは日本語です";
    // Neither page declares its encoding, so the second one comes out right only if the encoding
    // found for the first is not carried over.
    m_dir.Write("next.html",
                Encode(Page(title, "", "<p>午後三時から会議室で行います。</p>"), "SHIFT_JIS"));
    std::string next = m_dir.Path() + "/next.html";
    // The first page is UTF-8 without a declaration; the next one Shift-JIS.
    std::string start =
        m_dir.Write("start.html", Page("最初のページ", kCornerStyle,
                                       "<a href=\"next.html\">これは最初のページです。</a>"));
    Show(start);
    EXPECT_EQ(m_loaded.front(), start);
    // Waits for the load and not for the event, as the title is what counts here.
    ASSERT_TRUE(ClickUntil([&] { return Loaded(next); }));
    EXPECT_EQ(TitleOnceSet("最初のページ"), title);
}

TEST_F(BrowserTest, ContextMenuIsMinimal) {
    std::string target = m_dir.Write("target.html", Page("Target"));
    std::string links =
        m_dir.Write("links.html", Page("Links", kCornerStyle, "<a href=\"target.html\">go</a>"));
    Show(links);
    std::vector<WebKitContextMenuAction> actions;
    bool shown = false;
    // Runs after the view's own handler; keeps the menu from popping up.
    auto record = +[](WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*,
                      gpointer data) -> gboolean {
        // The callback must be a plain function and cannot capture, so the list and the flag reach
        // it as a pair of pointers.
        auto* out = static_cast<std::pair<std::vector<WebKitContextMenuAction>*, bool*>*>(data);
        for (GList* l = webkit_context_menu_get_items(menu); l; l = l->next)
            out->first->push_back(
                webkit_context_menu_item_get_stock_action(WEBKIT_CONTEXT_MENU_ITEM(l->data)));
        *out->second = true;
        // TRUE tells WebKit that the signal has been dealt with, so no menu stays open that would
        // take the next clicks.
        return TRUE;
    };
    std::pair<std::vector<WebKitContextMenuAction>*, bool*> out{&actions, &shown};
    gulong id = g_signal_connect(Web(), "context-menu", G_CALLBACK(record), &out);
    // Button 3 is the right one; the corner holds a link, so this is the menu for links.
    ASSERT_TRUE(ClickUntil([&] { return shown; }, 3));
    // The handler points at local variables and the view lives on until TearDown, so it is
    // disconnected as soon as the menu has been seen.
    g_signal_handler_disconnect(Web(), id);
    // What a menu may contain. Entries of this set can be missing; an entry outside of it is an
    // error.
    const std::set<WebKitContextMenuAction> allowed = {
        WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION, // separators
        WEBKIT_CONTEXT_MENU_ACTION_COPY,
        WEBKIT_CONTEXT_MENU_ACTION_CUT,
        WEBKIT_CONTEXT_MENU_ACTION_PASTE,
        WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT,
        WEBKIT_CONTEXT_MENU_ACTION_DELETE,
        WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL,
        WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD,
        WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_TO_CLIPBOARD,
        WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_URL_TO_CLIPBOARD,
        WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK,
    };
    // These two must be there, since an empty menu would pass the check below.
    for (WebKitContextMenuAction kept :
         {WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD, WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK})
        EXPECT_NE(std::find(actions.begin(), actions.end(), kept), actions.end()) << kept;
    for (WebKitContextMenuAction action : actions)
        EXPECT_TRUE(allowed.count(action)) << "unexpected menu action " << action;
    EXPECT_EQ(m_events.size(), 1u);
}

// The stock actions of the next context menu at a point, and the action of
// one of them (null when it is not there).
struct MenuSeen {
    std::vector<WebKitContextMenuAction> actions;
    // Holds a reference of its own, taken by g_set_object, so the action outlives the menu it came
    // from. It has to be given back with g_clear_object.
    GAction* chosen = nullptr;
    // Must be set before the menu opens, as the handler compares each entry with it.
    WebKitContextMenuAction wanted;
};

TEST_F(BrowserTest, PageMenuSelectsAllAndThenCopies) {
    std::string page = m_dir.Write("page.html", Page("Page", "", "<p>Some text to select.</p>"));
    Show(page);
    auto record = +[](WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*,
                      gpointer data) -> gboolean {
        auto* seen = static_cast<MenuSeen*>(data);
        // Starts afresh for every menu, so after several clicks the list describes the last one.
        seen->actions.clear();
        for (GList* l = webkit_context_menu_get_items(menu); l; l = l->next) {
            auto* item = WEBKIT_CONTEXT_MENU_ITEM(l->data);
            seen->actions.push_back(webkit_context_menu_item_get_stock_action(item));
            if (seen->actions.back() == seen->wanted)
                g_set_object(&seen->chosen, webkit_context_menu_item_get_gaction(item));
        }
        return FALSE; // the menu pops up, as its items act only then
    };
    MenuSeen seen;
    seen.wanted = WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL;
    gulong id = g_signal_connect(Web(), "context-menu", G_CALLBACK(record), &seen);
    // Not over the text: the page's own menu, which has nothing else.
    for (int attempt = 0; attempt < 10 && !seen.chosen; ++attempt) {
        // The point lies well below the one line of text, in the empty part of the 640 by 480
        // window.
        Click(m_view->Widget(), 400, 300, 3);
        WaitUntil([&] { return seen.chosen != nullptr; }, 3000);
    }
    ASSERT_NE(seen.chosen, nullptr);
    EXPECT_EQ(seen.actions,
              std::vector<WebKitContextMenuAction>{WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL});
    // Triggers the action directly, as choosing the entry would, without having to find it on the
    // screen.
    g_action_activate(seen.chosen, nullptr);
    // Null again, so that the second loop runs and waits for the copy entry instead of ending at
    // once.
    g_clear_object(&seen.chosen);
    gtk_widget_grab_focus(m_view->Widget());
    // With the text selected, the next menu copies it.
    seen.wanted = WEBKIT_CONTEXT_MENU_ACTION_COPY;
    // The same empty spot is clicked as before. The copy entry is there this time because of the
    // selection, not because of what lies under the mouse.
    for (int attempt = 0; attempt < 10 && !seen.chosen; ++attempt) {
        Click(m_view->Widget(), 400, 300, 3);
        WaitUntil([&] { return seen.chosen != nullptr; }, 3000);
    }
    g_signal_handler_disconnect(Web(), id);
    EXPECT_NE(seen.chosen, nullptr);
    g_clear_object(&seen.chosen);
    EXPECT_EQ(m_events.size(), 1u);
}

// Chooses Open Link in the context menu of the page's corner link.
class OpenLinkTest : public BrowserTest {
protected:
    // Opens the menu of the corner link with the right button, keeps the action of its Open Link
    // entry and triggers it. The page must already be shown, with its link styled by kCornerStyle.
    void ChooseOpenLink() {
        GAction* open = nullptr;
        // Runs after the view's own handler; the menu pops up, as its items act only then.
        auto find = +[](WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*,
                        gpointer out) -> gboolean {
            // The loop can run for several menus; g_set_object releases the action of the earlier
            // one when it stores a new one.
            for (GList* l = webkit_context_menu_get_items(menu); l; l = l->next) {
                auto* item = WEBKIT_CONTEXT_MENU_ITEM(l->data);
                if (webkit_context_menu_item_get_stock_action(item) ==
                    WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK)
                    g_set_object(static_cast<GAction**>(out),
                                 webkit_context_menu_item_get_gaction(item));
            }
            return FALSE;
        };
        gulong id = g_signal_connect(Web(), "context-menu", G_CALLBACK(find), &open);
        ASSERT_TRUE(ClickUntil([&] { return open != nullptr; }, 3));
        // The handler writes to the local variable open, so it goes before the action is used and
        // before the method ends.
        g_signal_handler_disconnect(Web(), id);
        g_action_activate(open, nullptr); // as the user choosing it
        // Gives back the reference that the handler took.
        g_object_unref(open);
    }
};

// A link opened from the menu has to take the same way as a click: announced once, then loaded,
// with nothing for the desktop.
TEST_F(OpenLinkTest, LocalTargetIsAnnouncedAndLoads) {
    std::string target = m_dir.Write("target.html", Page("Target"));
    std::string links =
        m_dir.Write("links.html", Page("Links", kCornerStyle, "<a href=\"target.html\">go</a>"));
    Show(links);
    ChooseOpenLink();
    ASSERT_TRUE(WaitLoaded(target));
    EXPECT_EQ(EventsFor(target), 1);
    EXPECT_TRUE(m_external.empty());
}

TEST_F(OpenLinkTest, WebTargetGoesToTheDesktop) {
    const std::string remote = "http://127.0.0.1:9/page.html";
    std::string links =
        m_dir.Write("links.html", Page("Links", kCornerStyle, "<a href=\"" + remote + "\">go</a>"));
    Show(links);
    ChooseOpenLink();
    // The view stays on its page here, so the hand-over is the only sign to wait for.
    ASSERT_TRUE(WaitUntil([&] { return !m_external.empty(); }, 20000));
    // Time for a second hand-over or a late announcement to appear before the exact counts are
    // checked.
    Settle(300);
    EXPECT_EQ(m_external, std::vector<std::string>{remote});
    EXPECT_EQ(m_events.size(), 1u);
}

TEST_F(BrowserTest, NoSiteDataIsWrittenToTheUserFolders) {
    std::string page = m_dir.Write("page.html", Page("Page", "", "<p>text</p>"));
    Show(page);
    // The view is destroyed first, so that files it writes while closing are found as well.
    m_view.reset();
    Settle(200);
    // Both folders must exist, as the iterator throws otherwise. The test judges everything in
    // them, so it relies on cache and data folders that hold nothing from other programs.
    for (const char* folder : {g_get_user_cache_dir(), g_get_user_data_dir()}) {
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            std::string name = entry.path().filename().string();
            // Font and shader caches belong to the system libraries, not to the view.
            EXPECT_TRUE(name == "fontconfig" || name == "mesa_shader_cache")
                << name << " written under " << folder;
        }
    }
    // The view's own folder is gone with it.
    const std::string own = std::string(g_get_user_runtime_dir()) + "/pemblor";
    // The program's folder itself stays; it must be there and empty, which shows that the view did
    // use it and removed its own part.
    ASSERT_TRUE(std::filesystem::is_directory(own));
    EXPECT_TRUE(std::filesystem::is_empty(own));
}

TEST_F(BrowserTest, ViewNeverComposites) {
    // Reads the setting back from the engine, since the policy has no effect on the lists that the
    // other tests compare.
    EXPECT_EQ(webkit_settings_get_hardware_acceleration_policy(webkit_web_view_get_settings(Web())),
              WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
}

TEST_F(BrowserTest, ViewTakesNoDrops) {
    // GTK 3 keeps the data of a drop target on the widget under this key, so null means that the
    // widget is not registered as one.
    EXPECT_EQ(g_object_get_data(G_OBJECT(m_view->Widget()), "gtk-drag-dest"), nullptr);
}

// There is nothing to compare at the end: the test passes when using and destroying the view
// without its window does not crash.
TEST_F(BrowserTest, ViewMayOutliveItsWindow) {
    std::string page = m_dir.Write("page.html", Page("Page"));
    Show(page);
    gtk_widget_destroy(m_window);
    // TearDown would otherwise destroy the same window a second time.
    m_window = nullptr;
    m_view->Navigate(page);
    Settle(100);
    m_view.reset();
}

TEST_F(BrowserTest, ViewMayGoWhileLoading) {
    std::string page = m_dir.Write("page.html", Page("Page"));
    // The view is destroyed right after the call, before the main loop has run, so the work that
    // Navigate queued is still waiting.
    m_view->Navigate(page);
    m_view.reset();
    // Lets callbacks of the destroyed view come in; one that still used the view would fail here.
    Settle(300);
    // A fresh view still works afterwards.
    m_view = std::make_unique<WebView>();
    // The handlers from SetUp went with the first view, so the new one reports to a list of its
    // own.
    std::vector<std::string> loaded;
    m_view->SetPageLoadedHandler([&](const std::string& t) { loaded.push_back(t); });
    gtk_container_add(GTK_CONTAINER(m_window), m_view->Widget());
    gtk_widget_show_all(m_window);
    m_view->Navigate(page);
    ASSERT_TRUE(WaitUntil([&] { return !loaded.empty(); }, 60000));
    EXPECT_EQ(loaded.front(), page);
}

// Hostile pages: what they may load, and that they cannot steer the view.

// Lays out the frames of a page in a row of boxes, each 150 x 100 pixels.
std::string FramesPage(const std::vector<std::string>& sources) {
    // Frame i starts at i * 160 pixels: the first covers 0 to 150, the second 160 to 310.
    // FrameBoxes counts by the same grid, so a change here must be made there too.
    std::string body;
    for (std::size_t i = 0; i < sources.size(); ++i)
        body += "<iframe src=\"" + sources[i] +
                "\" style=\"position: absolute; top: 0; width: 150px; height: 100px; border: 0;"
                " left: " +
                std::to_string(i * 160) + "px\"></iframe>";
    return Page("Frames", "<style>body { margin: 0; background: white; }</style>", body);
}

// A page that fills its frame with pure green.
const char kGreenPage[] = "<html><body style=\"margin: 0; background: #00ff00\"></body></html>";

// What was counted in one box. The two numbers overlap: pure green has a brightness sum of 255 and
// so also counts as ink, while white counts as neither.
struct Pixels {
    int green = 0; // pure green
    int ink = 0;   // dark enough to be text
};

// Judges by the picture on the screen. What a frame shows cannot be read from m_events or
// m_loaded, which know only the page itself.
class HostileTest : public BrowserTest {
protected:
    // The visible part of the view, counted per frame box.
    std::vector<Pixels> FrameBoxes(std::size_t count) {
        // The snapshot is delivered later by a callback, which stores it here. Null therefore
        // means that it has not come yet.
        cairo_surface_t* shot = nullptr;
        webkit_web_view_get_snapshot(
            Web(), WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
            [](GObject* view, GAsyncResult* result, gpointer out) {
                *static_cast<cairo_surface_t**>(out) =
                    webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
                // A failed snapshot becomes a picture of 1 by 1 pixel, so the wait ends at once
                // and the boxes simply count nothing.
                if (!*static_cast<cairo_surface_t**>(out))
                    *static_cast<cairo_surface_t**>(out) =
                        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
            },
            &shot);
        WaitUntil([&] { return shot != nullptr; }, 20000);
        std::vector<Pixels> boxes(count);
        if (!shot)
            return boxes;
        // Cairo may hold back drawing, so the surface is flushed before its memory is read
        // directly.
        cairo_surface_flush(shot);
        const int width = cairo_image_surface_get_width(shot);
        const int height = cairo_image_surface_get_height(shot);
        // Rows can be longer in memory than width * 4 bytes, so the row address below is computed
        // from the stride.
        const int stride = cairo_image_surface_get_stride(shot);
        const unsigned char* data = cairo_image_surface_get_data(shot);
        for (std::size_t i = 0; i < count && data; ++i) {
            // Leaves out 5 pixels at each edge of a 150 by 100 box, which makes 90 rows of 140
            // pixels, 12600 in all. The checks against the picture's size keep boxes at or past
            // the edge from reading beyond it.
            for (int y = 5; y < 95 && y < height; ++y) {
                for (int x = static_cast<int>(i) * 160 + 5;
                     x < static_cast<int>(i) * 160 + 145 && x < width; ++x) {
                    std::uint32_t argb;
                    // An ARGB32 pixel is one 32-bit number in the machine's byte order, so it is
                    // copied whole and taken apart by shifts, not read byte by byte.
                    std::memcpy(&argb, data + y * stride + x * 4, 4);
                    const int r = (argb >> 16) & 0xff, g = (argb >> 8) & 0xff, b = argb & 0xff;
                    // Leaves some room around #00ff00 instead of asking for the exact colour.
                    if (r < 40 && g > 215 && b < 40)
                        ++boxes[i].green;
                    // Dark means an average below 128 over the three colours. Black text counts,
                    // and so does pure blue with a sum of 255.
                    if (r + g + b < 3 * 128)
                        ++boxes[i].ink;
                }
            }
        }
        cairo_surface_destroy(shot);
        return boxes;
    }

    // Shows the page and checks that only the frames named in shown show
    // anything (the green page); the others stay empty.
    void ExpectOnlyFramesShown(const std::string& page, const std::vector<std::string>& sources,
                               const std::vector<bool>& shown) {
        // Both lists must have the same length, one entry of shown for each source.
        const std::size_t events = m_events.size();
        Show(page);
        // The number of pixels that FrameBoxes looks at per box. Nine tenths of it, 11340, are
        // enough for a frame to count as filled.
        const int box = 140 * 90;
        std::vector<Pixels> boxes;
        // Waits for the frames that should appear. The ones that should stay empty give no sign,
        // so they are judged after the pause.
        WaitUntil(
            [&] {
                boxes = FrameBoxes(sources.size());
                for (std::size_t i = 0; i < sources.size(); ++i)
                    if (shown[i] && boxes[i].green < box * 9 / 10)
                        return false;
                return true;
            },
            20000);
        Settle(300); // a frame that would show something late has done so by now
        // A fresh picture, since the last one from the wait may be older than a frame that came
        // late.
        boxes = FrameBoxes(sources.size());
        for (std::size_t i = 0; i < sources.size(); ++i) {
            if (shown[i]) {
                EXPECT_GE(boxes[i].green, box * 9 / 10) << sources[i];
            } else {
                EXPECT_EQ(boxes[i].green, 0) << sources[i];
                // Without ink there is no text either, so neither the contents of a file nor an
                // error message is in the box.
                EXPECT_EQ(boxes[i].ink, 0) << sources[i];
            }
        }
        // The page itself is the one new event; its frames add none.
        EXPECT_EQ(m_events.size(), events + 1);
    }

    std::string Link(const std::string& target, const std::string& name) {
        std::string path = m_dir.Path() + "/" + name;
        // The link is made even if its target does not exist. EXPECT is used because ASSERT cannot
        // stand in a function that returns a value.
        EXPECT_EQ(symlink(target.c_str(), path.c_str()), 0);
        return path;
    }
};

TEST_F(HostileTest, MailPageShowsFramesOfItsOwnLoadOnly) {
    m_dir.Write("pml00002.html", kGreenPage);
    m_dir.Write("elsewhere.html", kGreenPage); // not a page of this load
    // A name that looks like a page of the mail but leads out of the folder.
    Link("/etc/passwd", "pml00003.html");
    const std::vector<std::string> sources = {
        "pml00002.html",  "file:///etc/passwd",       "pml00003.html", "./", "/etc/",
        "elsewhere.html", "file:///proc/self/environ"};
    const std::string page = m_dir.Write("pml00001.html", FramesPage(sources));
    // The access consists of two named files and no folder, so lying next to the page is not
    // enough.
    m_view->SetLocalAccess({page, m_dir.Path() + "/pml00002.html"}, "");
    ExpectOnlyFramesShown(page, sources, {true, false, false, false, false, false, false});
    // The next load's pages read their own files, and no longer the last load's.
    m_dir.Write("pml00005.html", kGreenPage);
    // The file that was allowed a moment ago comes first here and must now stay empty: the new
    // list replaces the old one and does not add to it.
    const std::vector<std::string> next = {"pml00002.html", "pml00005.html"};
    const std::string nextPage = m_dir.Write("pml00004.html", FramesPage(next));
    m_view->SetLocalAccess({nextPage, m_dir.Path() + "/pml00005.html"}, "");
    ExpectOnlyFramesShown(nextPage, next, {false, true});
}

TEST_F(HostileTest, MailPageShowsFramesAndImagesOfItsOwnParts) {
    std::vector<std::string> asked;
    // Works in two steps: the handler decides whether a part with this id exists, and the function
    // it returns delivers type and bytes. An empty function means that there is no such part.
    m_view->SetContentIdHandler([&](const std::string& id) -> platform::WebView::ContentIdLookup {
        asked.push_back(id);
        if (id != "green@mail")
            return {};
        return [](platform::InlineContent& content) {
            content.contentType = "text/html";
            content.bytes = std::make_shared<const std::string>(kGreenPage);
            return true;
        };
    });
    // The third address is "<green@mail>" with its angle brackets escaped. The view is expected to
    // decode it and drop the brackets before it asks.
    const std::vector<std::string> sources = {"cid:green@mail", "cid:missing@mail",
                                              "cid:%3Cgreen@mail%3E"};
    const std::string page = m_dir.Write("pml00001.html", FramesPage(sources));
    m_view->SetLocalAccess({page}, "");
    ExpectOnlyFramesShown(page, sources, {true, false, true});
    // Frames load in no fixed order, so the ids are sorted before they are compared.
    std::sort(asked.begin(), asked.end());
    EXPECT_EQ(asked, (std::vector<std::string>{"green@mail", "green@mail", "missing@mail"}));
}

// A page is served its parts' bytes up to a bound, whatever their spelling.
class InlineBudgetTest : public HostileTest {
protected:
    WebViewOptions Options() override {
        WebViewOptions options;
        // Two and a half pages: kGreenPage has 65 bytes, so the bound is 162. Two copies need 130
        // and fit, a third would make 195.
        options.maxInlineBytesPerPage = std::strlen(kGreenPage) * 5 / 2;
        return options;
    }
};

TEST_F(InlineBudgetTest, ReferencesBeyondTheBoundLoadNothing) {
    int asked = 0;
    m_view->SetContentIdHandler([&](const std::string& id) -> platform::WebView::ContentIdLookup {
        ++asked;
        if (id != "green@mail")
            return {};
        return [](platform::InlineContent& content) {
            content.contentType = "text/html";
            content.bytes = std::make_shared<const std::string>(kGreenPage);
            return true;
        };
    });
    // %67 is "g" and %65 is "e", so all four addresses name the same part. Being spelled
    // differently, they are separate requests to the engine, and each counts towards the bound.
    const std::vector<std::string> sources = {"cid:green@mail", "cid:%67reen@mail",
                                              "cid:gr%65en@mail", "cid:gre%65n@mail"};
    const std::string page = m_dir.Write("pml00001.html", FramesPage(sources));
    m_view->SetLocalAccess({page}, "");
    for (int load = 0; load < 2; ++load) {
        Show(page);
        const int box = 140 * 90;
        auto shown = [&] {
            // Counts the filled boxes without asking which ones, as the order in which the frames
            // are served is not fixed.
            int n = 0;
            for (const Pixels& p : FrameBoxes(sources.size()))
                n += p.green >= box * 9 / 10;
            return n;
        };
        // In the second round Show returns early, because the page is in m_loaded already. The
        // number of lookups, 4 after the first load and 8 after the second, tells that the new
        // load has asked for its parts.
        WaitUntil([&] { return asked >= 4 * (load + 1) && shown() == 2; }, 20000);
        Settle(500);
        // Two fit; the bound starts again with the next load of the page.
        EXPECT_EQ(shown(), 2) << "load " << load;
        // The handler is asked for all four parts in each load, also for those whose bytes no
        // longer fit.
        EXPECT_EQ(asked, 4 * (load + 1));
    }
}

// Images of the mail are measured before the engine gets them.
class ImageBoundsTest : public HostileTest {
protected:
    void SetUp() override {
        // The base comes first, as it creates the view that the handlers below are set on.
        HostileTest::SetUp();
        m_view->SetContentIdHandler([this](const std::string& id) -> WebView::ContentIdLookup {
            const auto found = m_images.find(id);
            if (found == m_images.end())
                return {};
            // The function carries its own copy of the bytes and so does not depend on m_images
            // when it runs.
            return [this, id, bytes = found->second](platform::InlineContent& content) {
                content.contentType = "image/png";
                // FactsOf finds the facts of an image by this name, so both must build it in the
                // same way.
                content.name = id + ".img";
                content.bytes = std::make_shared<const std::string>(bytes);
                ++m_nLookups;
                return true;
            };
        });
        m_view->SetImagePlaceholderHandler([this](const platform::ImagePlaceholderFacts& facts) {
            // Keeps the facts for the test and answers with the blue picture. It may be stretched,
            // so it fills the whole box; blue counts as ink but not as green, which sets it apart
            // from the real image.
            m_facts.push_back(facts);
            return std::string(kBluePicture);
        });
    }

    // The images in a row of boxes, as FramesPage lays out frames.
    std::string ImagesPage(const std::vector<std::string>& ids) {
        // The images take the places that FramesPage gives to frames, so that FrameBoxes can count
        // them.
        std::string body;
        for (std::size_t i = 0; i < ids.size(); ++i)
            body += "<img src=\"cid:" + ids[i] +
                    "\" style=\"position: absolute; top: 0; width: 150px; height: 100px; left: " +
                    std::to_string(i * 160) + "px\">";
        return Page("Images", "<style>body { margin: 0; background: white; }</style>", body);
    }

    void ShowImages(const std::string& page, std::size_t count) {
        // Lookups are counted from here, because for a page shown before, the wait inside Show is
        // over at once. count is the number of images that the page asks for.
        const int before = m_nLookups;
        Show(page);
        ASSERT_TRUE(
            WaitUntil([&] { return m_nLookups >= before + static_cast<int>(count); }, 20000));
        Settle(500); // each answer is on the page by now
    }

    // Null when no placeholder was made for the image. The pointer leads into m_facts and is good
    // until the next entry is added.
    const platform::ImagePlaceholderFacts* FactsOf(const std::string& id) const {
        for (const auto& facts : m_facts)
            if (facts.name == id + ".img")
                return &facts;
        return nullptr;
    }

    // A picture of pure blue, as the window's placeholder stands in.
    static constexpr char kBluePicture[] =
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\" viewBox=\"0 0 10 "
        "10\" "
        "preserveAspectRatio=\"none\">"
        "<rect width=\"10\" height=\"10\" fill=\"#0000ff\"/></svg>";

    // Image bytes by content id. Tests fill this before they show the page; an id that is not in
    // it has no part.
    std::map<std::string, std::string> m_images;
    // Atomic, so that the count holds even if the lookup functions run on another thread than the
    // test.
    std::atomic<int> m_nLookups{0};
    std::vector<platform::ImagePlaceholderFacts> m_facts;
};

// A real PNG of pure green.
std::string GreenPng() {
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 30, 20);
    // The colour is given as red, green, blue and alpha, one byte each. The 30 by 20 pixels have
    // the shape of the 150 by 100 box.
    gdk_pixbuf_fill(pixbuf, 0x00ff00ff);
    gchar* buffer = nullptr;
    gsize size = 0;
    gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "png", nullptr, nullptr);
    std::string png(buffer, size);
    g_free(buffer);
    g_object_unref(pixbuf);
    return png;
}

// A PNG header of that size (the engine cannot decode what follows).
std::string PngHeader(std::uint32_t width, std::uint32_t height) {
    // The signature is followed by the first chunk, IHDR, with its length of 13. The length of the
    // string is given as 8 because it begins with zero bytes, which would end it early.
    std::string png = "\x89PNG\r\n\x1a\n" + std::string("\0\0\0\x0dIHDR", 8);
    // PNG stores numbers with the highest byte first: a width of 6325 is 0x18B5 and becomes 00 00
    // 18 B5.
    for (const std::uint32_t v : {width, height})
        for (int shift = 24; shift >= 0; shift -= 8)
            png += static_cast<char>(v >> shift);
    // Completes the 13 bytes of the chunk: 8 bits per colour, type 2 for RGB and three zeros, then
    // four bytes in the place of the checksum.
    return png + std::string("\x08\x02\0\0\0CRC!", 9);
}

TEST_F(ImageBoundsTest, AnImageBeyondTheBoundIsShownAsItsPlaceholder) {
    using Reason = platform::ImagePlaceholderFacts::Reason;
    // 6325 x 6325 makes 40 005 625 pixels, just over the bound of 40 million. The cut image ends
    // after 20 bytes: 8 of signature, 8 of chunk header and 4 of width, so its height is missing.
    m_images = {{"green", GreenPng()},
                {"at-bound", PngHeader(6325, 6324)}, // 39 999 300 pixels
                {"beyond", PngHeader(6325, 6325)},
                {"cut", PngHeader(23000, 23000).substr(0, 20)}};
    const std::vector<std::string> ids = {"green", "at-bound", "beyond", "cut"};
    ShowImages(m_dir.Write("pml00001.html", ImagesPage(ids)), ids.size());
    // The green image and the one just within the bound need no placeholder, so there are facts
    // for two.
    ASSERT_EQ(m_facts.size(), 2u);
    ASSERT_NE(FactsOf("beyond"), nullptr);
    EXPECT_EQ(FactsOf("beyond")->reason, Reason::TooLarge);
    EXPECT_EQ(FactsOf("beyond")->measure.width, 6325u);
    EXPECT_EQ(FactsOf("beyond")->measure.height, 6325u);
    // This is the length of the image file in bytes and has nothing to do with its width and
    // height.
    EXPECT_EQ(FactsOf("beyond")->size, m_images["beyond"].size());
    ASSERT_NE(FactsOf("cut"), nullptr);
    EXPECT_EQ(FactsOf("cut")->reason, Reason::NotMeasured);
    // The engine shows the green image, and the placeholder in place of the others.
    const int box = 140 * 90;
    std::vector<Pixels> boxes;
    WaitUntil(
        [&] {
            boxes = FrameBoxes(ids.size());
            // Boxes 2 and 3 are awaited by their ink, which the blue placeholder provides.
            return boxes[0].green >= box * 9 / 10 && boxes[2].ink >= box * 9 / 10 &&
                   boxes[3].ink >= box * 9 / 10;
        },
        20000);
    EXPECT_GE(boxes[0].green, box * 9 / 10);
    // The image at the bound is passed on as it is. The engine can make nothing of a bare header,
    // and no placeholder covers the box.
    EXPECT_LT(boxes[1].ink, box * 9 / 10);
    EXPECT_GE(boxes[2].ink, box * 9 / 10);
    // Green would count as ink as well; this makes sure that the box holds the blue picture.
    EXPECT_EQ(boxes[2].green, 0);
    EXPECT_GE(boxes[3].ink, box * 9 / 10);
}

TEST_F(ImageBoundsTest, APageIsServedAtMostItsPixelsEachLoadAnew) {
    // Three images of just under 40 million pixels: the third would take
    // the page beyond 100 million.
    for (const char* id : {"a", "b", "c"})
        m_images[id] = PngHeader(6325, 6324);
    // Each image has 39 999 300 pixels. Two make 79 998 600 and pass, three would make 119 997
    // 900.
    const std::string page = m_dir.Write("pml00001.html", ImagesPage({"a", "b", "c"}));
    for (int load = 1; load <= 2; ++load) {
        ShowImages(page, 3);
        // One placeholder more per load. If the count of pixels went on from the first load, the
        // second would replace all three images.
        ASSERT_EQ(m_facts.size(), static_cast<std::size_t>(load)) << "load " << load;
        EXPECT_EQ(m_facts.back().reason, platform::ImagePlaceholderFacts::Reason::PageFull);
    }
}

TEST_F(HostileTest, HtmlFileShowsFramesBelowItsFolderOnly) {
    std::filesystem::create_directory(m_dir.Path() + "/sub");
    m_dir.Write("sub/inner.html", kGreenPage);
    // Both links lie in the folder of the page but lead out of it, so a check of the name alone
    // would let them through.
    Link("/etc/passwd", "passwd.html");
    Link("/proc/self/environ", "environ.html");
    const std::vector<std::string> sources = {"sub/inner.html", "passwd.html", "environ.html",
                                              "sub/", "file:///etc/passwd"};
    const std::string page = m_dir.Write("report.html", FramesPage(sources));
    // Here a folder is given as well, which opens what lies below it; compare the mail page, where
    // only the listed files are open.
    m_view->SetLocalAccess({page}, m_dir.Path());
    ExpectOnlyFramesShown(page, sources, {true, false, false, false, false});
}

TEST_F(HostileTest, EndlessLocalFilesDoNotGrowTheWebProcess) {
    // A 2 GB file with nothing in it, next to the page but no page of its load.
    const std::string sparse = m_dir.Write("sparse.png", "");
    // truncate sets the size without writing data, so the file takes hardly any room on the disk.
    ASSERT_EQ(truncate(sparse.c_str(), 2LL << 30), 0);
    const std::string pagemap = "file:///proc/self/pagemap";
    // Refers to the files as stylesheet, image, frame and background, since the engine may load
    // each kind in its own way.
    const std::string page = m_dir.Write(
        "pml00001.html",
        Page("Endless", "<link rel=\"stylesheet\" href=\"" + pagemap + "\">",
             "<img src=\"" + pagemap + "\"><iframe src=\"" + pagemap +
                 "\"></iframe><img src=\"sparse.png\"><iframe src=\"/dev/zero\"></iframe>"
                 "<div style=\"background: url(/dev/urandom)\">x</div>"));
    m_view->SetLocalAccess({page}, "");
    Show(page);
    constexpr long kLimitKb = 300 * 1024;
    // Starts at -1, the value that WebProcessRssKb gives when it finds no web process.
    long peak = -1;
    auto watch = [&](int seconds) {
        // Four looks per second, and an early end once the limit is reached, as the result is
        // certain then. peak is kept from one call to the next.
        for (int i = 0; i < seconds * 4 && peak < kLimitKb; ++i) {
            Settle(250);
            peak = std::max(peak, browser_test::WebProcessRssKb());
        }
    };
    watch(20);
    // Without a web process the peak stays at -1 and would pass the check against the limit.
    ASSERT_GT(peak, 0) << "no web process found";
    EXPECT_LT(peak, kLimitKb);
    // Shown as a document of its own, an endless file shows nothing, at once.
    const std::string endless = Link("/proc/self/pagemap", "endless.html");
    m_view->Navigate(endless);
    // The short limit of 10 seconds is part of the test: a view that tried to read the file to its
    // end would still be loading.
    ASSERT_TRUE(WaitUntil(
        [&] {
            return !webkit_web_view_is_loading(Web()) &&
                   webkit_web_view_get_uri(Web()) == platform::TargetToUri(endless);
        },
        10000));
    watch(10);
    EXPECT_LT(peak, kLimitKb);
    RecordProperty("peak_rss_kb", static_cast<int>(peak));
    EXPECT_FALSE(Loaded(endless));
}

// Navigations a mail page starts on its own, each after its own delay.
struct Steering {
    // Used for the test's name, so it must be unique in the list and made of letters and digits.
    const char* name;
    std::string head; // of the shown page
    std::string part; // the load's other page, shown in a frame
};

// Shows the name in GoogleTest's messages instead of the bytes of the struct.
void PrintTo(const Steering& steering, std::ostream* os) {
    *os << steering.name;
}

class SteeringTest : public HostileTest, public ::testing::WithParamInterface<Steering> {};

// Shows a page and its frame, touches nothing and checks that the view is still where it was.
TEST_P(SteeringTest, PageDoesNotSteerTheView) {
    m_dir.Write("pml00002.html", Page("Part", GetParam().part));
    // Target of the refresh in a frame. It exists, but it is not among the files that the load may
    // read.
    m_dir.Write("other.eml", "Content-Type: text/plain\r\n\r\nother\r\n");
    const std::string page = m_dir.Write(
        "pml00001.html", Page("Shown", GetParam().head, "<iframe src=\"pml00002.html\"></iframe>"));
    m_view->SetLocalAccess({page, m_dir.Path() + "/pml00002.html"}, "");
    Show(page);
    // Longer than the longest delay in the list, which is one second, so that each attempt has
    // been due by now.
    Settle(2500);
    EXPECT_EQ(m_events.size(), 1u);
    EXPECT_EQ(m_loaded, std::vector<std::string>{page});
    // Title, address and the two lists are checked together, as a reload of the same page would
    // leave title and address unchanged.
    EXPECT_EQ(Title(), "Shown");
    EXPECT_EQ(webkit_web_view_get_uri(Web()), platform::TargetToUri(page));
    EXPECT_TRUE(m_external.empty());
}

// Takes the content as HTML writes it: a delay in seconds, with or without ";url=" and a target. A
// bare "0" reloads the page itself.
std::string Refresh(const std::string& delayAndTarget) {
    return "<meta http-equiv=\"refresh\" content=\"" + delayAndTarget + "\">";
}

// The page's own refreshes are due at once, those in the frame after a second, when the page
// around it has loaded.
INSTANTIATE_TEST_SUITE_P(
    Refreshes, SteeringTest,
    ::testing::Values(Steering{"ToAnEndlessFile", Refresh("0;url=file:///proc/self/pagemap"), ""},
                      Steering{"ToItself", Refresh("0"), ""},
                      Steering{"ToItsOwnName", Refresh("0;url=pml00001.html"), ""},
                      Steering{"InAFrameLater", "", Refresh("1;url=other.eml")},
                      Steering{"ToTheWeb", Refresh("0;url=http://127.0.0.1:9/"), ""},
                      Steering{"InAFrameToTheWeb", "", Refresh("1;url=https://example.org/")},
                      Steering{"InAFrameToMail", "", Refresh("1;url=mailto:a@example.org")},
                      Steering{"BySubmittingAForm",
                               "<form action=\"http://127.0.0.1:9/\"></form>"
                               "<script>document.forms[0].submit();</script>",
                               ""}),
    [](const auto& info) { return std::string(info.param.name); });

// The counterpart to the steering tests: the file that a page must not open by itself is announced
// when the user clicks on it.
TEST_F(HostileTest, UserClickInAMailPageIsStillAnnounced) {
    const std::string other = m_dir.Write("other.eml", "Content-Type: text/plain\r\n\r\nx\r\n");
    const std::string page = m_dir.Write(
        "pml00001.html", Page("Links", kCornerStyle, "<a href=\"other.eml\">other</a>"));
    // The target is not in this list. It is announced all the same, so the list governs what loads
    // and not what the user may ask for.
    m_view->SetLocalAccess({page}, "");
    m_onEvent = [&](NavigationRequest& args) { args.cancel = args.target == other; };
    Show(page);
    ASSERT_TRUE(ClickUntil([&] { return EventsFor(other) > 0; }));
    EXPECT_EQ(EventsFor(other), 1);
}

// The web process of a page runs in the engine's sandbox: a mount namespace
// of its own where the system's files are not, while pages, their frames and
// parts still show.
TEST_F(HostileTest, WebProcessRunsInItsSandbox) {
    const std::vector<std::string> sources = {"pml00002.html", "cid:green@mail"};
    m_dir.Write("pml00002.html", kGreenPage);
    m_view->SetContentIdHandler([](const std::string& id) -> platform::WebView::ContentIdLookup {
        if (id != "green@mail")
            return {};
        return [](platform::InlineContent& content) {
            content.contentType = "text/html";
            content.bytes = std::make_shared<const std::string>(kGreenPage);
            return true;
        };
    });
    const std::string page = m_dir.Write("pml00001.html", FramesPage(sources));
    m_view->SetLocalAccess({page, m_dir.Path() + "/pml00002.html"}, "");
    // Comes before the look at the processes: the frames show that the sandbox leaves the page
    // usable, and that its web process is running.
    ExpectOnlyFramesShown(page, sources, {true, true});
    const std::vector<int> processes = browser_test::WebProcesses();
    ASSERT_FALSE(processes.empty());
    // Reads the text of a link in /proc, such as "mnt:[4026531840]". Two processes share a mount
    // namespace when these texts are equal. An unreadable link gives an empty text.
    auto link = [](const std::string& path) {
        char* target = g_file_read_link(path.c_str(), nullptr);
        const std::string text = target ? target : "";
        g_free(target);
        return text;
    };
    const std::string ours = link("/proc/self/ns/mnt");
    // Were our own text empty, the comparison below would prove nothing.
    ASSERT_FALSE(ours.empty());
    for (const int pid : processes) {
        // Through this folder the kernel shows the file system as that process sees it, so paths
        // can be tested from outside.
        const std::string root = "/proc/" + std::to_string(pid) + "/root";
        EXPECT_NE(link("/proc/" + std::to_string(pid) + "/ns/mnt"), ours) << pid;
        // As the web process sees its files: the pages are there; the user's
        // own hidden files, other homes and the system's state are not. (The
        // engine's sandbox shows all of /etc.)
        EXPECT_TRUE(std::filesystem::exists(root + page)) << pid;
        std::vector<std::string> hidden = {"/var/lib", "/home", "/root"};
        const std::string home = g_get_home_dir();
        std::error_code ec;
        // With the error code, a home folder that cannot be opened gives an empty loop and no
        // exception.
        for (const auto& entry : std::filesystem::directory_iterator(home, ec))
            if (entry.path().filename().string()[0] == '.')
                hidden.push_back(entry.path().string());
        for (const std::string& path : hidden) {
            // What is missing or empty on this system would look the same inside the sandbox and
            // can show nothing.
            if (!std::filesystem::exists(path) || std::filesystem::is_empty(path, ec))
                continue;
            // A path may be gone altogether or be covered by an empty folder; both count as
            // hidden.
            EXPECT_TRUE(!std::filesystem::exists(root + path) ||
                        std::filesystem::is_empty(root + path, ec))
                << path << " is seen by web process " << pid;
        }
    }
}

// Where the sandbox cannot start, the view says so once and shows pages as before.
TEST_F(BrowserTest, WithoutTheSandboxToolsPagesStillShow) {
    // The sandbox tool is looked for in PATH, so the test starts its own program again with a PATH
    // of its own making instead of changing the running one.
    char* program = g_file_read_link("/proc/self/exe", nullptr);
    ASSERT_NE(program, nullptr);
    // Picks one ordinary test for the child, which therefore does not come back to this one.
    const std::string filter = "--gtest_filter=BrowserTest.NavigateAnnouncesTheLocalPathAndLoadsIt";
    char* argv[] = {program, const_cast<char*>(filter.c_str()), nullptr};
    // Every program of PATH but bwrap.
    const std::string bin = m_dir.Path() + "/bin";
    std::filesystem::create_directory(bin);
    const char* path = std::getenv("PATH");
    gchar** folders = g_strsplit(path ? path : "/usr/bin:/bin", ":", -1);
    std::error_code ec;
    // The folders are read in the order of PATH. When a name turns up again, creating the link
    // fails, ec takes the error and the first one stays, as in a normal search.
    for (gchar** folder = folders; *folder; ++folder)
        for (const auto& entry : std::filesystem::directory_iterator(*folder, ec))
            if (entry.path().filename() != "bwrap")
                std::filesystem::create_symlink(entry.path(), bin / entry.path().filename(), ec);
    g_strfreev(folders);
    char** env = g_get_environ();
    // The array may move when a variable is added, so the result is assigned back each time.
    env = g_environ_setenv(env, "PATH", bin.c_str(), TRUE);
    // The child's scratch folders go below this test's own and disappear with it.
    env = g_environ_setenv(env, "BROWSER_TEST_SCRATCH", m_dir.Path().c_str(), TRUE);
    int status = -1;
    GError* error = nullptr;
    gchar* out = nullptr;
    gchar* err = nullptr;
    // Waits for the child to end and collects both outputs, which are this test's to free.
    const gboolean ran = g_spawn_sync(nullptr, argv, env, G_SPAWN_DEFAULT, nullptr, nullptr, &out,
                                      &err, &status, &error);
    g_strfreev(env);
    g_free(program);
    ASSERT_TRUE(ran) << (error ? error->message : "");
    EXPECT_TRUE(g_spawn_check_wait_status(status, nullptr)) << out << err;
    // A filter that matches no test also ends with success, so the output has to name the one test
    // that passed.
    EXPECT_NE(std::string(out ? out : "").find("[  PASSED  ] 1 test"), std::string::npos) << out;
    const std::string said = err ? err : "";
    const std::string notice =
        "pemblor: the web process runs without its sandbox: bwrap is not installed\n";
    const std::size_t at = said.find(notice);
    EXPECT_NE(at, std::string::npos) << said;
    // Searches again from just behind the first find, so a second notice anywhere later would be
    // found.
    EXPECT_EQ(said.find(notice, at + 1), std::string::npos) << said; // once
    g_free(out);
    g_free(err);
}

TEST_F(BrowserTest, UnusableTemporaryFolderDoesNotStopTheView) {
    // This program again, with a TMPDIR that is a file: nothing can be made in it.
    const std::string notAFolder = m_dir.Write("not-a-folder", "");
    char* program = g_file_read_link("/proc/self/exe", nullptr);
    ASSERT_NE(program, nullptr);
    const std::string filter = "--gtest_filter=BrowserTest.NavigateAnnouncesTheLocalPathAndLoadsIt";
    char* argv[] = {program, const_cast<char*>(filter.c_str()), nullptr};
    char** env = g_get_environ();
    // Set for a new process, because GLib looks up the temporary folder once and keeps the answer.
    env = g_environ_setenv(env, "TMPDIR", notAFolder.c_str(), TRUE);
    // The test in the child still needs a place for its page. ScratchBase prefers this variable,
    // so TMPDIR matters to the view and not to ScratchDir.
    env = g_environ_setenv(env, "BROWSER_TEST_SCRATCH", m_dir.Path().c_str(), TRUE);
    int status = -1;
    GError* error = nullptr;
    gchar* out = nullptr;
    // Error output is not collected here; it goes where this program's own goes.
    const gboolean ran = g_spawn_sync(nullptr, argv, env, G_SPAWN_DEFAULT, nullptr, nullptr, &out,
                                      nullptr, &status, &error);
    g_strfreev(env);
    g_free(program);
    ASSERT_TRUE(ran) << (error ? error->message : "");
    EXPECT_TRUE(g_spawn_check_wait_status(status, nullptr)) << out;
    EXPECT_NE(std::string(out ? out : "").find("[  PASSED  ] 1 test"), std::string::npos) << out;
    g_free(out);
}

} // namespace
