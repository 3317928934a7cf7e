// A language for the length of a test: the locale variables as given, the
// others unset, the catalogs bound again; everything back as it was after.
#pragma once

#include <clocale>
#include <memory>
#include <string>
#include <vector>

#include "scoped_env.h"
#include "text_domain.h"

namespace testing_support {

class ScopedLanguage {
public:
    // `settings`: NAME=value entries among LANGUAGE, LC_ALL, LC_MESSAGES, LANG.
    explicit ScopedLanguage(const std::vector<std::string>& settings) {
        for (const char* name : kNames)
            m_env.push_back(std::make_unique<ScopedEnv>(name, nullptr));
        for (const std::string& s : settings) {
            const std::size_t eq = s.find('=');
            m_env.push_back(std::make_unique<ScopedEnv>(s.substr(0, eq).c_str(), s.substr(eq + 1)));
        }
        m_oldLocale = std::setlocale(LC_ALL, nullptr);
        m_bApplied = std::setlocale(LC_ALL, "") != nullptr;
        platform::BindTextDomain();
    }
    ~ScopedLanguage() {
        while (!m_env.empty()) // the last change first
            m_env.pop_back();
        std::setlocale(LC_ALL, m_oldLocale.c_str());
    }
    ScopedLanguage(const ScopedLanguage&) = delete;
    ScopedLanguage& operator=(const ScopedLanguage&) = delete;

    // False when the system lacks a locale that the settings name.
    bool Applied() const { return m_bApplied; }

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
    std::vector<std::unique_ptr<ScopedEnv>> m_env;
    std::string m_oldLocale;
    bool m_bApplied = false;
};

} // namespace testing_support
