/*
 * Cuts a structured field body into tokens in one pass from left to right. TokenizeHeader picks
 * the token kind from the first byte and lets ReadDelimited or ReadComment consume quoted strings,
 * domain literals and comments through a shared position. Delimiters and escaping backslashes are
 * removed from the token text, and an unclosed token runs to the end of the input.
 */
#include "header_tokenizer.h"

#include <cstring>

namespace mail {

namespace {
constexpr std::string_view kSpecials = "\"(),.:;<>@[\\]";

bool IsBlank(unsigned char c) {
    return c == ' ' || c == '\t';
}

// Reads a quoted string or domain literal body; `pos` stands after the opening
// byte and ends after the closing one (or at the end of the text).
void ReadDelimited(std::string_view text, std::size_t& pos, char closing, std::string& out) {
    while (pos < text.size()) {
        const char c = text[pos];
        if (c == '\\') {
            if (pos + 1 < text.size())
                out.push_back(text[pos + 1]);
            // After a backslash in last place this steps one past the end; the assignment below
            // the loop brings `pos` back to the text size.
            pos += 2;
        } else if (c == closing) {
            ++pos;
            return;
        } else {
            out.push_back(c);
            ++pos;
        }
    }
    pos = text.size();
}

void ReadComment(std::string_view text, std::size_t& pos, std::string& out) {
    // Counts the nested comments still open; the outer "(" is already consumed and not counted.
    // (a(b)c) gives a(b)c: the first ")" lowers the depth from 1 to 0 and is kept, the second ends
    // the comment.
    unsigned depth = 0;
    while (pos < text.size()) {
        const char c = text[pos];
        if (c == '\\') {
            if (pos + 1 < text.size())
                out.push_back(text[pos + 1]);
            pos += 2;
        } else if (c == ')') {
            ++pos;
            if (depth == 0)
                return;
            out.push_back(c);
            --depth;
        } else {
            if (c == '(')
                ++depth;
            out.push_back(c);
            ++pos;
        }
    }
    pos = text.size();
}
} // namespace

bool IsHeaderSpecial(unsigned char byte, std::string_view extraSpecials) {
    return kSpecials.find(static_cast<char>(byte)) != std::string_view::npos ||
           extraSpecials.find(static_cast<char>(byte)) != std::string_view::npos;
}

void TokenizeHeader(std::string_view text, std::vector<HeaderToken>& tokens,
                    std::string_view extraSpecials) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        const auto c = static_cast<unsigned char>(text[pos]);
        if (IsBlank(c)) {
            ++pos;
            continue;
        }
        HeaderToken token;
        if (!IsHeaderSpecial(c, extraSpecials)) {
            const std::size_t start = pos;
            // The first byte is neither blank nor special, so an atom has at least one byte and
            // the outer loop moves on. With "/" among the extra specials text/plain gives three
            // tokens, without it a single atom.
            while (pos < text.size()) {
                const auto b = static_cast<unsigned char>(text[pos]);
                if (IsBlank(b) || IsHeaderSpecial(b, extraSpecials))
                    break;
                ++pos;
            }
            token.kind = Atom;
            token.text.assign(text.substr(start, pos - start));
        } else if (c == '"' || c == '[') {
            ++pos;
            token.kind = c == '"' ? QuotedString : DomainLiteral;
            ReadDelimited(text, pos, c == '"' ? '"' : ']', token.text);
        } else if (c == '(') {
            ++pos;
            token.kind = Comment;
            ReadComment(text, pos, token.text);
        } else {
            ++pos;
            token.kind = Special;
            token.text.assign(1, static_cast<char>(c));
        }
        tokens.push_back(std::move(token));
    }
    // Added for empty text too, so a caller that passes an empty list can count on a last element.
    tokens.push_back(HeaderToken{End, {}});
}

} // namespace mail
