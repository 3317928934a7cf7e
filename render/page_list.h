// What the page builder hands its pages to: the viewer window, the headless
// renderer and the tests each provide one.
#pragma once

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include "mime_part.h"

namespace render {

// A page file that could not be created or written.
struct PageError {
    std::string folder; // the folder of the page files, with its trailing '/'
    std::string file;   // the page file; empty when none could be created
    int error = EIO;    // errno of the failure

    std::string Reason() const { return std::strerror(error); }
};

class PageList {
public:
    virtual ~PageList() = default;
    // Appends one page after the existing ones.
    virtual void AddPage(const std::string& path, const std::string& label,
                         std::uint32_t deleteOnClear) = 0;
    // Appends one page with the character set that its part declares (empty
    // when it declares none). The default forgets the character set.
    virtual void AddPageWithCharset(const std::string& path, const std::string& label,
                                    std::uint32_t deleteOnClear, const std::string& charset) {
        (void)charset;
        AddPage(path, label, deleteOnClear);
    }
    // The next page handed over is the page of the part whose body starts at
    // `bodyOffset` in the mail file. The default forgets it.
    virtual void OnPagePart(std::uint64_t bodyOffset) { (void)bodyOffset; }
    // The mail file at path has been parsed into root; its pages follow.
    virtual void OnMailParsed(const std::string& path, const mail::MimePart& root) {
        (void)path;
        (void)root;
    }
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
