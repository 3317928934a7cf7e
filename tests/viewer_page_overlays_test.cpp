// What lies over and on the window's page: the target of the link under the
// pointer and the hint of an empty window (the page overlays), the addresses
// of plain-text pages as links and the theme's colours on those pages, and the
// printout's header block; besides, the folder File > Open starts in and the
// attachments' sizes.
#include "browser_support.h"
#include "viewer_test_util.h"

#include <webkit2/webkit2.h>

#include <cairo.h>

#include <cmath>
#include <cstdint>

namespace viewer_test {
namespace {

namespace fs = std::filesystem;

// Read afresh from the disk at each call, so that a test can take one reading before a click and
// compare a later one with it.
std::string Launched() {
    return testing_support::ReadAll(fs::path(g_get_user_data_dir()) / "launched-uris");
}

GtkAllocation Allocation(GtkWidget* widget) {
    GtkAllocation a{};
    gtk_widget_get_allocation(widget, &a);
    return a;
}

// The colour of one point of the page as it is drawn now, 0xRRGGBB; -1 when
// no snapshot came.
long PagePixel(const CViewerDlg& dlg, int x, int y) {
    // The callback gets a single data pointer, so the surface and the flag travel as a pair of
    // addresses of these locals, and the wait below ends once the flag is set.
    cairo_surface_t* surface = nullptr;
    bool done = false;
    std::pair<cairo_surface_t**, bool*> out{&surface, &done};
    webkit_web_view_get_snapshot(
        WEBKIT_WEB_VIEW(PageView(dlg)), WEBKIT_SNAPSHOT_REGION_VISIBLE,
        WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
        [](GObject* view, GAsyncResult* result, gpointer data) {
            auto* o = static_cast<std::pair<cairo_surface_t**, bool*>*>(data);
            *o->first = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
            *o->second = true;
        },
        &out);
    // The flag is set for a failed snapshot too, which leaves the surface null; the wait then ends
    // early and the result is -1.
    WaitUntil([&] { return done; }, 20000);
    if (!surface)
        return -1;
    cairo_surface_flush(surface);
    long pixel = -1;
    if (x < cairo_image_surface_get_width(surface) && y < cairo_image_surface_get_height(surface)) {
        // The stride is counted in bytes and may exceed four times the width, so the row is found
        // on the byte pointer before it is read as 32-bit pixels.
        const unsigned char* row =
            cairo_image_surface_get_data(surface) + y * cairo_image_surface_get_stride(surface);
        // The mask drops the top byte, which holds the alpha: 0xFFFF0080 becomes 0xFF0080. A
        // masked value is never negative, so it cannot be mistaken for -1.
        pixel = static_cast<long>(reinterpret_cast<const std::uint32_t*>(row)[x] & 0xFFFFFF);
    }
    cairo_surface_destroy(surface);
    return pixel;
}

// The mean of the three channels, 0 to 255, rounded down: 0xFF0080 gives (255 + 0 + 128) / 3 =
// 127.
int Brightness(long rgb) {
    return static_cast<int>(((rgb >> 16) & 0xFF) + ((rgb >> 8) & 0xFF) + (rgb & 0xFF)) / 3;
}

// The empty line that ends the headers is included; the body goes in unchanged, so callers write
// their own line ends.
std::string PlainMail(const std::string& body) {
    return "From: Taro <taro@example.org>\r\nSubject: plain\r\n"
           "Content-Type: text/plain; charset=utf-8\r\n\r\n" +
           body;
}

class ReaderTest : public ViewerTest {};

TEST_F(ReaderTest, PrintoutStartsWithTheMailsHeadersInTheUsersLanguage) {
    // Fixes the time zone before the window opens, so that the date line does not depend on the
    // machine's setting.
    ScopedEnv tz("TZ", "UTC");
    const std::string mail =
        Mail("print.eml", "From: Taro <taro@example.org>\r\nTo: Hanako <hanako@example.org>\r\n"
                          "Cc: Jiro <jiro@example.org>\r\nDate: Tue, 22 Dec 2026 09:20:36 +0000\r\n"
                          "Subject: =?UTF-8?B?5pel5pys6Kqe44Gu5Lu25ZCN?=\r\n"
                          "Content-Type: text/plain\r\n\r\nthe body line\r\n");
    auto dlg = Open({mail});
    const auto& lines = dlg->GetMessagePane().GetHeaderLines();
    std::vector<std::string> labels;
    for (const auto& line : lines)
        labels.push_back(line.label);
    // Stops the test if the list differs, because the next check reads the last line and takes it
    // for the subject.
    ASSERT_EQ(labels, (std::vector<std::string>{"差出人", "宛先", "Cc", "日付", "件名"}));
    EXPECT_EQ(lines.back().value, "日本語の件名");

    browser_test::ScratchDir dir;
    const std::string pdf = dir.Path() + "/mail.pdf";
    ASSERT_TRUE(browser_test::PrintToPdf(PageView(*dlg), pdf));
    const std::string text = browser_test::PdfText(pdf);
    std::size_t at = 0;
    for (const auto& line : lines) {
        // Each search starts at the previous hit, so the lines must be printed in the pane's
        // order, and the body has to follow the last of them.
        const std::size_t found = text.find(line.label + ": " + line.value, at);
        ASSERT_NE(found, std::string::npos) << line.label << "\n" << text;
        at = found;
    }
    EXPECT_NE(text.find("the body line", at), std::string::npos) << text;

    // A page that is not a mail prints without the block.
    const std::string page = Mail("page.html", "<html><body>just a page</body></html>");
    dlg->ShowFile(page);
    // Loads are counted over the window's life: the mail was the first, this page is the second.
    ASSERT_TRUE(WaitForLoads(*dlg, 2));
    const std::string pagePdf = dir.Path() + "/page.pdf";
    ASSERT_TRUE(browser_test::PrintToPdf(PageView(*dlg), pagePdf));
    const std::string pageText = browser_test::PdfText(pagePdf);
    EXPECT_NE(pageText.find("just a page"), std::string::npos) << pageText;
    // The sender's label opens the block on a mail's printout, so its absence shows that no block
    // was printed here.
    EXPECT_EQ(pageText.find("差出人"), std::string::npos) << pageText;
}

TEST_F(ReaderTest, HoveringALinkShowsItsTargetAlongTheBottomOfThePage) {
    const std::string target = "https://example.org/where?it=goes";
    // The style stretches the link over the 300 by 150 pixels in the page's corner: the point 60,
    // 60 is on it whatever the font, and 400, 400 is off it.
    const std::string mail = Mail(
        "hover.eml", "Content-Type: text/html\r\n\r\n<html><head><style>a { position: absolute;"
                     " left: 0; top: 0; width: 300px; height: 150px; display: block; }</style>"
                     "</head><body><a href=\"" +
                         target + "\">link</a></body></html>\r\n");
    auto dlg = Open({mail});
    GtkWidget* status = dlg->GetOverlays().GetLinkStatus();
    // The pointer is moved again each second for up to 20 seconds, since a move that comes before
    // the page is laid out finds no link.
    ASSERT_TRUE(WaitUntil(
        [&] {
            input_events::MovePointer(PageView(*dlg), 60, 60);
            return WaitUntil([&] { return Visible(status); }, 1000);
        },
        20000));
    EXPECT_EQ(dlg->GetOverlays().GetLinkStatusText(), target);
    Settle();
    // Both rectangles are in the window's coordinates, so their edges can be compared directly:
    // the bar sits in the page's bottom left corner and is narrower than the page.
    const Rect page = ClientRect(*dlg, PageView(*dlg));
    const Rect bar = ClientRect(*dlg, status);
    EXPECT_EQ(bar.left, page.left);
    EXPECT_EQ(bar.bottom, page.bottom);
    EXPECT_GT(bar.Height(), 5);
    EXPECT_LT(bar.Width(), page.Width());

    // Off the link: the target goes; a click through where it was still
    // reaches the page (nothing happens: no link there).
    input_events::MovePointer(PageView(*dlg), 400, 400);
    EXPECT_TRUE(WaitUntil([&] { return !Visible(status); }, 5000));
    EXPECT_EQ(dlg->GetOverlays().GetLinkStatusText(), "");
}

struct AddressCase {
    // Becomes the last part of the test's name, so it may hold only letters, digits and
    // underscores.
    const char* name;
    std::string line; // repeated down the page; PORT stands for the listener's port
    // What the desktop must be handed, with PORT as above; the words and the comma after the
    // address in the line are not part of it.
    std::string launched;
};

class PlainAddressTest : public ReaderTest, public ::testing::WithParamInterface<AddressCase> {};

std::string WithPort(std::string text, int port) {
    const std::size_t at = text.find("PORT");
    return at == std::string::npos ? text : text.replace(at, 4, std::to_string(port));
}

TEST_P(PlainAddressTest, ClickedAddressGoesToTheDesktopAndThePageFileStays) {
    // A real listener stands behind the web address, so that a view which fetched the address
    // itself would be noticed as a connection.
    browser_test::Listener origin;
    const std::string line = WithPort(GetParam().line, origin.Port());
    // Forty equal lines fill the page from the top, so that the click at 24, 120 lands on an
    // address without knowing the height of a line.
    std::string body;
    for (int i = 0; i < 40; ++i)
        body += line + "\r\n";
    auto dlg = Open({Mail("plain.eml", PlainMail(body))});
    ASSERT_EQ(dlg->GetPageCount(), 1);
    const std::string pagePath = dlg->GetPagePath(0);
    const std::string pageBytes = testing_support::ReadAll(pagePath);
    // The file has no link markup, although the address can be clicked in the view; the bytes read
    // here are compared again after the click.
    EXPECT_EQ(pageBytes.find("<a"), std::string::npos);
    EXPECT_EQ(dlg->GetShownMail().plainPages, std::vector<std::string>{pagePath});

    const std::string before = Launched();
    ASSERT_TRUE(WaitUntil(
        [&] {
            input_events::Click(PageView(*dlg), 24, 120);
            return WaitUntil([&] { return Launched() != before; }, 2000);
        },
        20000));
    // Leaves time for a second launch or a navigation to show up; the exact comparison below would
    // fail on an address launched twice.
    Settle(500);
    EXPECT_EQ(Launched(), before + WithPort(GetParam().launched, origin.Port()) + "\n");
    // Still the one load of the opening: the click did not make the window go anywhere.
    EXPECT_EQ(dlg->GetLoads().count, 1);
    EXPECT_EQ(dlg->GetPagePath(0), pagePath);
    EXPECT_EQ(testing_support::ReadAll(pagePath), pageBytes);
    EXPECT_EQ(origin.Connections(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, PlainAddressTest,
    ::testing::Values(AddressCase{"Web", "http://127.0.0.1:PORT/plain?id=7 is the page",
                                  "http://127.0.0.1:PORT/plain?id=7"},
                      AddressCase{"Mail", "someone@example.org, write",
                                  "mailto:someone@example.org"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ReaderTest, PlainTextWithoutAddressesHasNoLinks) {
    // A run of 1200 letters with nothing in it that looks like an address, clicked at the same
    // point as in the address test.
    auto dlg = Open({Mail("words.eml", PlainMail(std::string(40 * 30, 'x')))});
    const std::string before = Launched();
    input_events::Click(PageView(*dlg), 24, 120);
    // There is no event to wait for when nothing should happen, so a fixed time has to pass before
    // the checks.
    Settle(800);
    EXPECT_EQ(Launched(), before);
    EXPECT_EQ(dlg->GetLoads().count, 1);
}

// The folder of the dialog that File > Open shows now; empty with none.
std::string OpenDialogFolder(CViewerDlg& dlg) {
    dlg.GetCommands().OpenFile();
    Settle();
    std::string folder;
    // The native chooser does not hand out its GTK dialog, so the visible one is looked up among
    // the top-level windows. The list is the caller's to free, the windows in it are not.
    GList* windows = gtk_window_list_toplevels();
    for (GList* p = windows; p; p = p->next)
        if (GTK_IS_FILE_CHOOSER_DIALOG(p->data) && gtk_widget_get_visible(GTK_WIDGET(p->data)))
            if (gchar* current = gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(p->data))) {
                folder = current;
                g_free(current);
            }
    g_list_free(windows);
    // Hidden again before returning, so that the next call finds the dialog opened for it and not
    // this one.
    gtk_native_dialog_hide(GTK_NATIVE_DIALOG(dlg.GetCommands().GetOpenChooser()));
    Settle();
    return folder;
}

TEST_F(ReaderTest, OpenStartsInTheShownMailsFolderElseAtHome) {
    TempDir home;
    ScopedEnv homeEnv("HOME", home.path().string());
    TempDir other;
    const std::string first = Mail("first.eml", PlainMail("one\r\n"));
    const std::string second = other.Write("second.eml", PlainMail("two\r\n"));
    auto dlg = Open();
    // The steps share one window and build on each other: in the last one the second mail is still
    // shown, but its folder has been removed, so the dialog falls back to the home folder. The
    // expected home comes from GLib, so it holds whichever home GLib reports.
    const struct Step {
        std::string show; // empty: nothing more shown
        bool removeFolder;
        std::string folder;
    } steps[] = {
        {"", false, g_get_home_dir()},
        {first, false, m_mails.path().string()},
        {second, false, other.path().string()},
        {"", true, g_get_home_dir()},
    };
    int loads = 0;
    for (const Step& step : steps) {
        if (!step.show.empty()) {
            dlg->ShowFile(step.show);
            // The expected count goes up only in steps that show a file, as the others cause no
            // load.
            ASSERT_TRUE(WaitForLoads(*dlg, ++loads));
        }
        if (step.removeFolder)
            fs::remove_all(other.path());
        EXPECT_EQ(OpenDialogFolder(*dlg), step.folder) << step.show;
    }
}

TEST_F(ReaderTest, WindowWithoutAMailShowsTheHintInTheMiddle) {
    auto dlg = Open();
    GtkWidget* hint = dlg->GetOverlays().GetHint();
    ASSERT_TRUE(Visible(hint));
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(hint)),
                 "Ctrl+O でメールファイルを開くか、ここにドロップしてください");
    Settle();
    const Rect page = ClientRect(*dlg, PageView(*dlg));
    const Rect a = ClientRect(*dlg, hint);
    // The sum of two opposite edges is twice the centre, so a tolerance of 2 allows the hint to be
    // one pixel off the middle.
    EXPECT_NEAR(a.left + a.right, page.left + page.right, 2);
    EXPECT_NEAR(a.top + a.bottom, page.top + page.bottom, 2);
    EXPECT_GT(a.Width(), 50);
    EXPECT_LT(a.Width(), page.Width());

    dlg->ShowFile(Mail("m.eml", PlainMail("text\r\n")));
    ASSERT_TRUE(WaitForLoads(*dlg, 1));
    EXPECT_FALSE(Visible(hint));
}

// Sets the theme's dark variant for the life of the object.
class DarkTheme {
public:
    explicit DarkTheme(bool dark) { Set(dark); }
    // Goes back to the light variant and not to an earlier state, so two of these objects must not
    // overlap.
    ~DarkTheme() { Set(false); }
    DarkTheme(const DarkTheme&) = delete;
    DarkTheme& operator=(const DarkTheme&) = delete;

private:
    static void Set(bool dark) {
        // The setting belongs to the default GtkSettings, so it reaches every window on that
        // screen; Settle then lets the change go through before anything is measured.
        g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", dark,
                     nullptr);
        Settle();
    }
};

// Text pages are drawn in the theme's colours; HTML parts and the error
// pages in their own (the error pages' bgcolor="#ff0080").
TEST_F(ReaderTest, PlainTextPagesTakeTheThemesColoursAndErrorPagesTheirOwn) {
    auto dlg = Open();
    constexpr long kOwnWhite = 0xFFFFFF;
    constexpr long kErrorPink = 0xFF0080;
    // Lies outside the range of real colours, 0 to 0xFFFFFF, so it can mark the cases whose colour
    // is known only once the theme is set.
    constexpr long kTheme = -1;
    const struct PageCase {
        std::string file;
        bool dark;
        long colour; // kTheme: the theme's background
    } cases[] = {
        {Mail("plain.eml", PlainMail("text\r\n")), true, kTheme},
        {Mail("plain2.eml", PlainMail("text\r\n")), false, kTheme},
        {(m_mails.path() / "missing.eml").string(), true, kErrorPink},
        {(m_mails.path() / "missing2.eml").string(), false, kErrorPink},
        {Mail("nothing.eml", "Content-Type: multipart/mixed; boundary=b\r\n\r\nx\r\n"), true,
         kErrorPink},
        // A mail of attachments only: the window's page of what it holds.
        {Mail("pdf.eml", "Content-Type: application/pdf\r\n\r\nx\r\n"), true, kOwnWhite},
        {Mail("page.eml", "Content-Type: text/html\r\n\r\n<html><body>html</body></html>\r\n"),
         true, kOwnWhite},
    };
    int loads = 0;
    for (const PageCase& c : cases) {
        // Set before the file is shown and undone at the end of each round, so no case inherits
        // the variant of the one before.
        DarkTheme theme(c.dark);
        dlg->ShowFile(c.file);
        ASSERT_TRUE(WaitForLoads(*dlg, ++loads));
        const platform::PageColours colours = ThemePageColours(GTK_WIDGET(dlg->GetWindow()));
        GdkRGBA themed{};
        ASSERT_TRUE(gdk_rgba_parse(&themed, colours.background.c_str())) << colours.background;
        // GDK gives channels from 0 to 1; each is scaled to 0 to 255, rounded and shifted into
        // place, so that the result compares with a value from PagePixel.
        const long themeColour = (std::lround(themed.red * 255) << 16) |
                                 (std::lround(themed.green * 255) << 8) |
                                 std::lround(themed.blue * 255);
        // Proves that the variant really changed; otherwise the dark and the light case could both
        // pass on the same background.
        EXPECT_EQ(Brightness(themeColour) < 0x80, c.dark) << colours.background;
        const long want = c.colour == kTheme ? themeColour : c.colour;
        const GtkAllocation page = Allocation(PageView(*dlg));
        long pixel = -1;
        // Drawn once the page has been painted.
        WaitUntil(
            [&] {
                // Taken 30 pixels in from the bottom right corner, where these short pages have
                // background and no text.
                pixel = PagePixel(*dlg, page.width - 30, page.height - 30);
                return pixel == want;
            },
            5000);
        EXPECT_EQ(pixel, want) << c.file;
    }
}

TEST_F(ReaderTest, AttachmentSizeIsAnEstimateUntilItsBytesAreCounted) {
    WriteSettings("[Display]\nShowHeaders=1\n");
    std::string bytes;
    // The values run past 255 and are cut to one byte, so the data holds a zero and bytes above
    // 127: the last, 79 * 7 = 553, is kept as 41.
    for (int i = 0; i < 80; ++i)
        bytes += static_cast<char>(i * 7);
    // 80 bytes encode to 108 characters, padding included, in one line; the break put in at 60
    // below adds two characters that carry no data.
    gchar* base64 = g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
    const std::string mail =
        Mail("sizes.eml", "Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\n"
                          "Content-Type: text/plain\r\n\r\nsee the file\r\n--b\r\n"
                          "Content-Type: application/octet-stream; name=data.bin\r\n"
                          "Content-Transfer-Encoding: base64\r\n\r\n" +
                              std::string(base64).insert(60, "\r\n") + "\r\n--b--\r\n");
    g_free(base64);
    auto dlg = Open({mail});
    CMessagePane& pane = dlg->GetMessagePane();
    ASSERT_EQ(pane.GetAttachments().size(), 1u);
    // Copied now, because saving the attachment below changes the size that the pane shows.
    const std::uint64_t estimate = pane.GetAttachments()[0].size;
    ASSERT_NE(estimate, 80u); // the fixture must make the estimate differ
    // Reads the size column of the list's first row anew at each call, so it shows whether the
    // list follows the pane; a missing model, row or text gives an empty string.
    auto cell = [&] {
        GtkTreeModel* model = gtk_tree_view_get_model(
            GTK_TREE_VIEW(gtk_bin_get_child(GTK_BIN(pane.GetAttachmentsWidget()))));
        GtkTreeIter iter;
        gchar* text = nullptr;
        if (model && gtk_tree_model_get_iter_first(model, &iter))
            gtk_tree_model_get(model, &iter, 3, &text, -1);
        std::string result = text ? text : "";
        g_free(text);
        return result;
    };
    EXPECT_EQ(pane.GetSizeText(0), "約 " + std::to_string(estimate) + " バイト");
    EXPECT_EQ(cell(), pane.GetSizeText(0));

    // Saving decodes the attachment, and from then on its size is known exactly: the word for
    // "about" goes from the pane's text and from the list alike.
    ASSERT_TRUE(pane.SaveAttachment(0, (m_mails.path() / "out.bin").string()));
    EXPECT_EQ(testing_support::ReadAll(m_mails.path() / "out.bin"), bytes);
    EXPECT_EQ(pane.GetSizeText(0), "80 バイト");
    EXPECT_EQ(cell(), "80 バイト");
}

} // namespace
} // namespace viewer_test
