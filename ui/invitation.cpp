/*
 * Turns a mail's calendar part into an HTML card page. ReadCalendarText decodes the part into
 * UTF-8, ReadCalendar has libical parse that text and fills plain CardEvent strings through
 * ReadEvent, and InvitationPageHtml escapes those strings into the page. The results own their
 * strings, so the libical tree is freed when ReadCalendar returns. An absent or unusable date,
 * place or rule becomes an empty string, and the page then drops its row. Size and nesting are
 * checked before libical sees the text.
 */
#include "invitation.h"

#include <libical/ical.h>

#include <glib.h>

#include <algorithm>
#include <memory>

#include "header_text.h"
#include "page_builder.h"
#include "part_export.h"
#include "texts.h"

namespace {

// Observances of one time zone read at most; more makes the zone unused.
constexpr int kMaxObservances = 32;

// Frees the component with everything below it, so no pointer taken from the tree may outlive its
// ComponentPtr.
struct ComponentFree {
    void operator()(icalcomponent* c) const { icalcomponent_free(c); }
};
using ComponentPtr = std::unique_ptr<icalcomponent, ComponentFree>;
// The second argument has libical free the zone structure itself along with its contents; with 0
// the structure from icaltimezone_new would leak.
struct ZoneFree {
    void operator()(icaltimezone* z) const { icaltimezone_free(z, 1); }
};
using ZonePtr = std::unique_ptr<icaltimezone, ZoneFree>;

// libical's getters can return null, which a std::string must not be built from; null becomes an
// empty string here.
std::string Text(const char* text) {
    return text ? mail::ValidUtf8(text) : std::string();
}

// Takes over the caller's reference to when and releases it, so the caller must not use it
// afterwards. GLib's constructors return null for an impossible date; that gives an empty string,
// so their results can be passed in unchecked.
std::string Formatted(GDateTime* when, const char* format) {
    if (!when)
        return {};
    gchar* text = g_date_time_format(when, format);
    std::string result = text ? text : "";
    g_free(text);
    g_date_time_unref(when);
    return result;
}

// A weekday's name in the user's language (1 = Sunday ... 7 = Saturday).
std::string WeekdayName(int day) {
    // 1 January 2023 was a Sunday.
    return Formatted(g_date_time_new_utc(2023, 1, std::clamp(day, 1, 7), 12, 0, 0), "%A");
}

// Looked up at each call, so it follows the language in force then. In English, 31 January 2027
// reads "Sun 31 Jan 2027".
const char* DateFormat() {
    // TRANSLATORS: a date of a calendar event (g_date_time_format).
    return _("%a %-d %b %Y");
}

// %Z adds the zone's abbreviation, which tells the reader the zone the time is given in.
const char* DateTimeFormat() {
    // TRANSLATORS: a time of a calendar event in the user's time zone
    // (g_date_time_format).
    return _("%a %-d %b %Y, %H:%M %Z");
}

const char* ShortDateFormat() {
    // TRANSLATORS: the last day of a recurrence, "until 31 Jan 2027"
    // (g_date_time_format).
    return _("%-d %b %Y");
}

// The number of values in a rule's list. libical ends a list with a marker, but a full array may
// have none, so the size bounds are needed as well: {1, 2, marker} counts 2.
template <std::size_t N> std::size_t Count(const short (&values)[N], std::size_t size) {
    std::size_t n = 0;
    while (n < size && n < N && values[n] != ICAL_RECURRENCE_ARRAY_MAX)
        ++n;
    return n;
}

// Components nested deeper than this make the text no calendar: a real one
// nests three deep (VCALENDAR, VEVENT, VALARM), and the library frees its
// components recursively.
constexpr int kMaxNesting = 8;

// Counts BEGIN: and END: lines without parsing, as the limit must hold before libical builds a
// tree. Eight open components pass; a ninth BEGIN: makes the result true.
bool NestsTooDeep(const std::string& text) {
    int depth = 0;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        const char* line = text.c_str() + at;
        if (end - at >= 6 && g_ascii_strncasecmp(line, "BEGIN:", 6) == 0) {
            if (++depth > kMaxNesting)
                return true;
        } else if (end - at >= 4 && g_ascii_strncasecmp(line, "END:", 4) == 0) {
            // Held at zero, so that stray END: lines cannot run up a credit that would hide deep
            // nesting later in the text.
            depth = std::max(depth - 1, 0);
        }
        // Without a final newline, end is the size of the text, and this step goes past it and
        // ends the loop.
        at = end + 1;
    }
    return false;
}

// Only a zone whose rules change once a year (as every real one does) is
// used: expanding any other could take as long as the file likes.
bool IsSaneZone(icalcomponent* zone) {
    int observances = 0;
    // Sub-components of any kind count towards the limit: 32 pass, the 33rd fails the zone.
    for (icalcomponent* obs = icalcomponent_get_first_component(zone, ICAL_ANY_COMPONENT); obs;
         obs = icalcomponent_get_next_component(zone, ICAL_ANY_COMPONENT)) {
        if (++observances > kMaxObservances)
            return false;
        for (icalproperty* rule = icalcomponent_get_first_property(obs, ICAL_RRULE_PROPERTY); rule;
             rule = icalcomponent_get_next_property(obs, ICAL_RRULE_PROPERTY)) {
            const icalrecurrencetype r = icalproperty_get_rrule(rule);
            // A list whose first value is the end marker is absent from the rule.
            // "FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU" passes with one day and one month; a BYHOUR or a
            // second month fails the zone.
            if (r.freq != ICAL_YEARLY_RECURRENCE || r.interval < 1 ||
                r.by_second[0] != ICAL_RECURRENCE_ARRAY_MAX ||
                r.by_minute[0] != ICAL_RECURRENCE_ARRAY_MAX ||
                r.by_hour[0] != ICAL_RECURRENCE_ARRAY_MAX ||
                r.by_year_day[0] != ICAL_RECURRENCE_ARRAY_MAX ||
                r.by_week_no[0] != ICAL_RECURRENCE_ARRAY_MAX ||
                r.by_set_pos[0] != ICAL_RECURRENCE_ARRAY_MAX ||
                Count(r.by_day, ICAL_BY_DAY_SIZE) > 7 ||
                Count(r.by_month_day, ICAL_BY_MONTHDAY_SIZE) > 7 ||
                Count(r.by_month, ICAL_BY_MONTH_SIZE) > 1)
                return false;
        }
    }
    return true;
}

// The time zones of one calendar, by TZID: the system's by that name, else
// the calendar's own when it is sane.
class Zones {
public:
    // The calendar is borrowed and must outlive this object.
    explicit Zones(icalcomponent* calendar) : m_calendar(calendar) {}

    // Looks among the zones already built, then the system's, then the calendar's own. The result
    // stays owned by libical or by m_own and must not be freed; growing m_own moves only the
    // owning pointers, so zones handed out earlier stay valid. Null means no usable zone, and
    // UserTime then shows the clock time unmoved.
    icaltimezone* Find(const std::string& tzid) {
        for (auto& [id, zone] : m_own)
            if (id == tzid)
                return zone.get();
        if (icaltimezone* builtin = icaltimezone_get_builtin_timezone(tzid.c_str()))
            return builtin;
        // The lookup above goes by a location such as "Europe/Berlin"; this one takes libical's
        // own prefixed form of a TZID.
        if (icaltimezone* builtin = icaltimezone_get_builtin_timezone_from_tzid(tzid.c_str()))
            return builtin;
        for (icalcomponent* vtz =
                 icalcomponent_get_first_component(m_calendar, ICAL_VTIMEZONE_COMPONENT);
             vtz; vtz = icalcomponent_get_next_component(m_calendar, ICAL_VTIMEZONE_COMPONENT)) {
            icalproperty* id = icalcomponent_get_first_property(vtz, ICAL_TZID_PROPERTY);
            if (!id || Text(icalproperty_get_tzid(id)) != tzid || !IsSaneZone(vtz))
                continue;
            ZonePtr zone(icaltimezone_new());
            // The zone takes ownership of the component it is given. Handing it vtz itself would
            // have that freed twice, with the zone and with the calendar's tree.
            if (!zone || !icaltimezone_set_component(zone.get(), icalcomponent_new_clone(vtz)))
                break;
            m_own.emplace_back(tzid, std::move(zone));
            return m_own.back().second.get();
        }
        return nullptr;
    }

private:
    icalcomponent* m_calendar;
    std::vector<std::pair<std::string, ZonePtr>> m_own;
};

// A time of a property as the user reads it: a date as it stands, a time of
// day moved into the user's time zone (a floating one taken as local).
std::string UserTime(icaltimetype t, icalproperty* prop, Zones& zones) {
    // The null time is PropertyTime's answer for a missing or unsuitable value, so the card gets
    // no text for it.
    if (icaltime_is_null_time(t) || !icaltime_is_valid_time(t))
        return {};
    // Built and formatted in the same local zone, so an all-day event keeps its calendar day
    // wherever the user is.
    if (t.is_date)
        return Formatted(g_date_time_new_local(t.year, t.month, t.day, 0, 0, 0), DateFormat());
    icaltimezone* zone = icaltime_is_utc(t) ? icaltimezone_get_utc_timezone() : nullptr;
    if (!zone && prop)
        if (icalparameter* tzid = icalproperty_get_first_parameter(prop, ICAL_TZID_PARAMETER))
            zone = zones.Find(Text(icalparameter_get_tzid(tzid)));
    // Reached by a floating time and also by one whose TZID Find cannot resolve.
    if (!zone)
        return Formatted(g_date_time_new_local(t.year, t.month, t.day, t.hour, t.minute, t.second),
                         DateTimeFormat());
    t.zone = nullptr;
    // Goes through the count of seconds since 1970 in UTC, which GLib then shows in local time:
    // 09:00 UTC reads 10:00 for a user at UTC+1.
    const time_t when = icaltime_as_timet_with_zone(t, zone);
    return Formatted(g_date_time_new_from_unix_local(static_cast<gint64>(when)), DateTimeFormat());
}

// Checks the kind of the value before reading it, as icalvalue_get_datetime suits only dates and
// times. Whatever cannot be read gives the null time.
icaltimetype PropertyTime(icalproperty* prop) {
    if (!prop)
        return icaltime_null_time();
    icalvalue* value = icalproperty_get_value(prop);
    if (!value)
        return icaltime_null_time();
    const icalvalue_kind kind = icalvalue_isa(value);
    if (kind != ICAL_DATETIME_VALUE && kind != ICAL_DATE_VALUE)
        return icaltime_null_time();
    return icalvalue_get_datetime(value);
}

// "Name <address>" of an organizer or attendee.
std::string Person(icalproperty* prop, const char* address) {
    std::string mail = Text(address);
    if (g_ascii_strncasecmp(mail.c_str(), "mailto:", 7) == 0)
        mail.erase(0, 7);
    std::string name;
    if (icalparameter* cn = icalproperty_get_first_parameter(prop, ICAL_CN_PARAMETER))
        name = Text(icalparameter_get_cn(cn));
    if (name.empty())
        return mail;
    // A CN that only repeats the address is shown once.
    if (mail.empty() || mail == name)
        return name;
    return name + " <" + mail + ">";
}

// A missing PARTSTAT counts as "needs action", which falls to the default together with the states
// not listed.
std::string Reply(icalproperty* attendee) {
    icalparameter* param = icalproperty_get_first_parameter(attendee, ICAL_PARTSTAT_PARAMETER);
    switch (param ? icalparameter_get_partstat(param) : ICAL_PARTSTAT_NEEDSACTION) {
    case ICAL_PARTSTAT_ACCEPTED:
        return _("accepted");
    case ICAL_PARTSTAT_DECLINED:
        return _("declined");
    case ICAL_PARTSTAT_TENTATIVE:
        return _("tentative");
    case ICAL_PARTSTAT_DELEGATED:
        return _("delegated");
    default:
        return _("no reply yet");
    }
}

// N_ only marks the strings for translation; DayOfRule translates the chosen one with _().
// Position 1 is at index 0.
const char* kPositions[] = {N_("the first %s"), N_("the second %s"), N_("the third %s"),
                            N_("the fourth %s"), N_("the fifth %s")};

// Words one BYDAY value, in which libical packs weekday and position as position * 8 + weekday,
// negated for a negative position. 2MO is 18: weekday 2, position 2, "the second Monday". -1FR is
// -14: weekday 6, position -1, "the last Friday". Position 0 means the plain weekday.
std::string DayOfRule(short encoded) {
    const int weekday = static_cast<int>(icalrecurrencetype_day_day_of_week(encoded));
    if (weekday < 1 || weekday > 7)
        return {};
    const std::string name = WeekdayName(weekday);
    const int position = icalrecurrencetype_day_position(encoded);
    if (position >= 1 && position <= 5)
        return texts::Format(_(kPositions[position - 1]), name.c_str());
    if (position == -1)
        return texts::Format(_("the last %s"), name.c_str());
    return name;
}

std::string Joined(const std::vector<std::string>& items) {
    std::string text;
    for (const std::string& item : items) {
        if (!text.empty())
            // TRANSLATORS: between the items of a list ("Monday, Friday").
            text += _(", ");
        text += item;
    }
    return text;
}

// Builds the sentence in steps, each wrapping the text so far.
// "FREQ=WEEKLY;INTERVAL=2;BYDAY=MO,FR;COUNT=10" gives "Every 2 weeks", then "Every 2 weeks on
// Monday, Friday", then "Every 2 weeks on Monday, Friday, 10 times".
std::string Describe(const icalrecurrencetype& r) {
    // An interval below 1 is read as 1, so the text cannot say "Every 0 days".
    const int n = std::max<int>(r.interval, 1);
    std::string text;
    switch (r.freq) {
    case ICAL_SECONDLY_RECURRENCE:
        text = n == 1 ? _("Every second")
                      : texts::Format(ngettext("Every %d second", "Every %d seconds", n), n);
        break;
    case ICAL_MINUTELY_RECURRENCE:
        text = n == 1 ? _("Every minute")
                      : texts::Format(ngettext("Every %d minute", "Every %d minutes", n), n);
        break;
    case ICAL_HOURLY_RECURRENCE:
        text = n == 1 ? _("Every hour")
                      : texts::Format(ngettext("Every %d hour", "Every %d hours", n), n);
        break;
    case ICAL_DAILY_RECURRENCE:
        text = n == 1 ? _("Every day")
                      : texts::Format(ngettext("Every %d day", "Every %d days", n), n);
        break;
    case ICAL_WEEKLY_RECURRENCE:
        text = n == 1 ? _("Every week")
                      : texts::Format(ngettext("Every %d week", "Every %d weeks", n), n);
        break;
    case ICAL_MONTHLY_RECURRENCE:
        text = n == 1 ? _("Every month")
                      : texts::Format(ngettext("Every %d month", "Every %d months", n), n);
        break;
    case ICAL_YEARLY_RECURRENCE:
        text = n == 1 ? _("Every year")
                      : texts::Format(ngettext("Every %d year", "Every %d years", n), n);
        break;
    // A rule without a known frequency has no wording, and the empty text drops the "Repeats" row.
    default:
        return {};
    }
    std::vector<std::string> on;
    for (int i = 0; i < ICAL_BY_DAY_SIZE && r.by_day[i] != ICAL_RECURRENCE_ARRAY_MAX; ++i)
        if (std::string day = DayOfRule(r.by_day[i]); !day.empty())
            on.push_back(std::move(day));
    // Days of the month are used when no weekday was named: BYMONTHDAY=15,-1 with a monthly rule
    // gives "Every month on day 15, the last day".
    if (on.empty())
        for (int i = 0; i < ICAL_BY_MONTHDAY_SIZE && r.by_month_day[i] != ICAL_RECURRENCE_ARRAY_MAX;
             ++i)
            on.push_back(r.by_month_day[i] < 0
                             ? (r.by_month_day[i] == -1 ? std::string(_("the last day"))
                                                        : std::to_string(r.by_month_day[i]))
                             : texts::Format(_("day %d"), r.by_month_day[i]));
    if (!on.empty())
        // TRANSLATORS: a recurrence and the days it falls on, "Every week on Monday".
        text = texts::Format(_("%s on %s"), text.c_str(), Joined(on).c_str());
    // A count takes precedence over an end date; with neither, the rule is open-ended and the text
    // stays as it is.
    if (r.count > 0)
        text =
            texts::Format(ngettext("%s, %d time", "%s, %d times", r.count), text.c_str(), r.count);
    else if (!icaltime_is_null_time(r.until) && icaltime_is_valid_time(r.until)) {
        const icaltimetype u = r.until;
        // A date or a floating time keeps its own day, while a UTC time is moved to the user's
        // zone first: 23:00 UTC on 31 January falls on 1 February at UTC+2. Formatted releases the
        // result.
        GDateTime* until = u.is_date || !icaltime_is_utc(u)
                               ? g_date_time_new_local(u.year, u.month, u.day, 0, 0, 0)
                               : g_date_time_new_from_unix_local(icaltime_as_timet_with_zone(
                                     u, icaltimezone_get_utc_timezone()));
        // TRANSLATORS: a recurrence and its last day, "Every month until 31 Jan 2027".
        text = texts::Format(_("%s until %s"), text.c_str(),
                             Formatted(until, ShortDateFormat()).c_str());
    }
    return text;
}

// Copies one VEVENT into strings; nothing in the card points back into libical's tree. The event
// counts as cancelled through the calendar's METHOD, passed in as cancelled, or through its own
// STATUS.
CardEvent ReadEvent(icalcomponent* event, bool cancelled, Zones& zones) {
    CardEvent card;
    card.cancelled = cancelled || icalcomponent_get_status(event) == ICAL_STATUS_CANCELLED;
    if (icalproperty* p = icalcomponent_get_first_property(event, ICAL_SUMMARY_PROPERTY))
        card.summary = Text(icalproperty_get_summary(p));
    if (icalproperty* p = icalcomponent_get_first_property(event, ICAL_LOCATION_PROPERTY))
        card.location = Text(icalproperty_get_location(p));
    if (icalproperty* p = icalcomponent_get_first_property(event, ICAL_DESCRIPTION_PROPERTY))
        card.description = Text(icalproperty_get_description(p));
    // The property is kept beside its time because a DURATION needs both: the time to add to and
    // the TZID to read the sum in.
    icalproperty* start = icalcomponent_get_first_property(event, ICAL_DTSTART_PROPERTY);
    const icaltimetype startTime = PropertyTime(start);
    card.start = UserTime(startTime, start, zones);
    if (icalproperty* end = icalcomponent_get_first_property(event, ICAL_DTEND_PROPERTY)) {
        card.end = UserTime(PropertyTime(end), end, zones);
    } else if (icalproperty* length =
                   icalcomponent_get_first_property(event, ICAL_DURATION_PROPERTY);
               length && !icaltime_is_null_time(startTime)) {
        const icaldurationtype duration = icalproperty_get_duration(length);
        // A length libical could not parse leaves the end empty rather than equal to the start.
        if (!icaldurationtype_is_bad_duration(duration)) {
            icaltimetype endTime = startTime;
            const int seconds = icaldurationtype_as_int(duration);
            // A date has no time of day to add seconds to, so the length is cut to whole days: P2D
            // is 172800 seconds, and 172800 / 86400 = 2 days. For a time, PT1H30M adds 5400
            // seconds.
            if (startTime.is_date)
                icaltime_adjust(&endTime, seconds / 86400, 0, 0, 0);
            else
                icaltime_adjust(&endTime, 0, 0, 0, seconds);
            // Passes the start property, since a DURATION carries no TZID and the end belongs to
            // the start's zone.
            card.end = UserTime(endTime, start, zones);
        }
    }
    if (icalproperty* rule = icalcomponent_get_first_property(event, ICAL_RRULE_PROPERTY))
        card.recurrence = Describe(icalproperty_get_rrule(rule));
    if (icalproperty* p = icalcomponent_get_first_property(event, ICAL_ORGANIZER_PROPERTY))
        card.organizer = Person(p, icalproperty_get_organizer(p));
    for (icalproperty* p = icalcomponent_get_first_property(event, ICAL_ATTENDEE_PROPERTY); p;
         p = icalcomponent_get_next_property(event, ICAL_ATTENDEE_PROPERTY)) {
        // Past the limit the loop goes on only to count: 60 attendees give 50 lines and
        // moreAttendees 10.
        if (card.attendees.size() >= kMaxCardAttendees) {
            ++card.moreAttendees;
            continue;
        }
        card.attendees.push_back(texts::Format(
            // TRANSLATORS: an attendee and the reply, "Bob <bob@example.org>: accepted".
            _("%s: %s"), Person(p, icalproperty_get_attendee(p)).c_str(), Reply(p).c_str()));
    }
    return card;
}

// Keeps libical from aborting the process on an error it meets in a malformed calendar. The
// setting is global, and the static initializer makes it once, so every entry point that parses
// can call this first.
void QuietErrors() {
    static const bool once = [] {
        icalerror_set_errors_are_fatal(0);
        return true;
    }();
    (void)once;
}

// The page is joined from strings by hand, so a value added without this call would be read as
// markup.
std::string Escaped(const std::string& text) {
    return render::EscapeHtml(text);
}

} // namespace

// A part with children is refused whatever its type says, as it has no body of its own to decode.
bool IsCalendarPart(const mail::MimePart& part) {
    const mail::FieldValue& type = part.contentType;
    return part.children.empty() && ((type.value == "text" && type.subtype == "calendar") ||
                                     (type.value == "application" && type.subtype == "ics"));
}

// Collects the decoded bytes, converts them to UTF-8 and cuts them at the first zero byte. On
// false, text may hold a partial body and must not be used.
bool ReadCalendarText(const mail::MailFile& mailPath, const mail::MimePart& part,
                      bool endsAtDelimiter, std::string& text) {
    text.clear();
    bool tooLarge = false;
    const render::PartExport result =
        render::ExportPart(mailPath, part, endsAtDelimiter, [&](std::string_view bytes) {
            // Checked before appending, so the collected text never passes the limit; tooLarge
            // then tells this stop from a normal end.
            if (text.size() + bytes.size() > kMaxCalendarBytes) {
                tooLarge = true;
                return false;
            }
            text.append(bytes);
            return true;
        });
    if (!result.opened || tooLarge)
        return false;
    std::string charset;
    part.contentType.GetParam("charset", charset);
    // UTF-8 and US-ASCII bytes are UTF-8 already, and a missing charset is taken the same way.
    if (!charset.empty() && g_ascii_strcasecmp(charset.c_str(), "utf-8") != 0 &&
        g_ascii_strcasecmp(charset.c_str(), "us-ascii") != 0) {
        gsize written = 0;
        // An unknown charset or bytes that do not fit it make g_convert return null, and the text
        // then stays as it was decoded. The length comes from written, since the result may
        // contain zero bytes.
        if (gchar* converted = g_convert(text.data(), static_cast<gssize>(text.size()), "UTF-8",
                                         charset.c_str(), nullptr, &written, nullptr)) {
            text.assign(converted, written);
            g_free(converted);
        }
    }
    // libical reads a C string: nothing after a zero byte.
    text.resize(std::min(text.size(), text.find('\0')));
    // Needed after a conversion that failed or was skipped too, as the declared charset may not
    // match the bytes.
    text = mail::ValidUtf8(text);
    return true;
}

// Gives a Calendar without events for text that is too large, too deeply nested or no calendar,
// which InvitationPageHtml turns into an empty page.
Calendar ReadCalendar(const std::string& text) {
    QuietErrors();
    Calendar calendar;
    // The size is checked again because conversion can enlarge a text that was within the limit
    // when decoded: a Latin-1 letter above 127 takes two bytes in UTF-8.
    if (text.size() > kMaxCalendarBytes || NestsTooDeep(text))
        return calendar;
    ComponentPtr root(icalparser_parse_string(text.c_str()));
    if (!root)
        return calendar;
    // With several components at the top level libical wraps them in a root of its own, so the
    // first VCALENDAR is looked for inside it. The pointer is borrowed from root.
    icalcomponent* vcalendar = root.get();
    if (icalcomponent_isa(vcalendar) != ICAL_VCALENDAR_COMPONENT)
        vcalendar = icalcomponent_get_first_component(root.get(), ICAL_VCALENDAR_COMPONENT);
    if (!vcalendar)
        return calendar;
    bool cancelled = false;
    // METHOD belongs to the whole calendar, so CANCEL marks its events as cancelled whatever their
    // own STATUS says.
    if (icalproperty* method = icalcomponent_get_first_property(vcalendar, ICAL_METHOD_PROPERTY))
        cancelled = icalproperty_get_method(method) == ICAL_METHOD_CANCEL;
    // Shared by the events, so a zone built for one is reused by the next. Declared after root, it
    // is destroyed before the tree it borrows.
    Zones zones(vcalendar);
    for (icalcomponent* event = icalcomponent_get_first_component(vcalendar, ICAL_VEVENT_COMPONENT);
         event; event = icalcomponent_get_next_component(vcalendar, ICAL_VEVENT_COMPONENT)) {
        if (calendar.events.size() >= kMaxCardEvents) {
            ++calendar.moreEvents;
            continue;
        }
        calendar.events.push_back(ReadEvent(event, cancelled, zones));
    }
    return calendar;
}

// May be the first use of libical in the process, hence its own call of QuietErrors.
std::string DescribeRecurrence(const std::string& rule) {
    QuietErrors();
    const icalrecurrencetype r = icalrecurrencetype_from_string(rule.c_str());
    return Describe(r);
}

// An empty result means there is nothing to show, so callers must check for it before writing a
// page.
std::string InvitationPageHtml(const Calendar& calendar, const std::string& title,
                               const std::string& openTarget) {
    if (calendar.events.empty())
        return {};
    std::string html =
        "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" + Escaped(title) +
        "</title>\n<style>\n"
        "body { margin: 12px; font-family: sans-serif; }\n"
        ".card { border: 1px solid #8888; border-radius: 6px; padding: 4px 16px 12px; "
        "margin-bottom: 16px; max-width: 48em; }\n"
        "h1 { font-size: 1.4em; }\n"
        ".cancelled { font-weight: bold; color: #c01c28; }\n"
        "th { text-align: left; vertical-align: top; padding: 2px 16px 2px 0; font-weight: "
        "normal; opacity: 0.7; }\n"
        "td { padding: 2px 0; }\n"
        "ul { margin: 0; padding-left: 1.2em; }\n"
        ".description { white-space: pre-wrap; margin-top: 12px; }\n"
        ".open { display: inline-block; margin-top: 8px; padding: 4px 12px; border: 1px solid "
        "#8888; border-radius: 4px; text-decoration: none; }\n"
        "</style></head>\n<body>\n";
    // Labels arrive marked with N_ and are translated here; an empty value adds no row, so the
    // callers below need no checks.
    const auto row = [&](const char* label, const std::string& value) {
        if (!value.empty())
            html += "<tr><th>" + Escaped(_(label)) + "</th><td>" + Escaped(value) + "</td></tr>\n";
    };
    for (const CardEvent& event : calendar.events) {
        html += "<div class=\"card\">\n";
        if (event.cancelled)
            html += "<p class=\"cancelled\">" + Escaped(_("Cancelled")) + "</p>\n";
        html += "<h1>" + Escaped(event.summary.empty() ? _("(no title)") : event.summary) +
                "</h1>\n<table>\n";
        row(N_("Start"), event.start);
        row(N_("End"), event.end);
        row(N_("Repeats"), event.recurrence);
        row(N_("Location"), event.location);
        row(N_("Organizer"), event.organizer);
        if (!event.attendees.empty()) {
            html += "<tr><th>" + Escaped(_("Attendees")) + "</th><td><ul>\n";
            for (const std::string& attendee : event.attendees)
                html += "<li>" + Escaped(attendee) + "</li>\n";
            // Sits inside the attendee list because the count rises only once that list is full.
            if (event.moreAttendees > 0)
                html += "<li>" +
                        Escaped(texts::Format(
                            ngettext("and %zu more", "and %zu more", event.moreAttendees),
                            event.moreAttendees)) +
                        "</li>\n";
            html += "</ul></td></tr>\n";
        }
        html += "</table>\n";
        // Placed outside the table; the pre-wrap style keeps the line breaks of the description,
        // which HTML would otherwise fold.
        if (!event.description.empty())
            html += "<div class=\"description\">" + Escaped(event.description) + "</div>\n";
        html += "</div>\n";
    }
    if (calendar.moreEvents > 0)
        html +=
            "<p>" +
            Escaped(texts::Format(ngettext("%zu more event is not shown.",
                                           "%zu more events are not shown.", calendar.moreEvents),
                                  calendar.moreEvents)) +
            "</p>\n";
    if (!openTarget.empty()) {
        // Fails for a path that is not absolute; the page is then returned without the link.
        gchar* uri = g_filename_to_uri(openTarget.c_str(), nullptr, nullptr);
        if (uri) {
            // Escaped as well, since a file URI can contain an ampersand, which has a meaning of
            // its own inside an attribute.
            html += "<p><a class=\"open\" href=\"" + Escaped(uri) + "\">" +
                    Escaped(_("Open in Calendar")) + "</a></p>\n";
            g_free(uri);
        }
    }
    return html + "</body></html>\n";
}
