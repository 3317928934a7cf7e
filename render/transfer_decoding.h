// The page's body reader: the body decoded by the page rules, with UTF-16
// and UTF-7 text parts converted to UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iconv.h>
#include <string>
#include <string_view>

#include "mail_source.h"
#include "transfer_codecs.h"

namespace render {

// Receives the decoded bytes of a body as they are produced.
using BodySink = mail::codecs::ByteSink;

// How the text of a part reaches its page: as it is, or converted to UTF-8.
enum class TextConversion { None, Utf16LittleEndian, Utf16BigEndian, Utf7 };

// The conversion of a text part by its charset, in any case: utf-16 and
// utf-16le (little-endian without a byte order mark), utf-16be (big-endian),
// utf-7 and unicode-1-1-utf-7; None for every other charset.
TextConversion TextConversionOf(const mail::MimePart& part);

// Converts UTF-16 bytes fed in pieces into UTF-8 for `out`, cut before the
// first U+0000. A leading FF FE selects little-endian, FE FF big-endian (and
// is dropped); without one, the given order holds. A surrogate pair gives one
// character; any other surrogate unit, and a last odd byte, give U+FFFD.
class Utf16ToUtf8Sink : public BodySink {
public:
    Utf16ToUtf8Sink(BodySink& out, bool bigEndian) : m_out(out), m_bBigEndian(bigEndian) {}
    void Append(std::string_view bytes) override;
    bool CanDiscard() const override { return false; }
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

// Converts UTF-7 bytes fed in pieces into UTF-8 for `out` with iconv, cut
// before the first zero byte of the result. Each byte that iconv refuses
// gives U+FFFD, and the conversion goes on after it in the direct state.
class Utf7ToUtf8Sink : public BodySink {
public:
    explicit Utf7ToUtf8Sink(BodySink& out);
    ~Utf7ToUtf8Sink() override;
    Utf7ToUtf8Sink(const Utf7ToUtf8Sink&) = delete;
    Utf7ToUtf8Sink& operator=(const Utf7ToUtf8Sink&) = delete;
    void Append(std::string_view bytes) override;
    bool CanDiscard() const override { return false; }
    bool Full() const override { return m_bCut || m_out.Full(); }
    // The end of the text: the bytes of an unfinished sequence give U+FFFD.
    void Finish();

private:
    void Convert(std::string_view bytes, bool last);
    void Emit(std::string_view text);

    BodySink& m_out;
    iconv_t m_cd;       // (iconv_t)-1 when iconv has no UTF-7
    std::string m_held; // an unfinished sequence at the end of a piece
    bool m_bCut = false;
};

// Reads the body range of `part`, undoes its transfer encoding by the page
// rules and hands the bytes to `sink`; memory does not grow with the body.
// A converted text reaches the sink as UTF-8, cut at its first U+0000 instead
// of its bytes at their first zero: UTF-7 from the page form of the body;
// UTF-16 from the page form of a base64 body, else from the exact bytes of
// the part (those before a delimiter line without the line break that
// belongs to that line).
void StreamBody(mail::MailSource& source, const mail::MimePart& part, BodySink& sink,
                TextConversion conversion = TextConversion::None);

} // namespace render
