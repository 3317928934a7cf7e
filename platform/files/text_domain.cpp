/*
 * Finds the folder of the message catalogs, binds the program's text domain to it and looks texts
 * up there. BindTextDomain has to run before the lookups, since it sets the locale and the folder
 * that they depend on.
 */
#include "text_domain.h"

#include <clocale>
#include <libintl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

bool IsFolder(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

std::string LocaleFolder(const char* fromProgram) {
    char exe[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n > 0) {
        // readlink adds no terminating zero, so the length comes from its result.
        std::string folder(exe, static_cast<std::size_t>(n));
        folder.erase(folder.find_last_of('/') + 1);
        for (const char* relative : {fromProgram, "../share/locale"}) {
            const std::string beside = folder + relative;
            if (IsFolder(beside))
                return beside;
        }
    }
    return PEMBLOR_LOCALEDIR;
}

void BindTextDomain(const char* fromProgram) {
    std::setlocale(LC_ALL, "");
    ::bindtextdomain(kTextDomain, LocaleFolder(fromProgram).c_str());
    ::bind_textdomain_codeset(kTextDomain, "UTF-8");
    ::textdomain(kTextDomain);
}

const char* Translate(const char* text) {
    return ::dgettext(kTextDomain, text);
}

const char* TranslateIn(const char* context, const char* text) {
    // A catalog keys such a text as context, EOT, text.
    const std::string key = std::string(context) + '\004' + text;
    const char* translated = ::dgettext(kTextDomain, key.c_str());
    // Without a translation dgettext hands back the key itself, which dies with this function and
    // holds the context, so the caller gets its own text.
    return translated == key.c_str() || key == translated ? text : translated;
}

} // namespace platform
