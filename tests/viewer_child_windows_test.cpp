// The windows the main window opens of its own: the raw source of the shown
// mail (View > Message Source) and attached mails, forwarded or returned in a
// bounce; and the tab of attached images.
#include "image_tab.h"
#include "page_builder.h"
#include "source_window.h"
#include "viewer_test_util.h"

#include <glib/gi18n.h>
#include <webkit2/webkit2.h>

namespace {

using namespace viewer_test;
using namespace std::string_literals;

// ReadSourceText: what the window shows for a file.
struct SourceCase {
    // Becomes the last part of the test's name through the lambda of INSTANTIATE_TEST_SUITE_P, so
    // it must be unique in the suite and hold no spaces or dashes.
    const char* name;
    std::string bytes;
    std::uint64_t limit;
    std::string shownPrefix; // the text before any note
    // When false, the text must equal shownPrefix and nothing more; when true, a note must follow
    // the prefix.
    bool cut;
};

class SourceTextTest : public ViewerTest, public ::testing::WithParamInterface<SourceCase> {};

// Every case is checked for readable, valid UTF-8 text that starts with the prefix. Uncut cases
// then end with an exact comparison; for cut ones the test builds the note itself and looks for it
// behind the prefix.
TEST_P(SourceTextTest, ShowsTheBytesUpToTheLimitAndSaysWhereItIsCut) {
    const SourceCase& c = GetParam();
    const SourceText source = ReadSourceText(Mail("source.eml", c.bytes), c.limit);
    EXPECT_TRUE(source.readable);
    EXPECT_EQ(source.cut, c.cut);
    // Checked over the whole text, note included, because GTK's text functions take only UTF-8
    // while a mail file may hold any bytes.
    EXPECT_TRUE(
        g_utf8_validate(source.text.data(), static_cast<gssize>(source.text.size()), nullptr));
    ASSERT_GE(source.text.size(), c.shownPrefix.size());
    EXPECT_EQ(source.text.substr(0, c.shownPrefix.size()), c.shownPrefix);
    if (!c.cut) {
        EXPECT_EQ(source.text, c.shownPrefix);
        return;
    }
    // The note names the part shown and the whole file, in the user's language.
    gchar* shown = g_format_size(c.limit);
    // The note counts bytes of the file, not of the text: for "ab日本" cut at 4 it names 4 and 8
    // bytes, though the character at the cut was replaced.
    gchar* whole = g_format_size(c.bytes.size());
    gchar* note =
        g_strdup_printf(_("[The source is cut here: the first %s of %s are shown.]"), shown, whole);
    // Without a loaded translation both sides would fall back to the same English note and the
    // search below would still succeed, so the Japanese word is asked for first.
    EXPECT_NE(std::string(note).find("ソース"), std::string::npos) << note;
    // The search starts behind the prefix and does not fix the exact place, so a line break may
    // stand between the last byte shown and the note.
    EXPECT_NE(source.text.find(note, c.shownPrefix.size()), std::string::npos) << source.text;
    g_free(note);
    g_free(whole);
    g_free(shown);
}

// Holds an encoded subject, a tag and an entity: things a mail view would decode. The source must
// show them as they are written, CRLFs included.
const std::string kSmallMail = "From: a@example.org\r\nSubject: =?UTF-8?B?5pel5pys?=\r\n\r\n"
                               "body <b>&amp;</b>\r\n";

// A file of exactly the limit is not cut. In "cut" the header takes 14 bytes, so a limit of 20
// leaves six y. In "cutInsideACharacter" two of the three bytes of 日 remain and become one U+FFFD.
// The escape sequences in "notUtf8" are plain ASCII and stay. A zero byte is replaced too; the s
// suffix keeps it in the string, and the literal is split before "b" because the hex escape would
// otherwise take that letter in.
INSTANTIATE_TEST_SUITE_P(
    Files, SourceTextTest,
    ::testing::Values(SourceCase{"whole", kSmallMail, kMaxSourceBytes, kSmallMail, false},
                      SourceCase{"exactlyTheLimit", "12345678", 8, "12345678", false},
                      SourceCase{"cut", "Subject: x\r\n\r\n" + std::string(100, 'y'), 20,
                                 "Subject: x\r\n\r\nyyyyyy", true},
                      SourceCase{"cutInsideACharacter", "ab日本", 4, "ab\xEF\xBF\xBD", true},
                      SourceCase{"notUtf8", "caf\xE9\r\n\x1B$B$\"\x1B(B\r\n"s, 1000,
                                 "caf\xEF\xBF\xBD\r\n\x1B$B$\"\x1B(B\r\n", false},
                      SourceCase{"zeroBytes", "a\0b"s, 1000,
                                 "a\xEF\xBF\xBD"
                                 "b",
                                 false},
                      SourceCase{"empty", "", 1000, "", false}),
    [](const auto& info) { return std::string(info.param.name); });

// Long lines are cut at the line bound, at a character, with a mark that
// tells the size of the rest.
TEST_F(ViewerTest, SourceCutsLongLinesWithAMark) {
    struct Case {
        const char* name;
        std::string bytes;
        std::string shown; // with "[MARK n]" where the mark says n bytes
    };
    // As long as the line bound of 16 passed to ReadSourceText below; the two must change
    // together.
    const std::string at(16, 'a');
    // The bound counts a line without its ending, so 16 bytes and CRLF stay whole. In
    // "insideACharacter" the line has 15 + 3 + 1 = 19 bytes; 15 are kept and the mark says 4. In
    // "notUtf8" 15 bytes are kept and 5 counted, as bytes of the file before their replacement.
    // Each long line gets a mark of its own.
    const Case cases[] = {
        {"atTheBound", at + "\r\nb\r\n", at + "\r\nb\r\n"},
        {"oneBeyond", at + "z\r\nb\r\n", at + " [MARK 1]\r\nb\r\n"},
        {"lastLineWithoutEnd", "b\n" + at + "zzzz", "b\n" + at + " [MARK 4]"},
        // The character the bound falls into is left out whole.
        {"insideACharacter", std::string(15, 'a') + "\xE6\x97\xA5" + "x\n",
         std::string(15, 'a') + " [MARK 4]\n"},
        {"notUtf8", std::string(20, '\xE9') + "\n", std::string(15, '\xE9') + " [MARK 5]\n"},
        {"manyLongLines", at + at + "\n" + at + at + "\n",
         at + " [MARK 16]\n" + at + " [MARK 16]\n"},
    };
    for (const Case& c : cases) {
        std::string expected;
        // The cases are written in the file's bytes, but the text shown is valid UTF-8, so a stray
        // \xE9 has to become U+FFFD in the expectation as well.
        gchar* valid = g_utf8_make_valid(c.shown.data(), static_cast<gssize>(c.shown.size()));
        expected = valid;
        g_free(valid);
        // Swaps each placeholder for the translated mark. The loop ends because the inserted text
        // never contains "[MARK ".
        for (std::size_t mark; (mark = expected.find("[MARK ")) != std::string::npos;) {
            const std::size_t end = expected.find(']', mark);
            // The 6 is the length of "[MARK ": in "[MARK 16]" the closing bracket is 8 behind the
            // start, which leaves 8 - 6 = 2 digits.
            gchar* size = g_format_size(std::stoull(expected.substr(mark + 6, end - mark - 6)));
            gchar* text = g_strdup_printf(_("[… %s more on this line]"), size);
            expected.replace(mark, end + 1 - mark, text);
            g_free(text);
            g_free(size);
        }
        // The file limit of 1000 is above the size of every case, so only the line bound acts.
        // That is why cut must stay false below: a shortened line does not count as a cut file.
        const SourceText source = ReadSourceText(Mail("lines.eml", c.bytes), 1000, 16);
        EXPECT_EQ(source.text, expected) << c.name;
        EXPECT_FALSE(source.cut) << c.name;
    }
    // In the user's language.
    EXPECT_NE(std::string(_("[… %s more on this line]")), "[… %s more on this line]");
}

// Three kinds of failure: no file, a directory, and a device that opens and yields zeros without
// end. The last shows that a successful open is not enough to call a path readable.
TEST_F(ViewerTest, SourceOfAFileThatCannotBeReadSaysSo) {
    for (const std::string& path :
         {(m_mails.path() / "missing.eml").string(), m_mails.path().string(), "/dev/zero"s}) {
        const SourceText source = ReadSourceText(path);
        EXPECT_FALSE(source.readable) << path;
        EXPECT_EQ(source.text, _("[The mail file cannot be read.]")) << path;
        // The untranslated text must differ, or the comparison above would prove nothing about the
        // translation.
        EXPECT_NE(source.text, "[The mail file cannot be read.]");
    }
}

class SourceWindowTest : public ViewerTest {};

TEST_F(SourceWindowTest, CtrlUShowsTheRawMailInAWindowOfItsOwn) {
    // With no mail shown there is no source to show, so the action has to be disabled.
    auto empty = Open();
    EXPECT_FALSE(g_action_group_get_action_enabled(empty->GetActions(), "message-source"));
    empty->Close();

    const std::string mail = Mail("shown.eml", kSmallMail);
    auto dlg = Open({mail});
    const std::string page = dlg->GetPagePath(0);
    ASSERT_TRUE(g_action_group_get_action_enabled(dlg->GetActions(), "message-source"));
    input_events::FocusWindow(GTK_WIDGET(dlg->GetWindow()));
    PressKey(*dlg, GDK_KEY_u, GDK_CONTROL_MASK);
    // The key press is handled by the main loop, so the window is waited for. Activating the
    // action directly, further down, adds the window before the call returns.
    ASSERT_TRUE(WaitUntil([&] { return dlg->GetSourceWindows().size() == 1; }, 5000));
    const CSourceWindow& source = *dlg->GetSourceWindows().front();
    ASSERT_TRUE(source.IsOpen());
    // The text is the file byte for byte: subject still encoded, markup and CRLFs untouched.
    EXPECT_EQ(source.GetText(), kSmallMail);
    EXPECT_NE(std::string(gtk_window_get_title(source.GetWindow())).find("shown.eml"),
              std::string::npos);
    EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(source.GetWindow())));
    // The mail's window is unchanged.
    EXPECT_EQ(dlg->GetPagePath(0), page);
    EXPECT_EQ(dlg->GetPageCount(), 1);

    // From the menu: a second window; each closes alone.
    g_action_group_activate_action(dlg->GetActions(), "message-source", nullptr);
    ASSERT_EQ(dlg->GetSourceWindows().size(), 2u);
    GtkWindow* second = dlg->GetSourceWindows().back()->GetWindow();
    gtk_window_close(dlg->GetSourceWindows().front()->GetWindow());
    Settle();
    // The closed window keeps its entry in the list, so front() is still the first window and
    // back() the second; IsOpen tells them apart.
    EXPECT_FALSE(dlg->GetSourceWindows().front()->IsOpen());
    EXPECT_TRUE(dlg->GetSourceWindows().back()->IsOpen());
    EXPECT_TRUE(dlg->HasWindow());
    // They close with the mail's window.
    g_object_ref(second);
    dlg->Close();
    // The reference taken before Close keeps the widget alive, so its visibility can still be
    // asked once the main window has let go of it.
    EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(second)));
    g_object_unref(second);
}

// Many short lines make the file too long, so the file limit is tested here without the line
// bound.
TEST_F(SourceWindowTest, AMailBeyondTheBoundShowsItsFirst16MiBAndANote) {
    std::string line = "0123456789abcdefghijklmnopqrstuvwxyz0123456789abcdefghijklmnopqrstuvwxyz";
    line += "\r\n";
    std::string big = "Subject: big\r\nContent-Type: text/plain\r\n\r\n";
    // Ends at least 1 MiB beyond the limit, and by less than one 74-byte line more.
    while (big.size() < kMaxSourceBytes + (1u << 20))
        big += line;
    auto dlg = Open({Mail("big.eml", big)});
    dlg->OnMessageSource();
    ASSERT_EQ(dlg->GetSourceWindows().size(), 1u);
    const CSourceWindow& source = *dlg->GetSourceWindows().front();
    // The window is up at once and fills while it stays responsive.
    EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(source.GetWindow())));
    // Filling needs turns of the main loop, and none has run since OnMessageSource returned, so
    // the window cannot be full yet.
    EXPECT_FALSE(source.IsFilled());
    ASSERT_TRUE(WaitUntil([&] { return source.IsFilled(); }, 60000));
    const std::string text = source.GetText();
    ASSERT_GT(text.size(), kMaxSourceBytes);
    // Compares the two strings in place; a failed comparison of whole strings would print 16 MiB
    // each.
    EXPECT_EQ(text.compare(0, kMaxSourceBytes, big, 0, kMaxSourceBytes), 0);
    EXPECT_NE(text.find("ソース", kMaxSourceBytes), std::string::npos);
    // Leaves 400 bytes for the note, so no further part of the mail can have slipped in behind the
    // limit.
    EXPECT_LT(text.size(), kMaxSourceBytes + 400);
    dlg->Close();
}

// A mail of one 16 MiB line: the window holds the line's first bytes and the
// mark, and is filled at once; its memory does not grow with the line.
TEST_F(SourceWindowTest, AMailOfOneHugeLineIsCutAndShownAtOnce) {
    const std::string head = "Subject: one line\r\n\r\n";
    // With its 21 bytes of head and the final CRLF the mail is 23 bytes longer than
    // kMaxSourceBytes, so it exceeds the file limit as well as the line bound.
    std::string mail = head + std::string(kMaxSourceBytes, 'A') + "\r\n";
    auto dlg = Open({Mail("line.eml", mail)});
    dlg->OnMessageSource();
    ASSERT_EQ(dlg->GetSourceWindows().size(), 1u);
    const CSourceWindow& source = *dlg->GetSourceWindows().front();
    // Each turn of the main loop takes one piece of 256 KiB of the file.
    int turns = 0;
    // 16 MiB in pieces of 256 KiB take about 64 turns. The check below allows 100 for other
    // events; the 200 here only ends the loop if the window never fills.
    while (!source.IsFilled() && turns < 200) {
        // FALSE means do not block: a turn with nothing to do returns and is counted, so the test
        // cannot hang here.
        g_main_context_iteration(nullptr, FALSE);
        ++turns;
    }
    EXPECT_TRUE(source.IsFilled());
    EXPECT_LE(turns, 100);
    const std::string text = source.GetText();
    EXPECT_EQ(text.compare(0, head.size() + kMaxSourceLineBytes,
                           mail.substr(0, head.size() + kMaxSourceLineBytes)),
              0);
    // Nothing of the long line may follow its first kMaxSourceLineBytes bytes; the ellipsis sought
    // next belongs to the mark.
    EXPECT_EQ(text.find("AAAA", head.size() + kMaxSourceLineBytes), std::string::npos);
    EXPECT_NE(text.find("\u2026", head.size() + kMaxSourceLineBytes), std::string::npos);
    EXPECT_LT(text.size(), head.size() + kMaxSourceLineBytes + 400);
    dlg->Close();
}

// Attached mails: a forwarded one and the one a bounce returns.
struct AttachedMailCase {
    const char* name;
    std::string mail;
    std::vector<std::string> labels; // the first window's tabs
    // Words found only in the attached mail, looked for in the second window's first page.
    std::string innerText;
};

class AttachedMailTest : public ViewerTest,
                         public ::testing::WithParamInterface<AttachedMailCase> {};

TEST_P(AttachedMailTest, OpensInASecondWindowAndTheFirstKeepsItsPages) {
    const AttachedMailCase& c = GetParam();
    WriteSettings("[Display]\nShowHeaders=1\n");
    auto dlg = Open({Mail("outer.eml", c.mail)});
    ASSERT_EQ(Labels(*dlg), c.labels);
    // Kept to compare after the attached mail is open: the first window must neither rebuild nor
    // delete its page.
    const std::vector<std::string> pages = {dlg->GetPagePath(0)};
    const auto& rows = dlg->GetMessagePane().GetAttachments();
    // Stays -1 if no row has the type, and the assertion then stops the test before OpenAttachment
    // gets a bad index. The row is found by its MIME type since its position differs: the bounce
    // has a delivery report before the mail.
    int row = -1;
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i].type == "message/rfc822")
            row = static_cast<int>(i);
    ASSERT_GE(row, 0);
    ASSERT_TRUE(dlg->GetMessagePane().OpenAttachment(row));
    ASSERT_EQ(dlg->GetMessageWindows().size(), 1u);
    CViewerDlg& second = *dlg->GetMessageWindows().front();
    // The second window loads its page asynchronously, so its first load is waited for before the
    // page is read.
    ASSERT_TRUE(WaitForLoads(second, 1));
    EXPECT_NE(second.GetWindow(), dlg->GetWindow());
    EXPECT_NE(testing_support::ReadAll(second.GetPagePath(0)).find(c.innerText), std::string::npos);
    EXPECT_EQ(Labels(*dlg), c.labels);
    EXPECT_EQ(dlg->GetPagePath(0), pages[0]);
    EXPECT_TRUE(std::filesystem::exists(pages[0]));
    // A mail attached to the attached one opens from the second window.
    EXPECT_TRUE(second.GetMessageWindows().empty());
    dlg->Close();
}

// The inner mail is HTML, yet the first window shows no HTML tab for it: an attached mail gets one
// tab of its own kind.
const std::string kForwarded = "Subject: fwd\r\nContent-Type: multipart/mixed; boundary=m\r\n\r\n"
                               "--m\r\nContent-Type: text/plain\r\n\r\nsee below\r\n"
                               "--m\r\nContent-Type: message/rfc822\r\n\r\n"
                               "Subject: inner\r\nContent-Type: text/html\r\n\r\n"
                               "<p>the forwarded words</p>\r\n--m--\r\n";
const std::string kBounce =
    "Subject: Undelivered Mail Returned to Sender\r\n"
    "Content-Type: multipart/report; report-type=delivery-status; boundary=r\r\n\r\n"
    "--r\r\nContent-Type: text/plain\r\n\r\nThe mail could not be delivered.\r\n"
    "--r\r\nContent-Type: message/delivery-status\r\n\r\n"
    "Reporting-MTA: dns; mx.example.org\r\n\r\nFinal-Recipient: rfc822; x@example.org\r\n"
    "Action: failed\r\nStatus: 5.1.1\r\n"
    "--r\r\nContent-Type: message/rfc822\r\n\r\n"
    "Subject: my mail\r\n\r\nthe returned words\r\n--r--\r\n";

// In the bounce the delivery report is shown as text too and takes "Text-2", so the returned mail
// comes third.
INSTANTIATE_TEST_SUITE_P(
    Mails, AttachedMailTest,
    ::testing::Values(
        AttachedMailCase{"forwarded", kForwarded, {"Text-1", "転送-1"}, "the forwarded words"},
        AttachedMailCase{"bounce", kBounce, {"Text-1", "Text-2", "転送-1"}, "the returned words"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace

namespace {

// Images made in the test: w x h of one colour, in a format gdk-pixbuf writes.
std::string Picture(const char* format, int w, int h, guint32 rgba) {
    // FALSE leaves out the alpha channel, so the last byte of rgba has no effect: 0xff0000ff gives
    // plain red.
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, w, h);
    gdk_pixbuf_fill(pixbuf, rgba);
    gchar* buffer = nullptr;
    gsize size = 0;
    EXPECT_TRUE(gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, format, nullptr, nullptr));
    // Copied by length, as image data contains zero bytes.
    std::string bytes(buffer, size);
    g_free(buffer);
    g_object_unref(pixbuf);
    return bytes;
}

// A 1 x 1 GIF.
const std::string kGif = "GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\x00\x00\x00\x00\x00"
                         ",\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00;"s;
// Used both under its own type and as a false "evil.png"; neither may reach the images tab.
const std::string kSvg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\">"
                         "<rect width=\"10\" height=\"10\" fill=\"red\"/></svg>";

// Builds one part of a multipart mail. The mail around it must declare boundary=m and write the
// closing "--m--" itself. Base64Lines has to end with a line break, or the next boundary would not
// start a line. Without a contentId the header is left out.
std::string ImagePart(const std::string& type, const std::string& name, const std::string& bytes,
                      const std::string& contentId = {}) {
    return "--m\r\nContent-Type: " + type + "; name=\"" + name +
           "\"\r\nContent-Transfer-Encoding: base64\r\n" +
           (contentId.empty() ? "" : "Content-ID: <" + contentId + ">\r\n") + "\r\n" +
           Base64Lines(bytes);
}

// The visible page as the view draws it.
cairo_surface_t* Snapshot(const CViewerDlg& dlg) {
    // Lives on this function's stack and is filled by the callback through a pointer, so the
    // function turns the main loop until done is set.
    struct Result {
        cairo_surface_t* surface = nullptr;
        bool done = false;
    } result;
    webkit_web_view_get_snapshot(
        WEBKIT_WEB_VIEW(dlg.GetWebView().Widget()), WEBKIT_SNAPSHOT_REGION_VISIBLE,
        WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
        +[](GObject* view, GAsyncResult* res, gpointer data) {
            auto* r = static_cast<Result*>(data);
            // The finish call hands over a surface that the caller must destroy, or null on
            // failure; the tests take null as a reason to try again.
            r->surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(view), res, nullptr);
            r->done = true;
        },
        &result);
    WaitUntil([&] { return result.done; }, 20000);
    return result.surface;
}

// The rows of the snapshot, top to bottom, with how many of their pixels are
// (nearly) pure red.
std::vector<int> RedPerRow(cairo_surface_t* surface, int* width) {
    // Cairo requires a flush before a surface's pixels are read directly.
    cairo_surface_flush(surface);
    const int w = cairo_image_surface_get_width(surface);
    const int h = cairo_image_surface_get_height(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    std::vector<int> rows;
    for (int y = 0; y < h; ++y) {
        // The stride is in bytes and may be more than 4 * w, so the row is found on the byte
        // pointer and only then read as pixels.
        const auto* px = reinterpret_cast<const guint32*>(data + y * stride);
        int n = 0;
        for (int x = 0; x < w; ++x) {
            const guint32 p = px[x];
            // A pixel is one 32-bit number with red in bits 16 to 23, whatever the byte order:
            // 0xFFFF0000 gives r = 255, g = 0, b = 0. The loose bounds below let through the small
            // colour shifts of JPEG and scaling.
            const int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
            n += r > 200 && g < 60 && b < 60;
        }
        rows.push_back(n);
    }
    *width = w;
    return rows;
}

TEST(SniffImageTypeTest, TheBytesTellTheTypeNeverTheName) {
    // The heads are 16 to 18 bytes of real files, then near misses. WebP and WAVE share the RIFF
    // start and differ only from the ninth byte on. "BM not a bitmap!!!" is as long as the real
    // BMP head, so its length is not what rules it out. SVG and XML are text and give no type. The
    // s suffix keeps the zero bytes of the RIFF heads.
    const struct {
        std::string head;
        const char* type;
    } cases[] = {
        {Picture("png", 2, 2, 0xff0000ff).substr(0, 16), "image/png"},
        {Picture("jpeg", 2, 2, 0xff0000ff).substr(0, 16), "image/jpeg"},
        {Picture("bmp", 2, 2, 0xff0000ff).substr(0, 18), "image/bmp"},
        {kGif.substr(0, 16), "image/gif"},
        {"RIFF\x10\x00\x00\x00WEBPVP8 "s, "image/webp"},
        {"RIFF\x10\x00\x00\x00WAVEfmt "s, ""},
        {kSvg.substr(0, 16), ""},
        {"<?xml version=\"1", ""},
        {"BM not a bitmap!!!", ""},
        {"\x89PNG\r\n", ""}, // cut short
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SniffImageType(c.head), c.type) << c.head;
}

class ImageTabTest : public ViewerTest {};

TEST_F(ImageTabTest, ImageOnlyMailShowsItsImagesScaledToTheWidthInsteadOfTheNothingToShowPage) {
    const std::string mail =
        Mail("photo.eml", "Subject: photo\r\nContent-Type: image/png; "
                          "name=\"wide.png\"\r\nContent-Transfer-Encoding: "
                          "base64\r\n\r\n" +
                              Base64Lines(Picture("png", 3000, 1200, 0xff0000ff)));
    auto dlg = Open({mail});
    ASSERT_EQ(Labels(*dlg), std::vector<std::string>{"画像"});
    ASSERT_EQ(dlg->GetShownMail().images.size(), 1u);
    EXPECT_EQ(dlg->GetShownMail().images[0].name, "wide.png");
    const std::string page = testing_support::ReadAll(dlg->GetPagePath(0));
    EXPECT_EQ(page.find("photo.eml"), std::string::npos) << page; // not the nothing-to-show page
    EXPECT_NE(page.find("<figcaption>wide.png</figcaption>"), std::string::npos) << page;
    // Drawn whole at the width of the view: red from edge to edge (the
    // margins aside), then the page's background below it.
    ASSERT_TRUE(WaitUntil(
        [&] {
            // Taken anew on each try, since a page may have loaded before its image is drawn.
            cairo_surface_t* shot = Snapshot(*dlg);
            if (!shot)
                return false;
            int width = 0;
            const std::vector<int> rows = RedPerRow(shot, &width);
            cairo_surface_destroy(shot);
            // A row counts when over 80% of it is red, which leaves room for the margins. In a
            // view 1000 wide about 400 such rows are expected and 301 to 499 accepted; at its own
            // size the picture would be 1200 rows high.
            int redRows = 0;
            int lastRed = -1;
            for (int y = 0; y < static_cast<int>(rows.size()); ++y)
                if (rows[y] > width * 8 / 10) {
                    ++redRows;
                    lastRed = y;
                }
            // 3000 x 1200 scaled to the width w keeps its shape: w * 0.4 rows.
            return redRows > width * 3 / 10 && redRows < width / 2 &&
                   lastRed < static_cast<int>(rows.size()) - 10;
        },
        20000));
    // Read while the window is open; closing it must delete the page's file.
    const std::string path = dlg->GetPagePath(0);
    dlg->Close();
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(ImageTabTest, AttachedPhotosThatNoPageShowsComeAfterThePagesInOrder) {
    // Each part tests one rule. The HTML page shows shown.png, and its link differs from the
    // Content-ID in case, so the match must ignore case. beach.jpg has a Content-ID that no page
    // uses, so it stays. evil.png is SVG inside and is dropped; scan.dat is a PNG under a general
    // type and is taken.
    const std::string mail =
        "Subject: photos\r\nContent-Type: multipart/mixed; boundary=m\r\n\r\n"
        "--m\r\nContent-Type: text/html\r\n\r\n<p>see <img src=\"CID:Shown@x\"></p>\r\n" +
        ImagePart("image/png", "shown.png", Picture("png", 8, 8, 0x00ff00ff), "shown@x") +
        ImagePart("image/jpeg", "beach.jpg", Picture("jpeg", 40, 30, 0xff0000ff), "beach@x") +
        ImagePart("image/png", "evil.png", kSvg) + ImagePart("image/svg+xml", "drawing.svg", kSvg) +
        ImagePart("application/octet-stream", "scan.dat", Picture("png", 10, 10, 0xff0000ff)) +
        ImagePart("image/gif", "dot.gif", kGif) +
        "--m\r\nContent-Type: text/plain\r\n\r\nbye\r\n--m--\r\n";
    auto dlg = Open({Mail("photos.eml", mail)});
    EXPECT_EQ(Labels(*dlg), (std::vector<std::string>{"HTML-1", "Text-1", "画像"}));
    std::vector<std::pair<std::string, std::string>> shown;
    // The type comes from the bytes: scan.dat was sent as application/octet-stream and is listed
    // as image/png.
    for (const AttachedImage& image : dlg->GetShownMail().images)
        shown.emplace_back(image.name, image.type);
    EXPECT_EQ(shown, (std::vector<std::pair<std::string, std::string>>{{"beach.jpg", "image/jpeg"},
                                                                       {"scan.dat", "image/png"},
                                                                       {"dot.gif", "image/gif"}}));
    // The images page names them in that order; the view gets their bytes.
    const std::string page = testing_support::ReadAll(dlg->GetPagePath(2));
    const std::size_t beach = page.find("beach.jpg");
    const std::size_t scan = page.find("scan.dat");
    const std::size_t dot = page.find("dot.gif");
    // npos is the largest value, so a missing beach.jpg or scan.dat already breaks the order; only
    // the last name needs a check of its own.
    EXPECT_TRUE(beach < scan && scan < dot && dot != std::string::npos) << page;
    EXPECT_EQ(page.find("shown.png"), std::string::npos);
    EXPECT_EQ(page.find("svg"), std::string::npos);
    // Read before the tab is switched, so that the wait is for the load this switch causes and not
    // for an earlier one.
    const int loads = dlg->GetLoads().count;
    gtk_notebook_set_current_page(GTK_NOTEBOOK(dlg->GetTabs().Widget()), 2);
    ASSERT_TRUE(WaitForLoads(*dlg, loads + 1));
    ASSERT_TRUE(WaitUntil(
        [&] {
            cairo_surface_t* shot = Snapshot(*dlg);
            if (!shot)
                return false;
            int width = 0;
            const std::vector<int> rows = RedPerRow(shot, &width);
            cairo_surface_destroy(shot);
            // The two red pictures make 40 * 30 + 10 * 10 = 1300 pixels. The lower bound allows
            // for blurred JPEG edges, the upper one fails if small pictures are stretched to the
            // width of the view.
            int red = 0;
            for (int n : rows)
                red += n;
            // beach.jpg (40 x 30) and scan.dat (10 x 10), at their own size.
            return red > 1000 && red < 4000;
        },
        20000));
    dlg->Close();
    // The builder's pages, which pemblor-render lists, are as they were: the
    // images tab is the window's own.
    struct Labels : render::PageList {
        // The page's file is left to whoever receives it, so it is deleted here once its label is
        // noted.
        void AddPage(render::PageInfo page) override {
            labels.push_back(page.label);
            std::filesystem::remove(page.path);
        }
        int GetPageCount() const override { return static_cast<int>(labels.size()); }
        std::vector<std::string> labels;
    } built;
    // The numbers the labels start from: the first page of each kind becomes "Text-1" or "HTML-1".
    std::uint16_t text = 1;
    std::uint16_t html = 1;
    ASSERT_TRUE(render::LoadMailFile((m_mails.path() / "photos.eml").string(), built, text, html));
    EXPECT_EQ(built.labels, (std::vector<std::string>{"HTML-1", "Text-1"}));
}

} // namespace
