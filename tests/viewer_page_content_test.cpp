// A mail's page in the window's web view: web links go to the desktop's
// handler and the page opens nothing by itself, the charsets its parts
// declare, the mail's inline images, long lines wrapped.
#include "browser_support.h"
#include "locale_env.h"
#include "page_charset.h"
#include "viewer_copy.h"
#include "viewer_test_util.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <webkit2/webkit2.h>

#include <cairo.h>
#include <cstring>
#include <sys/inotify.h>
#include <unistd.h>

namespace viewer_test {
namespace {

namespace fs = std::filesystem;
using browser_test::Encode;
using browser_test::Listener;

WebKitWebView* Web(const CViewerDlg& dlg) {
    return WEBKIT_WEB_VIEW(dlg.GetWebView().Widget());
}

std::string Title(const CViewerDlg& dlg) {
    const char* title = webkit_web_view_get_title(Web(dlg));
    return title ? title : "";
}

// What the desktop's default handler for web and mail links was given so far
// (the test program's own handler, see window_main.cpp).
std::string Launched() {
    return testing_support::ReadAll(fs::path(g_get_user_data_dir()) / "launched-uris");
}

// A snapshot of the page: its visible part or the whole document.
struct Shot {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> argb;
    std::uint32_t At(int x, int y) const { return argb[static_cast<std::size_t>(y * width + x)]; }
};

Shot Snapshot(const CViewerDlg& dlg, WebKitSnapshotRegion region) {
    cairo_surface_t* surface = nullptr;
    bool done = false;
    std::pair<cairo_surface_t**, bool*> out{&surface, &done};
    webkit_web_view_get_snapshot(
        Web(dlg), region, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
        [](GObject* view, GAsyncResult* result, gpointer data) {
            auto* o = static_cast<std::pair<cairo_surface_t**, bool*>*>(data);
            *o->first = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
            *o->second = true;
        },
        &out);
    WaitUntil([&] { return done; }, 20000);
    Shot shot;
    if (!surface)
        return shot;
    cairo_surface_flush(surface);
    shot.width = cairo_image_surface_get_width(surface);
    shot.height = cairo_image_surface_get_height(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    shot.argb.resize(static_cast<std::size_t>(shot.width) * static_cast<std::size_t>(shot.height));
    for (int y = 0; data && y < shot.height; ++y)
        std::memcpy(&shot.argb[static_cast<std::size_t>(y * shot.width)], data + y * stride,
                    static_cast<std::size_t>(shot.width) * 4);
    cairo_surface_destroy(surface);
    return shot;
}

// An HTML part whose first link covers the top-left corner of the page.
std::string CornerLinkPage(const std::string& href, const std::string& more = "") {
    return "<html><head><title>Links</title><style>a { position: absolute; left: 0; top: 0;"
           " width: 300px; height: 150px; display: block; }</style></head><body>"
           "<a href=\"" +
           href + "\">news</a>" + more + "</body></html>";
}

// The HTML page first and shown first.
std::string HtmlMail(const std::string& html) {
    return "Content-Type: multipart/mixed; boundary=b\r\n\r\n"
           "--b\r\nContent-Type: text/html\r\n\r\n" +
           html + "\r\n--b\r\nContent-Type: text/plain\r\n\r\nplain\r\n--b--\r\n";
}

TEST_F(ViewerTest, WebLinkGoesToTheDefaultHandlerAndTheMailStays) {
    Listener origin;
    const std::string target = origin.Url() + "/news?id=1";
    const std::string mail = Mail(
        "news.eml", HtmlMail(CornerLinkPage(target, "<img src=\"" + origin.Url() + "/x.png\">")));
    auto dlg = Open({mail});
    const std::vector<std::string> pages{dlg->GetPagePath(0), dlg->GetPagePath(1)};
    const std::string before = Launched();
    // A click that comes before the page is laid out is simply repeated.
    ASSERT_TRUE(WaitUntil(
        [&] {
            ClickPage(*dlg, 60, 60);
            return WaitUntil([&] { return Launched() != before; }, 2000);
        },
        20000));
    Settle(500);
    EXPECT_EQ(Launched(), before + target + "\n");
    EXPECT_EQ(dlg->GetFileNameText(), mail);
    EXPECT_EQ((std::vector<std::string>{dlg->GetPagePath(0), dlg->GetPagePath(1)}), pages);
    for (const std::string& page : pages)
        EXPECT_TRUE(fs::exists(page)) << page;
    EXPECT_EQ(dlg->GetLoads().count, 1);
    EXPECT_EQ(Title(*dlg), "Links");
    EXPECT_EQ(origin.Connections(), 0);
}

TEST_F(ViewerTest, PageHandsOutNothingByItself) {
    Listener origin;
    const std::string mail =
        Mail("steer.eml",
             HtmlMail("<html><head><title>Steer</title><meta http-equiv=\"refresh\" "
                      "content=\"0;url=" +
                      origin.Url() + "/refresh\"></head><body><form action=\"" + origin.Url() +
                      "/form\"></form><script>document.forms[0].submit();</script>"
                      "<iframe src=\"mailto:someone@example.org\"></iframe></body></html>"));
    const std::string before = Launched();
    auto dlg = Open({mail});
    Settle(2500);
    EXPECT_EQ(Launched(), before);
    EXPECT_EQ(dlg->GetLoads().count, 1);
    EXPECT_EQ(dlg->GetFileNameText(), mail);
    EXPECT_EQ(origin.Connections(), 0);
}

// One part of a mail: its declared charset (as the Content-Type gives it),
// its bytes, and what the view must make of it.
struct CharsetCase {
    std::string contentType;
    std::string html; // UTF-8; encoded as `encoding` before it goes into the mail
    const char* encoding;
    std::string title;   // as the view must show it
    std::string charset; // what the view must report
};

TEST_F(ViewerTest, PagesAreReadInTheCharsetTheirPartDeclares) {
    auto page = [](const std::string& title, const std::string& head = "") {
        return "<html><head>" + head + "<title>" + title + "</title></head><body><p>" + title +
               "</p></body></html>";
    };
    const std::string russian = "Мир";
    const std::string japanese = "会議の日程について";
    const std::string polish = "Zażółć gęślą jaźń";
    const std::vector<CharsetCase> cases = {
        {"text/html; charset=windows-1251", page(russian), "WINDOWS-1251", russian, "windows-1251"},
        {"text/html; charset=\"ISO-2022-JP\"", page(japanese), "ISO-2022-JP", japanese,
         "ISO-2022-JP"},
        {"text/html; charset=iso-8859-2", page(polish), "ISO-8859-2", polish, "ISO-8859-2"},
        // The page's own declaration wins over its part's.
        {"text/html; charset=windows-1252", page(japanese, "<meta charset=\"Shift_JIS\">"),
         "SHIFT_JIS", japanese, "Shift_JIS"},
        // Nothing declared, or a name nobody knows: detection.
        {"text/html", page(japanese), "UTF-8", japanese, "UTF-8"},
        {"text/html; charset=shift-jiss", page(japanese + "。明日の午後三時から会議室で行います"),
         "SHIFT_JIS", japanese + "。明日の午後三時から会議室で行います", "SHIFT_JIS"},
        // Converted to UTF-8 by the loader, whatever the page says of itself.
        {"text/html; charset=utf-7", page("Frösche 日本", "<meta charset=\"utf-7\">"), "UTF-7",
         "Frösche 日本", "UTF-8"},
        {"text/html; charset=utf-16\r\nContent-Transfer-Encoding: 8bit",
         page("Frösche 日本", "<meta charset=\"utf-16\">"), "UTF-16LE", "Frösche 日本", "UTF-8"},
    };
    std::string mail = "Content-Type: multipart/mixed; boundary=b\r\n\r\n";
    for (const CharsetCase& c : cases)
        mail += "--b\r\nContent-Type: " + c.contentType + "\r\n\r\n" + Encode(c.html, c.encoding) +
                "\r\n";
    mail += "--b\r\nContent-Type: text/plain; charset=windows-1251\r\n\r\n" +
            Encode(russian, "WINDOWS-1251") + "\r\n--b--\r\n";
    auto dlg = Open({Mail("charsets.eml", mail)});
    ASSERT_EQ(dlg->GetPageCount(), static_cast<int>(cases.size()) + 1);
    GtkNotebook* notebook = GTK_NOTEBOOK(dlg->GetTabs().Widget());
    for (std::size_t i = 0; i <= cases.size(); ++i) {
        if (i > 0) {
            const int loads = dlg->GetLoads().count;
            gtk_notebook_set_current_page(notebook, static_cast<int>(i));
            ASSERT_TRUE(WaitForLoads(*dlg, loads + 1)) << i;
        }
        ASSERT_EQ(dlg->GetLoads().target, dlg->GetPagePath(static_cast<int>(i)));
        if (i == cases.size()) {
            EXPECT_EQ(dlg->GetLoads().charset, "windows-1251");
            break;
        }
        WaitUntil([&] { return Title(*dlg) == cases[i].title; }, 10000);
        EXPECT_EQ(Title(*dlg), cases[i].title) << cases[i].contentType;
        EXPECT_EQ(dlg->GetLoads().charset, cases[i].charset) << cases[i].contentType;
    }
}

// Short text that declares no charset and is not UTF-8: windows-1252 outside
// Japanese, the detector's answer in Japanese.
TEST_F(ViewerTest, ShortUndeclaredTextIsWindows1252OutsideJapanese) {
    const struct Case {
        const char* language;
        std::string bytes;
        bool japanese;
        const char* text; // as copied from the page, outside Japanese
    } cases[] = {
        {"LANG=en_US.UTF-8", "na\xEFve caf\xE9", false, "naïve café"},
        {"LANG=en_US.UTF-8", "se\xF1or", false, "señor"},
        {"LANG=ja_JP.UTF-8", "se\xF1or", true, nullptr},
    };
    for (const Case& c : cases) {
        const testing_support::ScopedLanguage language({c.language});
        ASSERT_TRUE(language.Applied()) << "missing locale: bash scripts/setup-deps.sh makes them";
        auto dlg = Open({Mail("short.eml", "Content-Type: text/plain\r\n\r\n" + c.bytes + "\r\n")});
        ASSERT_EQ(dlg->GetPageCount(), 1);
        if (c.japanese) {
            const std::string detected =
                platform::DetectCharset(testing_support::ReadAll(dlg->GetPagePath(0)));
            ASSERT_FALSE(detected.empty());
            EXPECT_EQ(dlg->GetLoads().charset, detected) << c.bytes;
            continue;
        }
        EXPECT_EQ(dlg->GetLoads().charset, "windows-1252") << c.bytes;
        EXPECT_EQ(CopyAll(*dlg, 20000), c.text);
    }
}

// A PNG of one colour.
std::string Png(int size, guint32 rgba) {
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, size, size);
    gdk_pixbuf_fill(pixbuf, rgba);
    gchar* buffer = nullptr;
    gsize length = 0;
    gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &length, "png", nullptr, nullptr);
    std::string png(buffer, length);
    g_free(buffer);
    g_object_unref(pixbuf);
    return png;
}

std::string Base64Lines(const std::string& bytes) {
    gchar* text = g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
    std::string all(text);
    g_free(text);
    std::string lines;
    for (std::size_t i = 0; i < all.size(); i += 76)
        lines += all.substr(i, 76) + "\r\n";
    return lines;
}

// Pixels of the shot in the box of 100 x 100 at x that have the colour.
int Coloured(const Shot& shot, int x0, std::uint32_t rgb) {
    int n = 0;
    for (int y = 10; y < 110 && y < shot.height; ++y)
        for (int x = x0 + 10; x < x0 + 110 && x < shot.width; ++x)
            n += (shot.At(x, y) & 0xffffff) == rgb;
    return n;
}

TEST_F(ViewerTest, InlineImagesOfTheMailAreDrawn) {
    Listener origin;
    constexpr std::uint32_t kGreen = 0x00a050;
    const std::string png = Png(120, 0x00a050ff);
    // Three images side by side: the mail's own part (base64), the same in
    // quoted-printable, an id that no part has.
    auto html = [&](const std::string& extra) {
        return "<html><body style=\"margin: 0; background: white\">"
               "<img src=\"cid:logo@pemblor.test\" style=\"position: absolute; left: 0; top: 0\">"
               "<img src=\"cid:qp%40pemblor.test\" style=\"position: absolute; left: 150px; "
               "top: 0\">"
               "<img src=\"cid:missing@pemblor.test\" style=\"position: absolute; left: 300px;"
               " top: 0; width: 120px; height: 120px\"><img src=\"" +
               origin.Url() + "/remote.png\">" + extra + "</body></html>";
    };
    gchar* qpText = nullptr;
    {
        std::string qp;
        for (const unsigned char c : png) {
            char hex[4];
            std::snprintf(hex, sizeof hex, "=%02X", c);
            qp += hex;
            if (qp.size() % 75 == 72)
                qp += "=\r\n";
        }
        qpText = g_strdup(qp.c_str());
    }
    const std::string mail =
        Mail("related.eml",
             "Content-Type: multipart/related; boundary=b\r\n\r\n"
             "--b\r\nContent-Type: text/html\r\n\r\n" +
                 html("") +
                 "\r\n--b\r\nContent-Type: image/png\r\nContent-Transfer-Encoding: base64\r\n"
                 "Content-ID: <logo@pemblor.test>\r\n\r\n" +
                 Base64Lines(png) +
                 "--b\r\nContent-Type: image/png\r\nContent-Transfer-Encoding: quoted-printable\r\n"
                 "Content-Id:   <qp@pemblor.test>  \r\n\r\n" +
                 qpText + "\r\n--b--\r\n");
    g_free(qpText);
    auto dlg = Open({mail});
    Shot shot;
    WaitUntil(
        [&] {
            shot = Snapshot(*dlg, WEBKIT_SNAPSHOT_REGION_VISIBLE);
            return Coloured(shot, 0, kGreen) == 100 * 100 &&
                   Coloured(shot, 150, kGreen) == 100 * 100;
        },
        20000);
    EXPECT_EQ(Coloured(shot, 0, kGreen), 100 * 100);
    EXPECT_EQ(Coloured(shot, 150, kGreen), 100 * 100);
    EXPECT_EQ(Coloured(shot, 300, kGreen), 0);

    // Another mail that names the first one's parts draws nothing.
    const std::string other =
        Mail("other.eml", "Content-Type: text/html\r\n\r\n" + html("") + "\r\n");
    dlg->ShowFile(other);
    ASSERT_TRUE(WaitForLoads(*dlg, 2));
    Settle(1000);
    shot = Snapshot(*dlg, WEBKIT_SNAPSHOT_REGION_VISIBLE);
    ASSERT_GT(shot.width, 420);
    for (int x : {0, 150, 300})
        EXPECT_EQ(Coloured(shot, x, kGreen), 0) << x;
    EXPECT_EQ(origin.Connections(), 0);
}

// A mail with inline images, an attached image (the images tab), a small
// attachment and a larger one is read from the one open of its load, and
// its signatures' survey: every page, picture, row and header line from it.
TEST_F(ViewerTest, TheShownMailIsOpenedAtMostTwice) {
    constexpr std::uint32_t kGreen = 0x00a050;
    const std::string png = Png(120, 0x00a050ff);
    const std::string mail = Mail(
        "opens.eml",
        "From: Alice <alice@example.org>\r\nSubject: Pictures\r\n"
        "Content-Type: multipart/mixed; boundary=o\r\n\r\n"
        "--o\r\nContent-Type: multipart/related; boundary=r\r\n\r\n"
        "--r\r\nContent-Type: text/html\r\n\r\n"
        "<html><body style=\"margin: 0; background: white\">"
        "<img src=\"cid:a@pemblor.test\" style=\"position: absolute; left: 0; top: 0\">"
        "<img src=\"cid:b@pemblor.test\" style=\"position: absolute; left: 150px; top: 0\">"
        "</body></html>\r\n"
        "--r\r\nContent-Type: image/png\r\nContent-Transfer-Encoding: base64\r\n"
        "Content-ID: <a@pemblor.test>\r\n\r\n" +
            Base64Lines(png) +
            "--r\r\nContent-Type: image/png\r\nContent-Transfer-Encoding: base64\r\n"
            "Content-ID: <b@pemblor.test>\r\n\r\n" +
            Base64Lines(png) +
            "--r--\r\n"
            "--o\r\nContent-Type: image/png\r\nContent-Disposition: attachment; "
            "filename=photo.png\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
            Base64Lines(png) +
            "--o\r\nContent-Type: text/plain\r\nContent-Disposition: attachment; "
            "filename=note.txt\r\n\r\nshort\r\n"
            "--o\r\nContent-Type: application/octet-stream\r\nContent-Disposition: attachment; "
            "filename=data.bin\r\n\r\n" +
            std::string(200, 'x') + "\r\n--o--\r\n");
    testing_support::OpenCounter opens(mail);
    ASSERT_TRUE(opens.Watching());
    auto dlg = Open({mail});
    Shot shot;
    EXPECT_TRUE(WaitUntil(
        [&] {
            shot = Snapshot(*dlg, WEBKIT_SNAPSHOT_REGION_VISIBLE);
            return Coloured(shot, 0, kGreen) == 100 * 100 &&
                   Coloured(shot, 150, kGreen) == 100 * 100;
        },
        20000));
    EXPECT_EQ(dlg->GetShownMail().images.size(), 1u);
    // The two inline pictures, the photo, the note (counted at once) and the data.
    const auto& rows = dlg->GetMessagePane().GetAttachments();
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_TRUE(rows[3].bSizeExact);
    EXPECT_EQ(rows[3].size, 5u);
    EXPECT_NE(std::string(gtk_window_get_title(dlg->GetWindow())).find("Pictures"),
              std::string::npos);
    // The images tab draws its image too.
    gtk_notebook_set_current_page(GTK_NOTEBOOK(dlg->GetTabs().Widget()), dlg->GetPageCount() - 1);
    EXPECT_TRUE(WaitForLoads(*dlg, 2));
    Settle(500);
    EXPECT_LE(opens.Count(), 2);
    EXPECT_GE(opens.Count(), 1);
}

TEST_F(ViewerTest, LongLinesWrapAtTheEdge) {
    // A plain-text line of 5000 characters, and an error page of a long name.
    const std::string line(5000, 'x');
    const std::string missing = m_mails.prefix() + std::string(600, 'y') + ".eml";
    auto dlg = Open({Mail("long.eml", "Content-Type: text/plain\r\n\r\n" + line + "\r\n")});
    for (int round = 0; round < 2; ++round) {
        if (round == 1) {
            dlg->ShowFile(missing);
            ASSERT_TRUE(WaitForLoads(*dlg, 2));
        }
        const int viewWidth = gtk_widget_get_allocated_width(GTK_WIDGET(Web(*dlg)));
        ASSERT_GT(viewWidth, 100);
        const Shot whole = Snapshot(*dlg, WEBKIT_SNAPSHOT_REGION_FULL_DOCUMENT);
        EXPECT_GT(whole.height, 0) << round;
        EXPECT_LE(whole.width, viewWidth) << round;
    }
}

} // namespace
} // namespace viewer_test
