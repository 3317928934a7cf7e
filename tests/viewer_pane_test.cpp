// The headers and attachments pane on the real window: decoded headers, the
// attachment rows, Save and Open, forwarded messages, the private folder and
// the ShowHeaders value.
#include "image_tab.h"
#include "mail_security.h"
#include "page_overlays.h"
#include "texts.h"
#include "viewer_test_util.h"

#include <glib/gstdio.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>

namespace {

using namespace viewer_test;
using namespace std::string_literals;

// Bytes with zeros, line ends and high bytes: what a PDF or a PNG holds.
std::string BinaryBytes(const char* tag, int n) {
    // The tag arrives as a C string, so it must hold no zero byte itself or it would be cut there.
    std::string bytes = tag;
    // 37 is odd, so i * 37 runs through all 256 byte values before it repeats. Both callers ask
    // for at least 500 bytes, so each value occurs in their data.
    for (int i = 0; i < n; ++i)
        bytes += static_cast<char>((i * 37) & 0xFF);
    // The s suffix keeps the zero inside the literal. As a plain C string the tail would end after
    // the line break, and the data would no longer prove that bytes behind a zero survive.
    return bytes + "\r\n\0end"s;
}

// 9 bytes of tag, 3000 of pattern and 6 of tail make 3015 bytes. The tests compare saved and
// opened files with this value byte for byte.
const std::string kPdf = BinaryBytes("%PDF-1.4\n", 3000);
// Only the signature is that of a PNG; the rest is the same pattern, 514 bytes in all. The write
// limit in the failed write test relies on this being more than 64.
const std::string kPng = BinaryBytes("\x89PNG\r\n\x1a\n", 500);

// The order of the parts matters: Row numbers the attachments as they stand here, and the expected
// names are listed in the same order. The PNG has neither a name nor a disposition, so its row has
// to fall back to a general name. The last part's name carries a path and control characters. A
// delimiter counts only at the start of a line, so the base64 text before it has to end with a
// line end.
std::string RichMail() {
    return "From: =?ISO-2022-JP?B?GyRCRnxLXDhsGyhC?= <taro@example.jp>\r\n"
           "To: =?ISO-8859-1?Q?Andr=E9?= <andre@example.org>\r\n"
           "Cc: =?x-no-such-charset?Q?raw?= <cc@example.org>\r\n"
           "Date: Tue, 22 Dec 2026 09:20:36 +0000\r\n"
           "Subject: =?UTF-8?B?5pel5pys6Kqe?= and =?ISO-8859-1?Q?caf=E9?=\r\n"
           "MIME-Version: 1.0\r\n"
           "Content-Type: multipart/mixed; boundary=\"outer\"\r\n"
           "\r\n"
           "--outer\r\n"
           "Content-Type: text/plain\r\n\r\n"
           "first page\r\n"
           "--outer\r\n"
           "Content-Type: application/pdf; name=\"report.pdf\"\r\n"
           "Content-Disposition: attachment; filename=\"report.pdf\"\r\n"
           "Content-Transfer-Encoding: base64\r\n\r\n" +
           Base64Lines(kPdf) +
           "--outer\r\n"
           "Content-Type: image/png\r\n"
           "Content-Transfer-Encoding: base64\r\n\r\n" +
           Base64Lines(kPng) +
           "--outer\r\n"
           "Content-Type: message/rfc822\r\n\r\n"
           "Subject: inner\r\n"
           "Content-Type: text/plain\r\n\r\n"
           "the forwarded words\r\n"
           "--outer\r\n"
           "Content-Type: text/plain\r\n"
           "Content-Disposition: attachment; filename*=UTF-8''%E6%97%A5%E6%9C%AC.txt\r\n\r\n"
           "named text\r\n"
           "--outer\r\n"
           "Content-Type: application/octet-stream; name=\"../../.bashrc\x01\x7f\"\r\n\r\n"
           "echo owned\r\n"
           "--outer--\r\n";
}

// Indexes into GetAttachments() for RichMail. The first text part becomes a page and has no row,
// so the PDF is row 0 although it is the second part. A part added to the mail shifts the numbers
// behind it.
enum Row { kPdfRow, kPngRow, kMessageRow, kNamedTextRow, kEvilRow };

class PaneTest : public ViewerTest {
protected:
    // Call this before Open: the pane's first state comes from the settings the window finds when
    // it starts.
    void ShowPaneAtStart() { WriteSettings("[Display]\nShowHeaders=1\n"); }
    // Gives the value of the first line with this label. A missing line gives "(none)", so that a
    // failed comparison tells it from a header that is there but empty.
    static std::string HeaderValue(const CViewerDlg& dlg, const std::string& label) {
        for (const auto& line : dlg.GetMessagePane().GetHeaderLines())
            if (line.label == label)
                return line.value;
        return "(none)";
    }
};

TEST_F(PaneTest, ShowsDecodedHeadersAndOneRowPerAttachment) {
    ShowPaneAtStart();
    // Pins the zone before the window opens, so that 09:20:36 +0000 in the mail is also the time
    // shown, wherever the test runs.
    ScopedEnv tz("TZ", "UTC");
    auto dlg = Open({Mail("rich.eml", RichMail())});
    const CMessagePane& pane = dlg->GetMessagePane();
    ASSERT_TRUE(pane.IsShown());
    EXPECT_TRUE(MenuChecked(MenuItem(*dlg, {"表示(_V)", "ヘッダーと添付ファイル(_H)"})));
    EXPECT_EQ(HeaderValue(*dlg, "差出人"), "日本語 <taro@example.jp>");
    EXPECT_EQ(HeaderValue(*dlg, "宛先"), "André <andre@example.org>");
    // A word in an unknown charset stays as the mail has it, while the address behind it is still
    // shown.
    EXPECT_EQ(HeaderValue(*dlg, "Cc"), "=?x-no-such-charset?Q?raw?= <cc@example.org>");
    EXPECT_EQ(HeaderValue(*dlg, "件名"), "日本語 and café");
    // Only the time is looked for, which leaves the rest of the date's form open.
    EXPECT_NE(HeaderValue(*dlg, "日付").find("09:20:36"), std::string::npos);

    const auto& rows = pane.GetAttachments();
    ASSERT_EQ(rows.size(), 5u);
    // In the order of Row. The nameless image gets "attachment", the forwarded mail "message.eml",
    // and the last name loses its folders, its leading dot and its two control characters.
    const std::pair<const char*, const char*> expected[] = {{"report.pdf", "application/pdf"},
                                                            {"attachment", "image/png"},
                                                            {"message.eml", "message/rfc822"},
                                                            {"日本.txt", "text/plain"},
                                                            {"bashrc", "application/octet-stream"}};
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].name, expected[i].first) << i;
        EXPECT_EQ(rows[i].type, expected[i].second) << i;
    }
    // The size in the row need not be exact: 3 percent of 3015 bytes allows it to be about 90
    // bytes off. The exact length is checked where the part is saved.
    EXPECT_NEAR(static_cast<double>(rows[kPdfRow].size), kPdf.size(), kPdf.size() * 0.03);
    // The pages are those of the parts that make pages, then the window's
    // tabs of the forwarded mail and of the attached image.
    EXPECT_EQ(Labels(*dlg), (std::vector<std::string>{"Text-1", "Text-2", "転送-1", "画像"}));

    // Headers above the page area, attachments below it.
    ASSERT_TRUE(Visible(pane.GetHeadersWidget()));
    ASSERT_TRUE(Visible(pane.GetAttachmentsWidget()));
    // All rectangles are taken in the window's client coordinates, so their edges can be compared
    // directly.
    const Rect rcHeaders = ClientRect(*dlg, pane.GetHeadersWidget());
    const Rect rcRows = ClientRect(*dlg, pane.GetAttachmentsWidget());
    const Rect rcTabs = ClientRect(*dlg, dlg->GetTabs().Widget());
    EXPECT_GT(rcHeaders.Height(), 0);
    EXPECT_EQ(rcHeaders.bottom, rcTabs.top);
    // The list's heading between the tabs and the rows.
    ASSERT_TRUE(Visible(pane.GetHeadingWidget()));
    const Rect rcHeading = ClientRect(*dlg, pane.GetHeadingWidget());
    // The heading keeps two pixels free on each side, while the headers touch the tabs and the
    // rows reach the bottom of the window.
    EXPECT_EQ(rcTabs.bottom, rcHeading.top - 2);
    EXPECT_EQ(rcHeading.bottom + 2, rcRows.top);
    EXPECT_EQ(rcRows.bottom, ClientSize(*dlg).bottom);
}

TEST_F(PaneTest, Utf7HeadersDecodeAsOthersDo) {
    ShowPaneAtStart();
    // Two codings lie over each other here and have to be undone from the outside in: first Q or
    // B, then UTF-7. In Q an underscore is a space, so "rg_M" becomes "rg M", and only then does
    // +APY- turn into ö. The charset is written in lower case, in upper case and under its older
    // name, and all three must be recognised.
    auto dlg = Open({Mail("utf7.eml", "From: =?utf-7?Q?J+APY-rg_M+APw-ller?= <j@example.de>\r\n"
                                      "To: =?UTF-7?B?K1plVm5MSXFlLQ==?= <n@example.jp>\r\n"
                                      "Subject: =?unicode-1-1-utf-7?Q?+AMk-t+AOk-?= ok\r\n"
                                      "Content-Type: text/plain\r\n\r\nx\r\n")});
    EXPECT_EQ(HeaderValue(*dlg, "差出人"), "Jörg Müller <j@example.de>");
    EXPECT_EQ(HeaderValue(*dlg, "宛先"), "日本語 <n@example.jp>");
    EXPECT_EQ(HeaderValue(*dlg, "件名"), "Été ok");
    // The window's title has to take the subject through the same decoding as the pane.
    EXPECT_STREQ(gtk_window_get_title(dlg->GetWindow()), "Été ok – Pemblor");
}

// The parts of a digest are mails: rows of the pane, no pages of the builder's
// but tabs of the window's own.
TEST_F(PaneTest, DigestPartsAreForwardedMails) {
    ShowPaneAtStart();
    // Inside multipart/digest a part without a Content-Type is a message/rfc822, not plain text as
    // elsewhere. The empty line right after the delimiter ends the part's own headers, so
    // "Subject: one" already belongs to the mail inside. The middle part names its type and is
    // therefore an ordinary text page.
    auto dlg = Open({Mail("digest.eml", "Content-Type: multipart/digest; boundary=d\r\n\r\n"
                                        "--d\r\n\r\nSubject: one\r\n\r\nfirst\r\n"
                                        "--d\r\nContent-Type: text/plain\r\n\r\nnote\r\n"
                                        "--d\r\n\r\nSubject: two\r\n\r\nsecond\r\n"
                                        "--d--\r\n")});
    // The page of the note comes first although it lies between the two mails: the tabs of mails
    // follow the pages.
    EXPECT_EQ(Labels(*dlg), (std::vector<std::string>{"Text-1", "メール-1", "メール-2"}));
    const auto& rows = dlg->GetMessagePane().GetAttachments();
    ASSERT_EQ(rows.size(), 2u);
    for (const auto& row : rows)
        EXPECT_EQ(row.type, "message/rfc822");
}

TEST_F(PaneTest, OffTheWindowIsAsSpecifiedAndTheValueRoundTrips) {
    // Kept as a string because the settings file is later compared with it as a whole, to show
    // that switching the pane leaves the file untouched.
    const std::string off = "[Display]\nShowHeaders=0\n";
    WriteSettings(off);
    auto dlg = Open({Mail("rich.eml", RichMail())});
    CMessagePane& pane = dlg->GetMessagePane();
    EXPECT_FALSE(pane.IsShown());
    EXPECT_FALSE(Visible(pane.GetHeadersWidget()));
    EXPECT_FALSE(Visible(pane.GetAttachmentsWidget()));
    // The View menu keeps its items in place; the pane's item and the message
    // source come after them.
    EXPECT_EQ(SubmenuLabels(MenuItem(*dlg, {"表示(_V)"})),
              (std::vector<std::string>{"表示の更新(_R)", "タブの位置(_P)", "ﾌｧｲﾙ名(_F)", "-",
                                        "ﾂｰﾙ ﾊﾞｰ(_T)", "-", "ｳｨﾝﾄﾞｳをﾘｻｲｸﾙする(_C)", "-",
                                        "終了時の状態を保存する(_S)", "現在の状態を保存(_N)",
                                        "ヘッダーと添付ファイル(_H)", "-", "メッセージのソース(_U)",
                                        "-", "拡大(_I)", "縮小(_O)", "ズームのリセット(_Z)"}));
    GtkWidget* item = MenuItem(*dlg, {"表示(_V)", "ヘッダーと添付ファイル(_H)"});
    EXPECT_FALSE(MenuChecked(item));

    // The layout before any switching. After the pane has been switched on and off again both
    // rectangles must come back exactly, so nothing of the pane may keep its room.
    const Rect rcOff = ClientRect(*dlg, PageView(*dlg));
    const Rect rcTabsOff = ClientRect(*dlg, dlg->GetTabs().Widget());
    gtk_menu_item_activate(GTK_MENU_ITEM(item));
    Settle();
    EXPECT_TRUE(pane.IsShown());
    EXPECT_TRUE(MenuChecked(item));
    const Rect rcOn = ClientRect(*dlg, PageView(*dlg));
    // The page gives up room at both edges: the headers push its top down and the attachment list
    // pushes its bottom up.
    EXPECT_GT(rcOn.top, rcOff.top);
    EXPECT_LT(rcOn.bottom, rcOff.bottom);
    gtk_menu_item_activate(GTK_MENU_ITEM(item));
    Settle();
    EXPECT_FALSE(pane.IsShown());
    EXPECT_EQ(ClientRect(*dlg, PageView(*dlg)), rcOff);
    EXPECT_EQ(ClientRect(*dlg, dlg->GetTabs().Widget()), rcTabsOff);

    // Nothing is written until SaveState, which writes the value with the rest.
    EXPECT_EQ(ReadSettings(), off);
    dlg->SaveState();
    EXPECT_NE(ReadSettings().find("ShowHeaders=0"), std::string::npos);
    // The width was not in the file before, so finding it shows that the whole state was written
    // and not the one value alone.
    EXPECT_NE(ReadSettings().find("Width="), std::string::npos);
    gtk_menu_item_activate(GTK_MENU_ITEM(item));
    dlg->SaveState();
    EXPECT_NE(ReadSettings().find("ShowHeaders=1"), std::string::npos);
    dlg->Close();
    // A new window can know of the pane only through the settings file, which completes the round
    // trip.
    auto again = Open({Mail("rich.eml", RichMail())});
    EXPECT_TRUE(again->GetMessagePane().IsShown());
}

TEST_F(PaneTest, SaveAsWritesExactlyTheDecodedBytes) {
    ShowPaneAtStart();
    auto dlg = Open({Mail("rich.eml", RichMail())});
    CMessagePane& pane = dlg->GetMessagePane();
    const std::string png = (m_mails.path() / "saved.png").string();
    // Saving to a given path needs no chooser and returns whether the whole part was written, so
    // the file can be read at once.
    EXPECT_TRUE(pane.SaveAttachment(kPngRow, png));
    EXPECT_EQ(testing_support::ReadAll(png), kPng);
    const std::string text = (m_mails.path() / "named.txt").string();
    EXPECT_TRUE(pane.SaveAttachment(kNamedTextRow, text));
    // No line end follows the words: in a multipart mail the line end before a delimiter belongs
    // to the delimiter and not to the part.
    EXPECT_EQ(testing_support::ReadAll(text), "named text");

    // Through the toolkit's chooser, which suggests the name from the mail.
    pane.SaveAttachmentAs(kEvilRow);
    GtkWidget* chooser = nullptr;
    // SaveAttachmentAs returns before the user has answered, so the dialog has to be looked for
    // among the toplevel windows until it is visible.
    ASSERT_TRUE(WaitUntil([&] {
        chooser = VisibleToplevel(GTK_TYPE_FILE_CHOOSER_DIALOG);
        return chooser != nullptr;
    }));
    gchar* suggested = gtk_file_chooser_get_current_name(GTK_FILE_CHOOSER(chooser));
    EXPECT_STREQ(suggested, "bashrc");
    // GTK hands out a newly allocated name here, which the caller has to free.
    g_free(suggested);
    // The chooser loads a folder in the background. Settle lets that go on before the name is set.
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), m_mails.path().c_str());
    Settle();
    gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(chooser), "chosen.pdf");
    gtk_file_chooser_select_filename(GTK_FILE_CHOOSER(chooser),
                                     (m_mails.path() / "chosen.pdf").c_str());
    gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
    const auto chosen = m_mails.path() / "chosen.pdf";
    // The answer is handled by the main loop, so the file need not exist yet when
    // gtk_dialog_response returns.
    ASSERT_TRUE(WaitUntil([&] { return std::filesystem::exists(chosen); }));
    EXPECT_EQ(testing_support::ReadAll(chosen), "echo owned");
}

TEST_F(PaneTest, ContextMenuOfARowOpensAndSaves) {
    ShowPaneAtStart();
    auto dlg = Open({Mail("rich.eml", RichMail())});
    GtkWidget* scroller = dlg->GetMessagePane().GetAttachmentsWidget();
    // The pane hands out the scrolled window; the tree that takes the cursor and the keys is its
    // child.
    GtkWidget* tree = gtk_bin_get_child(GTK_BIN(scroller));
    // The -1 ends the list of indexes. The tree only reads the path, so it is freed here after
    // use.
    GtkTreePath* path = gtk_tree_path_new_from_indices(kNamedTextRow, -1);
    gtk_tree_view_set_cursor(GTK_TREE_VIEW(tree), path, nullptr, FALSE);
    gtk_tree_path_free(path);
    gtk_widget_grab_focus(tree);
    // Shift+F10 is GTK's key for the context menu and goes to the widget with the focus. The
    // cursor and the focus therefore have to be set first, or the menu would not belong to this
    // row.
    PressKey(*dlg, GDK_KEY_F10, GDK_SHIFT_MASK);
    // This list belongs to GTK and must not be freed, unlike the list of children fetched below.
    GList* menus = gtk_menu_get_for_attach_widget(tree);
    ASSERT_NE(menus, nullptr);
    GtkWidget* menu = GTK_WIDGET(menus->data);
    ASSERT_TRUE(WaitUntil([&] { return gtk_widget_get_mapped(menu) != 0; }));
    GList* items = gtk_container_get_children(GTK_CONTAINER(menu));
    ASSERT_EQ(g_list_length(items), 3u);
    EXPECT_STREQ(gtk_menu_item_get_label(GTK_MENU_ITEM(items->data)), "開く(_O)");
    EXPECT_STREQ(gtk_menu_item_get_label(GTK_MENU_ITEM(items->next->data)),
                 "名前を付けて保存(_A)...");
    EXPECT_STREQ(gtk_menu_item_get_label(GTK_MENU_ITEM(items->next->next->data)),
                 "すべて保存(_L)...");
    gtk_menu_shell_activate_item(GTK_MENU_SHELL(menu), GTK_WIDGET(items->next->data), TRUE);
    // Frees only the list's nodes. The items stay with the menu, and the one activated above was
    // still read from this list, so the order matters.
    g_list_free(items);
    GtkWidget* chooser = nullptr;
    ASSERT_TRUE(WaitUntil([&] {
        chooser = VisibleToplevel(GTK_TYPE_FILE_CHOOSER_DIALOG);
        return chooser != nullptr;
    }));
    gchar* suggested = gtk_file_chooser_get_current_name(GTK_FILE_CHOOSER(chooser));
    EXPECT_STREQ(suggested, "日本.txt");
    g_free(suggested);
    gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_CANCEL);
    Settle();
    // The private folder is named only once an attachment has been opened, so an empty name shows
    // that asking for a file name and cancelling created nothing.
    EXPECT_EQ(dlg->GetMessagePane().GetPrivateFolder(), ""); // nothing written
}

TEST_F(PaneTest, EnterOnARowOpensItAndLeavesTheWindowOpen) {
    ShowPaneAtStart();
    auto dlg = Open({Mail("rich.eml", RichMail())});
    GtkWidget* scroller = dlg->GetMessagePane().GetAttachmentsWidget();
    GtkWidget* tree = gtk_bin_get_child(GTK_BIN(scroller));
    GtkTreePath* path = gtk_tree_path_new_from_indices(kMessageRow, -1);
    gtk_tree_view_set_cursor(GTK_TREE_VIEW(tree), path, nullptr, FALSE);
    gtk_tree_path_free(path);
    gtk_widget_grab_focus(tree);
    input_events::FocusWindow(GTK_WIDGET(dlg->GetWindow()));
    PressKey(*dlg, GDK_KEY_Return, GdkModifierType(0));
    // Enter must be used up by the list and not close the window as well. This is asserted first
    // because the lines below need the window.
    ASSERT_TRUE(dlg->HasWindow());
    ASSERT_TRUE(WaitUntil([&] { return dlg->GetMessageWindows().size() == 1; }, 5000));
    // The second window exists before its page has loaded, so its first load is awaited before its
    // headers are read.
    ASSERT_TRUE(WaitForLoads(*dlg->GetMessageWindows().front(), 1));
    EXPECT_EQ(HeaderValue(*dlg->GetMessageWindows().front(), "件名"), "inner");
}

TEST_F(PaneTest, ShrunkenMailSavesWhatThereIsAndSaysSo) {
    ShowPaneAtStart();
    const std::string mail = Mail("rich.eml", RichMail());
    auto dlg = Open({mail});
    CMessagePane& pane = dlg->GetMessagePane();
    // Read before the file is cut, as the place of the cut is found in the full text.
    const std::string full = testing_support::ReadAll(mail);
    // The 3015 bytes of the PDF become 4020 base64 characters, line ends not counted. Going back
    // 2000 from the next delimiter therefore lands inside the PDF's body, with part of it left to
    // decode.
    const std::size_t cut = full.find("--outer\r\nContent-Type: image/png") - 2000;
    // The file shrinks under the open window. The pane has to read the part from the mail again
    // when it saves, and finds less there than it saw when the mail was opened.
    ASSERT_EQ(::truncate(mail.c_str(), static_cast<off_t>(cut)), 0);
    const std::string out = (m_mails.path() / "part.pdf").string();
    // False means here that the part is incomplete, not that no file was written: what could be
    // decoded stays on the disk.
    EXPECT_FALSE(pane.SaveAttachment(kPdfRow, out));
    const std::string saved = testing_support::ReadAll(out);
    EXPECT_FALSE(saved.empty());
    EXPECT_LT(saved.size(), kPdf.size());
    // The saved bytes must be an exact beginning of the PDF, without filler or a damaged group at
    // the end.
    EXPECT_EQ(saved, kPdf.substr(0, saved.size()));
    EXPECT_NE(pane.GetLastMessage().find("ends before"), std::string::npos);
}

TEST_F(PaneTest, ForwardedMessageOpensInAWindowOfItsOwnAndThePrivateFolderGoes) {
    ShowPaneAtStart();
    auto dlg = Open({Mail("rich.eml", RichMail())});
    CMessagePane& pane = dlg->GetMessagePane();
    EXPECT_EQ(pane.GetPrivateFolder(), "");
    // Labels, first page and number of loads are noted beforehand, so that opening the forwarded
    // mail can be shown to change nothing in this window.
    const std::vector<std::string> labels = Labels(*dlg);
    const std::string firstPage = dlg->GetPagePath(0);
    const int nLoads = dlg->GetLoads().count;
    // What a double-click or Enter on the row does.
    GtkWidget* scroller = pane.GetAttachmentsWidget();
    ASSERT_TRUE(GTK_IS_SCROLLED_WINDOW(scroller));
    GtkTreeView* tree = GTK_TREE_VIEW(gtk_bin_get_child(GTK_BIN(scroller)));
    GtkTreePath* path = gtk_tree_path_new_from_indices(kMessageRow, -1);
    // Emits the signal itself, so the test reaches the pane's handler without depending on focus
    // or key events.
    gtk_tree_view_row_activated(tree, path, gtk_tree_view_get_column(tree, 0));
    gtk_tree_path_free(path);
    ASSERT_TRUE(WaitUntil([&] { return dlg->GetMessageWindows().size() == 1; }, 5000));
    // The reference is good only while the window is in the list of dlg. It must not be used after
    // the wait for an empty list below.
    CViewerDlg& second = *dlg->GetMessageWindows().front();
    ASSERT_TRUE(WaitForLoads(second, 1));
    EXPECT_EQ(Labels(second), std::vector<std::string>{"Text-1"});
    EXPECT_NE(testing_support::ReadAll(second.GetPagePath(0)).find("the forwarded words"),
              std::string::npos);
    EXPECT_EQ(HeaderValue(second, "件名"), "inner");
    // The mail being read stays with its pages.
    EXPECT_EQ(Labels(*dlg), labels);
    EXPECT_EQ(dlg->GetPagePath(0), firstPage);
    EXPECT_TRUE(std::filesystem::exists(firstPage));
    EXPECT_EQ(dlg->GetLoads().count, nLoads);
    EXPECT_EQ(HeaderValue(*dlg, "件名"), "日本語 and café");
    const std::string folder = pane.GetPrivateFolder();
    ASSERT_FALSE(folder.empty());
    // rfind with position 0 looks only at the start, so this checks that the folder lies under the
    // runtime folder.
    EXPECT_EQ(folder.rfind((m_runtime.path() / "pemblor").string(), 0), 0u);
    struct stat st {};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    // Only the owner may enter the folder, and the file in it may be read and written by the owner
    // alone.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // The path is copied, since it is still needed after the window that gives it has closed.
    const std::string shown = second.GetFileNameText();
    EXPECT_EQ(shown, folder + "/message.eml");
    ASSERT_EQ(::stat(shown.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Its window removes the file; the first keeps its pages.
    second.Close();
    EXPECT_FALSE(std::filesystem::exists(shown));
    // The file goes during Close, but the list drops the closed window a little later, so only the
    // list has to be waited for.
    ASSERT_TRUE(WaitUntil([&] { return dlg->GetMessageWindows().empty(); }, 5000));
    EXPECT_TRUE(std::filesystem::exists(firstPage));
    // Opened again: a window and a file of its own again.
    ASSERT_TRUE(pane.OpenAttachment(kMessageRow));
    ASSERT_EQ(dlg->GetMessageWindows().size(), 1u);
    const std::string again = dlg->GetMessageWindows().front()->GetFileNameText();
    EXPECT_TRUE(std::filesystem::exists(again));
    // The first window takes the others with it, and the folder goes.
    dlg->Close();
    // The file of a forwarded mail that is still open must go too, or the folder could not be
    // removed.
    EXPECT_FALSE(std::filesystem::exists(again));
    EXPECT_FALSE(std::filesystem::exists(folder));
}

// window_main.cpp makes a recorder the default application for PDF files.
TEST_F(PaneTest, OpenHandsTheDecodedFileToTheDefaultApplication) {
    ShowPaneAtStart();
    const auto log = m_mails.path() / "opened.bin";
    // The recorder is a process of its own and learns its output file from the environment, so the
    // variable has to be set before anything is opened.
    ScopedEnv opened("PEMBLOR_TEST_OPENED", log.string());
    auto dlg = Open({Mail("rich.eml", RichMail())});
    ASSERT_TRUE(dlg->GetMessagePane().OpenAttachment(kPdfRow))
        << dlg->GetMessagePane().GetLastMessage();
    // The log may exist before it is complete, so the wait goes on until it has the PDF's full
    // length. Only then are the contents compared.
    ASSERT_TRUE(WaitUntil([&] { return std::filesystem::exists(log); }, 10000));
    ASSERT_TRUE(WaitUntil([&] { return testing_support::ReadAll(log).size() == kPdf.size(); }));
    EXPECT_EQ(testing_support::ReadAll(log), kPdf);
    const std::string folder = dlg->GetMessagePane().GetPrivateFolder();
    EXPECT_TRUE(std::filesystem::exists(folder + "/report.pdf"));
    // Opened again, the same file goes out; the same name from another row gets a number.
    std::filesystem::remove(log);
    // With the old log removed, a new one can only come from this second opening.
    ASSERT_TRUE(dlg->GetMessagePane().OpenAttachment(kPdfRow));
    ASSERT_TRUE(WaitUntil([&] { return testing_support::ReadAll(log).size() == kPdf.size(); }));
    // One entry after two openings: the copy was used again and no numbered twin was written.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder),
                            std::filesystem::directory_iterator()),
              1);
    // The next file clears what the last one left.
    dlg->ShowFile(Mail("plain.eml", "Subject: x\r\n\r\nhello\r\n"));
    EXPECT_FALSE(std::filesystem::exists(folder));
}

// The program is chosen by what the name and the bytes show; what would run
// something is never opened, whatever the mail calls it.
TEST_F(PaneTest, AttachmentsOpenByTheirBytesAndNameNeverAsPrograms) {
    ShowPaneAtStart();
    const auto log = m_mails.path() / "opened.bin";
    ScopedEnv opened("PEMBLOR_TEST_OPENED", log.string());
    // Each case but the last has something that rules opening out: the first bytes, the declared
    // type or the name. One such sign is enough, as with the first part, whose name and remaining
    // bytes are those of a PDF. The s suffix keeps the zeros in the data. "ELF" stands in a
    // literal of its own because its E would otherwise be read as a further digit of the hex
    // escape before it.
    const struct Part {
        const char* name;
        const char* declared;
        std::string bytes;
        bool opens;
    } parts[] = {
        {"invoice.pdf", "application/x-msdownload", "MZ\x90\0\3\0\0\0\4\0\0\0\xff\xff"s + kPdf,
         false},
        {"invoice.pdf", "application/x-ms-dos-executable",
         "\x7f"
         "ELF\2\1\1\0\0\0"s,
         false},
        {"page", "x-scheme-handler/https", "https://example.org/", false},
        {"folder", "inode/directory", "", false},
        {"run.desktop", "text/plain", "[Desktop Entry]\nType=Application\nExec=sh\n", false},
        {"notes.txt", "text/plain", "#!/bin/sh\necho owned\n", false},
        {"setup.sh", "application/pdf", "echo owned\n", false},
        {"tool.jar", "application/pdf", "PK\3\4", false},
        {"data", "application/octet-stream", kPdf, true}, // a PDF by its bytes
    };
    std::string mail = "Content-Type: multipart/mixed; boundary=b\r\n\r\n"
                       "--b\r\nContent-Type: text/plain\r\n\r\npage\r\n";
    // Base64 carries the zeros and the bare line ends unchanged, so the pane sees exactly the
    // bytes of the table.
    for (const Part& part : parts)
        mail += "--b\r\nContent-Type: "s + part.declared + "; name=\"" + part.name +
                "\"\r\nContent-Transfer-Encoding: base64\r\n\r\n" + Base64Lines(part.bytes);
    auto dlg = Open({Mail("lying.eml", mail + "--b--\r\n")});
    CMessagePane& pane = dlg->GetMessagePane();
    // The leading text part makes a page and no row, so row i is parts[i]. Parts declared as
    // text/plain are rows here because they have a name.
    ASSERT_EQ(pane.GetAttachments().size(), std::size(parts));
    for (std::size_t i = 0; i < std::size(parts); ++i) {
        const Part& part = parts[i];
        const int row = static_cast<int>(i);
        // The question and the deed are checked apart: MayOpen must give the same answer that
        // OpenAttachment then acts on.
        EXPECT_EQ(pane.MayOpen(row), part.opens) << part.name << " " << part.declared;
        EXPECT_EQ(pane.OpenAttachment(row), part.opens) << part.name << " " << part.declared;
        if (part.opens) {
            ASSERT_TRUE(
                WaitUntil([&] { return testing_support::ReadAll(log) == part.bytes; }, 10000));
            continue;
        }
        EXPECT_NE(pane.GetLastMessage().find("is not opened"), std::string::npos)
            << pane.GetLastMessage();
        // The message also has to name the menu item that remains for such a part, which is saving
        // it.
        EXPECT_NE(pane.GetLastMessage().find("名前を付けて保存"), std::string::npos);
        EXPECT_TRUE(pane.GetAttachments()[i].written.empty()) << part.name; // not even written
    }
    // Nothing refused reached a program.
    Settle(500);
    // The pause before this gives a program that was started after all the time to write. The log
    // must still hold the one PDF that was opened last.
    EXPECT_EQ(testing_support::ReadAll(log), kPdf);
}

// Opened attachments are listed in a record of the runtime folder, so that a
// start after a crash removes them; a failed write leaves nothing.
TEST_F(PaneTest, OpenedAttachmentsAreRecordedAndAFailedWriteLeavesNothing) {
    ShowPaneAtStart();
    const auto log = m_mails.path() / "opened.bin";
    ScopedEnv opened("PEMBLOR_TEST_OPENED", log.string());
    auto dlg = Open({Mail("rich.eml", RichMail())});
    CMessagePane& pane = dlg->GetMessagePane();
    ASSERT_TRUE(pane.OpenAttachment(kPdfRow)) << pane.GetLastMessage();
    const std::string folder = pane.GetPrivateFolder();
    const std::string file = folder + "/report.pdf";
    std::string listed;
    // The record's full name is not known here, so all files starting with "pages-" are joined and
    // searched together.
    for (const auto& entry : std::filesystem::directory_iterator(m_runtime.path() / "pemblor"))
        if (entry.path().filename().string().rfind("pages-", 0) == 0)
            listed += testing_support::ReadAll(entry.path());
    // Each path in the record ends with a zero byte, the folder before its file. The zeros are
    // added as characters, since inside a string literal they would end it.
    EXPECT_NE(listed.find(folder + '\0' + file + '\0'), std::string::npos);

    // The file system fills up: the part's file goes at once.
    ASSERT_TRUE(WaitUntil([&] { return std::filesystem::exists(log); }, 10000));
    // A limit on the size of files stands in for a full disk: a write past it fails in this
    // process without filling anything.
    struct rlimit old {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    struct rlimit small = old;
    // Only the soft limit is lowered. The hard one stays, so the process may raise the soft limit
    // again afterwards.
    small.rlim_cur = 64; // below the PNG's size
    // By default this signal ends the process. When it is ignored, the write returns an error
    // instead, which is what the pane has to handle.
    std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // The result is kept and checked only after the old limit is back, so that the test's own
    // output is not caught by it.
    const bool bOpened = pane.OpenAttachment(kPngRow);
    ::setrlimit(RLIMIT_FSIZE, &old);
    EXPECT_FALSE(bOpened);
    EXPECT_NE(pane.GetLastMessage().find("cannot write"), std::string::npos);
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        left.push_back(entry.path().filename().string());
    // The PDF opened before stays, while the 64 bytes or fewer written of the PNG are gone.
    EXPECT_EQ(left, std::vector<std::string>{"report.pdf"});
}

// A right-to-left override in a header would show its text turned around.
TEST_F(PaneTest, DirectionControlsInHeadersAreDropped) {
    ShowPaneAtStart();
    // The controls stand once as raw bytes, once inside a base64 word and once inside a Q word.
    // Cleaning the raw header would miss the last two, so it has to come after decoding.
    auto dlg =
        Open({Mail("rlo.eml", "From: \"Bank \xE2\x80\xAEknaB\" <bank@example.org>\r\n"
                              "To: =?UTF-8?B?4oCuYWJj?= <to@example.org>\r\n"
                              "Subject: =?UTF-8?Q?invoice=E2=80=AEfdp.exe?= \xE2\x81\xA6x\r\n"
                              "\r\nbody\r\n")});
    EXPECT_EQ(HeaderValue(*dlg, "差出人"), "Bank knaB <bank@example.org>");
    EXPECT_EQ(HeaderValue(*dlg, "宛先"), "abc <to@example.org>");
    // The control vanishes without a trace, and the letters stay in the order in which the mail
    // stores them. The space before the last control is kept.
    EXPECT_EQ(HeaderValue(*dlg, "件名"), "invoicefdp.exe x");
}

// The other texts of the mail the window shows are cleaned as its header
// values are: attachment types and names, signers, link targets, the names
// on image placeholders.
TEST_F(PaneTest, DirectionControlsAndBadBytesInTypesAndNamesAreDropped) {
    ShowPaneAtStart();
    struct Case {
        std::string type, name; // as the mail has them
        std::string shownType, shownName;
    };
    // Two rules meet here: a direction control is dropped, while a byte that is not UTF-8 becomes
    // U+FFFD. The first type also ends at its dot, giving "application/fdp". Some literals are
    // split because a following f or b would count as a digit of the hex escape.
    const Case cases[] = {
        {"application/\xE2\x80\xAE"
         "fdp.exe",
         "report.pdf", "application/fdp", "report.pdf"},
        {"image/p\xFFng", "in\xE2\x80\xAEvoice.png", "image/p\uFFFDng", "invoice.png"},
        {"application/x-\xE2\x81\xA6y\xE2\x81\xA9",
         "a\xD8\x9C"
         "b\xE2\x80\x8F.bin",
         "application/x-y", "ab.bin"},
    };
    std::string mail = "Subject: parts\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n";
    for (const Case& c : cases)
        mail += "--b\r\nContent-Type: " + c.type +
                "\r\nContent-Disposition: attachment; filename=\"" + c.name + "\"\r\n\r\nx\r\n";
    mail += "--b--\r\n";
    auto dlg = Open({Mail("types.eml", mail)});
    const auto& rows = dlg->GetMessagePane().GetAttachments();
    ASSERT_EQ(rows.size(), std::size(cases));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].type, cases[i].shownType) << i;
        EXPECT_EQ(rows[i].name, cases[i].shownName) << i;
    }
}

TEST(ShownTextsTest, SignersLinksAndPlaceholdersAreCleaned) {
    mail::MailSecurity security;
    mail::SignatureCheck check;
    check.state = mail::SignatureState::Bad;
    // One control to drop and one bad byte to replace in the same name; the line has to show the
    // result together with the address.
    check.signer.name = "Boss \xE2\x80\xAEgnp.exe\xFF";
    check.signer.email = "boss@example.org";
    check.reason = "why\xE2\x81\xA6";
    check.detail = "detail \xFE";
    security.signatures.push_back(check);
    const std::vector<SecurityLine> lines = SecurityLines(security);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].value.find("Boss gnp.exe\uFFFD <boss@example.org>"), std::string::npos)
        << lines[0].value;
    EXPECT_NE(lines[0].value.find("why"), std::string::npos);
    for (const std::string& text : {lines[0].value, lines[0].detail}) {
        EXPECT_TRUE(g_utf8_validate(text.c_str(), -1, nullptr)) << text;
        EXPECT_EQ(text.find("\xE2\x80\xAE"), std::string::npos);
        EXPECT_EQ(text.find("\xE2\x81\xA6"), std::string::npos);
    }

    // A link target in the status: cleaned, and bounded with its middle cut out.
    EXPECT_EQ(ShownLinkTarget("https://example.org/\xE2\x80\xAEgpj.exe"),
              "https://example.org/gpj.exe");
    const std::string longLink = "https://example.org/" + std::string(1u << 20, 'a') + "/end";
    const std::string shown = ShownLinkTarget(longLink);
    // The limit counts the bytes kept of the link. The 3 more are the ellipsis, which takes three
    // bytes in UTF-8.
    EXPECT_LE(shown.size(), kMaxShownLinkBytes + 3);
    EXPECT_EQ(shown.rfind("https://example.org/", 0), 0u);
    EXPECT_NE(shown.find("\u2026"), std::string::npos);
    EXPECT_EQ(shown.substr(shown.size() - 4), "/end");
    // Each character takes three bytes, so a cut at a plain byte count can fall inside one.
    const std::string kanji = "https://example.org/" + [] {
        std::string text;
        for (int i = 0; i < 5000; ++i)
            text += "\u65E5";
        return text;
    }();
    EXPECT_TRUE(g_utf8_validate(ShownLinkTarget(kanji).c_str(), -1, nullptr));
    // A half character replaced by U+FFFD would still be valid UTF-8, so the check above alone
    // would not notice it.
    EXPECT_EQ(ShownLinkTarget(kanji).find("\uFFFD"), std::string::npos);

    // An image placeholder names the image, its size and why.
    platform::ImagePlaceholderFacts facts;
    // The name goes into SVG text, so besides the control that is dropped, its & and angle
    // brackets have to be escaped or the image would not parse.
    facts.name = "bomb\xE2\x80\xAEgnp.exe & <b>.png";
    // The length is given because the data holds zeros: 8 bytes of signature, 4 of chunk length, 4
    // of "IHDR" and 4 each for width and height make 24. Both measures are 0x59d8, which is 23000.
    facts.measure = platform::MeasureImage(std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR"
                                                       "\0\0\x59\xd8\0\0\x59\xd8",
                                                       24));
    facts.size = 65536;
    facts.reason = platform::ImagePlaceholderFacts::Reason::TooLarge;
    const std::string svg = ImagePlaceholderSvg(facts);
    EXPECT_EQ(svg.rfind("<svg ", 0), 0u);
    EXPECT_NE(svg.find("bombgnp.exe &amp; &lt;b&gt;.png"), std::string::npos) << svg;
    // The wording of a size depends on the locale, so the expected text is built with the same
    // function.
    gchar* size = g_format_size(65536);
    EXPECT_NE(svg.find(texts::Format(_("%u × %u pixels, %s"), 23000u, 23000u, size)),
              std::string::npos)
        << svg;
    g_free(size);
    EXPECT_NE(svg.find(_("Not shown: an image this large could exhaust the memory.")),
              std::string::npos);
    // The translation must differ from the English text. Without this the check above would also
    // pass if no catalogue were loaded.
    EXPECT_NE(std::string(_("Not shown: an image this large could exhaust the memory.")),
              "Not shown: an image this large could exhaust the memory.");
    facts.reason = platform::ImagePlaceholderFacts::Reason::NotMeasured;
    // Clears the measures as well, as an image that could not be measured has none to give.
    facts.measure = {};
    EXPECT_NE(
        ImagePlaceholderSvg(facts).find(_("Not shown: the size of this image cannot be read.")),
        std::string::npos);
}

TEST_F(PaneTest, BadInputNeverBreaksThePane) {
    ShowPaneAtStart();
    const std::string mail = "Subject: =?UTF-8?B?!!!?= =?no-such?Q?x?=\r\n"
                             "From: \x01\xff\xfe <@>\r\n"
                             "Date: yesterday\r\n"
                             "Content-Type: application/pdf; name*0*=x'; name*1=\r\n"
                             "\r\n%PDF\r\n";
    auto dlg = Open({Mail("bad.eml", mail)});
    // Words that cannot be decoded stay as they are, the space between them included.
    EXPECT_EQ(HeaderValue(*dlg, "件名"), "=?UTF-8?B?!!!?= =?no-such?Q?x?=");
    EXPECT_EQ(HeaderValue(*dlg, "日付"), "yesterday");
    // How the broken address looks is left open; it only has to be valid UTF-8, which GTK needs
    // for its texts.
    EXPECT_TRUE(g_utf8_validate(HeaderValue(*dlg, "差出人").c_str(), -1, nullptr));
    // The whole mail is one part that gets no page: it is the one row.
    ASSERT_EQ(dlg->GetMessagePane().GetAttachments().size(), 1u);
    const std::string out = (m_mails.path() / "whole.pdf").string();
    EXPECT_TRUE(dlg->GetMessagePane().SaveAttachment(0, out));
    // Here the last line end belongs to the data: the mail has no delimiter behind its body that
    // could claim it.
    EXPECT_EQ(testing_support::ReadAll(out), "%PDF\r\n");
}

struct NameCase {
    const char* raw;
    const char* safe;
};

class SafeNameTest : public testing::TestWithParam<NameCase> {};

TEST_P(SafeNameTest, NamesFromTheMailChooseNoPath) {
    // The parameters share one rule: what comes out is a single name without folders, and it is
    // never empty.
    EXPECT_EQ(SafeFileName(GetParam().raw), GetParam().safe);
}

// Everything up to the last slash or backslash goes, then control and direction characters, then
// dots and spaces at both ends: " ..  .x " leaves "x". Of a terminal sequence only the escape byte
// is dropped, so "[31m" stays as text. "dir/" has nothing behind its slash and gets the fallback
// "attachment", as ".." and the empty name do.
INSTANTIATE_TEST_SUITE_P(Names, SafeNameTest,
                         testing::Values(NameCase{"report.pdf", "report.pdf"},
                                         NameCase{"../../.bashrc", "bashrc"},
                                         NameCase{"/etc/passwd", "passwd"},
                                         NameCase{"C:\\Users\\x\\a.doc", "a.doc"},
                                         NameCase{"a\x01"
                                                  "b\x7f"
                                                  "\x1b[31mc.txt",
                                                  "ab[31mc.txt"},
                                         NameCase{"evil\u202Etxt.exe", "eviltxt.exe"},
                                         NameCase{" ..  .x ", "x"}, NameCase{"..", "attachment"},
                                         NameCase{"dir/", "attachment"}, NameCase{"", "attachment"},
                                         NameCase{"bad \xff utf8", "bad \xef\xbf\xbd utf8"}));

TEST(SafeNameLengthTest, LongNamesKeepTheirExtension) {
    std::string kanji;
    for (int i = 0; i < 100; ++i)
        kanji += "日";
    // The limit is 200 bytes, extension included, and the stem pays for it: 196 + 4 for ".pdf",
    // 195 + 5 for ".docx", where 195 bytes are 65 whole characters. The spaces before ".exe" lie
    // in the part that is cut away. 150 letters after a dot are too long to count as an extension,
    // so that name is simply cut: 150 + 1 + 49. In the last case the dots behind ".txt" keep it
    // from being taken as the extension.
    const struct {
        std::string name, safe;
    } cases[] = {
        {std::string(296, 'a') + ".pdf", std::string(196, 'a') + ".pdf"},
        {kanji + ".docx", kanji.substr(0, 195) + ".docx"},
        {std::string(250, 'b') + "  .exe", std::string(196, 'b') + ".exe"},
        {std::string(150, 'c') + "." + std::string(150, 'd'), // no extension this long
         std::string(150, 'c') + "." + std::string(49, 'd')},
        {std::string(200, 'e') + ".txt" + std::string(100, '.') + "", std::string(200, 'e')},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SafeFileName(c.name), c.safe) << c.name;
        EXPECT_LE(SafeFileName(c.name).size(), 200u);
    }
}

TEST(SafeNameLengthTest, LongNamesAreCutAtACharacter) {
    std::string name;
    for (int i = 0; i < 100; ++i)
        name += "日";
    const std::string safe = SafeFileName(name);
    EXPECT_LE(safe.size(), 200u);
    // 200 is not a multiple of 3, so a cut by bytes would split a character. The longest whole
    // result is 198 bytes, or 66 characters.
    EXPECT_EQ(safe.size() % 3, 0u);
    EXPECT_TRUE(g_utf8_validate(safe.c_str(), -1, nullptr));
}

} // namespace
