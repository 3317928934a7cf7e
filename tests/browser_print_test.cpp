// The header block of a printout: printed to a PDF file and read back.
#include "browser_support.h"
#include "print_header.h"
#include "web_view.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <array>
#include <cstdio>
#include <memory>
#include <string>

namespace {

using browser_test::ScratchDir;
using browser_test::WaitUntil;
using platform::PrintHeaderLine;

TEST(PrintHeaderStyleSheetTest, LinesBecomeOneEscapedCssString) {
    EXPECT_EQ(platform::PrintHeaderStyleSheet({}), "");
    // The lines share one CSS string, so each character that could end or break it has to arrive
    // escaped: a quote as \" and a backslash doubled, while braces may stay as they are inside the
    // string.
    const std::string css = platform::PrintHeaderStyleSheet(
        {{"From", "Taro \"T\" <t@example.org>"}, {"Subject", "a\\b}\n{c\x01"}});
    EXPECT_NE(css.find("@media print"), std::string::npos) << css;
    // The break between two lines and the one inside the subject both become \A, and the control
    // character 0x01 becomes \1. The blank after each code ends the escape in CSS and is not
    // shown; without it a following hex digit would be read as part of the code.
    EXPECT_NE(css.find("content: \"From: Taro \\\"T\\\" <t@example.org>\\A Subject: "
                       "a\\\\b}\\A {c\\1 \";"),
              std::string::npos)
        << css;
}

bool PrintToFile(WebKitWebView* view, const std::string& pdf) {
    return browser_test::PrintToPdf(GTK_WIDGET(view), pdf);
}

using browser_test::PdfText;

TEST(PrintHeaderTest, PrintoutStartsWithTheHeaderLines) {
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 640, 480);
    auto view = std::make_unique<platform::WebView>(platform::WebViewOptions{});
    gtk_container_add(GTK_CONTAINER(window), view->Widget());
    gtk_widget_show_all(window);
    int loads = 0;
    view->SetPageLoadedHandler([&](const std::string&) { ++loads; });
    ScratchDir dir;
    const std::string page =
        dir.Write("p.html", "<html><body><PRE>\r\nthe body line\r\n</PRE></body></html>");
    view->SetLocalAccess({page}, {});
    view->Navigate(page);
    ASSERT_TRUE(WaitUntil([&] { return loads == 1; }, 60000));
    auto* web = WEBKIT_WEB_VIEW(view->Widget());

    // Set after the load with no new navigation, so the header must reach a page that is already
    // shown.
    platform::SetPrintHeader(view->Widget(),
                             {{"From", "Taro <taro@example.org>"}, {"Subject", "日本語の件名"}});
    const std::string with = dir.Path() + "/with.pdf";
    ASSERT_TRUE(PrintToFile(web, with));
    const std::string text = PdfText(with);
    const std::size_t from = text.find("From: Taro <taro@example.org>");
    const std::size_t subject = text.find("Subject: 日本語の件名");
    const std::size_t body = text.find("the body line");
    // Only the body needs its own check for npos: that is the largest value, so a missing From or
    // Subject fails one of the comparisons below.
    ASSERT_NE(body, std::string::npos) << text;
    EXPECT_LT(from, subject) << text;
    EXPECT_LT(subject, body) << text;

    // Taken away again: the printout is the page alone.
    platform::SetPrintHeader(view->Widget(), {});
    const std::string without = dir.Path() + "/without.pdf";
    ASSERT_TRUE(PrintToFile(web, without));
    const std::string plain = PdfText(without);
    // Finding the body first shows that the PDF text was read, so the missing name is not just an
    // empty result.
    EXPECT_NE(plain.find("the body line"), std::string::npos) << plain;
    EXPECT_EQ(plain.find("Taro"), std::string::npos) << plain;
    view.reset();
    gtk_widget_destroy(window);
}

} // namespace
