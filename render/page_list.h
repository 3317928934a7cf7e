// What the page builder hands its pages to: the viewer window, the headless
// renderer and the tests each provide one.
#pragma once

#include <cstdint>
#include <string>

namespace render {

class PageList {
public:
    virtual ~PageList() = default;
    // Appends one page after the existing ones.
    virtual void AddPage(const std::string& path, const std::string& label,
                         std::uint32_t deleteOnClear) = 0;
    // Number of pages held.
    virtual int GetPageCount() const = 0;
    // A page file could not be created or written (`where` names the file or
    // its folder); the page is left out.
    virtual void OnPageError(const std::string& where, const std::string& reason) {
        (void)where;
        (void)reason;
    }
};

} // namespace render
