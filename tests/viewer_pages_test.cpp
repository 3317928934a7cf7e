// The main window's pages: showing files, tabs, navigation, page files.
#include "viewer_copy.h"
#include "viewer_test_util.h"

#include "stop_request.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>

namespace viewer_test {
namespace {

namespace fs = std::filesystem;

// Makes the handler public, so that a test can call it with an address of its own and read the
// answer without going through the web view.
class TestViewerDlg : public CViewerDlg {
public:
    using CViewerDlg::OnBeforeNavigate;
};

TEST_F(ViewerTest, CommandLineArgumentsAreJoinedWithSpaces) {
    // The folder and the file each have a space in their names; the three arguments below, joined
    // with single spaces, give "a b/c d.eml" again.
    const std::string dir = m_mails.prefix() + "a b";
    fs::create_directory(dir);
    const std::string mail = dir + "/c d.eml";
    // The stream is a temporary and closes at the end of the statement, so the mail is complete on
    // the disk before the window reads it.
    std::ofstream(mail, std::ios::binary) << "Content-Type: text/html\r\n\r\n<p>x</p>\r\n";
    auto dlg = Open({m_mails.prefix() + "a", "b/c", "d.eml"});
    ASSERT_EQ(dlg->GetPageCount(), 1);
    EXPECT_EQ(dlg->GetFileNameText(), mail);
    // The label of a part shows that the joined path was found and read as a mail; the page for a
    // missing file has an empty label.
    EXPECT_EQ(Labels(*dlg), (std::vector<std::string>{"HTML-1"}));
}

// Two-byte ISO-2022-JP text reads as it was written, markup bytes beside it
// as themselves.
TEST_F(ViewerTest, Iso2022JpTextIsShownAsWritten) {
    // Between the two escape sequences each character takes two bytes, and one pair here is ">o".
    // Escaping that ">" as markup would break the character, while the "<", "&" and ">" after the
    // switch back to ASCII do need escaping.
    auto dlg = Open({Mail("jis.eml", "Content-Type: text/plain; charset=ISO-2022-JP\r\n\r\n"
                                     "\x1B$B@5>o$KF0:n$9$k\x1B(B <a&b>\r\n")});
    ASSERT_EQ(dlg->GetPageCount(), 1);
    // As the web view decoded it, copied as a user would.
    EXPECT_EQ(CopyAll(*dlg, 20000), "正常に動作する <a&b>");
}

TEST_F(ViewerTest, ShowFileOfHtmlFileShowsItDirectly) {
    // The upper-case extension must count as HTML too.
    const std::string page = m_mails.Write("report.HTM", "<p>report</p>");
    auto dlg = Open({page});
    ASSERT_EQ(dlg->GetPageCount(), 1);
    EXPECT_EQ(Labels(*dlg), (std::vector<std::string>{"HTML"}));
    // The page is the user's own file and not a copy in the temporary folder, which is why
    // clearing the pages later must leave it alone.
    EXPECT_EQ(dlg->GetPagePath(0), page);
    EXPECT_EQ(dlg->GetLoads().target, page);
    EXPECT_FALSE(Visible(dlg->GetTabs().Widget()));
    dlg->ShowFile(Mail("m.eml", kTwoParts));
    EXPECT_TRUE(fs::exists(page)); // never deleted
    EXPECT_EQ(Labels(*dlg), (std::vector<std::string>{"Text-1", "HTML-1"}));
}

TEST_F(ViewerTest, ShowFileOfMailAndOfMissingFile) {
    auto dlg = Open({Mail("m.eml", kTwoParts)});
    EXPECT_EQ(Labels(*dlg), (std::vector<std::string>{"Text-1", "HTML-1"}));
    // Page files are numbered from 1 with five digits, in the order of the parts.
    EXPECT_EQ(dlg->GetPagePath(0), m_tmp.prefix() + "pml00001.html");
    EXPECT_EQ(dlg->GetLoads().target, m_tmp.prefix() + "pml00001.html");

    dlg->ShowFile(m_mails.prefix() + "missing.eml");
    ASSERT_EQ(dlg->GetPageCount(), 1);
    EXPECT_EQ(Labels(*dlg), (std::vector<std::string>{""}));
    EXPECT_EQ(dlg->GetFileNameText(), m_mails.prefix() + "missing.eml");
    // The first load's files are gone; their numbers are free again.
    EXPECT_FALSE(fs::exists(m_tmp.prefix() + "pml00002.html"));
    EXPECT_EQ(dlg->GetPagePath(0), m_tmp.prefix() + "pml00001.html");
    EXPECT_NE(testing_support::ReadAll(dlg->GetPagePath(0)).find("bgcolor=\"#ff0080\""),
              std::string::npos);
}

TEST_F(ViewerTest, DotInFolderNameMakesTheRestTheExtension) {
    // The file itself has no extension; the ".html" in its folder's name must not make it an HTML
    // page.
    fs::create_directory(m_mails.path() / "mail.html.box");
    const std::string path = Mail("mail.html.box/message", kTwoParts);
    auto dlg = Open({path});
    EXPECT_EQ(Labels(*dlg), (std::vector<std::string>{"Text-1", "HTML-1"}));
    // A path ending in a dot has an empty extension and goes to the loader.
    const std::string dotted = m_mails.Write("page.html.", "<p>x</p>");
    dlg->ShowFile(dotted);
    // Without a header block it is plain text.
    EXPECT_EQ(Labels(*dlg), (std::vector<std::string>{"Text-1"}));
}

TEST_F(ViewerTest, SelectingATabNavigatesToItsPage) {
    auto dlg = Open({Mail("m.eml", kTwoParts)});
    GtkNotebook* notebook = GTK_NOTEBOOK(dlg->GetTabs().Widget());
    gtk_notebook_set_current_page(notebook, 1);
    // Opening the mail was load 1, so the page of the second tab is load 2.
    ASSERT_TRUE(WaitForLoads(*dlg, 2));
    EXPECT_EQ(dlg->GetLoads().target, dlg->GetPagePath(1));
    EXPECT_EQ(dlg->GetPageCount(), 2); // the navigation went ahead
}

TEST_F(ViewerTest, NavigationDifferingOnlyInCaseGoesAhead) {
    // Built by hand and not with Open, because the test needs the derived class.
    auto dlg = std::make_unique<TestViewerDlg>();
    dlg->SetCommandLineArgs({Mail("m.eml", kTwoParts)});
    ASSERT_TRUE(dlg->Create());
    std::string url = dlg->GetPagePath(1);
    // The cast keeps bytes above 127 from reaching toupper as negative numbers, which it does not
    // accept.
    for (char& c : url)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // Starts as the opposite of what is expected, so the check below fails if the handler leaves
    // it untouched.
    bool cancel = true;
    dlg->OnBeforeNavigate(url, &cancel);
    EXPECT_FALSE(cancel);
    EXPECT_EQ(dlg->GetPageCount(), 2);

    // Anything else is cancelled and shown as a new file.
    dlg->OnBeforeNavigate("https://example.org/news.html", &cancel);
    EXPECT_TRUE(cancel);
    EXPECT_EQ(Labels(*dlg), (std::vector<std::string>{"HTML"}));
    EXPECT_EQ(dlg->GetPagePath(0), "https://example.org/news.html");
    EXPECT_EQ(dlg->GetFileNameText(), "https://example.org/news.html");
}

// An HTML part whose first link covers the top-left corner of the page.
std::string LinkMail(const std::string& head, const std::string& target) {
    // Needs an absolute path and returns a string that has to be freed, which is done once it has
    // been copied into the text.
    gchar* uri = g_filename_to_uri(target.c_str(), nullptr, nullptr);
    const std::string text =
        "Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\n"
        "Content-Type: text/html\r\n\r\n" +
        head +
        "<style>a { position: absolute; left: 0; top: 0; width: 300px; height: 150px;"
        " display: block; }</style><a href=\"" +
        std::string(uri) +
        "\">first</a>\r\n--b\r\nContent-Type: text/plain\r\n\r\nsecond\r\n--b--\r\n";
    g_free(uri);
    return text;
}

TEST_F(ViewerTest, FollowedLinkToAnotherMailReplacesThePages) {
    // Written before the first mail, whose link needs its path.
    const std::string other = Mail("other.eml", "Content-Type: text/plain\r\n\r\nother\r\n");
    const std::string first = Mail("first.eml", LinkMail("", other));
    auto dlg = Open({first});
    // The second page's file is watched because the other mail has one page only and takes number
    // 1 again; the file with number 1 would exist in either case.
    const std::string oldPage = m_tmp.prefix() + "pml00002.html";
    ASSERT_TRUE(fs::exists(oldPage));
    // A click that comes before the page is laid out is simply repeated.
    ASSERT_TRUE(WaitUntil(
        [&] {
            ClickPage(*dlg, 60, 60);
            return WaitUntil([&] { return dlg->GetFileNameText() == other; }, 2000);
        },
        20000));
    EXPECT_EQ(Labels(*dlg), (std::vector<std::string>{"Text-1"}));
    EXPECT_FALSE(fs::exists(oldPage));
    // The file name changes before the view has gone to the new page, so the target is waited for
    // separately.
    ASSERT_TRUE(WaitUntil([&] { return dlg->GetLoads().target == dlg->GetPagePath(0); }, 20000));
    EXPECT_NE(testing_support::ReadAll(dlg->GetPagePath(0)).find("other"), std::string::npos);
}

TEST_F(ViewerTest, RefreshOfAPageDoesNotReplaceTheMail) {
    // To the mail itself (it would load it again and again) and to another.
    for (const std::string& target : {m_mails.prefix() + "self.eml", Mail("other.eml", "x")}) {
        gchar* uri = g_filename_to_uri(target.c_str(), nullptr, nullptr);
        const std::string mail = Mail(
            "self.eml",
            LinkMail("<meta http-equiv=\"refresh\" content=\"0;url=" + std::string(uri) + "\">",
                     target));
        g_free(uri);
        auto dlg = Open({mail});
        const std::vector<std::string> pages{dlg->GetPagePath(0), dlg->GetPagePath(1)};
        // A refresh with a delay of 0 would have fired well within this time.
        Settle(2000);
        // The paths alone would not prove much, since a reload uses the same numbers again; the
        // load count shows that nothing was loaded a second time.
        EXPECT_EQ(dlg->GetLoads().count, 1) << target;
        EXPECT_EQ(dlg->GetFileNameText(), mail);
        EXPECT_EQ((std::vector<std::string>{dlg->GetPagePath(0), dlg->GetPagePath(1)}), pages);
        EXPECT_TRUE(fs::exists(pages[0]));
    }
}

TEST_F(ViewerTest, PageFilesGoWithTheNextFileAndAtClose) {
    auto dlg = Open({Mail("m.eml", kTwoParts)});
    const std::vector<std::string> pages{dlg->GetPagePath(0), dlg->GetPagePath(1)};
    for (const auto& p : pages)
        EXPECT_TRUE(fs::exists(p));
    dlg->ShowFile(Mail("n.eml", "Content-Type: text/html\r\n\r\nn\r\n"));
    // Only the second file can show the clearing: the new mail has a single page, which takes over
    // the first number.
    EXPECT_FALSE(fs::exists(pages[1]));
    const std::string current = dlg->GetPagePath(0);
    EXPECT_TRUE(fs::exists(current));
    dlg->Close();
    EXPECT_FALSE(fs::exists(current));
    // Not just the current page but everything in the temporary folder has to be gone after the
    // close.
    EXPECT_TRUE(fs::is_empty(m_tmp.path()));
}

TEST_F(ViewerTest, PageFileThatCannotBeDeletedDoesNotStopClearing) {
    auto dlg = Open({Mail("m.eml", kTwoParts)});
    const std::string second = dlg->GetPagePath(1);
    // The first file is the one removed, so a clearing that gave up at the first failure would
    // leave the second behind.
    fs::remove(dlg->GetPagePath(0)); // removed by someone else
    dlg->ClearPages();
    EXPECT_EQ(dlg->GetPageCount(), 0);
    EXPECT_FALSE(fs::exists(second));
}

// The not-found page is pink in its file and in the view, whatever the
// theme's colours.
TEST_F(ViewerTest, NotFoundPageIsPinkInItsFileAndInTheView) {
    auto dlg = Open({m_mails.prefix() + "nowhere.eml"});
    Settle(500);
    ASSERT_EQ(dlg->GetPageCount(), 1);
    EXPECT_NE(testing_support::ReadAll(dlg->GetPagePath(0)).find("bgcolor=\"#ff0080\""),
              std::string::npos);
    // The page is listed as plain text but not among the themed ones, so it keeps its own
    // background.
    EXPECT_EQ(dlg->GetShownMail().plainPages, std::vector<std::string>{dlg->GetPagePath(0)});
    EXPECT_TRUE(dlg->GetShownMail().themedPages.empty());
    GdkRGBA theme{};
    ASSERT_TRUE(
        gdk_rgba_parse(&theme, ThemePageColours(GTK_WIDGET(dlg->GetWindow())).background.c_str()));
    const auto channel = [](double c) { return static_cast<guchar>(std::lround(c * 255)); };
    // If the theme's background happened to be this very pink, the check of the view would prove
    // nothing.
    ASSERT_FALSE(channel(theme.red) == 0xFF && channel(theme.green) == 0x00 &&
                 channel(theme.blue) == 0x80);
    const Rect page = ClientRect(*dlg, PageView(*dlg));
    ASSERT_GT(page.Width(), 40);
    ASSERT_GT(page.Height(), 40);
    GtkWidget* top = GTK_WIDGET(dlg->GetWindow());
    GdkWindow* window = gtk_widget_get_window(top);
    GtkWidget* browser = PageView(*dlg);
    int x = 0, y = 0;
    // The picture is taken from the top-level window, so the point, 20 pixels above the page's
    // lower edge, is converted from the view's coordinates to that window's.
    ASSERT_TRUE(gtk_widget_translate_coordinates(browser, top, page.Width() / 2, page.Height() - 20,
                                                 &x, &y));
    bool pink = false;
    WaitUntil(
        [&] {
            // One pixel of the window as drawn, taken again until it is pink or 10 seconds are
            // over, since the page may not be painted yet; a missing picture counts as not yet.
            GdkPixbuf* shot = gdk_pixbuf_get_from_window(window, x, y, 1, 1);
            if (!shot)
                return false;
            const guchar* px = gdk_pixbuf_get_pixels(shot);
            pink = px[0] == 0xFF && px[1] == 0x00 && px[2] == 0x80;
            g_object_unref(shot);
            return pink;
        },
        10000);
    EXPECT_TRUE(pink);
}

TEST_F(ViewerTest, PageErrorIsShownAboveThePages) {
    auto dlg = Open({Mail("m.eml", kTwoParts)});
    GtkWidget* bar = dlg->GetPageErrorBar();
    EXPECT_FALSE(Visible(bar));
    // Measured before the error, to show both where the bar appears and that the layout returns to
    // the same place.
    const Rect rcTabs = ClientRect(*dlg, dlg->GetTabs().Widget());
    const Rect rcBrowser = ClientRect(*dlg, PageView(*dlg));
    {
        // Holds for this block only, so the later ShowFile writes its pages to the usual folder
        // again.
        ScopedEnv tmp("TMPDIR", "/sys"); // nobody may create files there
        dlg->ShowFile(Mail("m.eml", kTwoParts));
    }
    Settle();
    EXPECT_EQ(dlg->GetPageCount(), 0);
    ASSERT_TRUE(Visible(bar));
    EXPECT_EQ(dlg->GetPageErrorText(),
              std::string("Cannot write a page file in /sys/: ") + std::strerror(EACCES));
    const Rect rcBar = ClientRect(*dlg, bar);
    EXPECT_GT(rcBar.Height(), 10);
    // The bar takes the place at the top where the tabs were, and the page area begins right at
    // its lower edge.
    EXPECT_EQ(rcBar.top, rcTabs.top);
    EXPECT_EQ(rcBar.left, rcTabs.left);
    EXPECT_EQ(rcBar.right, rcTabs.right);
    EXPECT_EQ(ClientRect(*dlg, dlg->GetPageArea()).top, rcBar.bottom);
    EXPECT_EQ(ClientRect(*dlg, PageView(*dlg)).top, rcBar.bottom);

    // A file whose pages can be written hides it again: the layout is as before.
    dlg->ShowFile(Mail("m.eml", kTwoParts));
    Settle();
    EXPECT_EQ(dlg->GetPageCount(), 2);
    EXPECT_FALSE(Visible(bar));
    EXPECT_EQ(ClientRect(*dlg, dlg->GetTabs().Widget()), rcTabs);
    EXPECT_EQ(ClientRect(*dlg, PageView(*dlg)), rcBrowser);
}

TEST_F(ViewerTest, StopRequestEndsALoadAtOnce) {
    auto dlg = Open();
    const std::string mail = Mail("many.eml", ManyParts(1000));
    // Requested before the load begins, so that ShowFile has to notice it by itself and return
    // without a page.
    platform::RequestStop();
    dlg->ShowFile(mail);
    const int nPages = dlg->GetPageCount();
    // The request stays in force until it is reset, so this comes before the checks and the second
    // load; the page count was taken beforehand.
    platform::ResetStopRequest();
    EXPECT_EQ(nPages, 0);
    EXPECT_TRUE(fs::is_empty(m_tmp.path()));
    dlg->ShowFile(mail);
    EXPECT_EQ(dlg->GetPageCount(), 1000);
    // Indexes start at 0 and file numbers at 1, so page 999 is file 1000; the numbering starts
    // over because the stopped load left nothing behind.
    EXPECT_EQ(dlg->GetPagePath(999), m_tmp.prefix() + "pml01000.html");
}

} // namespace
} // namespace viewer_test
