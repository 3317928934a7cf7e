#include "stateful_text.h"

#include <algorithm>

#include "ascii.h"

namespace render {

bool IsIso2022Charset(std::string_view charset) {
    constexpr std::string_view kPrefix = "iso-2022-";
    if (charset.size() < kPrefix.size())
        return false;
    return std::equal(kPrefix.begin(), kPrefix.end(), charset.begin(),
                      [](char lower, char c) { return mail::LowerAsciiChar(c) == lower; });
}

Iso2022Tracker::Step Iso2022Tracker::Continue(unsigned char c) {
    State& s = m_state;
    const char second = s.nHeld >= 2 ? s.held[1] : '\0';
    switch (s.nHeld) {
    case 1:
        if (c != '(' && c != ')' && c != '$')
            return Step::Broken;
        break;
    case 2:
        if (second == '$' && (c == '(' || c == ')'))
            break;
        if (!IsFinal(c))
            return Step::Broken;
        // ESC ( F designates a single-byte set: ASCII and JIS X 0201 Roman
        // keep the markup bytes; ESC $ F is a two-byte set; ESC ) F changes
        // nothing that is shown here.
        if (second == '(')
            s.singleByte = c == 'B' || c == 'J';
        else if (second == '$')
            s.singleByte = false;
        s.held[s.nHeld++] = static_cast<char>(c);
        return Step::Complete;
    default: // ESC $ ( or ESC $ )
        if (!IsFinal(c))
            return Step::Broken;
        if (s.held[2] == '(')
            s.singleByte = false;
        s.held[s.nHeld++] = static_cast<char>(c);
        return Step::Complete;
    }
    s.held[s.nHeld++] = static_cast<char>(c);
    return Step::Held;
}

} // namespace render
