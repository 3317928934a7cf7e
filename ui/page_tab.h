// The item data of one page tab.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

struct PageTab {
    std::string path;            // what the browser shows for the tab
    std::uint32_t deleteOnClear; // non-zero: the file at path is deleted on ClearPages
    std::string charset;         // what the page's mail part declares; empty for none
    // Where the body of the page's mail part starts in the mail file; none
    // for a page of the window's own.
    std::optional<std::uint64_t> partOffset = {};
};
