// The program's message catalogs: the text domain, where its catalogs are, and
// the lookups the code without GLib uses.
#pragma once

#include <string>

namespace platform {

inline constexpr const char kTextDomain[] = "pemblor";

// The folder of the compiled catalogs: share/locale beside the program's own
// folder when it has one (an installed prefix, or the build tree), else the
// configured locale folder. A program installed elsewhere than the programs'
// folder names the catalogs' folder relative to its own (`fromProgram`).
std::string LocaleFolder(const char* fromProgram = "../share/locale");

// Takes the language from the user's locale and binds the text domain to the
// catalog folder, its texts in UTF-8. Call once, at the start of main.
void BindTextDomain(const char* fromProgram = "../share/locale");

// The translation of `text` in the program's domain, in UTF-8; `text` itself
// when there is none.
const char* Translate(const char* text);
// The same for a text that is told apart from others by `context`.
const char* TranslateIn(const char* context, const char* text);
// Marks a text of `context` for the catalog without translating it yet.
constexpr const char* TextIn(const char* context, const char* text) {
    (void)context;
    return text;
}

} // namespace platform
