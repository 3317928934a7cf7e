/*
 * Splits a structured field body such as Content-Type into a lower-cased value, a subtype and
 * parameters, and looks parameters up again. Parse walks the tokens of TokenizeHeader and stops at
 * the first one that does not fit, keeping what it has stored by then. Parameter values are stored
 * raw: RFC 2231 forms are joined and percent-decoded only in LookUpParam, whose value GetParam
 * passes on without the charset.
 */
#include "ascii.h"
#include "header_tokenizer.h"
#include "mime_part.h"
#include "transfer_codecs.h"

#include <algorithm>

namespace mail {

namespace {
bool IsWord(const HeaderToken& t) {
    return t.kind == Atom || t.kind == QuotedString;
}
bool IsSpecial(const HeaderToken& t, char c) {
    return t.kind == Special && t.text.size() == 1 && t.text[0] == c;
}
// Parameter names compare as the C library's case-blind comparison does.
bool SameName(const std::string& stored, std::string_view wanted) {
    return EqualsNoCase(stored, std::string(wanted));
}
int HexValue(char c) {
    return codecs::HexDigitValue(static_cast<unsigned char>(c));
}
// An RFC 2231 value "charset'language'text": `text` gets what follows the
// second "'" and the charset is returned; a value without two "'" is all text.
std::string SplitCharsetPrefix(const std::string& value, std::string& text) {
    const std::size_t first = value.find('\'');
    const std::size_t second =
        first == std::string::npos ? std::string::npos : value.find('\'', first + 1);
    if (second == std::string::npos) {
        text = value;
        return {};
    }
    // `value` is read again after `text` is written, so the two must be different strings. In
    // utf-8'en'a%20b the quotes stand at 5 and 8: the text is a%20b, the charset utf-8, and the
    // language is dropped.
    text = value.substr(second + 1);
    return value.substr(0, first);
}
} // namespace

void ToLowerAscii(std::string& text) {
    for (char& c : text)
        c = LowerAsciiChar(c);
}

void FieldValue::Parse(const std::string& text) {
    std::vector<HeaderToken> t;
    TokenizeHeader(text, t, ";=/");
    // An empty parameter (";;") is no parameter: the second ";" goes.
    t.erase(std::unique(t.begin(), t.end(),
                        [](const HeaderToken& a, const HeaderToken& b) {
                            return IsSpecial(a, ';') && IsSpecial(b, ';');
                        }),
            t.end());
    // The list always ends with End; `at` never reads past it.
    const std::size_t last = t.size() - 1;
    auto at = [&](std::size_t i) -> const HeaderToken& { return t[i < last ? i : last]; };

    if (!IsWord(at(0)))
        return;
    value = at(0).text;
    ToLowerAscii(value);
    if (at(1).kind != Special)
        return;
    // Index where the first ";" must stand: 1 after a lone value such as attachment, 3 after
    // type/subtype.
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
            // Specials other than ";" belong to the value, so an unquoted boundary=a=b/c gives
            // a=b/c.
            while (IsWord(at(j)) || (at(j).kind == Special && !IsSpecial(at(j), ';'))) {
                val += at(j).text;
                ++j;
            }
            params.push_back(FieldParam{std::move(name), std::move(val)});
            i = j;
        } else {
            // A name without a value is passed over; parsing goes on only if a ";" follows it.
            i = i + 1;
        }
        if (!IsSpecial(at(i), ';'))
            return;
        ++i;
    }
}

const FieldParam* FieldValue::FindParam(std::string_view name) const {
    for (const FieldParam& p : params)
        if (SameName(p.name, name))
            return &p;
    return nullptr;
}

bool FieldValue::LookUpParam(std::string_view name, ParamLookup& result) const {
    result = {};
    // The plain form wins over name*, and name* wins over the numbered sections.
    if (const FieldParam* plain = FindParam(name)) {
        result.value = plain->value;
        return true;
    }
    const std::string base(name);
    if (const FieldParam* extended = FindParam(base + "*")) {
        result.charset = SplitCharsetPrefix(extended->value, result.value);
        // Decoding comes after the split, so that a quote written as %27 is not taken for one that
        // ends the charset.
        result.value = PercentDecode(result.value);
        return true;
    }
    bool found = false;
    // Sections are joined by number, whatever their order in the field, and the first missing
    // number ends the value. With name*0*=utf-8''a%20 and name*1=b, section 0 gives the charset
    // and "a ", and section 1 adds b undecoded: "a b".
    for (unsigned n = 0;; ++n) {
        const std::string section = base + "*" + std::to_string(n);
        const FieldParam* p = nullptr;
        bool encoded = false;
        for (const FieldParam& q : params) {
            if (SameName(q.name, section)) {
                p = &q;
                break;
            }
            if (SameName(q.name, section + "*")) {
                p = &q;
                encoded = true;
                break;
            }
        }
        if (!p)
            break;
        found = true;
        if (!encoded) {
            result.value += p->value;
            continue;
        }
        std::string text = p->value;
        if (n == 0)
            result.charset = SplitCharsetPrefix(p->value, text);
        result.value += PercentDecode(text);
    }
    return found;
}

bool FieldValue::GetParam(const std::string& name, std::string& result) const {
    ParamLookup found;
    const bool ok = LookUpParam(name, found);
    result = std::move(found.value);
    return ok;
}

std::string PercentDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Both digits must lie inside the text; otherwise, or when one is no hex digit, the "%" is
        // kept as it stands. %41 gives 4 * 16 + 1 = 65, the letter A.
        if (text[i] == '%' && i + 2 < text.size()) {
            const int hi = HexValue(text[i + 1]);
            const int lo = HexValue(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out.push_back(static_cast<char>(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

} // namespace mail
