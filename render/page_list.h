// What the page builder hands its pages to: the viewer window, the headless
// renderer and the tests each provide one.
#pragma once

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

#include <memory>

#include "header_fields.h"
#include "mail_source.h"
#include "mime_part.h"

namespace render {

// A page file that could not be created or written.
struct PageError {
    std::string folder; // the folder of the page files, with its trailing '/'
    std::string file;   // the page file; empty when none could be created
    int error = EIO;    // errno of the failure

    std::string Reason() const { return std::strerror(error); }
};

// What a page shows, as the window treats it: the plain-text pages take the
// text pages' styles, the theme's colours only the text parts'.
enum class PageKind {
    Text,      // a text part or a report, shown as plain text
    Html,      // an HTML part, or an HTML file shown directly
    Error,     // the page of a file not found or without a part to show
    Notice,    // a word of the window's own in place of the pages (encrypted)
    Card,      // a calendar invitation
    Forwarded, // a forwarded or digest mail
    Images,    // the attached images that no page shows
    Contents,  // the attachments of a mail without text
};

// One page handed over: its file, what it shows and its tab's label.
struct PageInfo {
    std::string path = {};
    PageKind kind = PageKind::Html;
    std::string label = {};
    std::string charset = {}; // what the page's part declares; empty for none
    bool owned = true;        // the file is the list's: deleted when the pages are cleared
    // Where the body of the page's part starts in the mail file; none for a
    // page that comes from no part.
    std::optional<std::uint64_t> partOffset = {};
};

// A mail file just parsed: its tree and its top-level header fields, shared
// with whoever keeps them, and the file with the handle its load opened, for
// reading its parts again. No tree for a file that is not read as a mail.
struct ParsedMail {
    mail::MailFile file;
    std::shared_ptr<const mail::MimePart> root = {};
    std::shared_ptr<const std::vector<mail::HeaderField>> fields = {};
};

class PageList {
public:
    virtual ~PageList() = default;
    // Appends one page after the existing ones.
    virtual void AddPage(PageInfo page) = 0;
    // The mail file has been parsed; its pages follow.
    virtual void OnMailParsed(const ParsedMail& mail) { (void)mail; }
    // The page to show first when it is not the first one: the preferred
    // alternative of the multipart/alternative that the first page comes from
    // (the last of its alternatives that made a page). Called after the pages.
    virtual void OnPreferredPage(int index) { (void)index; }
    // Number of pages held.
    virtual int GetPageCount() const = 0;
    // A page file could not be created or written; the page is left out.
    virtual void OnPageError(const PageError& error) { (void)error; }
};

} // namespace render
