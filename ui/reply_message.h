// Reply, Reply All and Forward: a prepared message for the desktop's mail
// program, as a mailto: URI (RFC 6068), and for a forward the mail file
// itself as an attachment where the composer takes one (xdg-email).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "header_text.h"
#include "mail_source.h"
#include "mime_part.h"

typedef struct _GtkWindow GtkWindow;

namespace reply {

enum class Kind { Reply, ReplyAll, Forward };

// The bytes of the preferred text that a reply quotes at most.
inline constexpr std::size_t kQuoteLimit = 64 * 1024;

// What a reply takes from the mail: its top-level header fields and text.
struct MailFacts {
    std::vector<mail::MailAddress> from;
    std::vector<mail::MailAddress> replyTo;
    std::vector<mail::MailAddress> to;
    std::vector<mail::MailAddress> cc;
    // The addresses the mail was delivered to (Delivered-To, X-Original-To,
    // Envelope-To): the user's own.
    std::vector<std::string> deliveredTo;
    std::string subject;   // decoded
    std::string date;      // the Date field as written
    std::string messageId; // "<id@host>"; empty without one
    std::vector<std::string> references;
    std::string text;     // the preferred text, UTF-8, LF line ends, bounded
    bool textCut = false; // the text is longer than what is kept
};

// Reads the facts of the mail file with its parsed tree; the text from the
// first text/plain part that is not an attachment, else the first such
// text/html part with its markup taken away, at most `limit` bytes of it.
MailFacts ReadMailFacts(const mail::MailFile& path, const mail::MimePart& root,
                        std::size_t limit = kQuoteLimit);

// The subject of a reply and of a forward: "Re: " and "Fwd: " before it,
// unless it already begins with such a prefix ("RE:", "Re[2]:", "AW:", "Fw:").
std::string ReplySubject(std::string_view subject);
std::string ForwardSubject(std::string_view subject);

// The text of an HTML page as a reader sees it: no markup, no scripts or
// styles, entities decoded, blocks on lines of their own.
std::string HtmlToText(std::string_view html);

// Each line of text with "> " before it; text longer than limit bytes is cut
// at a character and the cut marked.
std::string QuoteText(std::string_view text, std::size_t limit = kQuoteLimit, bool cut = false);

// The message handed to the mail program.
struct Draft {
    std::vector<std::string> to; // addr-specs
    std::vector<std::string> cc;
    std::string subject;
    std::string inReplyTo;
    std::string references;
    std::string body; // LF line ends
};

// The draft of kind for the mail. A forward that attaches the mail file
// (`attached`) says so in its body instead of quoting the mail.
Draft MakeDraft(const MailFacts& mail, Kind kind, bool attached = false);

// The draft as a mailto: URI: the To addresses as its path, the rest as
// header fields, every value percent-encoded, line ends as %0D%0A.
std::string MailtoUri(const Draft& draft);

// Hands the draft to the desktop: for a forward with xdg-email on the PATH,
// xdg-email --attach mailFile with the URI; otherwise the desktop's program
// for mailto: with the mail quoted in the body. Arguments only, never a
// shell. False (and why, in `error`) when nothing could be started.
bool HandToMailProgram(const MailFacts& mail, Kind kind, const std::string& mailFile,
                       GtkWindow* parent, std::string* error = nullptr);

} // namespace reply
