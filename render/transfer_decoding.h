// Base64 and quoted-printable decoding, and the streaming body reader built on
// them.
#pragma once

#include <cstddef>
#include <cstdint>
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

// The byte order of a UTF-16 text part, when the page gets its text as UTF-8.
enum class Utf16Text { No, LittleEndian, BigEndian };

// The UTF-16 form of a text part that is converted for its page: a base64
// part whose charset is utf-16, utf-16le (both little-endian without a byte
// order mark) or utf-16be (big-endian), in any case; No for every other part.
Utf16Text Utf16TextOf(const mail::MimePart& part);

// Converts UTF-16 bytes fed in pieces into UTF-8 for `out`, cut before the
// first U+0000. A leading FF FE selects little-endian, FE FF big-endian (and
// is dropped); without one, the given order holds. A surrogate pair gives one
// character; any other surrogate unit, and a last odd byte, give U+FFFD.
class Utf16ToUtf8Sink : public BodySink {
public:
    Utf16ToUtf8Sink(BodySink& out, bool bigEndian) : m_out(out), m_bBigEndian(bigEndian) {}
    void Append(std::string_view bytes) override;
    void Mark() override { m_out.Mark(); }
    void DiscardToMark() override { m_out.DiscardToMark(); }
    // The end of the text: a held byte or high surrogate gives U+FFFD.
    void Finish();
    // True once U+0000 ended the text.
    bool Cut() const { return m_bCut; }

private:
    void Unit(std::uint32_t unit, std::string& text);

    BodySink& m_out;
    bool m_bBigEndian;
    bool m_bFirst = true;      // the byte order mark may still come
    int m_nHeldByte = -1;      // the first byte of an unfinished unit
    std::uint32_t m_nHigh = 0; // a high surrogate waiting for its pair
    bool m_bCut = false;
};

// Reads the body range of `part` line by line, undoes its transfer encoding
// and hands the bytes to `sink`; memory does not grow with the body. With
// `utf16` set, a base64 body is UTF-16 text and reaches the sink as UTF-8.
void StreamBody(mail::MailSource& source, const mail::MimePart& part, BodySink& sink,
                Utf16Text utf16 = Utf16Text::No);

} // namespace render
