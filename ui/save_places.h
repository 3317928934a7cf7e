// Where saves and printouts start, and the names they are given.
#pragma once

#include <string>
#include <string_view>

// A file name from a mail that may be used in a folder of ours: only its last
// path component, without control or format characters, without leading dots
// and blanks, at most 200 bytes; `fallback` when nothing is left.
std::string SafeFileName(std::string_view name, std::string_view fallback = "attachment");

// The folder a save starts in: the user's Downloads folder, else the home
// folder.
std::string SaveStartFolder();
// The folder a printout to a file goes to: the user's Documents folder, else
// the home folder.
std::string PrintFolder();
// A subject as a file name: no path separators, no control characters, not
// empty ("message" then).
std::string FileNameForSubject(const std::string& subject);
// The name of a printout of the file at path: its subject as a file name,
// else the file's name without its extension.
std::string PrintName(const std::string& path, const std::string& subject);
// The name numbered n: "stem (n).ext".
std::string NumberedName(const std::string& name, int n);
