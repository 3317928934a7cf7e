/*
 * Makes mail subjects and file paths fit for display: both are first turned into valid UTF-8, and
 * titles are also reduced to one line.
 */
#include "window_title.h"

#include <glib.h>

namespace window_title {

namespace {

// Line ends, tabs and other controls as single spaces; blanks trimmed.
std::string OneLine(const std::string& text) {
    gchar* valid = g_utf8_make_valid(text.c_str(), static_cast<gssize>(text.size()));
    std::string line;
    bool bBlank = false;
    for (const gchar* p = valid; *p; p = g_utf8_next_char(p)) {
        const gunichar c = g_utf8_get_char(p);
        if (g_unichar_iscntrl(c) || g_unichar_isspace(c)) {
            // A blank is only noted here and written before the next visible character, so runs
            // shrink to one space and blanks at either end vanish: "\tRe:\r\n Hi " gives "Re: Hi".
            bBlank = !line.empty();
            continue;
        }
        if (bBlank)
            line += ' ';
        bBlank = false;
        line.append(p, static_cast<std::size_t>(g_utf8_next_char(p) - p));
    }
    g_free(valid);
    return line;
}

} // namespace

std::string ForFile(const std::string& path, const std::string& subject) {
    std::string name = OneLine(subject);
    // A subject of nothing but blanks also ends up empty and falls back to the file name.
    if (name.empty()) {
        gchar* base = g_filename_display_basename(path.c_str());
        name = OneLine(base);
        g_free(base);
    }
    return name + kTitleSuffix;
}

std::string DisplayText(const std::string& path) {
    gchar* text = g_utf8_make_valid(path.c_str(), static_cast<gssize>(path.size()));
    std::string result = text;
    g_free(text);
    return result;
}

} // namespace window_title
