#include "ascii.h"
#include "header_tokenizer.h"
#include "mime_part.h"

namespace mail {

namespace {
bool IsWord(const HeaderToken& t) {
    return t.kind == Atom || t.kind == QuotedString;
}
bool IsSpecial(const HeaderToken& t, char c) {
    return t.kind == Special && t.text.size() == 1 && t.text[0] == c;
}
} // namespace

void ToLowerAscii(std::string& text) {
    for (char& c : text)
        c = LowerAsciiChar(c);
}

void FieldValue::Parse(const std::string& text) {
    std::vector<HeaderToken> t;
    TokenizeHeader(text, t, ";=/");
    // The list always ends with End; `at` never reads past it.
    const std::size_t last = t.size() - 1;
    auto at = [&](std::size_t i) -> const HeaderToken& { return t[i < last ? i : last]; };

    if (!IsWord(at(0)))
        return;
    value = at(0).text;
    ToLowerAscii(value);
    if (at(1).kind != Special)
        return;
    std::size_t sep = 1;
    if (IsSpecial(at(1), '/')) {
        subtype = at(2).text;
        ToLowerAscii(subtype);
        if (at(2).kind == End || at(3).kind != Special)
            return;
        sep = 3;
    }
    if (!IsSpecial(at(sep), ';'))
        return;

    std::size_t i = sep + 1;
    for (;;) {
        if (!IsWord(at(i)))
            return;
        std::string name = at(i).text;
        ToLowerAscii(name);
        if (IsSpecial(at(i + 1), '=') && IsWord(at(i + 2))) {
            std::size_t j = i + 2;
            std::string val;
            while (IsWord(at(j)) || (at(j).kind == Special && !IsSpecial(at(j), ';'))) {
                val += at(j).text;
                ++j;
            }
            params.push_back(FieldParam{std::move(name), std::move(val)});
            i = j;
        } else {
            i = i + 1;
        }
        if (!IsSpecial(at(i), ';'))
            return;
        ++i;
    }
}

bool FieldValue::GetParam(const std::string& name, std::string& result) const {
    for (const FieldParam& p : params) {
        if (EqualsNoCase(p.name, name)) {
            result = p.value;
            return true;
        }
    }
    result.clear();
    return false;
}

} // namespace mail
