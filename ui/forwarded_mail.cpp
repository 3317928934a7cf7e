/*
 * Finds the message/rfc822 leaves of a mail, reads each as a mail of its own and makes HTML pages
 * from the results. Reader does the search with two methods that call each other: Walk goes down
 * the multiparts, and Read copies a found part to a temporary file, parses it, stores its fields
 * and preferred text, then walks its tree for further mails. ReadForwardedMails starts this at the
 * root; ForwardedPageHtml later works from the stored result alone. Limits on pages, depth, bytes
 * and text bound the work.
 */
#include "forwarded_mail.h"

#include <fcntl.h>
#include <glib.h>
#include <glib/gstdio.h>
#include <unistd.h>

#include <algorithm>
#include <utility>

#include "header_fields.h"
#include "header_text.h"
#include "mail_source.h"
#include "page_builder.h"
#include "part_export.h"
#include "text_file.h"
#include "texts.h"
#include "transfer_decoding.h"

namespace {

// Collects a decoded text up to a limit.
class BoundedText : public render::BodySink {
public:
    explicit BoundedText(std::size_t limit) : m_limit(limit) {}
    // The text never grows past m_limit, so the subtraction cannot wrap. With a limit of 10 and 8
    // bytes held, 5 more add 2 and set m_cut; with 2 more the text fits exactly and is not cut.
    void Append(std::string_view bytes) override {
        if (m_text.size() + bytes.size() > m_limit) {
            m_text.append(bytes.substr(0, m_limit - m_text.size()));
            m_cut = true;
            return;
        }
        m_text.append(bytes);
    }
    void Mark() override { m_mark = m_text.size(); }
    // Once the text is cut it stays as it is, marked part included. The minimum keeps resize from
    // ever lengthening the text.
    void DiscardToMark() override {
        if (!m_cut)
            m_text.resize(std::min(m_mark, m_text.size()));
    }
    // True only after bytes were refused, not when the limit is just reached, so a text of exactly
    // that length does not count as cut.
    bool Full() const override { return m_cut; }
    std::string& Text() { return m_text; }
    bool Cut() const { return m_cut; }

private:
    std::size_t m_limit;
    std::string m_text;
    std::size_t m_mark = 0;
    bool m_cut = false;
};

bool IsText(const mail::MimePart& part, const char* subtype) {
    return part.contentType.value == "text" && part.contentType.subtype == subtype;
}

// The text a reader sees first: the first text part in walk order, and in an
// alternative the last of its plain and HTML versions (never a calendar).
const mail::MimePart* PreferredText(const mail::MimePart& part, unsigned depth = 0) {
    if (depth > mail::kMaxMultipartDepth)
        return nullptr;
    if (part.contentType.value == "multipart") {
        if (part.contentType.subtype == "alternative") {
            // Alternatives stand in rising order of preference, hence the walk from the back. The
            // recursion lets an HTML text inside a multipart/related count as a version too.
            for (auto it = part.children.rbegin(); it != part.children.rend(); ++it)
                if (const mail::MimePart* text = PreferredText(*it, depth + 1);
                    text && (IsText(*text, "plain") || IsText(*text, "html")))
                    return text;
        }
        // Also reached by an alternative with neither plain nor HTML text; it then gives its first
        // other text, such as text/enriched.
        for (const mail::MimePart& child : part.children)
            if (const mail::MimePart* text = PreferredText(child, depth + 1))
                return text;
        return nullptr;
    }
    if (part.contentType.value == "text" && part.contentType.subtype != "calendar")
        return &part;
    return nullptr;
}

// The decoded text of a part, in UTF-8.
std::string ReadText(mail::MailSource& source, const mail::MimePart& part, bool& cut) {
    // The sink bounds the decoded bytes before any character set conversion, so the returned UTF-8
    // can be longer than the limit.
    BoundedText sink(kMaxForwardedText);
    const render::TextConversion conversion = render::TextConversionOf(part);
    render::StreamBody(source, part, sink, conversion);
    cut = sink.Cut();
    std::string& text = sink.Text();
    std::string charset;
    part.contentType.GetParam("charset", charset);
    const bool utf8 = g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr);
    if (conversion == render::TextConversion::None && !utf8) {
        // The declared character set; windows-1252 for none.
        const std::string from =
            charset.empty() || g_ascii_strcasecmp(charset.c_str(), "us-ascii") == 0 ? "WINDOWS-1252"
                                                                                    : charset;
        gsize written = 0;
        // Null, as for a character set that iconv does not know, leaves the bytes as they were for
        // ValidUtf8 below. The result is taken by its length, since it may hold null bytes.
        if (gchar* converted =
                g_convert_with_fallback(text.data(), static_cast<gssize>(text.size()), "UTF-8",
                                        from.c_str(), "\xEF\xBF\xBD", nullptr, &written, nullptr)) {
            text.assign(converted, written);
            g_free(converted);
        }
    }
    return mail::ValidUtf8(text);
}

// The fields shown, as the pane shows those of the mail.
void ReadFields(mail::MailSource& source, ForwardedMail& mail) {
    // Read() has parsed this source already; the header is read again from its first byte.
    source.SeekTo(0);
    const std::vector<mail::HeaderField> fields = mail::ReadHeaderFields(source.file());
    const struct {
        const char* name;
        const char* label;
        int kind; // 0 addresses, 1 date, 2 text
    } shown[] = {{"from", texts::kFromLabel, 0},
                 {"to", texts::kToLabel, 0},
                 {"cc", texts::kCcLabel, 0},
                 {"date", texts::kDateLabel, 1},
                 {"subject", texts::kSubjectLabel, 2}};
    // The table's order is the order of the rows on the page. A missing or empty field gives no
    // row.
    for (const auto& s : shown) {
        const mail::HeaderField* field = mail::FindHeaderField(fields, s.name);
        if (!field || field->body.empty())
            continue;
        std::string value = s.kind == 0   ? mail::DecodeAddressList(field->body)
                            : s.kind == 1 ? mail::FormatHeaderDate(field->body)
                                          : mail::DecodeHeaderText(field->body);
        // Done after decoding, since an encoded word can bring in direction controls, which would
        // reorder the text shown around them.
        value = mail::WithoutBidiControls(value);
        // Copied before value is moved into the row below.
        if (s.kind == 2)
            mail.subject = value;
        mail.fields.push_back({_(s.label), std::move(value)});
    }
}

// Appends to the caller's vector, whose size is also the page count that Walk checks, so the limit
// holds across all nested mails together.
class Reader {
public:
    explicit Reader(std::vector<ForwardedMail>& mails) : m_mails(mails) {}

    // The forwarded mails below part of the mail file, in walk order.
    void Walk(const mail::MailFile& path, const mail::MimePart& part, bool inDigest, unsigned depth,
              unsigned level, std::uint64_t offset) {
        // Two different depths: level counts the multiparts within one file and starts at 0 again
        // for each inner mail, while depth counts mails within mails.
        if (m_mails.size() >= kMaxForwardedPages || level > mail::kMaxMultipartDepth)
            return;
        if (part.contentType.value == "multipart") {
            // At depth 0 each child brings its own offset. Deeper, the offset of the outermost
            // part is handed on, because positions in a temporary file mean nothing in the shown
            // mail: an inner mail at 300 inside a part at 5000 is recorded with 5000.
            for (const mail::MimePart& child : part.children)
                Walk(path, child, part.contentType.subtype == "digest", depth, level + 1,
                     depth == 0 ? child.bodyOffset : offset);
            return;
        }
        if (IsForwardedMail(part))
            Read(path, part, inDigest, depth, depth == 0 ? part.bodyOffset : offset);
    }

private:
    void Read(const mail::MailFile& path, const mail::MimePart& part, bool inDigest, unsigned depth,
              std::uint64_t offset) {
        // Its own bytes in a file of their own, for the mail layer; gone once read.
        std::string file = platform::GetTempPath() + "forwarded-XXXXXX.eml";
        // Fills in the X's of file in place, so file names the real path from here on. Mode 0600
        // keeps the copy of the mail to its owner.
        const int fd = g_mkstemp_full(file.data(), O_RDWR | O_CLOEXEC, 0600);
        if (fd < 0)
            return;
        bool written = true;
        std::uint64_t total = 0;
        // A message keeps its last line end, as the pane writes it.
        const render::PartExport exported =
            render::ExportPart(path, part, false, [&](std::string_view bytes) {
                // total never passes the limit, so the subtraction cannot wrap. With 1000 bytes
                // left and a chunk of 4096, 1000 are written, total reaches the limit and the
                // return value stops the export.
                if (bytes.size() > kMaxForwardedBytes - total)
                    bytes = bytes.substr(0, kMaxForwardedBytes - total);
                total += bytes.size();
                while (!bytes.empty()) {
                    // A write may take fewer bytes than offered; the loop goes on with the rest,
                    // and repeats a call that a signal interrupted.
                    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
                    if (n < 0 && errno == EINTR)
                        continue;
                    if (n <= 0)
                        return written = false;
                    bytes.remove_prefix(static_cast<std::size_t>(n));
                }
                return total < kMaxForwardedBytes;
            });
        ::close(fd);
        // A mail stopped at the byte limit still has written set and is read as far as it goes;
        // one with a failed write is dropped.
        if (exported.opened && written) {
            mail::MailSource source;
            if (source.Open(file) && source.Parse()) {
                ForwardedMail mail;
                mail.digest = inDigest;
                mail.depth = depth;
                mail.partOffset = offset;
                ReadFields(source, mail);
                if (const mail::MimePart* text = PreferredText(source.root)) {
                    mail.html = IsText(*text, "html");
                    mail.text = ReadText(source, *text, mail.cut);
                }
                // Stored before the walk below, which puts a mail ahead of those it holds.
                m_mails.push_back(std::move(mail));
                // The tree is taken out first, so that the source can be closed before the
                // recursion and the walk needs only the tree and the file's path.
                const mail::MimePart inner = std::move(source.root);
                source.Close();
                // With a limit of 4, mails at depths 0 to 3 are read, and those at depth 3 are not
                // searched further.
                if (depth + 1 < kMaxForwardedDepth)
                    Walk(file, inner, false, depth + 1, 0, offset);
            }
        }
        // Only after the recursion: Walk exports the inner mails from this very file.
        g_unlink(file.c_str());
    }

    std::vector<ForwardedMail>& m_mails;
};

} // namespace

bool IsForwardedMail(const mail::MimePart& part) {
    return part.children.empty() && part.contentType.value == "message" &&
           part.contentType.subtype == "rfc822";
}

std::vector<ForwardedMail> ReadForwardedMails(const mail::MailFile& path,
                                              const mail::MimePart& root) {
    std::vector<ForwardedMail> mails;
    // The root's own offset serves when the shown mail is itself a single message/rfc822 part.
    Reader(mails).Walk(path, root, false, 0, 0, root.bodyOffset);
    return mails;
}

// Title, labels, values and plain text are escaped; an HTML text alone goes in unescaped.
std::string ForwardedPageHtml(const ForwardedMail& mail) {
    const std::string title =
        mail.subject.empty() ? std::string(_("Forwarded mail")) : mail.subject;
    std::string html =
        "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" + render::EscapeHtml(title) +
        "</title>\n<style>\n"
        ".pemblor-fields { font-family: sans-serif; border-collapse: collapse; "
        "margin-bottom: 8px; }\n"
        ".pemblor-fields th { text-align: left; padding: 1px 12px 1px 0; "
        "font-weight: normal; opacity: 0.7; vertical-align: top; }\n"
        ".pemblor-text { white-space: pre-wrap; font-family: monospace; margin: 0; }\n"
        "</style></head>\n<body>\n<table class=\"pemblor-fields\">\n";
    for (const ForwardedMail::Field& field : mail.fields)
        html += "<tr><th>" + render::EscapeHtml(field.label) + "</th><td>" +
                render::EscapeHtml(field.value) + "</td></tr>\n";
    html += "</table>\n<hr>\n";
    if (mail.html)
        html += mail.text + "\n"; // shown as the mail wrote it; the view runs no script
    else
        html += "<pre class=\"pemblor-text\">" + render::EscapeHtml(mail.text) + "</pre>\n";
    if (mail.cut)
        html += "<p><em>" + render::EscapeHtml(_("[The text is cut here.]")) + "</em></p>\n";
    return html + "</body></html>\n";
}
