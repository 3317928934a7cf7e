// The windows the main window opens of its own: the raw source of the shown
// mail (View > Message Source) and attached mails, forwarded or returned in a
// bounce; and the tab of attached images.
#include "source_window.h"
#include "viewer_test_util.h"

#include <glib/gi18n.h>

namespace {

using namespace viewer_test;
using namespace std::string_literals;

// ReadSourceText: what the window shows for a file.
struct SourceCase {
    // Becomes the last part of the test's name through the lambda at the end of the list, so it
    // must be unique there and hold only letters and digits.
    const char* name;
    std::string bytes;
    // Counts bytes, not characters, so a cut can fall inside a multi-byte character.
    std::uint64_t limit;
    std::string shownPrefix; // the text before any note
    // True only when the file is longer than the limit: eight bytes with a limit of 8 are shown
    // whole and carry no note.
    bool cut;
};

class SourceTextTest : public ViewerTest, public ::testing::WithParamInterface<SourceCase> {};

// Each case writes its bytes to a mail file and reads them back with its own limit. An uncut text
// must equal the expected one exactly; a cut one must begin with it and go on with the note.
TEST_P(SourceTextTest, ShowsTheBytesUpToTheLimitAndSaysWhereItIsCut) {
    const SourceCase& c = GetParam();
    const SourceText source = ReadSourceText(Mail("source.eml", c.bytes), c.limit);
    EXPECT_TRUE(source.readable);
    EXPECT_EQ(source.cut, c.cut);
    // With a length given, g_utf8_validate also rejects zero bytes, so this covers both the bytes
    // that are not UTF-8 and the zeros that a text widget could not take.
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
    // The whole size is that of the file, not of the text shown: in the case "cut" the note speaks
    // of 20 and 114 bytes.
    gchar* whole = g_format_size(c.bytes.size());
    gchar* note =
        g_strdup_printf(_("[The source is cut here: the first %s of %s are shown.]"), shown, whole);
    // Without a loaded translation _() gives back the English sentence, and the search below would
    // still succeed. This word is only in the translated note.
    EXPECT_NE(std::string(note).find("ソース"), std::string::npos) << note;
    // The search starts behind the expected text, so the note must follow the part shown and
    // cannot stand before or inside it.
    EXPECT_NE(source.text.find(note, c.shownPrefix.size()), std::string::npos) << source.text;
    g_free(note);
    g_free(whole);
    g_free(shown);
}

// The encoded subject, the tags and the entity must come back just as they stand here: the source
// window decodes and renders nothing.
const std::string kSmallMail = "From: a@example.org\r\nSubject: =?UTF-8?B?5pel5pys?=\r\n\r\n"
                               "body <b>&amp;</b>\r\n";

// In "cut" the headers and blank line take 14 bytes, so a limit of 20 leaves six of the hundred y.
// In "cutInsideACharacter" 4 bytes hold "ab" and two of the three bytes of the next character, and
// that rest becomes a single U+FFFD. Escape bytes stay as they are, while a zero byte is replaced.
// The literal is split before "b" because the hex escape would otherwise take it in as another
// digit.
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

// A missing file, a folder and a device that never ends are refused alike. The last one would keep
// a reader busy forever if it waited for the end of the file.
TEST_F(ViewerTest, SourceOfAFileThatCannotBeReadSaysSo) {
    for (const std::string& path :
         {(m_mails.path() / "missing.eml").string(), m_mails.path().string(), "/dev/zero"s}) {
        const SourceText source = ReadSourceText(path);
        EXPECT_FALSE(source.readable) << path;
        EXPECT_EQ(source.text, _("[The mail file cannot be read.]")) << path;
        // Differs from the English sentence only when the translation is in use, which the
        // comparison above cannot tell.
        EXPECT_NE(source.text, "[The mail file cannot be read.]");
    }
}

class SourceWindowTest : public ViewerTest {};

// Follows the command from disabled to used twice, by key and by action, then checks that source
// windows close one by one and together with their mail window.
TEST_F(SourceWindowTest, CtrlUShowsTheRawMailInAWindowOfItsOwn) {
    // With no mail open there is no source to show, so the action has to be disabled.
    auto empty = Open();
    EXPECT_FALSE(g_action_group_get_action_enabled(empty->GetActions(), "message-source"));
    empty->Close();

    const std::string mail = Mail("shown.eml", kSmallMail);
    auto dlg = Open({mail});
    const std::string page = dlg->GetPagePath(0);
    ASSERT_TRUE(g_action_group_get_action_enabled(dlg->GetActions(), "message-source"));
    key_events::FocusWindow(GTK_WIDGET(dlg->GetWindow()));
    PressKey(*dlg, GDK_KEY_u, GDK_CONTROL_MASK);
    // The key press is handled by the main loop, so the window is waited for. Activating the
    // action further down is expected to add its window before the call returns.
    ASSERT_TRUE(WaitUntil([&] { return dlg->GetSourceWindows().size() == 1; }, 5000));
    const CSourceWindow& source = *dlg->GetSourceWindows().front();
    ASSERT_TRUE(source.IsOpen());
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
    // Kept as a plain pointer because it is needed after the mail's window has closed; the
    // reference taken below makes that possible.
    GtkWindow* second = dlg->GetSourceWindows().back()->GetWindow();
    gtk_window_close(dlg->GetSourceWindows().front()->GetWindow());
    Settle();
    // A closed window's object stays in the list, so front() is still the first window and back()
    // the second. Code that walks the list has to ask IsOpen.
    EXPECT_FALSE(dlg->GetSourceWindows().front()->IsOpen());
    EXPECT_TRUE(dlg->GetSourceWindows().back()->IsOpen());
    EXPECT_TRUE(dlg->IsWindow());
    // They close with the mail's window.
    g_object_ref(second);
    dlg->Close();
    // The reference taken before Close keeps the GtkWindow object alive, so its visibility can
    // still be asked here; it is released right after.
    EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(second)));
    g_object_unref(second);
}

// Attached mails: a forwarded one and the one a bounce returns.
struct AttachedMailCase {
    const char* name;
    std::string mail;
    std::vector<std::string> labels; // the first window's tabs
    // Looked for in the page file of the second window, so it must occur in the attached mail's
    // body.
    std::string innerText;
};

class AttachedMailTest : public ViewerTest,
                         public ::testing::WithParamInterface<AttachedMailCase> {};

// Opens the outer mail, finds the attached one among the attachment rows, opens it and compares
// the first window with what it was before.
TEST_P(AttachedMailTest, OpensInASecondWindowAndTheFirstKeepsItsPages) {
    const AttachedMailCase& c = GetParam();
    WriteSettings("[Software\\Quor\\Pemblor\\Display]\nShowHeaders=dword:00000001\n");
    auto dlg = Open({Mail("outer.eml", c.mail)});
    ASSERT_EQ(Labels(*dlg), c.labels);
    const std::vector<std::string> pages = {dlg->GetPagePath(0)};
    const auto& rows = dlg->GetMessagePane().GetAttachments();
    // Stays -1 when no row is a mail, which the assertion after the loop catches before the value
    // is used as an index.
    int row = -1;
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i].type == "message/rfc822")
            row = static_cast<int>(i);
    ASSERT_GE(row, 0);
    ASSERT_TRUE(dlg->GetMessagePane().OpenAttachment(row));
    ASSERT_EQ(dlg->GetMessageWindows().size(), 1u);
    CViewerDlg& second = *dlg->GetMessageWindows().front();
    // The second window loads its page on its own, so the page file is read only after that load.
    ASSERT_TRUE(WaitForLoads(second, 1));
    EXPECT_NE(second.GetWindow(), dlg->GetWindow());
    EXPECT_NE(testing_support::ReadAll(second.GetPagePath(0)).find(c.innerText), std::string::npos);
    EXPECT_EQ(Labels(*dlg), c.labels);
    EXPECT_EQ(dlg->GetPagePath(0), pages[0]);
    // The same path is not enough: opening the second mail must not delete or clear away the page
    // file that the first window still shows.
    EXPECT_TRUE(std::filesystem::exists(pages[0]));
    // A mail attached to the attached one opens from the second window.
    EXPECT_TRUE(second.GetMessageWindows().empty());
    dlg->Close();
}

// The inner mail's headers follow the blank line that ends the part's own header, and it runs up
// to the closing boundary. Only the plain text part is expected as a tab; the attached mail is
// reached through its row.
const std::string kForwarded = "Subject: fwd\r\nContent-Type: multipart/mixed; boundary=m\r\n\r\n"
                               "--m\r\nContent-Type: text/plain\r\n\r\nsee below\r\n"
                               "--m\r\nContent-Type: message/rfc822\r\n\r\n"
                               "Subject: inner\r\nContent-Type: text/html\r\n\r\n"
                               "<p>the forwarded words</p>\r\n--m--\r\n";
// Of the three parts of the report, two are expected as tabs, "Text-1" and "Text-2", while the
// returned mail is an attachment row like a forwarded one.
const std::string kBounce =
    "Subject: Undelivered Mail Returned to Sender\r\n"
    "Content-Type: multipart/report; report-type=delivery-status; boundary=r\r\n\r\n"
    "--r\r\nContent-Type: text/plain\r\n\r\nThe mail could not be delivered.\r\n"
    "--r\r\nContent-Type: message/delivery-status\r\n\r\n"
    "Reporting-MTA: dns; mx.example.org\r\n\r\nFinal-Recipient: rfc822; x@example.org\r\n"
    "Action: failed\r\nStatus: 5.1.1\r\n"
    "--r\r\nContent-Type: message/rfc822\r\n\r\n"
    "Subject: my mail\r\n\r\nthe returned words\r\n--r--\r\n";

INSTANTIATE_TEST_SUITE_P(
    Mails, AttachedMailTest,
    ::testing::Values(AttachedMailCase{"forwarded", kForwarded, {"Text-1"}, "the forwarded words"},
                      AttachedMailCase{
                          "bounce", kBounce, {"Text-1", "Text-2"}, "the returned words"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
