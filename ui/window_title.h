// The main window's title: what the task bar shows for each open mail.
#pragma once

#include <string>

namespace window_title {

// What follows the shown item's name.
inline constexpr char kTitleSuffix[] = " \u2013 Pemblor";

// The title for path: its decoded subject on one line and trimmed, or the
// file's name when that is empty, followed by kTitleSuffix.
std::string ForFile(const std::string& path, const std::string& subject);

// A path (or any text) as a label can show it: valid UTF-8.
std::string DisplayText(const std::string& path);

} // namespace window_title
