// The commands added to the main window, driven through its menu and keys:
// File > Open, closing, refreshing, the find bar, printing and zooming.
#include "viewer_test_util.h"

#include "page_tools.h"

namespace {

using namespace viewer_test;

// Two text parts, each shown as its own page. "zebra" occurs twice and only in the second part,
// "apples" only in the first, so the match counts expected by the find test depend on this
// wording.
const std::string kFindTabs = "Content-Type: multipart/mixed; boundary=b\r\n\r\n"
                              "--b\r\nContent-Type: text/plain\r\n\r\nonly apples here\r\n"
                              "--b\r\nContent-Type: text/plain\r\n\r\nzebra and zebra\r\n"
                              "--b--\r\n";

class CommandsTest : public ViewerTest {};

TEST_F(CommandsTest, FileOpenAtTheTopShowsTheChosenMail) {
    auto dlg = Open({Mail("first.eml", "Subject: a\r\n\r\nfirst\r\n")});
    // Open at the top, Print and Save Attachments, then Exit and About in
    // their order.
    EXPECT_EQ(
        SubmenuLabels(MenuItem(*dlg, {"ﾌｧｲﾙ(_F)"})),
        (std::vector<std::string>{"開く(_O)...", "-", "印刷(_P)...", "添付ファイルを保存(_T)...",
                                  "-", "終了(_X)", "ﾊﾞｰｼﾞｮﾝ情報(_A)"}));

    // Written after the first mail is already open, so its path and text can only reach the window
    // through the chooser.
    const std::string second = Mail("second.eml", "Subject: b\r\n\r\nsecond\r\n");
    PressKey(*dlg, GDK_KEY_o, GDK_CONTROL_MASK);
    GtkWidget* chooser = nullptr;
    ASSERT_TRUE(WaitUntil([&] {
        chooser = VisibleToplevel(GTK_TYPE_FILE_CHOOSER_DIALOG);
        return chooser != nullptr;
    }));
    EXPECT_EQ(gtk_file_chooser_get_action(GTK_FILE_CHOOSER(chooser)), GTK_FILE_CHOOSER_ACTION_OPEN);
    // The caller owns the returned list but not the filters in it, so g_slist_free releases just
    // the list nodes.
    GSList* filters = gtk_file_chooser_list_filters(GTK_FILE_CHOOSER(chooser));
    EXPECT_EQ(g_slist_length(filters), 2u);
    g_slist_free(filters);
    ASSERT_TRUE(gtk_file_chooser_select_filename(GTK_FILE_CHOOSER(chooser), second.c_str()));
    // GTK applies the selection asynchronously, so pending work is let through before the dialog
    // is accepted.
    Settle();
    // Read before the response is sent; a count taken afterwards could already include the new
    // load, and the wait for one more would then time out.
    const int nLoads = dlg->GetLoads().count;
    gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
    ASSERT_TRUE(WaitForLoads(*dlg, nLoads + 1));
    EXPECT_EQ(dlg->GetFileNameText(), second);
    EXPECT_NE(testing_support::ReadAll(dlg->GetPagePath(0)).find("second"), std::string::npos);
}

struct CloseKey {
    // The name becomes part of the generated test name, where googletest accepts only letters,
    // digits and underscores, hence "CtrlW" without a plus sign.
    guint keyval;
    const char* name;
};
class CloseKeyTest : public ViewerTest, public testing::WithParamInterface<CloseKey> {};

TEST_P(CloseKeyTest, ClosesTheWindowAsExitDoes) {
    auto dlg = Open({Mail("m.eml", "Subject: a\r\n\r\nhello\r\n")});
    PressKey(*dlg, GetParam().keyval, GDK_CONTROL_MASK);
    // The dlg object outlives its window, so it can still be asked after the close.
    EXPECT_FALSE(dlg->HasWindow());
}

INSTANTIATE_TEST_SUITE_P(Keys, CloseKeyTest,
                         testing::Values(CloseKey{GDK_KEY_w, "CtrlW"},
                                         CloseKey{GDK_KEY_q, "CtrlQ"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Ctrl+R is Reply, as in mail readers (the reply tests); F5 reloads.
TEST_F(CommandsTest, F5ReloadsThePage) {
    auto dlg = Open({Mail("m.eml", "Subject: a\r\n\r\nhello\r\n")});
    const int nLoads = dlg->GetLoads().count;
    PressKey(*dlg, GDK_KEY_F5, GdkModifierType(0));
    ASSERT_TRUE(WaitForLoads(*dlg, nLoads + 1));
    EXPECT_EQ(dlg->GetLoads().target, dlg->GetPagePath(0));
}

TEST_F(CommandsTest, FindBarFindsAWordOnTheSecondTab) {
    auto dlg = Open({Mail("tabs.eml", kFindTabs)});
    CViewerCommands& commands = dlg->GetCommands();
    gtk_notebook_set_current_page(GTK_NOTEBOOK(dlg->GetTabs().Widget()), 1);
    // The search covers the page on show, so the second page must be the load target before the
    // bar is used.
    ASSERT_TRUE(WaitUntil([&] { return dlg->GetLoads().target == dlg->GetPagePath(1); }, 20000));
    // Measured before the bar opens, as the reference for checking that the bar overlays the page
    // without moving it.
    const Rect rcBrowser = ClientRect(*dlg, PageView(*dlg));
    PressKey(*dlg, GDK_KEY_f, GDK_CONTROL_MASK);
    ASSERT_TRUE(commands.IsFindBarShown());
    EXPECT_TRUE(gtk_widget_is_focus(commands.GetFindEntry()));
    Settle();
    // Over the page, which keeps its place.
    const Rect rcBar = ClientRect(*dlg, commands.GetFindBar());
    EXPECT_EQ(rcBar.top, rcBrowser.top);
    EXPECT_EQ(rcBar.right, rcBrowser.right);
    EXPECT_EQ(ClientRect(*dlg, PageView(*dlg)), rcBrowser);

    gtk_entry_set_text(GTK_ENTRY(commands.GetFindEntry()), "ZEBRA");
    // A negative count means that no result has arrived yet. The upper-case text must still match
    // the two lower-case words, giving 2.
    ASSERT_TRUE(WaitUntil([&] { return commands.GetMatchCount() >= 0; }, 10000));
    EXPECT_EQ(commands.GetMatchCount(), 2);
    PressKey(*dlg, GDK_KEY_Return, GdkModifierType(0));
    PressKey(*dlg, GDK_KEY_Return, GDK_SHIFT_MASK);
    EXPECT_TRUE(dlg->HasWindow()); // Enter in the bar does not close the window
    gtk_entry_set_text(GTK_ENTRY(commands.GetFindEntry()), "apples");
    // The count may still be 2 from the previous search, so waiting for any non-negative value
    // could pass on the stale result. Zero also shows that the first tab's "apples" is not
    // counted.
    ASSERT_TRUE(WaitUntil([&] { return commands.GetMatchCount() == 0; }, 10000));

    PressKey(*dlg, GDK_KEY_Escape, GdkModifierType(0));
    EXPECT_FALSE(commands.IsFindBarShown());
    EXPECT_TRUE(dlg->HasWindow());
}

TEST_F(CommandsTest, ZoomKeysStepAndReset) {
    auto dlg = Open({Mail("m.eml", "Subject: a\r\n\r\nhello\r\n")});
    GtkWidget* view = dlg->GetWebView().Widget();
    EXPECT_DOUBLE_EQ(platform::GetPageZoom(view), 1.0);
    PressKey(*dlg, GDK_KEY_plus, GDK_CONTROL_MASK);
    EXPECT_DOUBLE_EQ(platform::GetPageZoom(view), 1.1);
    // Ctrl with the equal key zooms in like Ctrl with plus, going from 1.1 to 1.25, so the steps
    // are not evenly spaced.
    PressKey(*dlg, GDK_KEY_equal, GDK_CONTROL_MASK);
    EXPECT_DOUBLE_EQ(platform::GetPageZoom(view), 1.25);
    // Back to 1.0 first, so that the single step down below lands on 0.9.
    PressKey(*dlg, GDK_KEY_0, GDK_CONTROL_MASK);
    EXPECT_DOUBLE_EQ(platform::GetPageZoom(view), 1.0);
    PressKey(*dlg, GDK_KEY_minus, GDK_CONTROL_MASK);
    EXPECT_DOUBLE_EQ(platform::GetPageZoom(view), 0.9);
}

TEST_F(CommandsTest, CtrlPShowsTheToolkitsPrintDialog) {
    // Only the print-to-file backend: no printing system in the test.
    g_object_set(gtk_settings_get_default(), "gtk-print-backends", "file", nullptr);
    auto dlg = Open({Mail("m.eml", "Subject: a\r\n\r\nhello\r\n")});
    bool bSeen = false;
    // The dialog runs its own loop; answer it from there.
    const guint source = g_timeout_add(
        100,
        +[](gpointer pSeen) -> gboolean {
            // The lookup gives 0 until GTK has registered the dialog's type, so early ticks simply
            // try again.
            const GType type = g_type_from_name("GtkPrintUnixDialog");
            GtkWidget* dialog = type ? VisibleToplevel(type) : nullptr;
            if (!dialog)
                return G_SOURCE_CONTINUE;
            *static_cast<bool*>(pSeen) = true;
            // Cancelling ends the dialog's own loop, which lets the key press below return.
            gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
            return G_SOURCE_REMOVE;
        },
        &bSeen);
    PressKey(*dlg, GDK_KEY_p, GDK_CONTROL_MASK);
    // A callback that found the dialog has already removed its source, and removing it again would
    // raise a GLib warning. One that did not must go now, because it holds a pointer to the local
    // bSeen.
    if (!bSeen)
        g_source_remove(source);
    EXPECT_TRUE(bSeen);
    EXPECT_TRUE(dlg->HasWindow());
}

} // namespace
