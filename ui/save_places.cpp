/*
 * Turns text from a mail into file names and picks the folders where saves and printouts begin.
 * Subjects and the names of printed files all pass through SafeFileName, which filters characters
 * first and shortens second, so the length limit applies to what is really kept. Nothing here
 * creates a file or checks whether a name is taken. The functions share no state and can be called
 * in any order.
 */
#include "save_places.h"

#include <glib.h>

#include <string_view>

#include "header_text.h"

namespace {

// The longest name a file of ours gets, in bytes.
constexpr std::size_t kMaxNameBytes = 200;

} // namespace

namespace {

// The bytes of text that fit in limit, cut at a character.
std::string_view CutAtCharacter(std::string_view text, std::size_t limit) {
    if (text.size() <= limit)
        return text;
    // The search starts one byte past limit, so a character that begins exactly at limit leaves
    // the full limit bytes. With limit 200, a three-byte character starting at byte 199 is dropped
    // whole and 199 bytes remain.
    const gchar* end = g_utf8_find_prev_char(text.data(), text.data() + limit + 1);
    while (end && static_cast<std::size_t>(end - text.data()) > limit)
        end = g_utf8_find_prev_char(text.data(), end);
    return text.substr(0, end ? static_cast<std::size_t>(end - text.data()) : 0);
}

} // namespace

std::string SafeFileName(std::string_view name, std::string_view fallback) {
    // An extension that a long name keeps.
    constexpr std::size_t kMaxExtensionBytes = 32;
    if (const std::size_t slash = name.find_last_of("/\\"); slash != std::string_view::npos)
        name.remove_prefix(slash + 1);
    // As any text of the mail, then without the rest of the controls and
    // format characters either.
    const std::string valid = mail::ShownText(name);
    std::string result;
    for (const gchar* p = valid.c_str(); *p; p = g_utf8_next_char(p)) {
        const gunichar c = g_utf8_get_char(p);
        if (g_unichar_iscntrl(c) || g_unichar_type(c) == G_UNICODE_FORMAT)
            continue;
        // Tested against the result so far, not the position in the name, so a dropped control
        // character can't shield a dot behind it: ".. .profile" becomes "profile".
        if (result.empty() && (c == '.' || g_unichar_isspace(c)))
            continue;
        result.append(p, static_cast<std::size_t>(g_utf8_next_char(p) - p));
    }
    auto trimEnd = [](std::string& text) {
        while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
            text.pop_back();
    };
    trimEnd(result);
    if (result.size() > kMaxNameBytes) {
        // The stem is cut; the type that the extension tells stays.
        const std::size_t dot = result.rfind('.');
        std::string extension;
        // The extension's length counts its dot, and a lone dot at the end is no extension. A
        // 300-byte name ending in ".pdf" keeps those 4 bytes and at most 196 of its stem.
        if (dot != std::string::npos && dot > 0 && result.size() - dot > 1 &&
            result.size() - dot <= kMaxExtensionBytes)
            extension = result.substr(dot);
        std::string stem(
            CutAtCharacter(std::string_view(result).substr(0, result.size() - extension.size()),
                           kMaxNameBytes - extension.size()));
        trimEnd(stem);
        result =
            stem.empty() ? std::string(CutAtCharacter(result, kMaxNameBytes)) : stem + extension;
    }
    // The fallback is returned as given, without the filtering above.
    return result.empty() ? std::string(fallback) : result;
}

namespace {

std::string SpecialFolder(GUserDirectory directory) {
    const char* folder = g_get_user_special_dir(directory);
    // GLib returns null for a folder that isn't configured, and a configured one may no longer
    // exist; both cases lead to the home folder.
    if (folder && g_file_test(folder, G_FILE_TEST_IS_DIR))
        return folder;
    return g_get_home_dir();
}

} // namespace

std::string SaveStartFolder() {
    return SpecialFolder(G_USER_DIRECTORY_DOWNLOAD);
}

std::string PrintFolder() {
    return SpecialFolder(G_USER_DIRECTORY_DOCUMENTS);
}

std::string FileNameForSubject(const std::string& subject) {
    std::string name = subject;
    // Must come before SafeFileName, which would keep only what follows the last separator: "Offer
    // 3/4" becomes "Offer 3-4" instead of "4".
    for (char& c : name)
        if (c == '/' || c == '\\')
            c = '-';
    return SafeFileName(name, "message");
}

std::string PrintName(const std::string& path, const std::string& subject) {
    if (!subject.empty())
        return FileNameForSubject(subject);
    gchar* base = g_path_get_basename(path.c_str());
    std::string name = base;
    g_free(base);
    // Only the last extension goes, so "report.final.eml" gives "report.final"; a name whose only
    // dot is its first character isn't emptied here.
    if (const std::size_t dot = name.rfind('.'); dot != std::string::npos && dot > 0)
        name.resize(dot);
    return SafeFileName(name, "message");
}

std::string NumberedName(const std::string& name, int n) {
    // The extension stays last: "report (2).pdf".
    const std::size_t dot = name.rfind('.');
    // A leading dot starts no extension, so ".profile" becomes ".profile (2)", while "a.tar.gz"
    // becomes "a.tar (2).gz".
    const bool bExtension = dot != std::string::npos && dot > 0 && name.size() - dot <= 32;
    const std::string stem = bExtension ? name.substr(0, dot) : name;
    const std::string extension = bExtension ? name.substr(dot) : std::string();
    return stem + " (" + std::to_string(n) + ")" + extension;
}
