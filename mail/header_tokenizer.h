// RFC 822 lexical tokens of a structured header field body.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace mail {

enum HeaderTokenKind : int {
    Special = 0,
    QuotedString = 1,
    DomainLiteral = 2,
    Comment = 3,
    Atom = 4,
    End = 5,
};

struct HeaderToken {
    int kind = End; // a HeaderTokenKind
    std::string text;
};

// True for the thirteen RFC 822 specials and for any byte of extraSpecials.
bool IsHeaderSpecial(unsigned char byte, std::string_view extraSpecials);

// Appends the tokens of `text` to `tokens`, ending with one End token.
void TokenizeHeader(std::string_view text, std::vector<HeaderToken>& tokens,
                    std::string_view extraSpecials);

} // namespace mail
