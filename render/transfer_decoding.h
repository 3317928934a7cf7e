// Base64 and quoted-printable decoding of body lines, and the streaming body
// reader built on them.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "mail_source.h"

namespace render {

class Base64Decoder {
public:
    Base64Decoder() = default;
    virtual ~Base64Decoder() = default;
    Base64Decoder(const Base64Decoder&) = delete;
    Base64Decoder& operator=(const Base64Decoder&) = delete;

    // Decodes one zero-terminated line into a new buffer of 3 * (n / 4 + 1)
    // bytes: three bytes for each group of four characters, zeros after them.
    // The result stays valid until the next call.
    const unsigned char* Decode(const char* text);
    std::size_t GetBufferSize() const { return m_nBufferSize; }

    // Position of the byte in the alphabet, 0 when it is not in it.
    static unsigned char Lookup(unsigned char byte);

    // The three bytes of one group of four values.
    static void DecodeGroup(const unsigned char values[4], unsigned char out[3]) {
        out[0] = static_cast<unsigned char>(values[0] * 4 + values[1] / 16);
        out[1] = static_cast<unsigned char>(values[1] * 16 + values[2] / 4);
        out[2] = static_cast<unsigned char>(values[2] * 64 + values[3]);
    }

private:
    std::unique_ptr<unsigned char[]> m_buffer;
    std::size_t m_nBufferSize = 0;
};

// Decodes one quoted-printable line in place; 1 when it ends in a soft line
// break, else 0.
int DecodeQuotedPrintableLine(std::string& line);

// Value of one hexadecimal digit as the quoted-printable decoder takes it: no
// check is made, so any byte gives some value.
inline unsigned char QuotedPrintableDigit(unsigned char c) {
    if (c >= '0' && c <= '9')
        return static_cast<unsigned char>(c - '0');
    if (c >= 'a' && c <= 'z')
        c = static_cast<unsigned char>(c - 'a' + 'A');
    return static_cast<unsigned char>(c - 55);
}

// Receives the decoded bytes of a body as they are produced.
class BodySink {
public:
    virtual ~BodySink() = default;
    virtual void Append(std::string_view bytes) = 0;
    // BeginLine marks the end of what was appended so far; DiscardLine drops
    // what was appended after the mark (a last line that the end of the file
    // cut off).
    virtual void BeginLine() = 0;
    virtual void DiscardLine() = 0;
};

// Reads the body range of `part` line by line, undoes its transfer encoding
// and hands the bytes to `sink`; memory does not grow with the body.
void StreamBody(mail::MailSource& source, const mail::MimePart& part, BodySink& sink);

} // namespace render
