/*
 * Turns a mail into the draft of a reply or a forward and hands it to the desktop's mail program.
 * ReadMailFacts collects header values and the mail's text, as UTF-8 with LF line ends; MakeDraft
 * derives recipients, subject, thread ids and the quoted body from these facts alone; MailtoUri
 * encodes the draft. HandToMailProgram runs the last two steps and starts the program. Whether the
 * text was cut travels along from ReadText in textCut to QuoteText, which marks the missing rest.
 */
#include "reply_message.h"

#include <gtk/gtk.h>

#include <algorithm>

#include "ascii.h"
#include "header_fields.h"
#include "mail_source.h"
#include "part_export.h"
#include "texts.h"

namespace reply {

namespace {

// The ids of References that a reply keeps: the first (the thread's start)
// and the last ones, as RFC 5322 suggests for long threads.
constexpr std::size_t kMaxReferences = 20;

// Points into the caller's MIME tree; a null part means that none was found.
struct TextPart {
    const mail::MimePart* part = nullptr;
    bool bRoot = false;
};

bool IsAttachment(const mail::MimePart& part) {
    return part.contentDisposition.value == "attachment";
}

// The first text/plain and the first text/html that are not attachments.
void FindTextParts(const mail::MimePart& part, bool bRoot, unsigned depth, TextPart& plain,
                   TextPart& html) {
    // Plain text ends the search, since it is preferred. An HTML part met before it is kept only
    // as the fallback.
    if (plain.part || depth > mail::kMaxMultipartDepth)
        return;
    const mail::FieldValue& type = part.contentType;
    if (type.value == "multipart") {
        for (const mail::MimePart& child : part.children)
            FindTextParts(child, false, depth + 1, plain, html);
        return;
    }
    if (IsAttachment(part))
        return;
    // A mail without a Content-Type is text/plain (RFC 2045).
    const bool bPlain =
        (type.value == "text" && type.subtype == "plain") || (bRoot && type.value.empty());
    if (bPlain)
        plain = {&part, bRoot};
    else if (type.value == "text" && type.subtype == "html" && !html.part)
        html = {&part, bRoot};
}

// Bytes in the charset a part names as UTF-8; what does not convert is
// replaced.
std::string ToUtf8(const std::string& bytes, std::string charset) {
    // An older name of UTF-7, replaced by the one that converters commonly know.
    if (mail::EqualsNoCase(charset, "unicode-1-1-utf-7"))
        charset = "UTF-7";
    // Without a charset, or with us-ascii, bytes above 127 are undeclared. Valid UTF-8 is taken as
    // that, anything else as Windows-1252: a lone byte E9 is not UTF-8 and becomes "é".
    if (charset.empty() || mail::EqualsNoCase(charset, "us-ascii"))
        charset = g_utf8_validate(bytes.data(), static_cast<gssize>(bytes.size()), nullptr)
                      ? "UTF-8"
                      : "WINDOWS-1252";
    std::string result;
    gsize written = 0;
    gchar* converted =
        g_convert_with_fallback(bytes.data(), static_cast<gssize>(bytes.size()), "UTF-8",
                                charset.c_str(), "?", nullptr, &written, nullptr);
    // The conversion gives null for an unknown charset and for input that is broken in its
    // charset. The raw bytes are then kept, and g_utf8_make_valid below puts U+FFFD where they are
    // not UTF-8.
    if (converted) {
        result.assign(converted, written);
        g_free(converted);
    } else {
        result = bytes;
    }
    gchar* valid = g_utf8_make_valid(result.data(), static_cast<gssize>(result.size()));
    result = valid;
    g_free(valid);
    return result;
}

// CR LF and lone CRs as LF.
std::string UnixLineEnds(std::string_view text) {
    std::string result;
    result.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // "a\r\nb\rc" becomes "a\nb\nc": the LF after a CR is skipped, so the pair gives one line
        // end.
        if (text[i] == '\r') {
            result += '\n';
            if (i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else {
            result += text[i];
        }
    }
    return result;
}

// The bytes of text that fit in limit, cut at a character of UTF-8.
std::size_t CutAt(std::string_view text, std::size_t limit) {
    if (text.size() <= limit)
        return text.size();
    // Steps back while the first byte left out is a continuation byte. "aé" is 61 C3 A9; with
    // limit 2 the byte at 2 continues "é", so the cut moves to 1 and the character is dropped
    // whole. text[end] exists, as limit is below the size here.
    std::size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return end;
}

// limit counts the UTF-8 bytes of the finished text, not those of the mail. cut is set when either
// the reading or the final check left something out.
std::string ReadText(const mail::MailFile& path, const TextPart& text, std::size_t limit,
                     bool& cut) {
    // Markup takes room: an HTML part is read further.
    const bool bHtml = text.part->contentType.subtype == "html";
    // With limit 100, a plain text of 100 bytes ends by itself and is not cut, while one of 103
    // ASCII bytes is read whole and then shortened by the check at the end.
    const std::size_t readLimit = bHtml ? limit * 4 : limit + 4;
    std::string bytes;
    cut = false;
    render::ExportPart(path, *text.part, !text.bRoot, [&](std::string_view piece) {
        // The callback stops as soon as the room is filled, so bytes does not grow past readLimit
        // and the subtraction does not wrap.
        const std::size_t room = readLimit - bytes.size();
        bytes.append(piece.substr(0, room));
        if (piece.size() >= room) {
            cut = true;
            return false;
        }
        return true;
    });
    std::string charset;
    text.part->contentType.GetParam("charset", charset);
    // Converted before anything looks for tags or line ends: in a charset such as UTF-16 neither
    // could be found in the raw bytes.
    std::string result = UnixLineEnds(ToUtf8(bytes, charset));
    if (bHtml)
        result = HtmlToText(result);
    // Conversion can lengthen a text, as "é" grows from one byte in Windows-1252 to two in UTF-8,
    // so the limit is applied again to the result.
    if (result.size() > limit) {
        result.resize(CutAt(result, limit));
        cut = true;
    }
    return result;
}

bool HasPrefix(std::string_view text, const std::vector<std::string_view>& prefixes) {
    // "Re:", "Re[2]:", "Re(2):", "RE :" as mail programs write them.
    for (std::string_view prefix : prefixes) {
        if (text.size() < prefix.size() ||
            g_ascii_strncasecmp(text.data(), prefix.data(), prefix.size()) != 0)
            continue;
        // "Re[2]: x" with the prefix "re" moves at from 2 to 5, past the bracket, where the colon
        // matches. "Report" has a "p" at 2 and is no match: a prefix counts only with its colon.
        std::size_t at = prefix.size();
        if (at < text.size() && (text[at] == '[' || text[at] == '(')) {
            const char close = text[at] == '[' ? ']' : ')';
            std::size_t end = at + 1;
            while (end < text.size() && g_ascii_isdigit(text[end]))
                ++end;
            // Empty brackets, other characters than digits in them or a missing closing one rule
            // this prefix out, and the next is tried.
            if (end == at + 1 || end >= text.size() || text[end] != close)
                continue;
            at = end + 1;
        }
        while (at < text.size() && text[at] == ' ')
            ++at;
        if (at < text.size() && (text[at] == ':' || text.substr(at, 3) == "\xEF\xBC\x9A"))
            return true;
    }
    return false;
}

std::string_view TrimStart(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    return text;
}

// Ignores ASCII case in the whole address, the part before the "@" included, so two spellings
// count as one recipient.
bool SameAddress(const std::string& a, const std::string& b) {
    return g_ascii_strcasecmp(a.c_str(), b.c_str()) == 0;
}

bool Contains(const std::vector<std::string>& list, const std::string& address) {
    return std::any_of(list.begin(), list.end(),
                       [&](const std::string& other) { return SameAddress(other, address); });
}

// Keeps the order of addresses. list is checked while it grows, so an address that occurs twice is
// added once; empty ones are skipped.
void AddAddresses(std::vector<std::string>& list, const std::vector<mail::MailAddress>& addresses,
                  const std::vector<std::string>& except) {
    for (const mail::MailAddress& address : addresses)
        if (!address.address.empty() && !Contains(list, address.address) &&
            !Contains(except, address.address))
            list.push_back(address.address);
}

// Names are not quoted, so the result is for text that people read, not for a header field.
std::string Names(const std::vector<mail::MailAddress>& addresses) {
    std::string result;
    for (const mail::MailAddress& address : addresses) {
        if (!result.empty())
            result += ", ";
        result +=
            address.name.empty() ? address.address : address.name + " <" + address.address + ">";
    }
    return result;
}

// A value of a mailto: URI: everything but the unreserved characters
// percent-encoded, UTF-8 bytes among them.
std::string Escape(std::string_view value, const char* allowed = nullptr) {
    // The copy supplies the terminating NUL that g_uri_escape_string needs and a string_view does
    // not promise. "é" becomes "%C3%A9" and a blank "%20"; the characters in allowed stay as they
    // are.
    const std::string text(value);
    gchar* escaped = g_uri_escape_string(text.c_str(), allowed, FALSE);
    std::string result = escaped ? escaped : "";
    g_free(escaped);
    return result;
}

std::string Join(const std::vector<std::string>& items, const char* separator) {
    std::string result;
    for (const std::string& item : items) {
        if (!result.empty())
            result += separator;
        result += item;
    }
    return result;
}

// name is what stands between "&" and ";". "#65" and "#x41" both give "A"; named ones are matched
// with their case.
void AppendEntity(std::string& out, std::string_view name) {
    static const struct {
        const char* name;
        gunichar c;
    } kNamed[] = {{"amp", '&'},      {"lt", '<'},       {"gt", '>'},        {"quot", '"'},
                  {"apos", '\''},    {"nbsp", 0xA0},    {"copy", 0xA9},     {"reg", 0xAE},
                  {"mdash", 0x2014}, {"ndash", 0x2013}, {"hellip", 0x2026}, {"laquo", 0xAB},
                  {"raquo", 0xBB},   {"rsquo", 0x2019}, {"lsquo", 0x2018},  {"rdquo", 0x201D},
                  {"ldquo", 0x201C}, {"euro", 0x20AC},  {"bull", 0x2022}};
    gunichar c = 0;
    if (!name.empty() && name[0] == '#') {
        const std::string digits(name.substr(1));
        const bool hex = !digits.empty() && (digits[0] == 'x' || digits[0] == 'X');
        const std::string number = hex ? digits.substr(1) : digits;
        // With digits only, std::stoul has no reason to throw, and with at most eight of them even
        // ffffffff still fits into a gunichar.
        if (!number.empty() && number.size() <= 8 &&
            number.find_first_not_of(hex ? "0123456789abcdefABCDEF" : "0123456789") ==
                std::string::npos)
            c = static_cast<gunichar>(std::stoul(number, nullptr, hex ? 16 : 10));
    } else {
        for (const auto& entity : kNamed)
            if (name == entity.name)
                c = entity.c;
    }
    // Unknown names, zero, surrogates and values above U+10FFFF are written back as they stood, so
    // nothing of the text is lost.
    if (c == 0 || !g_unichar_validate(c)) {
        out += '&';
        out += name;
        out += ';';
        return;
    }
    // A no-break space becomes a plain one, which the trimming at line ends can then remove.
    if (c == 0xA0)
        c = ' ';
    // Six bytes are the most that g_unichar_to_utf8 writes.
    char buffer[6];
    out.append(buffer, static_cast<std::size_t>(g_unichar_to_utf8(c, buffer)));
}

} // namespace

// root has to be the parsed tree of the same mail as path. When the mail can't be opened, the
// facts come back empty; without a usable text part only the text stays empty.
MailFacts ReadMailFacts(const mail::MailFile& path, const mail::MimePart& root, std::size_t limit) {
    MailFacts facts;
    mail::MailSource source;
    if (!source.OpenMail(path))
        return facts;
    const std::vector<mail::HeaderField> fields = mail::ReadHeaderFields(source.file());
    source.Close();
    for (const mail::HeaderField& field : fields) {
        const std::string& name = field.name;
        // Addresses the mail was delivered to; MakeDraft takes them as the user's own and leaves
        // them out of the Cc of a reply to all.
        if (name == "delivered-to" || name == "x-original-to" || name == "envelope-to") {
            for (const mail::MailAddress& address : mail::ParseAddresses(field.body))
                if (!Contains(facts.deliveredTo, address.address))
                    facts.deliveredTo.push_back(address.address);
        }
    }
    auto addresses = [&](const char* name) {
        const mail::HeaderField* field = mail::FindHeaderField(fields, name);
        return field ? mail::ParseAddresses(field->body) : std::vector<mail::MailAddress>{};
    };
    facts.from = addresses("from");
    facts.replyTo = addresses("reply-to");
    facts.to = addresses("to");
    facts.cc = addresses("cc");
    if (const mail::HeaderField* subject = mail::FindHeaderField(fields, "subject"))
        facts.subject = mail::WithoutBidiControls(mail::DecodeHeaderText(subject->body));
    if (const mail::HeaderField* date = mail::FindHeaderField(fields, "date"))
        facts.date = mail::DecodeHeaderText(date->body);
    if (const mail::HeaderField* id = mail::FindHeaderField(fields, "message-id")) {
        const std::vector<std::string> ids = mail::ParseMessageIds(id->body);
        if (!ids.empty())
            facts.messageId = ids.front();
    }
    const mail::HeaderField* references = mail::FindHeaderField(fields, "references");
    // Without References the ids of In-Reply-To take their place, so the reply still names an
    // earlier mail of the thread.
    if (!references)
        references = mail::FindHeaderField(fields, "in-reply-to");
    if (references)
        facts.references = mail::ParseMessageIds(references->body);

    TextPart plain;
    TextPart html;
    FindTextParts(root, true, 0, plain, html);
    const TextPart& text = plain.part ? plain : html;
    if (text.part)
        facts.text = ReadText(path, text, limit, facts.textCut);
    return facts;
}

// "Hello" becomes "Re: Hello", while " AW: Hello" only loses its leading blank, so that prefixes
// do not pile up. A forward's prefix is none of these: "Fwd: Hello" becomes "Re: Fwd: Hello".
std::string ReplySubject(std::string_view subject) {
    const std::string_view text = TrimStart(subject);
    if (HasPrefix(text, {"re", "aw", "sv", "antw", "vs", "回复", "答复"}))
        return std::string(text);
    return "Re: " + std::string(text);
}

// Works as ReplySubject does, with its own prefixes: "Re: Hello" becomes "Fwd: Re: Hello".
std::string ForwardSubject(std::string_view subject) {
    const std::string_view text = TrimStart(subject);
    if (HasPrefix(text, {"fwd", "fw", "wg", "tr", "rv", "转发"}))
        return std::string(text);
    return "Fwd: " + std::string(text);
}

// Goes over the markup once, without building a tree. Runs of blanks become one pending blank,
// written only before the next character, so that lines neither begin nor end with it. "<p>a
// b</p><p>c</p>" gives "a b", an empty line and "c": "</p>" ends the line and the next "<p>" adds
// the empty one.
std::string HtmlToText(std::string_view html) {
    std::string out;
    out.reserve(html.size());
    bool space = false; // a blank is pending
    auto newline = [&] {
        // Blocks end lines; at most one empty line between them.
        while (!out.empty() && out.back() == ' ')
            out.pop_back();
        if (out.empty())
            return;
        if (out.size() >= 2 && out[out.size() - 1] == '\n' && out[out.size() - 2] == '\n')
            return;
        out += '\n';
        space = false;
    };
    static const char* const kBreakTags[] = {
        "br",  "p",   "/p",         "div",         "/div",   "tr",  "/tr", "li",  "h1",
        "h2",  "h3",  "h4",         "h5",          "h6",     "/h1", "/h2", "/h3", "/h4",
        "/h5", "/h6", "blockquote", "/blockquote", "/table", "hr",  "pre", "/pre"};
    std::size_t i = 0;
    bool pre = false;
    while (i < html.size()) {
        const char c = html[i];
        if (c == '<') {
            if (html.substr(i, 4) == "<!--") {
                const std::size_t end = html.find("-->", i + 4);
                i = end == std::string_view::npos ? html.size() : end + 3;
                continue;
            }
            // A tag without its end, such as one that the read limit cut through, ends the text
            // here.
            const std::size_t end = html.find('>', i + 1);
            if (end == std::string_view::npos)
                break;
            std::string tag;
            // The name ends at a blank or at a slash that is not its first character: "<br/>"
            // gives "br" and "</P>" gives "/p".
            for (std::size_t j = i + 1; j < end; ++j) {
                const char t = html[j];
                if (g_ascii_isspace(t) || (t == '/' && !tag.empty()))
                    break;
                tag += g_ascii_tolower(t);
            }
            i = end + 1;
            if (tag == "script" || tag == "style" || tag == "head" || tag == "title") {
                // Their content is not text.
                const std::string close = "</" + tag;
                std::size_t at = i;
                // Searches for the element's own closing tag, since a script may hold "</" in its
                // strings. Each miss moves on by two, past that "</".
                while (at < html.size()) {
                    at = html.find("</", at);
                    if (at == std::string_view::npos)
                        break;
                    if (g_ascii_strncasecmp(html.data() + at, close.c_str(), close.size()) == 0)
                        break;
                    at += 2;
                }
                if (at == std::string_view::npos) {
                    i = html.size();
                } else {
                    const std::size_t closeEnd = html.find('>', at);
                    i = closeEnd == std::string_view::npos ? html.size() : closeEnd + 1;
                }
                continue;
            }
            if (tag == "pre")
                pre = true;
            else if (tag == "/pre")
                pre = false;
            if (std::find(std::begin(kBreakTags), std::end(kBreakTags), tag) !=
                std::end(kBreakTags)) {
                // Each br ends a line, so several in a row give several empty lines, where
                // newline() stops at one.
                if (tag == "br")
                    out += '\n', space = false;
                else
                    newline();
            } else if (tag == "td" || tag == "th") {
                space = true;
            }
            continue;
        }
        if (c == '&') {
            const std::size_t semi = html.find(';', i + 1);
            // Leaves room for a name of up to nine characters. An "&" without a ";" that near, as
            // in "R&D", falls through and is copied as text.
            if (semi != std::string_view::npos && semi - i <= 10) {
                if (space && !out.empty() && out.back() != '\n')
                    out += ' ';
                space = false;
                AppendEntity(out, html.substr(i + 1, semi - i - 1));
                i = semi + 1;
                continue;
            }
        }
        // Inside pre, blanks and line ends are not collapsed but copied below.
        if (!pre && (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f')) {
            space = true;
            ++i;
            continue;
        }
        if (space && !out.empty() && out.back() != '\n')
            out += ' ';
        space = false;
        out += c;
        ++i;
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == ' '))
        out.pop_back();
    return out;
}

// "Hello\n> old\n\nBye" becomes "> Hello", ">> old", ">" and "> Bye", each with a line end. A text
// that is empty after trimming gives nothing, or only the mark when something was cut.
std::string QuoteText(std::string_view text, std::size_t limit, bool cut) {
    // The limit applies to the text before the quote marks are added, so the result can be longer.
    const std::size_t keep = CutAt(text, limit);
    cut = cut || keep < text.size();
    text = text.substr(0, keep);
    while (!text.empty() && text.back() == '\n')
        text.remove_suffix(1);
    if (text.empty())
        return cut ? "> [...]\n" : "";
    std::string result;
    result.reserve(text.size() + text.size() / 16 + 8);
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        const std::string_view line = text.substr(start, end - start);
        // A quoted line's own marks stay together: ">> ".
        result += line.empty() || line.front() == '>' ? ">" : "> ";
        result += line;
        result += '\n';
        start = end + 1;
    }
    if (cut)
        result += "> [...]\n";
    return result;
}

// A forward gets no recipients and no thread ids. When the mail itself goes along as an
// attachment, the subject is all that is needed and the body stays empty.
Draft MakeDraft(const MailFacts& mail, Kind kind, bool attached) {
    Draft draft;
    const std::string sender = Names(mail.from);
    if (kind == Kind::Forward) {
        draft.subject = ForwardSubject(mail.subject);
        if (attached)
            return draft;
        std::string body = "\n\n";
        body += _("-------- Forwarded Message --------");
        body += "\n";
        const struct {
            const char* label;
            std::string value;
        } lines[] = {{texts::kSubjectLabel, mail.subject},
                     {texts::kDateLabel, mail.date},
                     {texts::kFromLabel, sender},
                     {texts::kToLabel, Names(mail.to)},
                     {texts::kCcLabel, Names(mail.cc)}};
        for (const auto& line : lines)
            if (!line.value.empty())
                body += std::string(_(line.label)) + ": " + line.value + "\n";
        body += "\n";
        body += QuoteText(mail.text, kQuoteLimit, mail.textCut);
        draft.body = std::move(body);
        return draft;
    }
    // The user's own addresses: where the mail was delivered, or the only To.
    std::vector<std::string> own = mail.deliveredTo;
    // A single To is taken for the user's address even when no delivery field names it. With
    // several, nothing tells which one is the user's.
    if (mail.to.size() == 1 && !Contains(own, mail.to.front().address))
        own.push_back(mail.to.front().address);
    // Reply-To wins over From. The user's own addresses are not left out here, so that a reply to
    // a mail of one's own still has a recipient.
    AddAddresses(draft.to, mail.replyTo.empty() ? mail.from : mail.replyTo, {});
    if (kind == Kind::ReplyAll) {
        // Everyone else who got it; the user and those in To already are left out.
        std::vector<std::string> except = own;
        // With From a, To b and Cc b and c, where b is the user, the reply goes to a with c in Cc.
        except.insert(except.end(), draft.to.begin(), draft.to.end());
        // The reply goes to the Reply-To address, for instance a list's, so the author is added to
        // Cc.
        if (!mail.replyTo.empty())
            AddAddresses(draft.cc, mail.from, except);
        std::vector<std::string> withCc = except;
        withCc.insert(withCc.end(), draft.cc.begin(), draft.cc.end());
        AddAddresses(draft.cc, mail.to, withCc);
        withCc.insert(withCc.end(), draft.cc.begin(), draft.cc.end());
        AddAddresses(draft.cc, mail.cc, withCc);
    }
    draft.subject = ReplySubject(mail.subject);
    draft.inReplyTo = mail.messageId;
    std::vector<std::string> references = mail.references;
    // The answered mail's id goes last, as RFC 5322 orders the ids from the thread's start to the
    // parent.
    if (!mail.messageId.empty())
        references.push_back(mail.messageId);
    // With 25 ids this erases those at 1 to 5, leaving the first and the last 19, which makes 20.
    if (references.size() > kMaxReferences)
        references.erase(references.begin() + 1,
                         references.end() - static_cast<std::ptrdiff_t>(kMaxReferences - 1));
    draft.references = Join(references, " ");
    std::string body = "\n\n";
    const std::string who = sender.empty() ? std::string(_("someone")) : sender;
    body += mail.date.empty()
                ? texts::Format(_("%s wrote:"), who.c_str())
                : texts::Format(_("On %s, %s wrote:"), mail.date.c_str(), who.c_str());
    body += "\n";
    body += QuoteText(mail.text, kQuoteLimit, mail.textCut);
    draft.body = std::move(body);
    return draft;
}

// A draft with only the subject "Re: Hi" gives "mailto:?subject=Re%3A%20Hi". The commas between
// the To addresses stay literal as separators, while those in the cc value are encoded with it.
std::string MailtoUri(const Draft& draft) {
    std::vector<std::string> to;
    for (const std::string& address : draft.to)
        to.push_back(Escape(address, "@"));
    std::string uri = "mailto:" + Join(to, ",");
    std::vector<std::string> fields;
    auto add = [&](const char* name, const std::string& value) {
        if (!value.empty())
            fields.push_back(std::string(name) + "=" + Escape(value, "@"));
    };
    add("cc", Join(draft.cc, ","));
    add("subject", draft.subject);
    add("in-reply-to", draft.inReplyTo);
    add("references", draft.references);
    // Line ends as CR LF (RFC 6068 section 5).
    std::string body;
    body.reserve(draft.body.size() + draft.body.size() / 32);
    for (const char c : draft.body) {
        // Done before the encoding, so each line end reaches the URI as "%0D%0A".
        if (c == '\n')
            body += '\r';
        body += c;
    }
    add("body", body);
    if (!fields.empty())
        uri += "?" + Join(fields, "&");
    return uri;
}

// A forward attaches the mail file when that is a regular file and xdg-email is installed. In
// other cases the draft carries the quoted text and goes to the default handler of mailto. A
// failed start is reported and not tried again the other way.
bool HandToMailProgram(const MailFacts& mail, Kind kind, const std::string& mailFile,
                       GtkWindow* parent, std::string* error) {
    GError* failure = nullptr;
    bool bStarted = false;
    gchar* xdgEmail = kind == Kind::Forward && !mailFile.empty() &&
                              g_file_test(mailFile.c_str(), G_FILE_TEST_IS_REGULAR)
                          ? g_find_program_in_path("xdg-email")
                          : nullptr;
    if (xdgEmail) {
        const std::string uri = MailtoUri(MakeDraft(mail, kind, true));
        // The arguments go over as an array without a shell, so blanks or quotes in the file name
        // need no escaping. xdgEmail is the path found above, so no search is needed at the start.
        const gchar* argv[] = {xdgEmail, "--attach", mailFile.c_str(), uri.c_str(), nullptr};
        bStarted = g_spawn_async(nullptr, const_cast<gchar**>(argv), nullptr,
                                 G_SPAWN_STDIN_FROM_DEV_NULL, nullptr, nullptr, nullptr, &failure);
        g_free(xdgEmail);
    } else {
        const std::string uri = MailtoUri(MakeDraft(mail, kind, false));
        // The launch context carries the parent's display, so that the mail program opens on the
        // same one; without a display the launch goes ahead with no context.
        GdkDisplay* display =
            parent ? gtk_widget_get_display(GTK_WIDGET(parent)) : gdk_display_get_default();
        GdkAppLaunchContext* context =
            display ? gdk_display_get_app_launch_context(display) : nullptr;
        bStarted = g_app_info_launch_default_for_uri(
            uri.c_str(), context ? G_APP_LAUNCH_CONTEXT(context) : nullptr, &failure);
        if (context)
            g_object_unref(context);
    }
    // True means only that the program was started, not that a mail was written or sent. After a
    // success *error is left as it was.
    if (!bStarted && error)
        *error = failure ? failure->message : "";
    g_clear_error(&failure);
    return bStarted;
}

} // namespace reply
