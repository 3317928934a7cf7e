// Reply, Reply All and Forward: the prepared message (recipients, subject,
// references, the quoted text and its bound), its mailto: URI, and the window
// handing it to the desktop's mail program from the menu, the toolbar and
// the keys; the Edit, View and Message menus; Save Attachments into a folder.
#include "locale_env.h"
#include "mail_actions.h"
#include "mail_source.h"
#include "page_tools.h"
#include "reply_message.h"
#include "viewer_test_util.h"

#include <gtk/gtkunixprint.h>

#include <cstring>
#include <map>

namespace viewer_test {
namespace {

namespace fs = std::filesystem;

std::string ReadData(const char* name) {
    return testing_support::ReadAll(fs::path(g_get_user_data_dir()) / name);
}

// A mailto: URI taken apart: its To addresses and its fields, decoded.
struct Mailto {
    std::vector<std::string> to;
    // One value for each name: a field that comes twice keeps its last value. Reading with [] adds
    // an empty entry for a missing name, so absence is checked with count().
    std::map<std::string, std::string> fields;
};

// GLib returns null for an escape it cannot decode. That becomes a marker text that no expected
// value equals, so the comparison fails and shows it.
std::string Unescape(const std::string& text) {
    gchar* plain = g_uri_unescape_string(text.c_str(), nullptr);
    std::string result = plain ? plain : "<bad escape>";
    g_free(plain);
    return result;
}

// Empty parts are kept, so "a,,b" gives three, but an empty text gives none. Thus a mailto:
// without an address yields an empty list and not one empty address.
std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    if (text.empty())
        return parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = text.find(separator, start);
        // For "a,b" the first pass takes one character from 0 and moves the start to 2; the second
        // finds no separator, and a length of npos takes the rest.
        parts.push_back(text.substr(start, end == std::string::npos ? end : end - start));
        if (end == std::string::npos)
            return parts;
        start = end + 1;
    }
}

// The text is split at the bare separators first and each piece is decoded afterwards. Done the
// other way round, an escaped comma or ampersand inside a value would split it.
Mailto ParseMailto(const std::string& uri) {
    Mailto result;
    EXPECT_EQ(uri.rfind("mailto:", 0), 0u) << uri;
    // The bound keeps substr from throwing when the text is shorter than the scheme, as when a
    // launch never came and it is empty. The failed check above has been noted by then, and the
    // parse goes on.
    const std::string rest = uri.substr(std::min<std::size_t>(7, uri.size()));
    const std::size_t query = rest.find('?');
    for (const std::string& to : Split(rest.substr(0, query), ','))
        result.to.push_back(Unescape(to));
    if (query != std::string::npos)
        for (const std::string& field : Split(rest.substr(query + 1), '&')) {
            // A field without "=" keeps its whole text as the name, since substr up to npos takes
            // everything, and gets an empty value.
            const std::size_t eq = field.find('=');
            result.fields[field.substr(0, eq)] =
                eq == std::string::npos ? "" : Unescape(field.substr(eq + 1));
        }
    // Only unreserved characters and escapes: nothing a program could split
    // differently.
    for (const char c : uri)
        EXPECT_TRUE(g_ascii_isalnum(c) || std::strchr("-._~%@:?=&,", c)) << c << " in " << uri;
    return result;
}

// A mail file and what its draft must hold.
struct ReplyCase {
    const char* name;
    // Header lines, each with its own CRLF; the test adds the blank line and the body.
    const char* headers;
    reply::Kind kind;
    std::vector<std::string> to;
    // In the order expected in the draft, since the lists are compared element by element.
    std::vector<std::string> cc;
    const char* subject;
    // Empty when the draft must have none; the URI must then leave the field out instead of
    // carrying it empty.
    const char* inReplyTo;
    const char* references;
};

class ReplyCaseTest : public ViewerTest, public testing::WithParamInterface<ReplyCase> {};

// Takes a mail through the whole chain: parsed from a file, reduced to its facts, made into a
// draft, then written as a URI and taken apart again. The recipients and the subject must come out
// the same at both ends.
TEST_P(ReplyCaseTest, DraftHasTheRightRecipientsSubjectAndReferences) {
    const ReplyCase& c = GetParam();
    const std::string path = Mail("m.eml", std::string(c.headers) + "\r\nthe text\r\n");
    mail::MailSource source;
    ASSERT_TRUE(source.Open(path) && source.Parse());
    const reply::MailFacts facts = reply::ReadMailFacts(path, source.root);
    const reply::Draft draft = reply::MakeDraft(facts, c.kind);
    EXPECT_EQ(draft.to, c.to);
    EXPECT_EQ(draft.cc, c.cc);
    EXPECT_EQ(draft.subject, c.subject);
    EXPECT_EQ(draft.inReplyTo, c.inReplyTo);
    EXPECT_EQ(draft.references, c.references);
    EXPECT_NE(draft.body.find("> the text\n"), std::string::npos) << draft.body;
    // And the same through the URI.
    Mailto uri = ParseMailto(reply::MailtoUri(draft));
    EXPECT_EQ(uri.to, c.to);
    EXPECT_EQ(uri.fields["subject"], c.subject);
    // An absent cc reads as an empty text, which Split turns into no parts, so it equals an empty
    // expected list.
    EXPECT_EQ(Split(uri.fields["cc"], ','), c.cc);
    // The first character is tested, which is the NUL for an empty text.
    EXPECT_EQ(uri.fields.count("in-reply-to"), *c.inReplyTo ? 1u : 0u);
}

// Thirty ids in one header, <r1@x> to <r30@x>, more than a draft keeps.
std::string ManyReferences() {
    std::string text = "References:";
    for (int i = 1; i <= 30; ++i)
        text += " <r" + std::to_string(i) + "@x>";
    return text + "\r\n";
}
// This string and the kept one below have static storage, so the c_str() pointers that a case
// stores stay valid for the whole run.
const std::string kManyReferences = ManyReferences() + "Message-ID: <m@x>\r\nFrom: a@x\r\n";

// The first, then the last 19 with the mail's own.
std::string KeptReferences() {
    std::string text = "<r1@x>";
    // Ids 13 to 30 are 18, which with the first one and the mail's own make 20.
    for (int i = 13; i <= 30; ++i)
        text += " <r" + std::to_string(i) + "@x>";
    return text + " <m@x>";
}
const std::string kKeptReferences = KeptReferences();

using reply::Kind;
// In Reply All a lone To address is taken for the user's and left out, and addresses are compared
// without regard to case. Delivered-To names the user among several To addresses; without it, and
// with two of them, none is dropped. When Reply-To takes the place of From, the sender moves to
// Cc. Without a References header the chain starts from In-Reply-To, and without a Message-ID
// there is nothing to refer to. A forward has neither recipients nor references.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReplyCaseTest,
    testing::Values(
        ReplyCase{"ReplyGoesToFrom",
                  "From: Ann <ann@example.org>\r\nTo: me@example.net\r\nSubject: Lunch\r\n"
                  "Message-ID: <1@example.org>\r\n",
                  Kind::Reply,
                  {"ann@example.org"},
                  {},
                  "Re: Lunch",
                  "<1@example.org>",
                  "<1@example.org>"},
        ReplyCase{"ReplyToBeforeFrom",
                  "From: Ann <ann@example.org>\r\nReply-To: list@example.org\r\n"
                  "To: me@example.net\r\nSubject: Lunch\r\n",
                  Kind::Reply,
                  {"list@example.org"},
                  {},
                  "Re: Lunch",
                  "",
                  ""},
        ReplyCase{"ReplyAllLeavesTheOnlyToOut",
                  "From: ann@example.org\r\nTo: Me <me@example.net>\r\n"
                  "Cc: bob@example.org, ME@example.net, Ann <ANN@example.org>, cy@example.org\r\n"
                  "Subject: RE: Lunch\r\n",
                  Kind::ReplyAll,
                  {"ann@example.org"},
                  {"bob@example.org", "cy@example.org"},
                  "RE: Lunch",
                  "",
                  ""},
        ReplyCase{"ReplyAllLeavesTheDeliveredAddressOut",
                  "Delivered-To: me@example.net\r\nFrom: ann@example.org\r\n"
                  "Reply-To: team@example.org\r\n"
                  "To: dan@example.org, me@example.net, group: eve@example.org;\r\n"
                  "Subject: Re[2]: Lunch\r\nReferences: <0@x> <1@x>\r\nMessage-ID: <2@x>\r\n",
                  Kind::ReplyAll,
                  {"team@example.org"},
                  {"ann@example.org", "dan@example.org", "eve@example.org"},
                  "Re[2]: Lunch",
                  "<2@x>",
                  "<0@x> <1@x> <2@x>"},
        ReplyCase{"ReplyAllKeepsAllWhenTheUserIsUnknown",
                  "From: ann@example.org\r\nTo: dan@example.org, me@example.net\r\n"
                  "Subject: AW: Mittag\r\nIn-Reply-To: <0@x>\r\nMessage-ID: <1@x>\r\n",
                  Kind::ReplyAll,
                  {"ann@example.org"},
                  {"dan@example.org", "me@example.net"},
                  "AW: Mittag",
                  "<1@x>",
                  "<0@x> <1@x>"},
        ReplyCase{"EncodedSubjectIsDecoded",
                  "From: a@x\r\nSubject: =?UTF-8?B?5pel5pys6Kqe?=\r\n",
                  Kind::Reply,
                  {"a@x"},
                  {},
                  "Re: 日本語",
                  "",
                  ""},
        ReplyCase{"LongReferencesKeepTheFirstAndTheLast",
                  kManyReferences.c_str(),
                  Kind::Reply,
                  {"a@x"},
                  {},
                  "Re: ",
                  "<m@x>",
                  kKeptReferences.c_str()},
        ReplyCase{"ForwardHasNoRecipient",
                  "From: ann@example.org\r\nTo: me@example.net\r\nSubject: Fw: Lunch\r\n"
                  "Message-ID: <1@x>\r\n",
                  Kind::Forward,
                  {},
                  {},
                  "Fw: Lunch",
                  "",
                  ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ReplySubjectTest, PrefixedOnceWhateverTheMailProgramWrote) {
    // A reply prefix is kept as it was written, in other languages too, and only spaces before it
    // are dropped. A count in brackets must be a number, so "Re[3]:" is a prefix and "Re[a]:" is
    // not. "Reply" lacks the colon, and a forward prefix does not count as a reply's.
    const std::pair<const char*, const char*> replies[] = {{"Lunch", "Re: Lunch"},
                                                           {"Re: Lunch", "Re: Lunch"},
                                                           {"RE: Lunch", "RE: Lunch"},
                                                           {"re:Lunch", "re:Lunch"},
                                                           {"Re[3]: Lunch", "Re[3]: Lunch"},
                                                           {"Re(2): x", "Re(2): x"},
                                                           {"AW: Mittag", "AW: Mittag"},
                                                           {"SV: x", "SV: x"},
                                                           {"  Re: x", "Re: x"},
                                                           {"Reply", "Re: Reply"},
                                                           {"Re[a]: x", "Re: Re[a]: x"},
                                                           {"Fwd: x", "Re: Fwd: x"},
                                                           {"", "Re: "}};
    for (const auto& [subject, expected] : replies)
        EXPECT_EQ(reply::ReplySubject(subject), expected) << subject;
    // The same the other way round: "Fwd:", "FW:" and "WG:" are kept, while a reply prefix gets
    // "Fwd: " put before it, and "Fwdx" without a colon is an ordinary word.
    const std::pair<const char*, const char*> forwards[] = {
        {"Lunch", "Fwd: Lunch"}, {"Fwd: x", "Fwd: x"},    {"FW: x", "FW: x"},
        {"WG: x", "WG: x"},      {"Re: x", "Fwd: Re: x"}, {"Fwdx", "Fwd: Fwdx"}};
    for (const auto& [subject, expected] : forwards)
        EXPECT_EQ(reply::ForwardSubject(subject), expected) << subject;
}

TEST(ReplyQuoteTest, EachLineQuotedAndTheLengthBounded) {
    // An empty line becomes a bare ">" without a trailing space, and a line already quoted gets
    // its second ">" directly before the first.
    EXPECT_EQ(reply::QuoteText("one\n\ntwo\n> three\n"), "> one\n>\n> two\n>> three\n");
    EXPECT_EQ(reply::QuoteText(""), "");
    // Cut at a character, and said so.
    const std::string text = "ab" + std::string("日本") + "cd";
    // The limit counts bytes. "ab" takes 2 and the first Japanese character 3, which makes 5; the
    // next would end at 8, so the cut falls before it and no character is split.
    EXPECT_EQ(reply::QuoteText(text, 6), "> ab日\n> [...]\n");
    const std::string big(200 * 1024, 'x');
    const std::string quoted = reply::QuoteText(big);
    // The text is one single line, so just one quote mark, its line end and the closing "[...]"
    // line come on top of the limit. A text of many lines would add a mark for each.
    EXPECT_LT(quoted.size(), reply::kQuoteLimit + 64);
    EXPECT_NE(quoted.find("> [...]\n"), std::string::npos);
}

TEST(ReplyQuoteTest, HtmlBecomesItsText) {
    // The title, style, script and comment leave no text. A paragraph is followed by a blank line,
    // a div and a br by one line break, and white space inside text shrinks to one space.
    // Character references work in decimal and in hexadecimal, and an entity that is not known
    // stays as it was written.
    EXPECT_EQ(reply::HtmlToText("<html><head><title>T</title><style>p{}</style></head><body>"
                                "<p>Hello&nbsp;<b>World</b> &amp; &#26085;&#x672C;</p>"
                                "<script>alert(1)</script><div>next\n   line</div>"
                                "line<br>break<!-- a comment --> &bogus; end</body></html>"),
              "Hello World & 日本\n\nnext line\nline\nbreak &bogus; end");
}

TEST_F(ViewerTest, ReplyQuotesThePreferredTextBounded) {
    // The plain alternative, not the HTML one; a text attachment is no reply text.
    const std::string path =
        Mail("alt.eml", "From: a@x\r\nContent-Type: multipart/mixed; boundary=m\r\n\r\n"
                        "--m\r\nContent-Type: multipart/alternative; boundary=a\r\n\r\n"
                        "--a\r\nContent-Type: text/plain; charset=iso-8859-1\r\n"
                        "Content-Transfer-Encoding: quoted-printable\r\n\r\ncaf=E9 plain\r\n"
                        "--a\r\nContent-Type: text/html\r\n\r\n<p>html</p>\r\n--a--\r\n"
                        "--m\r\nContent-Type: text/plain\r\nContent-Disposition: attachment\r\n\r\n"
                        "attached\r\n--m--\r\n");
    mail::MailSource source;
    ASSERT_TRUE(source.Open(path) && source.Parse());
    reply::MailFacts facts = reply::ReadMailFacts(path, source.root);
    // The byte E9 of the Latin-1 part comes out as UTF-8, and the line end that closes the part is
    // not in the text.
    EXPECT_EQ(facts.text, "café plain");
    // HTML only: its text.
    const std::string html =
        Mail("html.eml", "From: a@x\r\nContent-Type: text/html; charset=utf-8\r\n\r\n"
                         "<p>only <i>html</i></p>\r\n");
    mail::MailSource htmlSource;
    ASSERT_TRUE(htmlSource.Open(html) && htmlSource.Parse());
    // Without a plain part the HTML is turned into text, so the markup does not reach the quote.
    EXPECT_EQ(reply::ReadMailFacts(html, htmlSource.root).text, "only html");
    // A long text: at most the bound.
    const std::string longMail =
        Mail("long.eml", "From: a@x\r\nDate: Fri, 1 Jan 2027 10:00:00 +0000\r\n\r\n" +
                             std::string(100 * 1024, 'y') + "\r\n");
    mail::MailSource longSource;
    ASSERT_TRUE(longSource.Open(longMail) && longSource.Parse());
    facts = reply::ReadMailFacts(longMail, longSource.root);
    // Each character is one byte here, so the cut falls exactly on the limit; with longer
    // characters it could end a little before it.
    EXPECT_EQ(facts.text.size(), reply::kQuoteLimit);
    EXPECT_TRUE(facts.textCut);
    const reply::Draft draft = reply::MakeDraft(facts, reply::Kind::Reply);
    // The margin leaves room for the line that introduces the quote, which names the date, and for
    // the quote mark and the "[...]" line.
    EXPECT_LT(draft.body.size(), reply::kQuoteLimit + 256);
    EXPECT_NE(draft.body.find("Fri, 1 Jan 2027 10:00:00 +0000"), std::string::npos);
    EXPECT_NE(draft.body.find("> [...]"), std::string::npos);
}

TEST(MailtoTest, EveryValuePercentEncodedAndLineEndsCrLf) {
    reply::Draft draft;
    // The plus sign must be escaped, since some programs read a bare one as a space.
    draft.to = {"a+b@example.org", "c@example.org"};
    draft.subject = "Re: a b&c=d?é#%";
    draft.body = "line one\nline two & more\n";
    draft.references = "<1@x> <2@x>";
    const std::string uri = reply::MailtoUri(draft);
    // The comma between the addresses and the "@" stay bare, while what would end a value early
    // ("&", "=", "?", "#", "%") is escaped. The accented letter becomes its two UTF-8 bytes. Cc
    // and in-reply-to were never set and do not appear.
    EXPECT_EQ(uri,
              "mailto:a%2Bb@example.org,c@example.org?subject=Re%3A%20a%20b%26c%3Dd%3F%C3%A9%23%25"
              "&references=%3C1@x%3E%20%3C2@x%3E"
              "&body=line%20one%0D%0Aline%20two%20%26%20more%0D%0A");
    const Mailto parsed = ParseMailto(uri);
    EXPECT_EQ(parsed.to, draft.to);
    // Unlike [], at() throws when the field is missing, so absence cannot pass for an empty value.
    EXPECT_EQ(parsed.fields.at("subject"), draft.subject);
    EXPECT_EQ(parsed.fields.at("body"), "line one\r\nline two & more\r\n");
}

TEST(MailActionNamesTest, NamesAreSafeAndNumbered) {
    // A slash or backslash would make the name a path, so each becomes a dash. A name of dots and
    // control characters leaves nothing to use and falls back to a fixed word.
    EXPECT_EQ(FileNameForSubject("Re: a/b\\c"), "Re: a-b-c");
    EXPECT_EQ(FileNameForSubject("..\x01"), "message");
    // Without a subject the file's name serves, less its extension.
    EXPECT_EQ(PrintName("/m/report.eml", ""), "report");
    EXPECT_EQ(PrintName("/m/report.eml", "Lunch / Dinner"), "Lunch - Dinner");
    // The number goes before the extension, so the type of the file is still seen from its name.
    EXPECT_EQ(NumberedName("a.txt", 2), "a (2).txt");
    EXPECT_EQ(NumberedName("README", 3), "README (3)");
}

// The window.

const std::string kMail = "From: Ann <ann@example.org>\r\nTo: me@example.net, bob@example.org\r\n"
                          "Subject: Lunch?\r\nMessage-ID: <1@example.org>\r\n"
                          "Date: Fri, 1 Jan 2027 10:00:00 +0000\r\n"
                          "Content-Type: text/plain; charset=utf-8\r\n\r\n"
                          "Shall we meet at noon?\r\n";

// Both helpers take the size of a log as it was before the action and poll until a complete new
// entry stands after that point. The size must be read first, or a quick launch would be missed.
class ReplyWindowTest : public ViewerTest {
protected:
    // The next line that the fake mail program for mailto: records.
    std::string NextLaunch(std::size_t before) {
        std::string uri;
        WaitUntil(
            [&] {
                const std::string all = ReadData("launched-uris");
                // A line counts only once its newline is there, so a half-written one is not
                // taken. The size check comes first and also keeps back() away from an empty text.
                if (all.size() <= before || all.back() != '\n')
                    return false;
                uri = all.substr(before, all.size() - before - 1);
                return true;
            },
            10000);
        // Empty after the ten seconds run out, which ParseMailto then reports as a missing scheme.
        return uri;
    }
    // The arguments of the next run of the fake xdg-email.
    std::vector<std::string> NextEmail(std::size_t before) {
        std::vector<std::string> args;
        WaitUntil(
            [&] {
                const std::string all = ReadData("launched-email");
                if (all.size() <= before || all.find("\n--\n", before) == std::string::npos)
                    return false;
                args = Split(all.substr(before, all.find("\n--\n", before) - before), '\n');
                return true;
            },
            10000);
        return args;
    }
};

TEST_F(ReplyWindowTest, MenuButtonAndKeysHandTheDraftToTheMailProgram) {
    const std::string path = Mail("lunch.eml", kMail);
    auto dlg = Open({path});
    // Reply from the Message menu.
    std::size_t before = ReadData("launched-uris").size();
    GtkWidget* item = MenuItem(*dlg, {"メッセージ(_M)", "返信(_R)"});
    ASSERT_NE(item, nullptr);
    gtk_menu_item_activate(GTK_MENU_ITEM(item));
    Mailto uri = ParseMailto(NextLaunch(before));
    EXPECT_EQ(uri.to, std::vector<std::string>{"ann@example.org"});
    EXPECT_EQ(uri.fields["subject"], "Re: Lunch?");
    EXPECT_EQ(uri.fields["in-reply-to"], "<1@example.org>");
    EXPECT_EQ(uri.fields["references"], "<1@example.org>");
    EXPECT_NE(uri.fields["body"].find("> Shall we meet at noon?\r\n"), std::string::npos)
        << uri.fields["body"];
    // A plain reply leaves the other recipient out. The key must be missing altogether, so it is
    // counted and not read.
    EXPECT_EQ(uri.fields.count("cc"), 0u);

    // Reply All from the toolbar: the other recipients too (the user is not
    // known: the mail has two To addresses).
    before = ReadData("launched-uris").size();
    GtkToolItem* button = ToolButton(*dlg, "reply-all");
    ASSERT_NE(button, nullptr);
    // The tool item is only a container; the button inside it is what takes the click.
    gtk_button_clicked(GTK_BUTTON(gtk_bin_get_child(GTK_BIN(button))));
    uri = ParseMailto(NextLaunch(before));
    EXPECT_EQ(uri.to, std::vector<std::string>{"ann@example.org"});
    EXPECT_EQ(uri.fields["cc"], "me@example.net,bob@example.org");

    // The keys: Ctrl+R replies (no reload), Ctrl+Shift+R replies to all.
    const int loads = dlg->GetLoads().count;
    before = ReadData("launched-uris").size();
    PressKey(*dlg, GDK_KEY_r, GDK_CONTROL_MASK);
    EXPECT_EQ(ParseMailto(NextLaunch(before)).fields.count("cc"), 0u);
    before = ReadData("launched-uris").size();
    PressKey(*dlg, GDK_KEY_R, GdkModifierType(GDK_CONTROL_MASK | GDK_SHIFT_MASK));
    EXPECT_EQ(ParseMailto(NextLaunch(before)).fields["cc"], "me@example.net,bob@example.org");
    // A reload would come a moment later, so it gets time to show up in the count.
    Settle(200);
    EXPECT_EQ(dlg->GetLoads().count, loads);

    // Forward (Ctrl+L): xdg-email attaches the mail file itself.
    const std::size_t emailBefore = ReadData("launched-email").size();
    PressKey(*dlg, GDK_KEY_l, GDK_CONTROL_MASK);
    const std::vector<std::string> args = NextEmail(emailBefore);
    // The option, the mail file and the mailto: URI.
    ASSERT_EQ(args.size(), 3u);
    EXPECT_EQ(args[0], "--attach");
    EXPECT_EQ(args[1], path);
    Mailto forward = ParseMailto(args[2]);
    EXPECT_EQ(forward.to, std::vector<std::string>{});
    EXPECT_EQ(forward.fields["subject"], "Fwd: Lunch?");
    // The mail travels as an attachment, so its text is not quoted as well.
    EXPECT_EQ(forward.fields.count("body"), 0u);
}

TEST_F(ReplyWindowTest, ForwardWithoutXdgEmailQuotesTheMailInline) {
    auto dlg = Open({Mail("lunch.eml", kMail)});
    // An empty folder as the whole PATH means that xdg-email cannot be found, which brings on the
    // quoted form of forwarding.
    const TempDir empty;
    const std::size_t before = ReadData("launched-uris").size();
    {
        const ScopedEnv path("PATH", empty.path().string());
        // Called inside the block, because the search path is back to normal when the block ends.
        ASSERT_TRUE(dlg->GetMailActions().Reply(reply::Kind::Forward));
    }
    Mailto uri = ParseMailto(NextLaunch(before));
    EXPECT_EQ(uri.fields["subject"], "Fwd: Lunch?");
    const std::string& body = uri.fields["body"];
    // The lines that introduce the forwarded mail are in the language of the interface, here
    // Japanese, while the values come from the mail.
    EXPECT_NE(body.find("差出人: Ann <ann@example.org>\r\n"), std::string::npos) << body;
    EXPECT_NE(body.find("件名: Lunch?\r\n"), std::string::npos) << body;
    EXPECT_NE(body.find("> Shall we meet at noon?\r\n"), std::string::npos) << body;
}

TEST_F(ReplyWindowTest, WithoutAMailTheMailCommandsAreGrayed) {
    auto dlg = Open();
    for (const char* action : {"reply", "reply-all", "forward", "save-attachments"})
        EXPECT_FALSE(Enabled(*dlg, action)) << action;
    dlg->ShowFile(Mail("lunch.eml", kMail));
    for (const char* action : {"reply", "reply-all", "forward"})
        EXPECT_TRUE(Enabled(*dlg, action)) << action;
    EXPECT_FALSE(Enabled(*dlg, "save-attachments")); // it has none
    // A mail that cannot be opened turns the commands off again; they must not go on acting on the
    // mail shown before.
    dlg->ShowFile(m_mails.prefix() + "missing.eml");
    EXPECT_FALSE(Enabled(*dlg, "reply"));
}

// The menus in both languages.
struct MenuCase {
    const char* name;
    // The environment settings for the language. The tooltip check compares the first one, so LANG
    // has to stand there.
    std::vector<std::string> settings;
    // In the order File, Edit, View, Message, since the test reaches the menus by position.
    std::vector<std::string> bar;
    std::vector<std::string> file;
    std::vector<std::string> edit;
    // Reply All has to be the second entry, as the test looks up its shortcut through that one.
    std::vector<std::string> message;
    std::vector<std::string> zoom; // the end of the View menu
};

class MenuLanguageTest : public ViewerTest, public testing::WithParamInterface<MenuCase> {};

// The list that GTK returns is the caller's to free, but the items in it are not. The labels keep
// their mnemonic underscores, which MenuItem is given as well.
std::vector<std::string> BarLabels(const CViewerDlg& dlg) {
    std::vector<std::string> labels;
    GList* items = gtk_container_get_children(GTK_CONTAINER(dlg.GetMenuBar()));
    for (GList* p = items; p; p = p->next)
        labels.push_back(gtk_menu_item_get_label(GTK_MENU_ITEM(p->data)));
    g_list_free(items);
    return labels;
}

TEST_P(MenuLanguageTest, MenusHoldTheirCommandsInTheUsersLanguage) {
    const MenuCase& c = GetParam();
    // Set before the window opens, since the labels are compared in the language in force at that
    // time. It lasts until the test ends.
    const testing_support::ScopedLanguage language(c.settings);
    ASSERT_TRUE(language.Applied());
    auto dlg = Open({Mail("lunch.eml", kMail)});
    const std::vector<std::string> bar = BarLabels(*dlg);
    EXPECT_EQ(bar, c.bar);
    // The menus are reached by index below, so a bar of another length has to stop the test here.
    ASSERT_EQ(bar.size(), 4u);
    EXPECT_EQ(SubmenuLabels(MenuItem(*dlg, {bar[0].c_str()})), c.file);
    EXPECT_EQ(SubmenuLabels(MenuItem(*dlg, {bar[1].c_str()})), c.edit);
    EXPECT_EQ(SubmenuLabels(MenuItem(*dlg, {bar[3].c_str()})), c.message);
    std::vector<std::string> view = SubmenuLabels(MenuItem(*dlg, {bar[2].c_str()}));
    // Only the end of the View menu is compared. The check keeps the iterator below from going
    // before the start of a shorter menu.
    ASSERT_GE(view.size(), c.zoom.size());
    EXPECT_EQ(std::vector<std::string>(view.end() - static_cast<std::ptrdiff_t>(c.zoom.size()),
                                       view.end()),
              c.zoom);
    // The keys the items show.
    GtkWidget* replyAll = MenuItem(*dlg, {bar[3].c_str(), c.message[1].c_str()});
    ASSERT_NE(replyAll, nullptr);
    GtkWidget* label = gtk_bin_get_child(GTK_BIN(replyAll));
    guint key = 0;
    GdkModifierType mods{};
    ASSERT_TRUE(GTK_IS_ACCEL_LABEL(label));
    gtk_accel_label_get_accel(GTK_ACCEL_LABEL(label), &key, &mods);
    // The label stores the lower-case key with Shift as a modifier, whereas a real key press with
    // Shift arrives as the capital letter.
    EXPECT_EQ(key, static_cast<guint>(GDK_KEY_r));
    EXPECT_EQ(mods, GdkModifierType(GDK_CONTROL_MASK | GDK_SHIFT_MASK));
    // The new buttons' tooltips.
    gchar* tip = gtk_widget_get_tooltip_text(GTK_WIDGET(ToolButton(*dlg, "forward")));
    EXPECT_STREQ(tip, c.settings[0] == "LANG=ja_JP.UTF-8" ? "メールを転送" : "Forward the mail");
    g_free(tip);
}

// A "-" stands for a separator, so the grouping of the entries is checked along with their order
// and wording.
INSTANTIATE_TEST_SUITE_P(
    Locales, MenuLanguageTest,
    testing::Values(MenuCase{"Japanese",
                             {"LANG=ja_JP.UTF-8"},
                             {"ﾌｧｲﾙ(_F)", "編集(_E)", "表示(_V)", "メッセージ(_M)"},
                             {"開く(_O)...", "-", "印刷(_P)...", "添付ファイルを保存(_T)...", "-",
                              "終了(_X)", "ﾊﾞｰｼﾞｮﾝ情報(_A)"},
                             {"コピー(_C)", "すべて選択(_A)", "-", "検索(_F)..."},
                             {"返信(_R)", "全員に返信(_A)", "転送(_F)", "-",
                              "カレンダーで開く(_C)"},
                             {"-", "拡大(_I)", "縮小(_O)", "ズームのリセット(_Z)"}},
                    MenuCase{"English",
                             {"LANG=en_US.UTF-8"},
                             {"_File", "_Edit", "_View", "_Message"},
                             {"_Open...", "-", "_Print...", "Save A_ttachments...", "-", "E_xit",
                              "_About Pemblor"},
                             {"_Copy", "Select _All", "-", "_Find..."},
                             {"_Reply", "Reply _All", "_Forward", "-", "Open in _Calendar"},
                             {"-", "Zoom _In", "Zoom _Out", "Reset _Zoom"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ViewerTest, EditAndViewItemsWorkOnThePage) {
    auto dlg = Open({Mail("m.eml", "Subject: a\r\n\r\nselect these words\r\n")});
    GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    // Something known goes into the clipboard first, so that text left by an earlier test cannot
    // pass for a copy.
    gtk_clipboard_set_text(clipboard, "before", -1);
    gtk_menu_item_activate(GTK_MENU_ITEM(MenuItem(*dlg, {"編集(_E)", "すべて選択(_A)"})));
    // Select All needs time to take effect in the page, because Copy works on what is selected at
    // that moment.
    Settle(200);
    gtk_menu_item_activate(GTK_MENU_ITEM(MenuItem(*dlg, {"編集(_E)", "コピー(_C)"})));
    std::string copied;
    EXPECT_TRUE(WaitUntil(
        [&] {
            // Gives null while the clipboard holds no text. The copy may arrive late, so it is
            // polled for.
            gchar* text = gtk_clipboard_wait_for_text(clipboard);
            copied = text ? text : "";
            g_free(text);
            return copied.find("select these words") != std::string::npos;
        },
        10000))
        << copied;
    gtk_menu_item_activate(GTK_MENU_ITEM(MenuItem(*dlg, {"編集(_E)", "検索(_F)..."})));
    EXPECT_TRUE(dlg->GetCommands().IsFindBarShown());

    GtkWidget* view = dlg->GetWebView().Widget();
    gtk_menu_item_activate(GTK_MENU_ITEM(MenuItem(*dlg, {"表示(_V)", "拡大(_I)"})));
    // One step is 0.1. From 1.1 the two steps back give 1.0 and then 0.9, so the reset below
    // really has something to undo.
    EXPECT_DOUBLE_EQ(platform::GetPageZoom(view), 1.1);
    gtk_menu_item_activate(GTK_MENU_ITEM(MenuItem(*dlg, {"表示(_V)", "縮小(_O)"})));
    gtk_menu_item_activate(GTK_MENU_ITEM(MenuItem(*dlg, {"表示(_V)", "縮小(_O)"})));
    EXPECT_DOUBLE_EQ(platform::GetPageZoom(view), 0.9);
    gtk_menu_item_activate(GTK_MENU_ITEM(MenuItem(*dlg, {"表示(_V)", "ズームのリセット(_Z)"})));
    EXPECT_DOUBLE_EQ(platform::GetPageZoom(view), 1.0);
}

// GTK returns a new string, or null as long as there is no current folder; null becomes an empty
// text that equals no expected path.
std::string CurrentFolder(GtkWidget* chooser) {
    gchar* folder = gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(chooser));
    std::string result = folder ? folder : "";
    g_free(folder);
    return result;
}

// Three attachments, two with the same name and one whose name tries to climb out of the folder.
// The body text is not one of them.
const std::string kAttachments =
    "From: a@x\r\nSubject: Files\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n"
    "--b\r\nContent-Type: text/plain\r\n\r\nsee the files\r\n"
    "--b\r\nContent-Type: text/plain; name=a.txt\r\nContent-Disposition: attachment; "
    "filename=a.txt\r\n\r\nfirst a\r\n"
    "--b\r\nContent-Type: application/octet-stream\r\nContent-Disposition: attachment; "
    "filename=\"../b.bin\"\r\nContent-Transfer-Encoding: base64\r\n\r\nAAEC\r\n"
    "--b\r\nContent-Type: text/plain\r\nContent-Disposition: attachment; "
    "filename=a.txt\r\n\r\nsecond a\r\n"
    "--b--\r\n";

TEST_F(ViewerTest, SaveAttachmentsIntoAFolderNumbersClashesAndAsksBeforeReplacing) {
    auto dlg = Open({Mail("files.eml", kAttachments)});
    ASSERT_TRUE(Enabled(*dlg, "save-attachments"));
    // The folder is asked for, starting in Downloads.
    gtk_menu_item_activate(
        GTK_MENU_ITEM(MenuItem(*dlg, {"ﾌｧｲﾙ(_F)", "添付ファイルを保存(_T)..."})));
    GtkWidget* chooser = nullptr;
    ASSERT_TRUE(WaitUntil([&] {
        chooser = VisibleToplevel(GTK_TYPE_FILE_CHOOSER_DIALOG);
        return chooser != nullptr;
    }));
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(chooser)), "添付ファイルをすべて保存");
    EXPECT_EQ(gtk_file_chooser_get_action(GTK_FILE_CHOOSER(chooser)),
              GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER);
    // The dialog takes up its folder with a delay, so it is polled instead of read once.
    EXPECT_TRUE(WaitUntil([&] { return CurrentFolder(chooser) == SaveStartFolder(); }));
    EXPECT_EQ(SaveStartFolder(), g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD));
    const TempDir fresh;
    ASSERT_TRUE(
        gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), fresh.path().c_str()));
    // The newly set folder needs a moment to be taken up before the dialog is accepted, or the
    // files could go to the former one.
    Settle();
    gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
    Settle();
    // Every attachment, the second a.txt under a numbered name.
    EXPECT_EQ(testing_support::ReadAll(fresh.path() / "a.txt"), "first a");
    EXPECT_EQ(testing_support::ReadAll(fresh.path() / "a (2).txt"), "second a");
    // The content starts with a NUL, so the expected text needs its length. The "../" of the
    // mail's name is gone and the file lies inside the chosen folder.
    EXPECT_EQ(testing_support::ReadAll(fresh.path() / "b.bin"), std::string("\0\1\2", 3));
    // Counting the entries also rules out a file under some unexpected name.
    EXPECT_EQ(std::distance(fs::directory_iterator(fresh.path()), fs::directory_iterator()), 3);

    // Again into the same folder: each clash is asked about (the pane's
    // question, answered here in turn).
    std::vector<CMessagePane::Clash> answers;
    std::vector<std::string> questions;
    // Stands in for the dialog: notes the name asked about and hands out the prepared answers in
    // turn. When they run out it answers Skip, so a question too many shows in the list and does
    // not make the test wait.
    dlg->GetMessagePane().SetClashQuestion([&](const std::string& name, const std::string&) {
        questions.push_back(name);
        if (answers.empty())
            return CMessagePane::Clash::Skip;
        const CMessagePane::Clash answer = answers.front();
        answers.erase(answers.begin());
        return answer;
    });
    // a.txt: skipped; b.bin: saved, nothing is there; the second a.txt,
    // asked about as a.txt too: both kept, past the a (2).txt there now.
    fs::remove(fresh.path() / "b.bin");
    // Marks the file, so that overwriting it would be noticed.
    std::ofstream(fresh.path() / "a (2).txt") << "changed";
    answers = {CMessagePane::Clash::Skip, CMessagePane::Clash::KeepBoth};
    // Counts the files written: b.bin, which had nothing in its way, and the second a.txt. A
    // skipped one does not count.
    EXPECT_EQ(dlg->GetMailActions().SaveAttachmentsTo(fresh.path().string()), 2);
    EXPECT_EQ(questions, (std::vector<std::string>{"a.txt", "a.txt"}));
    EXPECT_EQ(testing_support::ReadAll(fresh.path() / "a.txt"), "first a");
    EXPECT_EQ(testing_support::ReadAll(fresh.path() / "b.bin"), std::string("\0\1\2", 3));
    EXPECT_EQ(testing_support::ReadAll(fresh.path() / "a (2).txt"), "changed");
    // Number 2 was already taken in the folder, so the next free one is used.
    EXPECT_EQ(testing_support::ReadAll(fresh.path() / "a (3).txt"), "second a");
    // Replaced when the user says so; a link is never written through.
    std::ofstream(fresh.path() / "a.txt") << "old";
    const TempDir elsewhere;
    fs::remove(fresh.path() / "b.bin");
    // The link leads to a file that does not exist. A check that follows links would find the
    // place free, and writing would then create the target.
    fs::create_symlink(elsewhere.path() / "target", fresh.path() / "b.bin");
    questions.clear();
    // (In the mail's order: a.txt, b.bin, the second a.txt.)
    answers = {CMessagePane::Clash::Replace, CMessagePane::Clash::KeepBoth,
               CMessagePane::Clash::Skip};
    EXPECT_EQ(dlg->GetMailActions().SaveAttachmentsTo(fresh.path().string()), 2);
    // The first a.txt was written in this run, so the second one goes under its numbered name, and
    // the question is about that. In the run before, the first was skipped and the name a.txt was
    // still open to the second, hence the same name twice there.
    EXPECT_EQ(questions, (std::vector<std::string>{"a.txt", "b.bin", "a (2).txt"}));
    EXPECT_EQ(testing_support::ReadAll(fresh.path() / "a.txt"), "first a");
    // Keeping both left the link alone and saved the attachment beside it as b (2).bin.
    EXPECT_FALSE(fs::exists(elsewhere.path() / "target"));
    EXPECT_EQ(testing_support::ReadAll(fresh.path() / "b (2).bin"), std::string("\0\1\2", 3));
    EXPECT_EQ(testing_support::ReadAll(fresh.path() / "a (2).txt"), "changed");
}

TEST_F(ViewerTest, SaveDialogsAreTitledAndStartInDownloads) {
    auto dlg = Open({Mail("files.eml", kAttachments)});
    // The index counts the attachments from 0, so this is the first a.txt.
    dlg->GetMessagePane().SaveAttachmentAs(0);
    GtkWidget* chooser = nullptr;
    ASSERT_TRUE(WaitUntil([&] {
        chooser = VisibleToplevel(GTK_TYPE_FILE_CHOOSER_DIALOG);
        return chooser != nullptr;
    }));
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(chooser)), "添付ファイルの保存");
    EXPECT_TRUE(WaitUntil([&] { return CurrentFolder(chooser) == SaveStartFolder(); }));
    gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_CANCEL);
    // Lets the cancelled dialog go away. The search below looks for a visible chooser of the same
    // type and could otherwise find the old one.
    Settle();
    // Open: titled, in the shown mail's folder.
    dlg->GetCommands().OpenFile();
    ASSERT_TRUE(WaitUntil([&] {
        chooser = VisibleToplevel(GTK_TYPE_FILE_CHOOSER_DIALOG);
        return chooser != nullptr;
    }));
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(chooser)), "メールを開く");
    // The chooser's folder is compared with the resolved path, because the temporary folder may
    // itself be reached through a link.
    EXPECT_TRUE(WaitUntil(
        [&] { return CurrentFolder(chooser) == fs::canonical(m_mails.path()).string(); }));
    gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_CANCEL);
    Settle();
}

// Goes down the widget tree depth first and stops at the first tree view, or returns null. The
// list of children is freed whether one was found or not.
GtkTreeView* FindTreeView(GtkWidget* widget) {
    if (GTK_IS_TREE_VIEW(widget))
        return GTK_TREE_VIEW(widget);
    if (!GTK_IS_CONTAINER(widget))
        return nullptr;
    GtkTreeView* found = nullptr;
    GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
    for (GList* p = children; p && !found; p = p->next)
        found = FindTreeView(GTK_WIDGET(p->data));
    g_list_free(children);
    return found;
}

TEST_F(ViewerTest, PrintoutIsNamedBySubjectInDocuments) {
    // With only the file backend, Print to File is the single printer on offer. This has to be set
    // before the dialog is made.
    g_object_set(gtk_settings_get_default(), "gtk-print-backends", "file", nullptr);
    auto dlg = Open({Mail("m.eml", "Subject: Lunch / Dinner?\r\n\r\nhello\r\n")});
    // Only the slash is replaced, since a question mark is allowed in a file name here.
    EXPECT_EQ(dlg->GetCommands().GetPrintName(), "Lunch - Dinner?");
    std::string uri;
    // The timer callback is a plain C function and can capture nothing, so what it needs reaches
    // it through a pointer to this struct, which lives on the test's stack.
    struct Seen {
        std::string* uri;
        bool seen;
        int tries;
    } seen{&uri, false, 0};
    // Installed before the menu item is activated: the dialog runs its own main loop inside that
    // call, and only a timer that is already waiting can answer it.
    const guint source = g_timeout_add(
        100,
        +[](gpointer p) -> gboolean {
            auto* s = static_cast<Seen*>(p);
            // The type is unknown to GLib until the first such dialog is made, so 0 here means
            // that there is none yet.
            const GType type = g_type_from_name("GtkPrintUnixDialog");
            GtkWidget* dialog = type ? VisibleToplevel(type) : nullptr;
            if (!dialog)
                return G_SOURCE_CONTINUE;
            // The only printer, Print to File, chosen as a user would.
            if (!gtk_print_unix_dialog_get_selected_printer(GTK_PRINT_UNIX_DIALOG(dialog))) {
                // The list of printers fills late, so its first row may not be there on the first
                // tries. After a selection the callback returns and looks again at the next tick.
                if (GtkTreeView* list = FindTreeView(dialog))
                    if (gtk_tree_model_iter_n_children(gtk_tree_view_get_model(list), nullptr) >
                        0) {
                        GtkTreePath* first = gtk_tree_path_new_first();
                        gtk_tree_selection_select_path(gtk_tree_view_get_selection(list), first);
                        gtk_tree_path_free(first);
                    }
                // At 100 ms a try this gives up after about ten seconds and goes on without a
                // printer, so that the dialog is still closed and the test can fail instead of
                // hanging.
                if (++s->tries < 100)
                    return G_SOURCE_CONTINUE;
            }
            s->seen = true;
            GtkPrintSettings* settings =
                gtk_print_unix_dialog_get_settings(GTK_PRINT_UNIX_DIALOG(dialog));
            // The value belongs to the settings object, so it is copied before the reference is
            // dropped. A missing one becomes an empty text.
            const char* value = gtk_print_settings_get(settings, GTK_PRINT_SETTINGS_OUTPUT_URI);
            *s->uri = value ? value : "";
            g_object_unref(settings);
            gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
            return G_SOURCE_REMOVE;
        },
        &seen);
    gtk_menu_item_activate(GTK_MENU_ITEM(MenuItem(*dlg, {"ﾌｧｲﾙ(_F)", "印刷(_P)..."})));
    // A callback that finished has already removed its own source, and removing it twice is an
    // error in GLib. Without the removal here, a callback that never finished would go on using
    // the struct after the test returns.
    if (!seen.seen)
        g_source_remove(source);
    ASSERT_TRUE(seen.seen);
    // The conversion escapes the spaces and the question mark, so both sides are compared in the
    // same form.
    gchar* expected = g_filename_to_uri(
        (std::string(g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS)) + "/Lunch - Dinner?.pdf")
            .c_str(),
        nullptr, nullptr);
    EXPECT_EQ(uri, expected);
    g_free(expected);
}

} // namespace
} // namespace viewer_test
