/*
 * Decodes a part's body into a sink and, for base64 UTF-16 text, puts a converter to UTF-8 in
 * between. Utf16TextOf gives the byte order that StreamBody takes. The converter keeps a lone byte
 * and a waiting high surrogate from one piece to the next, so a piece may end anywhere; Finish
 * must follow the last piece to settle them.
 */
#include "transfer_decoding.h"

#include <algorithm>
#include <cstdint>

#include "ascii.h"
#include "body_reader.h"

namespace render {

void StreamBody(mail::MailSource& source, const mail::MimePart& part, BodySink& sink,
                Utf16Text utf16) {
    if (utf16 == Utf16Text::No || part.contentTransferEncoding.value != "base64") {
        mail::DecodeBody(source, part, sink);
        return;
    }
    // The cut at the first zero applies to the converted text.
    Utf16ToUtf8Sink text(sink, utf16 == Utf16Text::BigEndian);
    // ASCII characters have a zero byte in UTF-16 ("A" is 41 00 in little-endian), so a cut at
    // zero bytes would end the text inside its first such character.
    mail::DecodeBody(source, part, text, mail::BodyOptions{.cutAtZero = false});
    text.Finish();
}

} // namespace render

namespace render {

namespace {

// Whether `text` is `lower` (lower-case ASCII) in any case, zero bytes and all.
bool IsNoCase(std::string_view text, std::string_view lower) {
    return text.size() == lower.size() &&
           std::equal(text.begin(), text.end(), lower.begin(),
                      [](char a, char b) { return mail::LowerAsciiChar(a) == b; });
}

void AppendUtf8(std::uint32_t cp, std::string& out) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

constexpr std::uint32_t kReplacement = 0xFFFD;

} // namespace

Utf16Text Utf16TextOf(const mail::MimePart& part) {
    if (part.contentTransferEncoding.value != "base64")
        return Utf16Text::No;
    std::string charset;
    part.contentType.GetParam("charset", charset);
    if (IsNoCase(charset, "utf-16be"))
        return Utf16Text::BigEndian;
    if (IsNoCase(charset, "utf-16") || IsNoCase(charset, "utf-16le"))
        return Utf16Text::LittleEndian;
    return Utf16Text::No;
}

void Utf16ToUtf8Sink::Unit(std::uint32_t unit, std::string& text) {
    if (m_nHigh != 0) {
        if (unit >= 0xDC00 && unit <= 0xDFFF) {
            // D83D DE00 gives 10000 + (3D << 10) + 200 = 1F600, all in hexadecimal.
            AppendUtf8(0x10000 + ((m_nHigh - 0xD800) << 10) + (unit - 0xDC00), text);
            m_nHigh = 0;
            return;
        }
        // The waiting surrogate stays unpaired, but the present unit still counts: D83D 0041 gives
        // U+FFFD and then "A".
        AppendUtf8(kReplacement, text);
        m_nHigh = 0;
    }
    if (unit >= 0xD800 && unit <= 0xDBFF)
        m_nHigh = unit;
    else if (unit >= 0xDC00 && unit <= 0xDFFF)
        AppendUtf8(kReplacement, text);
    else if (unit == 0)
        m_bCut = true;
    else
        AppendUtf8(unit, text);
}

void Utf16ToUtf8Sink::Append(std::string_view bytes) {
    if (m_bCut || bytes.empty())
        return;
    std::string text;
    // A unit makes at most three bytes of UTF-8, and a pair four. The extra 8 cover a surrogate
    // and a byte left from the piece before.
    text.reserve(bytes.size() / 2 * 3 + 8);
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    while (i < n && !m_bCut) {
        unsigned char b0;
        if (m_nHeldByte >= 0) {
            b0 = static_cast<unsigned char>(m_nHeldByte);
            m_nHeldByte = -1;
        } else {
            b0 = p[i++];
        }
        // This holds only for a byte just read: after a held byte i is still 0, and n is not 0
        // here.
        if (i == n) {
            m_nHeldByte = b0;
            break;
        }
        const unsigned char b1 = p[i++];
        // Only the first unit can be a byte order mark; a later U+FEFF is converted like other
        // text.
        if (m_bFirst) {
            m_bFirst = false;
            if ((b0 == 0xFF && b1 == 0xFE) || (b0 == 0xFE && b1 == 0xFF)) {
                m_bBigEndian = b0 == 0xFE;
                continue;
            }
        }
        Unit(m_bBigEndian ? (b0 << 8 | b1) : (b1 << 8 | b0), text);
    }
    // Text that came before a U+0000 in this piece is still passed on.
    if (!text.empty())
        m_out.Append(text);
}

void Utf16ToUtf8Sink::Finish() {
    if (m_bCut)
        return;
    std::string text;
    if (m_nHigh != 0)
        AppendUtf8(kReplacement, text);
    // A surrogate and a byte can both be left over, which gives two U+FFFD.
    if (m_nHeldByte >= 0)
        AppendUtf8(kReplacement, text);
    m_nHigh = 0;
    m_nHeldByte = -1;
    if (!text.empty())
        m_out.Append(text);
}

} // namespace render
