// The window's own pages of what a reader expects to read: calendar
// invitations as cards (handed to the desktop's calendar on request),
// forwarded mails and a digest's mails on tabs of their own, and what a mail
// of attachments only holds.
#include "forwarded_mail.h"
#include "invitation.h"
#include "locale_env.h"
#include "mail_source.h"
#include "page_builder.h"
#include "text_file.h"
#include "texts.h"
#include "viewer_test_util.h"

#include <glib/gi18n.h>

namespace {

using namespace viewer_test;
using testing_support::DataPath;
using testing_support::ReadAll;

// A byte-for-byte search that minds case. An empty part is found in every text, so a caller whose
// expected text is computed has to check first that it is not empty.
bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// A calendar of one event, with the lines given inside it.
std::string OneEvent(const std::string& lines) {
    // The lines go in directly before END:VEVENT, so each has to bring its own CRLF. With an empty
    // string the event has just its UID, its summary and a start on 4 January 2027 at 10:00 UTC.
    return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nUID:x@example.org\r\n"
           "SUMMARY:Meeting\r\nDTSTART:20270104T100000Z\r\n" +
           lines + "END:VEVENT\r\nEND:VCALENDAR\r\n";
}

// One rule and the exact English words for it. Empty words mean that the rule must give no
// description at all.
struct RuleCase {
    const char* rule;
    const char* words;
};

TEST(RecurrenceTest, RulesReadAsWords) {
    // The table below is in English, so the language is pinned here. The next test needs the
    // translated words and would fail if this setting outlived the test.
    const testing_support::ScopedLanguage english({"LANG=en_US.UTF-8"});
    // An UNTIL with a time in UTC falls on a day that depends on the zone: 20270131T120000Z is
    // still 31 January in UTC, but already 1 February at UTC+13.
    ScopedEnv tz("TZ", "UTC");
    // The rows also fix what is left out: an interval of 1 is not spoken, and BYSECOND=1,2,3 adds
    // nothing to "Every second". The singular "1 time" has a row of its own. An unknown frequency,
    // text that is no rule and an empty rule all give empty words.
    const RuleCase cases[] = {
        {"FREQ=WEEKLY;BYDAY=MO", "Every week on Monday"},
        {"FREQ=DAILY;INTERVAL=2;COUNT=10", "Every 2 days, 10 times"},
        {"FREQ=MONTHLY;UNTIL=20270131", "Every month until 31 Jan 2027"},
        {"FREQ=MONTHLY;UNTIL=20270131T120000Z", "Every month until 31 Jan 2027"},
        {"FREQ=WEEKLY;INTERVAL=2;BYDAY=MO,WE,FR", "Every 2 weeks on Monday, Wednesday, Friday"},
        {"FREQ=MONTHLY;BYDAY=-1FR", "Every month on the last Friday"},
        {"FREQ=MONTHLY;BYDAY=2TU", "Every month on the second Tuesday"},
        {"FREQ=MONTHLY;BYMONTHDAY=15", "Every month on day 15"},
        {"FREQ=YEARLY;COUNT=1", "Every year, 1 time"},
        {"FREQ=HOURLY;INTERVAL=3", "Every 3 hours"},
        {"FREQ=SECONDLY;BYSECOND=1,2,3", "Every second"},
        {"FREQ=NEVERLY", ""},
        {"not a rule", ""},
        {"", ""},
    };
    // EXPECT_EQ lets the loop go on after a mismatch, so the rule is printed to tell which row
    // failed.
    for (const RuleCase& c : cases)
        EXPECT_EQ(DescribeRecurrence(c.rule), c.words) << c.rule;
}

// Builds the expected sentence from the same message catalogue, in two steps: the plural for 2
// gives the "Every %d days" part, which then fills the %s of the plural for 10. Changing either
// message id in the program means changing it here too.
TEST(RecurrenceTest, RulesSpeakTheUsersLanguage) {
    const std::string words = DescribeRecurrence("FREQ=DAILY;INTERVAL=2;COUNT=10");
    EXPECT_EQ(words,
              texts::Format(ngettext("%s, %d time", "%s, %d times", 10),
                            texts::Format(ngettext("Every %d day", "Every %d days", 2), 2).c_str(),
                            10));
    // Without a loaded translation both sides above would be the same English text and agree
    // anyway. This line makes such a run fail.
    EXPECT_NE(words, "Every 2 days, 10 times");
    EXPECT_TRUE(Has(words, "2")) << words;
}

// Whatever a calendar holds, reading it ends soon, and shows at most the
// bounded number of events and attendees.
TEST(CalendarTest, HostileCalendarsAreReadWithinBounds) {
    std::string attendees;
    // 300 has to stay above kMaxCardAttendees. With a higher bound all 300 would fit, and the two
    // checks below would no longer test the cut.
    for (int i = 0; i < 300; ++i)
        attendees += "ATTENDEE;PARTSTAT=ACCEPTED:mailto:a" + std::to_string(i) + "@example.org\r\n";
    const Calendar crowd = ReadCalendar(OneEvent(attendees));
    ASSERT_EQ(crowd.events.size(), 1u);
    EXPECT_EQ(crowd.events[0].attendees.size(), kMaxCardAttendees);
    // What is cut off is counted, not dropped silently: the attendees listed and moreAttendees add
    // up to 300.
    EXPECT_EQ(crowd.events[0].moreAttendees, 300 - kMaxCardAttendees);

    std::string many = "BEGIN:VCALENDAR\r\n";
    // These events have neither a UID nor a start, and are still expected to be listed and
    // counted. As above, 100 has to exceed kMaxCardEvents.
    for (int i = 0; i < 100; ++i)
        many += "BEGIN:VEVENT\r\nSUMMARY:e" + std::to_string(i) + "\r\nEND:VEVENT\r\n";
    const Calendar events = ReadCalendar(many + "END:VCALENDAR\r\n");
    EXPECT_EQ(events.events.size(), kMaxCardEvents);
    EXPECT_EQ(events.moreEvents, 100 - kMaxCardEvents);

    // Nested without end, within the size bound: no calendar.
    std::string deep = "BEGIN:VCALENDAR\r\n";
    // Each BEGIN:VEVENT line is 14 bytes and the last one is added below kMaxCalendarBytes - 16,
    // so the text ends at least 3 bytes under the bound. It is therefore the nesting that is
    // tested here, and the size in the check after it.
    while (deep.size() < kMaxCalendarBytes - 16)
        deep += "BEGIN:VEVENT\r\n";
    EXPECT_TRUE(ReadCalendar(deep).events.empty());
    EXPECT_TRUE(ReadCalendar(std::string(kMaxCalendarBytes + 1, 'x')).events.empty());

    // A time zone whose rules would change every second is not expanded.
    const std::string zone =
        "BEGIN:VCALENDAR\r\nBEGIN:VTIMEZONE\r\nTZID:Hostile\r\nBEGIN:STANDARD\r\n"
        "DTSTART:16010101T000000\r\nRRULE:FREQ=SECONDLY\r\nTZOFFSETFROM:+0100\r\n"
        "TZOFFSETTO:+0000\r\nEND:STANDARD\r\nBEGIN:DAYLIGHT\r\nDTSTART:16010101T000000\r\n"
        "RRULE:FREQ=YEARLY;BYYEARDAY=1,2,3;BYHOUR=1,2;BYMINUTE=1,2;BYSECOND=1,2\r\n"
        "TZOFFSETFROM:+0000\r\nTZOFFSETTO:+0100\r\nEND:DAYLIGHT\r\nEND:VTIMEZONE\r\n"
        "BEGIN:VEVENT\r\nSUMMARY:s\r\nDTSTART;TZID=Hostile:21001231T100000\r\n"
        "RRULE:FREQ=SECONDLY;INTERVAL=1;BYSECOND=1,2,3,4,5;BYMINUTE=1,2,3;COUNT=999999999\r\n"
        "END:VEVENT\r\nEND:VCALENDAR\r\n";
    // A change every second from 1601 to 2100 would be more than 15 thousand million changes, so a
    // reader that walked through them would not end in useful time. The event itself must survive,
    // and just the year of its start is checked.
    const Calendar hostile = ReadCalendar(zone);
    ASSERT_EQ(hostile.events.size(), 1u);
    EXPECT_TRUE(Has(hostile.events[0].start, "2100")) << hostile.events[0].start;

    // Broken text: whatever is left of it, nothing more.
    for (const std::string& broken :
         {std::string("BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nDTSTART:garbage\r\nRRULE:FREQ=;;;"),
          std::string("END:VEVENT\r\nEND:VCALENDAR\r\nBEGIN:"), std::string("\xff\xfe\x00", 3),
          std::string("BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nDTEND:20270101\r\nDURATION:P99999W\r\n"
                      "ATTENDEE;CN=\"\r\nORGANIZER:\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n")})
        for (const CardEvent& event : ReadCalendar(broken).events)
            EXPECT_TRUE(g_utf8_validate(event.summary.c_str(), -1, nullptr));
}

// Adds nothing to ViewerTest; TEST_F takes the suite's name from the class, so each group of tests
// has its own.
class InvitationTest : public ViewerTest {};

TEST_F(InvitationTest, AnInvitationIsACardInTheUsersTimeZoneAndTheMailOpensOnItsHtml) {
    // Has to be set before Open, since the card is a file written with the local times already in
    // it.
    ScopedEnv tz("TZ", "Asia/Tokyo");
    auto dlg = Open({DataPath("invitation-weekly-with-attendees.eml")});
    // The inline calendar and its attached copy make one card.
    ASSERT_EQ(Labels(*dlg),
              (std::vector<std::string>{"Text-1", "HTML-1", "Text-2", _("Invitation")}));
    // Fails when no translation is loaded, in which case the label compared above would prove
    // nothing about the translated name.
    EXPECT_NE(std::string(_("Invitation")), "Invitation");
    // The alternative opens on its HTML, not on the calendar's text.
    EXPECT_EQ(dlg->GetTabs().Selected(), 1);
    // The selected tab and the loaded page are checked apart, because a tab can be selected while
    // the web view shows something else.
    EXPECT_EQ(dlg->GetLoads().target, dlg->GetPagePath(1));
    ASSERT_EQ(dlg->GetShownMail().invitations.size(), 1u);
    const std::string card = ReadAll(dlg->GetPagePath(3));
    EXPECT_EQ(dlg->GetShownMail().invitations[0].page, dlg->GetPagePath(3));
    // The summary comes from the mail, so its <, > and & have to reach the page escaped.
    EXPECT_TRUE(Has(card, "<h1>Weekly review &lt;planning &amp; budget&gt;</h1>")) << card;
    // 10:00 in Berlin (CET) is 18:00 in Tokyo.
    EXPECT_TRUE(Has(card, "2027")) << card;
    EXPECT_TRUE(Has(card, "18:00 JST")) << card;
    EXPECT_TRUE(Has(card, "19:00 JST")) << card;
    EXPECT_TRUE(Has(card, "Room 4.2, Main building")) << card;
    EXPECT_TRUE(Has(card, "Ann Organizer &lt;ann@example.org&gt;")) << card;
    EXPECT_TRUE(Has(card, "Bring the figures.\r\nWe start on time.")) << card;
    // The rule's words are taken in the language of the run and escaped as in the card. They must
    // not be empty, because Has finds an empty string in any card.
    const std::string weekly = DescribeRecurrence("FREQ=WEEKLY;BYDAY=MO");
    EXPECT_FALSE(weekly.empty());
    EXPECT_TRUE(Has(card, render::EscapeHtml(weekly))) << card;
    // The names are written as they stand in the page, already escaped; the replies are message
    // ids, translated in the loop.
    const struct {
        const char* who;
        const char* reply;
    } replies[] = {{"Bob Accepts &lt;bob@example.org&gt;", "accepted"},
                   {"Carol Declines &lt;carol@example.org&gt;", "declined"},
                   {"dave@example.org", "no reply yet"},
                   {"Erin Maybe &lt;erin@example.org&gt;", "tentative"}};
    for (const auto& r : replies) {
        EXPECT_TRUE(Has(card, "<li>" + texts::Format(_("%s: %s"), r.who, _(r.reply)) + "</li>"))
            << r.who << "\n"
            << card;
        EXPECT_NE(std::string(_(r.reply)), r.reply);
    }
    // The card is shown like any page, and goes with the mail.
    const int loads = dlg->GetLoads().count;
    gtk_notebook_set_current_page(GTK_NOTEBOOK(dlg->GetTabs().Widget()), 3);
    ASSERT_TRUE(WaitForLoads(*dlg, loads + 1));
    EXPECT_EQ(dlg->GetLoads().target, dlg->GetPagePath(3));
    // The path is kept because the next mail replaces the pages, after which tab 3 can no longer
    // be asked for it.
    const std::string page = dlg->GetPagePath(3);
    dlg->ShowFile(Mail("plain.eml", "Subject: x\r\n\r\nhello\r\n"));
    EXPECT_FALSE(std::filesystem::exists(page));
    EXPECT_TRUE(dlg->GetShownMail().invitations.empty());
    EXPECT_FALSE(Enabled(*dlg, "open-in-calendar"));
    dlg->Close();
}

// window_main.cpp makes a recorder the desktop's calendar program.
TEST_F(InvitationTest, OpenInCalendarHandsTheIcsToTheDesktopsCalendar) {
    // The recorder writes what it is handed to this file, inside the test's own mail folder.
    const auto log = m_mails.path() / "calendar.ics";
    ScopedEnv calendar("PEMBLOR_TEST_CALENDAR", log.string());
    auto dlg = Open({DataPath("invitation-weekly-with-attendees.eml")});
    ASSERT_TRUE(Enabled(*dlg, "open-in-calendar"));
    g_action_group_activate_action(dlg->GetActions(), "open-in-calendar", nullptr);
    // The calendar program runs on its own, so the file may be missing or half written at first.
    // END:VCALENDAR is the calendar's last line, and once it is there the whole text can be
    // compared.
    ASSERT_TRUE(WaitUntil([&] { return Has(ReadAll(log), "END:VCALENDAR"); }, 10000))
        << dlg->GetMessagePane().GetLastMessage();
    const std::string handed = ReadAll(log);
    // rfind with position 0 looks at the start alone: nothing, not even a mail header, may come
    // before the calendar.
    EXPECT_EQ(handed.rfind("BEGIN:VCALENDAR\r\n", 0), 0u) << handed;
    EXPECT_TRUE(Has(handed, "RRULE:FREQ=WEEKLY;BYDAY=MO\r\n")) << handed;
    // From the private folder, named as a calendar file; it goes with the mail.
    const std::string folder = dlg->GetMessagePane().GetPrivateFolder();
    // With an empty folder name the last check of this test would pass without having looked at
    // anything.
    ASSERT_FALSE(folder.empty());
    EXPECT_TRUE(std::filesystem::exists(folder + "/invitation.ics"));
    // The card's link does the same, and the pages stay.
    std::filesystem::remove(log);
    const std::vector<std::string> labels = Labels(*dlg);
    const std::string link = dlg->GetShownMail().invitations[0].openTarget;
    EXPECT_TRUE(Has(ReadAll(dlg->GetPagePath(3)), "href=\"file://" + link + "\"")) << link;
    // Following the link must be turned into handing over the calendar, not into showing the file,
    // which is why the labels are compared before and after.
    dlg->GetWebView().Navigate(link);
    // Works only because the recorder's file was removed above; the first run's text would
    // otherwise satisfy the wait at once.
    ASSERT_TRUE(WaitUntil([&] { return Has(ReadAll(log), "END:VCALENDAR"); }, 10000));
    EXPECT_EQ(Labels(*dlg), labels);
    dlg->ShowFile(Mail("plain.eml", "Subject: x\r\n\r\nhello\r\n"));
    EXPECT_FALSE(std::filesystem::exists(folder));
    dlg->Close();
}

// Goes through four mails in one window, so it also shows that the card and the action of one mail
// do not stay behind for the next.
TEST_F(InvitationTest, ACalendarAloneOpensOnItsCardAndAHostileOneOnItsText) {
    const std::string ics = OneEvent("LOCATION:Here\r\n");
    auto dlg = Open({Mail("only.eml", "Subject: x\r\nContent-Type: text/calendar\r\n\r\n" + ics)});
    ASSERT_EQ(Labels(*dlg), (std::vector<std::string>{"Text-1", _("Invitation")}));
    // The card is chosen although the text's tab comes first, unlike in a mail with an HTML text,
    // which opens on that.
    EXPECT_EQ(dlg->GetTabs().Selected(), 1);
    EXPECT_TRUE(Has(ReadAll(dlg->GetPagePath(1)), "Here"));
    // An attached .ics of a mail without text: the card alone.
    dlg->ShowFile(
        Mail("attached.eml", "Subject: x\r\nContent-Type: multipart/mixed; boundary=b\r\n"
                             "\r\n--b\r\nContent-Type: application/ics; name=a.ics\r\n\r\n" +
                                 ics + "--b--\r\n"));
    ASSERT_EQ(Labels(*dlg), (std::vector<std::string>{_("Invitation")}));
    // The name is the one from the part's Content-Type.
    EXPECT_EQ(dlg->GetShownMail().invitations[0].name, "a.ics");
    // Too large to read, or no calendar: its text alone, as before.
    std::string huge = OneEvent("DESCRIPTION:" + std::string(kMaxCalendarBytes, 'x') + "\r\n");
    for (const std::string& body : {huge, std::string("BEGIN:VCALENDAR\r\nBEGIN:X\r\n")}) {
        dlg->ShowFile(Mail("hostile.eml", "Content-Type: text/calendar\r\n\r\n" + body));
        EXPECT_EQ(Labels(*dlg), std::vector<std::string>{"Text-1"});
        EXPECT_FALSE(Enabled(*dlg, "open-in-calendar"));
        // The method is also called directly, since a disabled action only shows that the menu's
        // way is closed.
        EXPECT_FALSE(dlg->OpenInCalendar());
    }
    dlg->Close();
}

class ForwardedTest : public ViewerTest {};

TEST_F(ForwardedTest, EachForwardedMailHasATabWithItsFieldsAndText) {
    WriteSettings("[Display]\nShowHeaders=1\n");
    auto dlg = Open({DataPath("forwarded-inside-forwarded.eml")});
    const std::string first = texts::Format(_("Forwarded-%d"), 1);
    const std::string second = texts::Format(_("Forwarded-%d"), 2);
    EXPECT_NE(first, "Forwarded-1");
    // The mails are numbered through in one row of tabs, whatever their depth: the second lies
    // inside the first.
    ASSERT_EQ(Labels(*dlg), (std::vector<std::string>{"Text-1", first, second}));
    EXPECT_EQ(dlg->GetTabs().Selected(), 0);
    // The forwarded one, and the one it forwards after it.
    const std::string outer = ReadAll(dlg->GetPagePath(1));
    const std::string inner = ReadAll(dlg->GetPagePath(2));
    // Builds a whole table row, so that a value found under another label does not count. The
    // label is a message id, the value is already escaped.
    const auto field = [](const char* label, const std::string& value) {
        return "<tr><th>" + std::string(_(label)) + "</th><td>" + value + "</td></tr>";
    };
    EXPECT_TRUE(Has(outer, field("From", "Ann &lt;ann@example.org&gt;"))) << outer;
    EXPECT_TRUE(Has(outer, field("To", "Bob &lt;bob@example.org&gt;"))) << outer;
    EXPECT_TRUE(Has(outer, field("Subject", "Fwd: The plan"))) << outer;
    // The row's start is enough here, because how the date is written depends on the language and
    // the time zone.
    EXPECT_TRUE(Has(outer, "<th>" + std::string(_("Date")) + "</th><td>")) << outer;
    EXPECT_TRUE(Has(inner, field("From", "Carol &lt;carol@example.org&gt;"))) << inner;
    EXPECT_TRUE(Has(inner, field("Subject", "The plan"))) << inner;
    EXPECT_TRUE(Has(inner, "The plan: &lt;first&gt; &amp; then the rest.")) << inner;
    EXPECT_TRUE(Has(inner, "Mon, 14 Dec 2026") || Has(inner, "2026")) << inner;
    const int loads = dlg->GetLoads().count;
    gtk_notebook_set_current_page(GTK_NOTEBOOK(dlg->GetTabs().Widget()), 2);
    ASSERT_TRUE(WaitForLoads(*dlg, loads + 1));
    EXPECT_EQ(dlg->GetLoads().target, dlg->GetPagePath(2));

    // In a window of its own, the forwarded mail that holds only a forwarded
    // mail opens on that one, not on the nothing-to-show page.
    const auto& rows = dlg->GetMessagePane().GetAttachments();
    // The nested mail gets a tab but no row of its own: the pane lists just the one mail attached
    // directly.
    ASSERT_EQ(rows.size(), 1u);
    ASSERT_EQ(rows[0].type, "message/rfc822");
    ASSERT_TRUE(dlg->GetMessagePane().OpenAttachment(0));
    ASSERT_EQ(dlg->GetMessageWindows().size(), 1u);
    // A reference to a window that dlg keeps in its list, so it is used only before dlg is closed.
    CViewerDlg& window = *dlg->GetMessageWindows().front();
    ASSERT_TRUE(WaitForLoads(window, 1));
    // Numbering starts again in each window: the mail that was second in the outer window is the
    // first here.
    ASSERT_EQ(Labels(window), std::vector<std::string>{first});
    EXPECT_EQ(window.GetLoads().target, window.GetPagePath(0));
    const std::string shown = ReadAll(window.GetPagePath(0));
    EXPECT_TRUE(Has(shown, "The plan: &lt;first&gt; &amp; then the rest.")) << shown;
    // This colour is the background of the error page, as the last test of this file checks, so
    // its absence means that another page is shown.
    EXPECT_FALSE(Has(shown, "#ff0080"));
    dlg->Close();
}

TEST_F(ForwardedTest, EachMailOfADigestHasATab) {
    auto dlg = Open({DataPath("digest-of-two-mails.eml")});
    const std::vector<std::string> labels{texts::Format(_("Mail-%d"), 1),
                                          texts::Format(_("Mail-%d"), 2)};
    // The digest has no tab for a text of its own, so tab 0 is already its first mail.
    ASSERT_EQ(Labels(*dlg), labels);
    EXPECT_NE(labels[0], "Mail-1");
    EXPECT_EQ(dlg->GetLoads().target, dlg->GetPagePath(0));
    const std::string first = ReadAll(dlg->GetPagePath(0));
    const std::string second = ReadAll(dlg->GetPagePath(1));
    EXPECT_TRUE(Has(first, "First of two")) << first;
    EXPECT_TRUE(Has(first, "The first mail of the digest.")) << first;
    EXPECT_TRUE(Has(second, "Second of two")) << second;
    // An HTML text is shown as HTML.
    EXPECT_TRUE(Has(second, "<p>The <i>second</i> mail.</p>")) << second;
    EXPECT_FALSE(Has(first + second, "#ff0080"));
    dlg->Close();
}

TEST(ForwardedMailTest, BoundedInNumberAndDepth) {
    // A chain deeper than the bound, and more forwarded mails than it.
    std::string mail = "Subject: last\r\n\r\nbottom\r\n";
    // Each pass wraps the mail built so far, so "level 9" ends up outermost and "last" innermost.
    // The outermost is the file itself, which leaves ten forwarded mails, one inside the other;
    // kMaxForwardedDepth has to be below ten for the cut to show.
    for (int i = 0; i < 10; ++i)
        mail = "Subject: level " + std::to_string(i) + "\r\nContent-Type: message/rfc822\r\n\r\n" +
               mail;
    testing_support::TempDir dir;
    testing_support::TempDir tmp;
    // The loop at the end looks through the temporary folder. A folder of this test's own keeps
    // files of other programs, and the mails written to dir, out of that check.
    ScopedEnv tmpEnv("TMPDIR", tmp.path().string());
    // The source lives only inside the lambda, so the list returned has to stand without the
    // opened mail.
    std::vector<ForwardedMail> chain = [&] {
        const std::string path = dir.Write("chain.eml", mail);
        mail::MailSource source;
        EXPECT_TRUE(source.Open(path) && source.Parse());
        return ReadForwardedMails(path, source.root);
    }();
    EXPECT_EQ(chain.size(), kMaxForwardedDepth);
    std::string wide = "Content-Type: multipart/mixed; boundary=b\r\n\r\n";
    // 40 forwarded mails side by side, all at the first level, so here the bound on their number
    // applies and not the one on depth.
    for (int i = 0; i < 40; ++i)
        wide += "--b\r\nContent-Type: message/rfc822\r\n\r\nSubject: n\r\n\r\nt\r\n";
    const std::string path = dir.Write("wide.eml", wide + "--b--\r\n");
    mail::MailSource source;
    ASSERT_TRUE(source.Open(path) && source.Parse());
    EXPECT_EQ(ReadForwardedMails(path, source.root).size(), kMaxForwardedPages);
    // A forwarded mail beyond the bytes read: its fields and text still.
    const std::string large = dir.Write(
        "large.eml", "Content-Type: message/rfc822\r\n\r\nSubject: big\r\n"
                     "Content-Type: multipart/mixed; boundary=i\r\n\r\n--i\r\n\r\nthe words\r\n"
                     "--i\r\nContent-Type: application/octet-stream\r\n\r\n" +
                         std::string(kMaxForwardedBytes + (1u << 20), 'z') + "\r\n--i--\r\n");
    mail::MailSource big;
    ASSERT_TRUE(big.Open(large) && big.Parse());
    const std::vector<ForwardedMail> read = ReadForwardedMails(large, big.root);
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].subject, "big");
    // The mail's CRLF has become a single newline.
    EXPECT_EQ(read[0].text, "the words\n");
    // No file of theirs is left behind.
    for (const auto& entry : std::filesystem::directory_iterator(platform::GetTempPath()))
        EXPECT_EQ(entry.path().filename().string().rfind("forwarded-", 0), std::string::npos);
}

class ContentsPageTest : public ViewerTest {};

TEST_F(ContentsPageTest, AMailOfAttachmentsOnlyShowsWhatItHolds) {
    auto dlg = Open({DataPath("attachments-only.eml")});
    ASSERT_EQ(Labels(*dlg), std::vector<std::string>{_("Contents")});
    EXPECT_NE(std::string(_("Contents")), "Contents");
    EXPECT_EQ(dlg->GetLoads().target, dlg->GetPagePath(0));
    const std::string page = ReadAll(dlg->GetPagePath(0));
    EXPECT_FALSE(Has(page, "#ff0080")) << page;
    const CMessagePane& pane = dlg->GetMessagePane();
    // The number is asserted, not just expected, because the loop below uses it to index the list.
    ASSERT_EQ(pane.GetAttachments().size(), 2u);
    for (int i = 0; i < 2; ++i) {
        // The page must show the same name and size as the pane; taking both from the pane keeps
        // the test independent of how sizes are worded.
        const std::string row = "<td class=\"name\">" +
                                render::EscapeHtml(pane.GetAttachments()[i].name) +
                                "</td><td class=\"size\">" + pane.GetSizeText(i) + "</td>";
        EXPECT_TRUE(Has(page, row)) << row << "\n" << page;
    }
    EXPECT_TRUE(Has(page, "scan &lt;1&gt;.pdf")) << page;
    EXPECT_TRUE(Has(page, "archive.zip")) << page;
    // Kept before Close, so that the file can still be looked for once the window has removed its
    // pages.
    const std::string path = dlg->GetPagePath(0);
    dlg->Close();
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(ContentsPageTest, AFileWithoutAnyPartOrNotFoundKeepsTheErrorPage) {
    // The first mail names boundary b but never uses it, so it has no part. The second path is
    // never written.
    for (const std::string& path :
         {Mail("empty.eml",
               "Subject: x\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\nnone\r\n"),
          (m_mails.path() / "missing.eml").string()}) {
        auto dlg = Open({path});
        // The error page has a single tab with an empty label, which sets it apart from the
        // contents page.
        ASSERT_EQ(Labels(*dlg), std::vector<std::string>{""}) << path;
        EXPECT_TRUE(Has(ReadAll(dlg->GetPagePath(0)), "bgcolor=\"#ff0080\"")) << path;
        dlg->Close();
    }
}

} // namespace
