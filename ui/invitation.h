// Calendar invitations (text/calendar, an .ics attachment): read with libical
// and shown as a card page of the window's own, summary, time, place, people
// and recurrence in words. Nothing of a calendar is ever expanded: its rules
// are only described, so no file can make the reading long.
#pragma once

#include <cstddef>
#include <ctime>
#include <string>
#include <vector>

#include "mail_source.h"
#include "mime_part.h"

// A calendar part larger than this is not read for a card.
inline constexpr std::size_t kMaxCalendarBytes = 1u << 20;
// The events of one calendar shown as cards, and the attendees of one event.
inline constexpr std::size_t kMaxCardEvents = 8;
inline constexpr std::size_t kMaxCardAttendees = 50;

// A text/calendar part, or an application/ics one.
bool IsCalendarPart(const mail::MimePart& part);

// The decoded text of a calendar part of the mail file at mailPath, in UTF-8
// (converted from the charset it declares); false when it cannot be read or
// is larger than kMaxCalendarBytes.
bool ReadCalendarText(const mail::MailFile& mailPath, const mail::MimePart& part,
                      bool endsAtDelimiter, std::string& text);

// One event as the card shows it (UTF-8; times in the user's time zone).
struct CardEvent {
    std::string summary;
    std::string start;
    std::string end;
    std::string recurrence;
    std::string location;
    std::string organizer;
    std::vector<std::string> attendees; // "Name <address>: accepted"
    std::size_t moreAttendees = 0;      // not shown beyond kMaxCardAttendees
    std::string description;
    bool cancelled = false;
};

struct Calendar {
    std::vector<CardEvent> events;
    std::size_t moreEvents = 0; // not shown beyond kMaxCardEvents
};

// Reads the events of a calendar text; none for text that is not one.
Calendar ReadCalendar(const std::string& text);

// The recurrence rule (an RRULE value such as "FREQ=WEEKLY;BYDAY=MO") in
// words: "Every week on Monday", "Every 2 days, 10 times"; empty when it
// cannot be read.
std::string DescribeRecurrence(const std::string& rule);

// The card page of a calendar, with a link to openTarget (a local path) that
// hands it to the desktop's calendar; empty when it holds no event.
std::string InvitationPageHtml(const Calendar& calendar, const std::string& title,
                               const std::string& openTarget);
