// Forwarded mails and the mails of a digest, read in the window: each
// message/rfc822 part is parsed by the mail layer from its own bytes and shown
// on a page of the window's own, its From, To, Date and Subject above its
// preferred text. A forwarded mail inside one comes after it, bounded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "mail_source.h"
#include "mime_part.h"

// At most this many forwarded mails get a page, found at most this deep.
inline constexpr std::size_t kMaxForwardedPages = 16;
inline constexpr unsigned kMaxForwardedDepth = 4;
// The bytes of one forwarded mail read at most: a larger one is read as far
// as that (its fields and text come first).
inline constexpr std::uint64_t kMaxForwardedBytes = 16u << 20;
// The text of one forwarded mail shown at most, decoded.
inline constexpr std::size_t kMaxForwardedText = 4u << 20;

struct ForwardedMail {
    struct Field {
        std::string label; // "From", in the user's language
        std::string value; // decoded, UTF-8
    };
    std::vector<Field> fields;
    std::string subject;
    std::string text; // UTF-8
    bool html = false;
    bool cut = false;             // the text is longer than kMaxForwardedText
    bool digest = false;          // a part of a multipart/digest
    unsigned depth = 0;           // 0: a part of the shown mail; 1: inside such a mail ...
    std::uint64_t partOffset = 0; // the body of its part in the shown mail
};

// A message/rfc822 leaf: a forwarded mail, or a digest's part without a type.
bool IsForwardedMail(const mail::MimePart& part);

// The forwarded mails of the mail file (parsed into root), in walk
// order, each followed by those it holds itself.
std::vector<ForwardedMail> ReadForwardedMails(const mail::MailFile& path,
                                              const mail::MimePart& root);

// The page of one forwarded mail (UTF-8): its fields, then its text, plain
// text escaped.
std::string ForwardedPageHtml(const ForwardedMail& mail);
