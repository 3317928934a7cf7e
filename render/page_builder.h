// The document loader and page builder: one page file for every text part of
// a mail (HTML as it is, every other subtype and reports as plain text), or an
// error page.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "mail_source.h"
#include "page_list.h"

namespace render {

class PageQueue;

// State of one load: where the pages go, the two label counters and where the
// search for a free page file name goes on.
struct PageBuildContext {
    PageList& pages;
    std::uint16_t& nextTextPage;
    std::uint16_t& nextHtmlPage;
    std::uint64_t nextFileNumber = 1;
    // The temporary directory, looked up once per load; empty: at each page.
    std::string folder = {};
    // The pages of the walk under way, handed over in order (BuildPages sets
    // it up).
    PageQueue* queue = nullptr;
    // Pages in the order they were started, and whether each was handed over
    // (a page that could not be written is left out).
    std::vector<bool> handed = {};
    // The outermost multipart/alternative whose walk started the load's first
    // page: where each of its children's pages begin and end, in start order.
    const mail::MimePart* firstAlternative = nullptr;
    std::vector<std::pair<std::size_t, std::size_t>> alternatives = {};
    // For each of them, whether it may be the one shown first: a calendar
    // is not (its text is for programs; the window shows it as a card).
    std::vector<bool> preferable = {};
};

// Writes the pages of the mail file at `path`. True when the file was opened
// (with or without pages), false when it could not be opened.
bool LoadMailFile(const std::string& path, PageList& pages, std::uint16_t& nextTextPage,
                  std::uint16_t& nextHtmlPage);

// Whether the depth-first walk writes a page for this part: a text part, or a
// report (delivery status, disposition notification, feedback), which is
// text. A multipart is walked into instead; a message/rfc822 gets no page.
bool PartMakesPage(const mail::MimePart& part);

// Depth-first walk of `part`, writing one page per displayable part, handed
// over in walk order; large bodies are written on threads of their own while
// the walk goes on, and all are done on return.
void BuildPages(mail::MailSource& source, const mail::MimePart& part, PageBuildContext& context);

// The error pages' texts around the path, in the language of the user's locale
// and in the character set its catalog names for them (the Japanese ones in
// Shift-JIS, the English ones in ASCII).
struct ErrorPageTexts {
    std::string head;
    std::string notFoundTail;
    std::string noDisplayablePartTail;
};
ErrorPageTexts GetErrorPageTexts();

// Escapes & < > " for HTML; every other byte stays.
std::string EscapeHtml(const std::string& text);
// Writes each well-formed UTF-8 character that is not ASCII as a decimal
// numeric character reference; ASCII and bytes that are not UTF-8 stay.
std::string ToCharacterReferences(const std::string& text);

} // namespace render
