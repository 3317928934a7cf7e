// The page's body reader: the body decoded by the page rules, with UTF-16
// text parts converted to UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "mail_source.h"
#include "transfer_codecs.h"

namespace render {

// Receives the decoded bytes of a body as they are produced.
using BodySink = mail::codecs::ByteSink;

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
    bool Full() const override { return m_bCut || m_out.Full(); }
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
// by the page rules and hands the bytes to `sink`; memory does not grow with
// the body. With `utf16` set, a base64 body is UTF-16 text and reaches the
// sink as UTF-8.
void StreamBody(mail::MailSource& source, const mail::MimePart& part, BodySink& sink,
                Utf16Text utf16 = Utf16Text::No);

} // namespace render
