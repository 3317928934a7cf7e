// The main window's title: what the task bar shows for each open mail.
#pragma once

#include <string>

namespace window_title {

// What follows the shown item's name.
inline constexpr char kTitleSuffix[] = " \u2013 Pemblor";

// The decoded Subject of the mail file at path, on one line and trimmed;
// empty when the file cannot be read or has no subject.
std::string ReadSubject(const std::string& path);

// The title for path: its subject (when bMail) or else the file's name,
// followed by kTitleSuffix.
std::string ForFile(const std::string& path, bool bMail);

} // namespace window_title
