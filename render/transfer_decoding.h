// Base64 and quoted-printable decoding, and the streaming body reader built on
// them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "mail_source.h"

namespace render {

// Position of the byte in the base64 alphabet, or -1 when it is not in it.
int Base64Value(unsigned char byte);

// Decodes a whole base64 text as one stream: bytes outside the alphabet are
// skipped, every four alphabet characters give three bytes, and an "=" ends
// the current group (two characters give one byte, three give two, their
// spare bits dropped; one or none give nothing). The end of the text ends the
// last group the same way. The result is cut at its first zero byte.
std::string DecodeBase64(std::string_view text);

// Decodes one quoted-printable line in place; 1 when it ends in a soft line
// break, else 0. Trailing SP and TAB bytes are removed first; "=" followed by
// two hexadecimal digits gives that byte, any other "=" stays as it is. The
// result is cut at its first zero byte.
int DecodeQuotedPrintableLine(std::string& line);

// Value of a hexadecimal digit (0-9, A-F, a-f), or -1 for any other byte.
inline int HexDigitValue(unsigned char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Receives the decoded bytes of a body as they are produced.
class BodySink {
public:
    virtual ~BodySink() = default;
    virtual void Append(std::string_view bytes) = 0;
    // Mark remembers the end of what was appended so far; DiscardToMark drops
    // what was appended after it (trailing blanks of a quoted-printable line
    // that were handed on before the line ended).
    virtual void Mark() = 0;
    virtual void DiscardToMark() = 0;
};

// Reads the body range of `part` line by line, undoes its transfer encoding
// and hands the bytes to `sink`; memory does not grow with the body.
void StreamBody(mail::MailSource& source, const mail::MimePart& part, BodySink& sink);

} // namespace render
