/*
 * Adds pages to a shown mail: cards for its calendars, then tabs for forwarded and digest mails,
 * and a list page for a mail of attachments alone. AddReaderPages walks the MIME tree, reads and
 * compares the calendars, writes a page file for each card and records it in m_shown.invitations;
 * OpenInCalendar uses these records to hand over the right part. The records point into the MIME
 * tree, so it has to outlive them. Cards are added before the other pages, which the choice of the
 * preferred page relies on.
 */
#include "reader_pages.h"

#include <algorithm>
#include <functional>

#include "forwarded_mail.h"
#include "image_tab.h"
#include "invitation.h"
#include "page_builder.h"
#include "page_file.h"
#include "texts.h"
#include "viewer_dlg.h"

namespace {

// At most this many invitation cards for one mail.
constexpr std::size_t kMaxInvitations = 4;

// The part stays owned by the MIME tree. endsAtDelimiter is false only when the mail's root is
// itself the calendar, since a nested part ends at its multipart's delimiter.
struct CalendarPart {
    const mail::MimePart* part;
    bool endsAtDelimiter;
};

// Collects in document order and goes down through multiparts only, so the children of a part of
// another type, such as an attached mail, are not visited. The depth limit bounds the recursion.
void FindCalendarParts(const mail::MimePart& part, bool root, unsigned depth,
                       std::vector<CalendarPart>& found) {
    if (depth > mail::kMaxMultipartDepth)
        return;
    if (part.contentType.value == "multipart") {
        for (const mail::MimePart& child : part.children)
            FindCalendarParts(child, false, depth + 1, found);
        return;
    }
    if (IsCalendarPart(part))
        found.push_back({&part, !root});
}

// Writes a new page file whose text names its own path; its path, or "" when
// it could not be written.
std::string WritePageFor(const std::function<std::string(const std::string& path)>& html) {
    render::CPageFile file;
    // The file comes first, because html needs its path to write the page.
    if (!file.CreateNew())
        return {};
    const std::string path = file.GetFilePath();
    file.WriteString(html(path));
    // WriteString's outcome is not looked at here; Close decides, and after a failure the file is
    // removed so that no partial page stays behind.
    if (!file.Close()) {
        platform::RemoveFile(path);
        return {};
    }
    return path;
}

// The disposition's filename wins over the content type's name, and a fixed name stands in for
// both. "meeting" becomes "meeting.ics", while "Meeting.ICS" stays as it is.
std::string FileNameOf(const mail::MimePart& part) {
    std::string name;
    if (!part.contentDisposition.GetParam("filename", name) || name.empty())
        part.contentType.GetParam("name", name);
    if (name.empty())
        name = "invitation.ics";
    // The length test comes first, as the comparison starts four bytes before the end of the name.
    if (name.size() < 4 || g_ascii_strcasecmp(name.c_str() + name.size() - 4, ".ics") != 0)
        name += ".ics";
    return name;
}

} // namespace

// Title, names and sizes go through EscapeHtml, so that a "<" in a file name shows as a character
// and does not start a tag. The number of attachments both picks the plural form and fills in %zu.
std::string ContentsPageHtml(const std::vector<std::pair<std::string, std::string>>& attachments,
                             const std::string& title) {
    std::string html =
        "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" + render::EscapeHtml(title) +
        "</title>\n<style>\n"
        "body { margin: 16px; font-family: sans-serif; }\n"
        "table { border-collapse: collapse; }\n"
        "td { padding: 2px 24px 2px 0; }\n"
        "td.size { text-align: right; padding-right: 0; opacity: 0.7; }\n"
        "</style></head>\n<body>\n<p>" +
        render::EscapeHtml(texts::Format(
            ngettext("This mail holds no text, only %zu attachment:",
                     "This mail holds no text, only %zu attachments:", attachments.size()),
            attachments.size())) +
        "</p>\n<table>\n";
    for (const auto& [name, size] : attachments)
        html += "<tr><td class=\"name\">" + render::EscapeHtml(name) + "</td><td class=\"size\">" +
                render::EscapeHtml(size) + "</td></tr>\n";
    return html + "</table>\n</body></html>\n";
}

// Returns how many pages were added; a root without a content type gets none. Each call starts
// with an empty list of invitations.
int CViewerDlg::AddReaderPages() {
    m_shown.invitations.clear();
    const mail::MimePart& root = m_pane.GetRoot();
    if (root.contentType.value.empty())
        return 0;
    int added = 0;
    // Taken before anything is added, so it is also the index of the first card, used for
    // preferredPage below.
    const int builderPages = GetPageCount();
    const auto add = [&](const std::string& page, render::PageKind kind, const std::string& label,
                         std::optional<std::uint64_t> offset) {
        InsertPage(
            m_tabs->Count(),
            {.path = page, .kind = kind, .label = label, .charset = "UTF-8", .partOffset = offset});
        ++added;
    };

    // Invitations: one card per calendar, the same calendar twice (inline and
    // attached, as many senders do) once.
    std::vector<CalendarPart> calendars;
    FindCalendarParts(root, true, 0, calendars);
    std::vector<std::string> seen;
    std::vector<std::uint64_t> calendarOffsets;
    for (const CalendarPart& found : calendars) {
        if (m_shown.invitations.size() >= kMaxInvitations)
            break;
        // Noted before the part is read, so that a repeated or unreadable calendar still counts as
        // one when the pages are compared below.
        calendarOffsets.push_back(found.part->bodyOffset);
        std::string text;
        if (!ReadCalendarText(m_shown.mail.file, *found.part, found.endsAtDelimiter, text))
            continue;
        // A copy in a part of its own ends with a line end the other lacks.
        while (!text.empty() && g_ascii_isspace(text.back()))
            text.pop_back();
        if (std::find(seen.begin(), seen.end(), text) != seen.end())
            continue;
        const Calendar calendar = ReadCalendar(text);
        // Remembered even when it holds no events, so that a copy is not parsed again.
        seen.push_back(std::move(text));
        if (calendar.events.empty())
            continue;
        // Numbered by the cards made, not by the parts found: the first has the plain label, the
        // second ends in "-2".
        const std::string label = m_shown.invitations.empty()
                                      ? std::string(_(texts::kInvitationTab))
                                      : std::string(_(texts::kInvitationTab)) + "-" +
                                            std::to_string(m_shown.invitations.size() + 1);
        // The link that hands the calendar over: a path that is no file,
        // caught before it is shown.
        Invitation invitation;
        invitation.pPart = found.part;
        invitation.bEndsAtDelimiter = found.endsAtDelimiter;
        invitation.name = FileNameOf(*found.part);
        const std::string title =
            calendar.events.front().summary.empty() ? label : calendar.events.front().summary;
        // The card's link is its own path plus ".ics"; openTarget below is built the same way, and
        // the two have to stay equal.
        invitation.page = WritePageFor([&](const std::string& page) {
            return InvitationPageHtml(calendar, title, page + ".ics");
        });
        if (invitation.page.empty())
            continue;
        invitation.openTarget = invitation.page + ".ics";
        add(invitation.page, render::PageKind::Card, label, found.part->bodyOffset);
        m_shown.invitations.push_back(std::move(invitation));
    }
    SetActionEnabled("open-in-calendar", !m_shown.invitations.empty());
    // A mail whose pages are all its calendars' text opens on the card.
    if (!m_shown.invitations.empty() && builderPages > 0) {
        bool onlyCalendars = true;
        for (int i = 0; i < builderPages && onlyCalendars; ++i) {
            // A page without an offset, or with that of a part that is no calendar, ends the
            // check: a mail with a text page beside its invitation does not get the card as its
            // preferred page.
            const std::optional<std::uint64_t>& offset = m_tabs->Page(i)->partOffset;
            onlyCalendars = offset && std::find(calendarOffsets.begin(), calendarOffsets.end(),
                                                *offset) != calendarOffsets.end();
        }
        if (onlyCalendars)
            m_shown.preferredPage = builderPages;
    }

    // Forwarded mails and a digest's mails, each counted by its kind.
    int forwarded = 0;
    int digestMails = 0;
    for (const ForwardedMail& mail : ReadForwardedMails(m_shown.mail.file, root)) {
        const std::string page = WriteWindowPage(ForwardedPageHtml(mail));
        if (page.empty())
            continue;
        // Counted only once the page is written, so a failed page leaves no gap. A digest's two
        // mails and one forwarded mail are numbered 1, 2 and 1.
        const std::string label = mail.digest
                                      ? texts::Format(_(texts::kDigestMailTab), ++digestMails)
                                      : texts::Format(_(texts::kForwardedTab), ++forwarded);
        add(page, render::PageKind::Forwarded, label, mail.partOffset);
    }
    return added;
}

std::string CViewerDlg::ContentsPage() {
    // A multipart without body parts is no attachment: a mail of nothing but
    // those keeps the nothing-to-show page.
    const auto& rows = m_pane.GetAttachments();
    // This also holds when there are no rows at all, so a mail without attachments gets an empty
    // path too.
    if (std::all_of(rows.begin(), rows.end(), [](const CMessagePane::Attachment& row) {
            return !row.pPart || row.pPart->contentType.value == "multipart";
        }))
        return {};
    // An opaque signed mail shows its content once it is checked.
    if (std::any_of(m_shown.security.signedParts.begin(), m_shown.security.signedParts.end(),
                    [](const mail::SignedPart& part) { return part.opaque; }))
        return {};
    std::vector<std::pair<std::string, std::string>> attachments;
    // GetSizeText takes the row's own index, so i counts the skipped rows as well.
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i].pPart && rows[i].pPart->contentType.value != "multipart")
            attachments.emplace_back(rows[i].name, m_pane.GetSizeText(static_cast<int>(i)));
    return WriteWindowPage(ContentsPageHtml(attachments, _(texts::kContentsTab)));
}

// A negative i means the card on the selected tab, or the first card when another page is
// selected. An index past the last card gives false.
bool CViewerDlg::OpenInCalendar(int i) {
    if (m_shown.invitations.empty())
        return false;
    if (i < 0) {
        i = 0;
        const std::string shown = GetPagePath(m_tabs->Selected());
        for (std::size_t k = 0; k < m_shown.invitations.size(); ++k)
            if (m_shown.invitations[k].page == shown)
                i = static_cast<int>(k);
    }
    if (i >= static_cast<int>(m_shown.invitations.size()))
        return false;
    const Invitation& invitation = m_shown.invitations[static_cast<std::size_t>(i)];
    return m_pane.OpenPart(*invitation.pPart, invitation.bEndsAtDelimiter, invitation.name,
                           "text/calendar");
}
