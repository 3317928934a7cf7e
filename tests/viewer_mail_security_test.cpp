// The pane's lines on signatures, on mails signed in the test with keys made
// in the test, and the page of an encrypted mail.
#include "signing_keys.h"
#include "viewer_test_util.h"

#include <glib/gi18n.h>

namespace {

using namespace viewer_test;
using namespace signing_keys;
using mail::SignatureKind;
using mail::SignatureState;

// Which of the suite's two GnuPG homes GNUPGHOME names while the mail is open. The table pairs
// Signer with signatures that come out Good or Bad, and Empty with UnknownKey.
enum class Home { Signer, Empty };

// A signed mail to make, the home it is read with, and what the pane must say of it.
struct PaneSignatureCase {
    const char* name;
    SignatureKind kind;
    Home home;
    // Changes the signed text after signing, so the signature no longer fits it.
    bool tamper;
    // Handed to SmimeSigned; the OpenPGP cases set it too, but it has no effect there.
    bool withCert;
    SignatureState expected;
    const char* signer; // as the line names it; "" for nobody
};

// A viewer test with the suite's signing keys.
class SignedMailTest : public ViewerTest {
protected:
    // GoogleTest runs this once for each suite built on the class, so the keys are made once per
    // suite and shared by its tests instead of being made for every case.
    static void SetUpTestSuite() {
        ViewerTest::SetUpTestSuite();
        s_suite = std::make_unique<SuiteKeys>();
        s_keys = &s_suite->keys();
    }
    // The borrowed pointer is cleared before its owner is freed, so it never dangles between
    // suites.
    static void TearDownTestSuite() {
        s_keys = nullptr;
        s_suite.reset();
    }
    // A fatal failure here keeps the test body from running, so the tests can use s_keys without
    // checking it again.
    void SetUp() override {
        ASSERT_TRUE(s_keys && s_keys->ok) << "making the keys failed";
        WriteSettings("[Display]\nShowHeaders=1\n");
    }
    // The texts of the pane's header strip, labels and values in turn.
    static std::vector<std::string> StripTexts(const CViewerDlg& dlg) {
        std::vector<std::string> texts;
        // Walks the widget tree with a stack of its own. Children are pushed in order and taken
        // from the back, so the last child comes first; the callers look texts up with std::find
        // and don't rely on their order.
        std::vector<GtkWidget*> pending{dlg.GetMessagePane().GetHeadersWidget()};
        while (!pending.empty()) {
            GtkWidget* widget = pending.back();
            pending.pop_back();
            // Asks for the label's own visible flag, which says nothing about its parents. A
            // hidden label is left out, but a visible one in a hidden container would still be
            // listed.
            if (GTK_IS_LABEL(widget) && gtk_widget_get_visible(widget))
                texts.push_back(gtk_label_get_text(GTK_LABEL(widget)));
            if (GTK_IS_CONTAINER(widget)) {
                GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
                for (GList* p = children; p; p = p->next)
                    pending.push_back(GTK_WIDGET(p->data));
                // The list belongs to the caller, the widgets in it to their container, so the
                // list alone is freed.
                g_list_free(children);
            }
        }
        return texts;
    }

    // Owns the keys; s_keys points into it and is valid from SetUpTestSuite to TearDownTestSuite.
    static std::unique_ptr<SuiteKeys> s_suite;
    static Keys* s_keys; // the suite's
};

std::unique_ptr<SuiteKeys> SignedMailTest::s_suite;
Keys* SignedMailTest::s_keys = nullptr;

// Takes WithParamInterface and not TestWithParam, because the fixture already brings in the
// GoogleTest base class and a second one would make it ambiguous.
class PaneSignatureTest : public SignedMailTest,
                          public ::testing::WithParamInterface<PaneSignatureCase> {};

// Makes the mail, perhaps alters it, opens it and waits for the check. The result is then compared
// in three places: the check's state, the pane's line and the labels in the widget tree.
TEST_P(PaneSignatureTest, SaysWhetherTheSignatureVerifiesByWhomAndWhyNot) {
    const PaneSignatureCase& c = GetParam();
    std::string mail = c.kind == SignatureKind::OpenPgp
                           ? s_keys->PgpSigned(kContent, "alice@example.org")
                           : s_keys->SmimeSigned(kContent, true, c.withCert);
    ASSERT_FALSE(mail.empty());
    if (c.tamper) {
        // Both sentences are 13 characters long, so nothing after them moves and the mail's
        // structure stays as it was. "Meet at" survives the change, which lets the page check
        // below serve tampered and untouched mails alike.
        const std::size_t at = mail.find("Meet at noon.");
        ASSERT_NE(at, std::string::npos);
        mail.replace(at, 13, "Meet at nine.");
    }
    // In force before Open, because loading the mail starts the check that looks for keys in this
    // home.
    const ScopedEnv gnupg("GNUPGHOME",
                          (c.home == Home::Signer ? s_keys->signer : s_keys->empty).dir());
    const std::string path = Mail("signed.eml", mail);
    // Starts watching once the mail is written and before the viewer opens it, so writing the file
    // isn't counted and the load is.
    testing_support::OpenCounter opens(path);
    ASSERT_TRUE(opens.Watching());
    auto dlg = Open({path});
    // The check goes on after Open has returned, and the pane's result can't be judged before it
    // ends.
    ASSERT_TRUE(WaitUntil([&] { return !dlg->IsCheckingSignatures(); }, 60000));
    // Leaves time for a late second open to show up before the count is read.
    Settle();
    // Checked through the one open of its load, GnuPG's reading too.
    EXPECT_EQ(opens.Count(), 1);
    // The signed text is still a page.
    ASSERT_GE(dlg->GetPageCount(), 1);
    EXPECT_NE(testing_support::ReadAll(dlg->GetPagePath(0)).find("Meet at"), std::string::npos);

    const mail::MailSecurity& security = dlg->GetShownMail().security;
    ASSERT_EQ(security.signatures.size(), 1u);
    const mail::SignatureCheck& check = security.signatures[0];
    EXPECT_EQ(check.state, c.expected) << check.reason << " / " << check.detail;
    const auto& lines = dlg->GetMessagePane().GetSecurityLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].label, "署名");
    const std::string& value = lines[0].value;
    // In the user's language: the state's title, the kind, the signer, and
    // for a signature that does not verify, why.
    const std::string title = mail::SignatureStateTitle(c.expected);
    // A search backwards from position 0 can match at 0 alone, so this asks whether the line
    // starts with the title.
    EXPECT_EQ(value.rfind(title, 0), 0u) << value;
    // A title outside ASCII shows that the translated text is in use. The test sets no language
    // itself, so it relies on running under Japanese.
    EXPECT_FALSE(g_str_is_ascii(title.c_str())) << title;
    EXPECT_NE(value.find(c.kind == SignatureKind::OpenPgp ? "(OpenPGP)" : "(S/MIME)"),
              std::string::npos)
        << value;
    if (*c.signer) {
        EXPECT_NE(value.find(c.signer), std::string::npos) << value;
        EXPECT_NE(value.find("署名者"), std::string::npos) << value;
    } else {
        // No address at all may appear when the signer isn't known, not even one taken from the
        // mail's own headers.
        EXPECT_EQ(value.find('@'), std::string::npos) << value;
    }
    if (c.expected == SignatureState::Good) {
        // Searching for an empty string gives position 0, so this also fails for a good signature
        // whose check has no reason text.
        EXPECT_EQ(value.find(check.reason), std::string::npos) << value;
    } else {
        // Asserted first because an empty reason would be found in any line and the next check
        // would prove nothing.
        ASSERT_FALSE(check.reason.empty());
        EXPECT_NE(value.find(check.reason), std::string::npos) << value;
    }
    // And on the screen, after the header lines.
    const std::vector<std::string> texts = StripTexts(*dlg);
    EXPECT_NE(std::find(texts.begin(), texts.end(), value), texts.end());
    // The strip shows the label with a colon after it, while the pane's line holds it without one.
    EXPECT_NE(std::find(texts.begin(), texts.end(), "署名:"), texts.end());
}

// A bad signature still names its signer, though the table asks for no more than the address. With
// an unknown key nobody is named. The S/MIME case of that kind uses the empty home and withCert
// false together, so that neither offers the certificate.
INSTANTIATE_TEST_SUITE_P(
    Table, PaneSignatureTest,
    ::testing::Values(PaneSignatureCase{"PgpGood", SignatureKind::OpenPgp, Home::Signer, false,
                                        true, SignatureState::Good,
                                        "Alice Example <alice@example.org>"},
                      PaneSignatureCase{"PgpBad", SignatureKind::OpenPgp, Home::Signer, true, true,
                                        SignatureState::Bad, "alice@example.org"},
                      PaneSignatureCase{"PgpUnknownKey", SignatureKind::OpenPgp, Home::Empty, false,
                                        true, SignatureState::UnknownKey, ""},
                      PaneSignatureCase{"SmimeGood", SignatureKind::Smime, Home::Signer, false,
                                        true, SignatureState::Good,
                                        "Bob Example, Quor <bob@example.org>"},
                      PaneSignatureCase{"SmimeBad", SignatureKind::Smime, Home::Signer, true, true,
                                        SignatureState::Bad, "bob@example.org"},
                      PaneSignatureCase{"SmimeUnknownCertificate", SignatureKind::Smime,
                                        Home::Empty, false, false, SignatureState::UnknownKey, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// What the lines and the tabs say a signature covers.
enum class Layout { SignedTextUnsignedHtml, SignedTextUnsignedImage, WholeMailSigned, OpaqueSmime };

// A mail layout with the tabs, pane lines and page text it must lead to. The signatures here are
// good; what varies is how much of the mail they cover.
struct CoverCase {
    const char* name;
    Layout layout;
    std::vector<std::string> tabs;   // as the strip shows them
    std::vector<std::string> has;    // in the signature's line
    std::vector<std::string> hasNot; // nowhere in the signature's line
    const char* unsignedLine;        // the line naming the unsigned tabs; "" for none
    const char* page;                // on the first tab's page
};

class PaneCoverageTest : public SignedMailTest, public ::testing::WithParamInterface<CoverCase> {};

// The body of a signed mail from its own Content-Type on.
std::string SignedBody(const std::string& mail) {
    // Drops the outer headers so that the signed body can be nested as a part of another mail. The
    // mail must contain that Content-Type: without it find gives npos and substr throws.
    return mail.substr(mail.find("Content-Type: multipart/signed"));
}

// Builds one of four layouts, opens it with the signer's keys and checks that the tabs, the
// notebook's labels and the pane agree on which parts are signed.
TEST_P(PaneCoverageTest, NamesWhatIsSignedAndWhatIsNot) {
    const CoverCase& c = GetParam();
    std::string mail;
    switch (c.layout) {
    // Alice signs the text but the sender is the boss, which is what brings the remark that signer
    // and sender differ into the line.
    case Layout::SignedTextUnsignedHtml:
        // The unsigned HTML is the preferred alternative, From: a boss.
        mail = "From: Boss <boss@example.org>\r\nSubject: Pay\r\nMIME-Version: 1.0\r\n"
               "Content-Type: multipart/alternative; boundary=\"alt\"\r\n\r\n--alt\r\n" +
               SignedBody(s_keys->PgpSigned(kContent, "alice@example.org")) +
               "\r\n--alt\r\nContent-Type: text/html\r\n\r\n<p>Pay the bearer.</p>\r\n"
               "--alt--\r\n";
        break;
    // The braces confine the GIF's variable to this case; without them the later cases would jump
    // past its initialisation, which C++ rejects.
    case Layout::SignedTextUnsignedImage: {
        // A 1 x 1 GIF beside the signed part.
        const std::string gif("GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\x00\x00\x00\x00\x00"
                              ",\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00;",
                              43);
        mail = std::string(kHeader) +
               "Content-Type: multipart/mixed; boundary=\"m\"\r\n\r\n--m\r\n" +
               SignedBody(s_keys->PgpSigned(kContent, "alice@example.org")) +
               "\r\n--m\r\nContent-Type: image/gif; name=\"dot.gif\"\r\n"
               "Content-Transfer-Encoding: base64\r\n\r\n" +
               Base64Lines(gif) + "--m--\r\n";
        break;
    }
    case Layout::WholeMailSigned:
        mail = s_keys->PgpSigned(kContent, "alice@example.org");
        break;
    // The signed text sits inside the S/MIME data here, so the first page can show it only if the
    // viewer unpacks it.
    case Layout::OpaqueSmime:
        mail = s_keys->SmimeSigned(kContent, false, true);
        break;
    }
    ASSERT_FALSE(mail.empty());
    const ScopedEnv gnupg("GNUPGHOME", s_keys->signer.dir());
    auto dlg = Open({Mail("cover.eml", mail)});
    ASSERT_TRUE(WaitUntil([&] { return !dlg->IsCheckingSignatures(); }, 60000));
    Settle();
    std::vector<std::string> tabs;
    for (int i = 0; i < dlg->GetTabs().Count(); ++i)
        tabs.push_back(dlg->GetTabs().ShownText(i));
    EXPECT_EQ(tabs, c.tabs);
    // The notebook's own tab labels say the same.
    GtkNotebook* notebook = GTK_NOTEBOOK(dlg->GetTabs().Widget());
    // Bounded by both counts, so tabs[i] stays in range even if the notebook has more pages than
    // the viewer reports.
    for (int i = 0; i < gtk_notebook_get_n_pages(notebook) && i < static_cast<int>(tabs.size());
         ++i) {
        GtkWidget* label =
            gtk_notebook_get_tab_label(notebook, gtk_notebook_get_nth_page(notebook, i));
        ASSERT_TRUE(GTK_IS_LABEL(label));
        EXPECT_EQ(gtk_label_get_text(GTK_LABEL(label)), tabs[i]);
    }
    ASSERT_GE(dlg->GetPageCount(), 1);
    EXPECT_NE(testing_support::ReadAll(dlg->GetPagePath(0)).find(c.page), std::string::npos);

    const auto& lines = dlg->GetMessagePane().GetSecurityLines();
    // At least one line is needed to read lines[0]; the exact number depends on the case and is
    // checked further down.
    ASSERT_GE(lines.size(), 1u);
    const std::string& line = lines[0].value;
    EXPECT_EQ(line.rfind(mail::SignatureStateTitle(mail::SignatureState::Good), 0), 0u) << line;
    for (const std::string& text : c.has)
        EXPECT_NE(line.find(text), std::string::npos) << text << " in " << line;
    // Mostly the names of unsigned parts: HTML-1 belongs in the second line, and finding it in the
    // first would mean it was being passed off as signed.
    for (const std::string& text : c.hasNot)
        EXPECT_EQ(line.find(text), std::string::npos) << text << " in " << line;
    // With unsigned parts there is a second line under the same label, compared whole; without
    // them the signature's line must stand alone.
    if (*c.unsignedLine) {
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[1].label, "署名");
        EXPECT_EQ(lines[1].value, c.unsignedLine);
    } else {
        EXPECT_EQ(lines.size(), 1u);
    }
    const std::vector<std::string> texts = StripTexts(*dlg);
    EXPECT_NE(std::find(texts.begin(), texts.end(), line), texts.end());
}

// In the first case the mail has two tabs. Text-1 appears in the signature's line as covered,
// while HTML-1 gets the unsigned mark on its tab and a line of its own. The two layouts signed as
// a whole have one tab without a mark and no second line.
INSTANTIATE_TEST_SUITE_P(
    Table, PaneCoverageTest,
    ::testing::Values(CoverCase{"SignedTextUnsignedHtml",
                                Layout::SignedTextUnsignedHtml,
                                {"Text-1", "HTML-1 (署名なし)"},
                                {"(OpenPGP)", "署名対象: Text-1",
                                 "署名者は送信者 (boss@example.org) ではありません"},
                                {"HTML-1", "失効"},
                                "署名されていない部分: HTML-1",
                                "Meet at noon."},
                      CoverCase{"SignedTextUnsignedImage",
                                Layout::SignedTextUnsignedImage,
                                {"Text-1", "画像 (署名なし)"},
                                {"署名対象: Text-1"},
                                {"画像", "送信者"},
                                "署名されていない部分: 画像",
                                "Meet at noon."},
                      CoverCase{"WholeMailSigned",
                                Layout::WholeMailSigned,
                                {"Text-1"},
                                {"署名対象: Text-1"},
                                {"送信者", "失効"},
                                "",
                                "Meet at noon."},
                      CoverCase{"OpaqueSmimeShowsItsSignedText",
                                Layout::OpaqueSmime,
                                {"Text-1"},
                                {"(S/MIME)", "Bob Example, Quor <bob@example.org>", "失効は未確認",
                                 "署名対象: Text-1"},
                                {"送信者"},
                                "",
                                "Meet at noon."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SignedMailTest, ManySignaturesAreCountedAndScroll) {
    // A hundred signed parts: sixteen lines, one count, in an area of its own
    // that scrolls.
    const std::string part = SignedBody(s_keys->PgpSigned(kContent, "alice@example.org"));
    std::string mail =
        std::string(kHeader) + "Content-Type: multipart/mixed; boundary=\"o\"\r\n\r\n";
    // The same signed part is repeated, so one signing is enough for the hundred signatures.
    for (int i = 0; i < 100; ++i)
        mail += "--o\r\n" + part + "\r\n";
    mail += "--o--\r\n";
    const ScopedEnv gnupg("GNUPGHOME", s_keys->signer.dir());
    auto dlg = Open({Mail("many.eml", mail)});
    ASSERT_TRUE(WaitUntil([&] { return !dlg->IsCheckingSignatures(); }, 60000));
    Settle();
    const mail::MailSecurity& security = dlg->GetShownMail().security;
    // Sixteen are checked and the other 84 are merely counted, which together make the hundred.
    EXPECT_EQ(security.signatures.size(), 16u);
    EXPECT_EQ(security.notShown, 84u);
    const auto& lines = dlg->GetMessagePane().GetSecurityLines();
    // The sixteen signature lines take indexes 0 to 15, so the count is at 16.
    ASSERT_EQ(lines.size(), 17u);
    EXPECT_EQ(lines[16].value, "ほかに 84 件の署名は検証も表示もしていません");
    GtkWidget* area = dlg->GetMessagePane().GetSecurityWidget();
    ASSERT_TRUE(GTK_IS_SCROLLED_WINDOW(area));
    EXPECT_TRUE(gtk_widget_get_mapped(area));
    GtkAdjustment* scroll = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(area));
    // The adjustment's upper value is the height of the whole content in pixels, to be compared
    // with the height the area has been given.
    const double rows = gtk_adjustment_get_upper(scroll);
    const int shown = gtk_widget_get_allocated_height(area);
    // Four of the seventeen rows in view, the rest a scroll away; the page
    // keeps most of the window.
    EXPECT_GT(rows, 3.5 * shown) << rows << " " << shown;
    // An area of no height would pass the comparisons above and below, so it is ruled out here.
    EXPECT_GT(shown, 0);
    GtkAllocation page{};
    gtk_widget_get_allocation(dlg->GetTabs().Widget(), &page);
    EXPECT_GT(page.height, 3 * shown) << page.height << " " << shown;
}

// Encrypted mails: nothing is decrypted; the window says what they are.
struct EncryptedCase {
    const char* name;
    std::string mail;
    // The scheme's name, shown in brackets at the end of the pane's line.
    const char* kind;
};

// Built on the plain viewer fixture: with nothing to decrypt, these mails need no keys.
class EncryptedMailTest : public ViewerTest, public ::testing::WithParamInterface<EncryptedCase> {};

// Opens a mail with an encrypted body and checks that the notice stands in for its content on the
// page and in the pane, and that the page file goes when the window closes.
TEST_P(EncryptedMailTest, SaysItIsEncryptedInsteadOfTheNothingToShowPage) {
    const EncryptedCase& c = GetParam();
    WriteSettings("[Display]\nShowHeaders=1\n");
    auto dlg = Open({Mail("secret.eml", c.mail)});
    ASSERT_EQ(dlg->GetPageCount(), 1);
    EXPECT_EQ(Labels(*dlg), std::vector<std::string>{""});
    const std::string page = testing_support::ReadAll(dlg->GetPagePath(0));
    // Taken from the program's own function and not spelled out here, so a new wording needs no
    // change in the test. The ASCII check then makes sure it is a translated one.
    const std::string text = mail::EncryptedMessageText();
    EXPECT_FALSE(g_str_is_ascii(text.c_str())) << text;
    EXPECT_NE(page.find(text), std::string::npos) << page;
    // Not the nothing-to-show page, nor any of the encrypted bytes.
    EXPECT_EQ(page.find("secret.eml"), std::string::npos) << page;
    // The encrypted data in each case starts with these letters, so finding them would mean that
    // raw content had reached the page.
    EXPECT_EQ(page.find("hQEMA"), std::string::npos) << page;
    EXPECT_TRUE(dlg->GetShownMail().security.encrypted);
    const auto& lines = dlg->GetMessagePane().GetSecurityLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].label, "暗号化");
    // For the first case this is the notice followed by " (OpenPGP)"; the whole value must match,
    // so nothing else may be added.
    EXPECT_EQ(lines[0].value, text + " (" + c.kind + ")");
    // The page files go as the builder's do.
    const std::string path = dlg->GetPagePath(0);
    dlg->Close();
    EXPECT_FALSE(std::filesystem::exists(path));
}

// OpenPGP comes as a multipart with a control part before the data, S/MIME as a single part. All
// three must end in the same notice and differ in the bracketed name alone.
INSTANTIATE_TEST_SUITE_P(
    Mails, EncryptedMailTest,
    ::testing::Values(
        EncryptedCase{"OpenPgp",
                      "From: a@example.org\r\nSubject: secret\r\nMIME-Version: 1.0\r\n"
                      "Content-Type: multipart/encrypted; protocol=\"application/pgp-encrypted\";"
                      " boundary=e\r\n\r\n--e\r\nContent-Type: application/pgp-encrypted\r\n\r\n"
                      "Version: 1\r\n--e\r\nContent-Type: application/octet-stream\r\n\r\n"
                      "-----BEGIN PGP MESSAGE-----\r\n\r\nhQEMAxxxxxxxx\r\n"
                      "-----END PGP MESSAGE-----\r\n--e--\r\n",
                      "OpenPGP"},
        EncryptedCase{"Smime",
                      "From: a@example.org\r\nSubject: secret\r\nMIME-Version: 1.0\r\n"
                      "Content-Type: application/pkcs7-mime; smime-type=enveloped-data;"
                      " name=smime.p7m\r\nContent-Transfer-Encoding: base64\r\n\r\n"
                      "hQEMAxxxxxxxxxxx\r\n",
                      "S/MIME"},
        // Old senders leave smime-type out: what they send so is encrypted.
        EncryptedCase{"OldStyleSmime",
                      "From: a@example.org\r\nSubject: secret\r\nMIME-Version: 1.0\r\n"
                      "Content-Type: application/x-pkcs7-mime; name=smime.p7m\r\n"
                      "Content-Transfer-Encoding: base64\r\n\r\nhQEMAxxxxxxxxxxx\r\n",
                      "S/MIME"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
