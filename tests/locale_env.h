// A language for the length of a test: the locale variables as given, the
// others unset, the catalogs bound again; everything back as it was after.
#pragma once

#include <clocale>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "text_domain.h"

namespace testing_support {

class ScopedLanguage {
public:
    // `settings`: NAME=value entries among LANGUAGE, LC_ALL, LC_MESSAGES, LANG.
    explicit ScopedLanguage(const std::vector<std::string>& settings) {
        for (const char* name : kNames) {
            const char* value = std::getenv(name);
            m_saved.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
            ::unsetenv(name);
        }
        m_oldLocale = std::setlocale(LC_ALL, nullptr);
        for (const std::string& s : settings) {
            const std::size_t eq = s.find('=');
            ::setenv(s.substr(0, eq).c_str(), s.substr(eq + 1).c_str(), 1);
        }
        platform::BindTextDomain();
    }
    ~ScopedLanguage() {
        for (const auto& [name, value] : m_saved) {
            if (value)
                ::setenv(name, value->c_str(), 1);
            else
                ::unsetenv(name);
        }
        std::setlocale(LC_ALL, m_oldLocale.c_str());
    }
    ScopedLanguage(const ScopedLanguage&) = delete;
    ScopedLanguage& operator=(const ScopedLanguage&) = delete;

    // True when the system has the locale `name` (setup-deps.sh makes the
    // ones the tests use).
    static bool Available(const char* name) {
        const std::string old = std::setlocale(LC_ALL, nullptr);
        const bool ok = std::setlocale(LC_ALL, name) != nullptr;
        std::setlocale(LC_ALL, old.c_str());
        return ok;
    }

private:
    static constexpr const char* kNames[] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};
    std::vector<std::pair<const char*, std::optional<std::string>>> m_saved;
    std::string m_oldLocale;
};

} // namespace testing_support
