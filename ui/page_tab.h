// The item data of one page tab.
#pragma once

#include <cstdint>
#include <string>

struct PageTab {
    std::string path;            // what the browser shows for the tab
    std::uint32_t deleteOnClear; // non-zero: the file at path is deleted on ClearPages
    std::string charset;         // what the page's mail part declares; empty for none
};
