// ASCII case helpers shared by the mail layer and its users.
#pragma once

#include <string>

namespace mail {

inline char LowerAsciiChar(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Compares two zero-terminated texts ignoring the case of ASCII letters, as the
// C library's case-blind comparison does: each text ends at its first zero byte.
inline bool EqualsNoCase(const char* a, const char* b) {
    for (;; ++a, ++b) {
        if (LowerAsciiChar(*a) != LowerAsciiChar(*b))
            return false;
        if (*a == '\0')
            return true;
    }
}
inline bool EqualsNoCase(const std::string& a, const std::string& b) {
    return EqualsNoCase(a.c_str(), b.c_str());
}

} // namespace mail
