// The file the window shows and everything read from it: the parsed mail,
// what its pages are, its images, invitations and signatures. ShowFile makes
// a new one for each file.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "image_tab.h"
#include "inline_parts.h"
#include "mime_part.h"
#include "page_list.h"
#include "signatures.h"

// A calendar invitation of the mail, on a card tab of its own.
struct Invitation {
    std::string page;       // the card's page file
    std::string openTarget; // the card's "Open in Calendar" link
    const mail::MimePart* pPart = nullptr;
    bool bEndsAtDelimiter = true;
    std::string name; // of the file handed over
};

struct ShownMail {
    std::string path; // as given to ShowFile
    // The mail file with the handle its load opened, its parsed tree and
    // top-level header fields.
    render::ParsedMail mail;
    std::string title;     // the window's title, set again after the About box
    std::string pageError; // the first page error of the load
    int preferredPage = 0; // the tab selected first, from the loader
    // The counters of the Text-n and HTML-n labels.
    std::uint16_t nextTextPage = 1;
    std::uint16_t nextHtmlPage = 1;
    std::vector<std::string> plainPages;  // text parts, error pages and notices
    std::vector<std::string> themedPages; // text parts: the theme's colours
    // The parts that its pages may show by cid: reference.
    render::InlineParts inlineParts;
    // The images tab's images, by ids of their own.
    render::InlineParts imageParts;
    std::vector<AttachedImage> images;
    std::vector<Invitation> invitations;
    mail::MailSecurity security;
    // The signatures are checked once the first page has loaded: a process
    // the web view starts meanwhile would inherit GnuPG's pipes.
    bool bCheckPending = false;
};
