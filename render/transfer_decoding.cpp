/*
 * Turns the body of a mail part into text for a page by placing, where the charset asks for it, a
 * converting sink between mail::DecodeBody and the caller's sink. The decoder pushes pieces of any
 * length, so each converter keeps what a piece leaves unfinished and joins it to the next one.
 * Finish must therefore follow the last Append, or that remainder is lost. After a zero character
 * both converters report Full and pass nothing more on.
 */
#include "transfer_decoding.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "ascii.h"
#include "body_reader.h"

namespace render {

void StreamBody(mail::MailSource& source, const mail::MimePart& part, BodySink& sink,
                TextConversion conversion) {
    switch (conversion) {
    case TextConversion::None:
        mail::DecodeBody(source, part, sink);
        return;
    case TextConversion::Utf7: {
        // The cut at the first zero applies to the converted text.
        Utf7ToUtf8Sink text(sink);
        mail::DecodeBody(source, part, text, mail::BodyOptions{.cutAtZero = false});
        text.Finish();
        return;
    }
    case TextConversion::Utf16LittleEndian:
    case TextConversion::Utf16BigEndian:
        break;
    }
    Utf16ToUtf8Sink text(sink, conversion == TextConversion::Utf16BigEndian);
    // Decoded base64 already gives the UTF-16 bytes. The cut at zero must be off, because a plain
    // letter contains a zero byte: "A" is 41 00 in little-endian order.
    if (part.contentTransferEncoding.value == "base64") {
        mail::DecodeBody(source, part, text, mail::BodyOptions{.cutAtZero = false});
    } else {
        // The page form would drop CR bytes and end lines in LF, which are
        // halves of UTF-16 units. A range that ends before the end of the
        // file ends before a delimiter line.
        const platform::InputFile* file = source.file();
        const bool beforeDelimiter = file && part.bodyOffset + part.bodyLength < file->Size();
        mail::DecodeBody(source, part, text,
                         mail::BodyOptions{.form = mail::codecs::Form::Exact,
                                           .endsAtDelimiter = beforeDelimiter});
    }
    text.Finish();
}

} // namespace render

namespace render {

namespace {

// Whether `text` is `lower` (lower-case ASCII) in any case, zero bytes and all.
bool IsNoCase(std::string_view text, std::string_view lower) {
    // The sizes are compared first because std::equal takes no end for `lower` and would read past
    // it for a longer `text`.
    return text.size() == lower.size() &&
           std::equal(text.begin(), text.end(), lower.begin(),
                      [](char a, char b) { return mail::LowerAsciiChar(a) == b; });
}

// Writes one code point in one to four bytes; U+20AC becomes E2 82 AC. Surrogates are not checked
// here, so Unit must filter them out beforehand.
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

TextConversion TextConversionOf(const mail::MimePart& part) {
    // A charset that stays empty matches none of the names and ends in None.
    std::string charset;
    part.contentType.GetParam("charset", charset);
    if (IsNoCase(charset, "utf-16be"))
        return TextConversion::Utf16BigEndian;
    if (IsNoCase(charset, "utf-16") || IsNoCase(charset, "utf-16le"))
        return TextConversion::Utf16LittleEndian;
    if (IsNoCase(charset, "utf-7") || IsNoCase(charset, "unicode-1-1-utf-7"))
        return TextConversion::Utf7;
    return TextConversion::None;
}

// Takes one whole unit. m_nHigh is zero unless the previous unit was a high surrogate, whose
// output is put off until this call decides whether it has a pair.
void Utf16ToUtf8Sink::Unit(std::uint32_t unit, std::string& text) {
    if (m_nHigh != 0) {
        if (unit >= 0xDC00 && unit <= 0xDFFF) {
            // Each half carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
            // U+1F600.
            AppendUtf8(0x10000 + ((m_nHigh - 0xD800) << 10) + (unit - 0xDC00), text);
            m_nHigh = 0;
            return;
        }
        // The lone high surrogate is replaced, but the current unit is still handled below: D83D
        // 0041 gives U+FFFD and then "A".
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
    text.reserve(bytes.size() / 2 * 3 + 8);
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    while (i < n && !m_bCut) {
        unsigned char b0;
        // A held byte can only be met at the start of a piece, where i is 0 and its partner is
        // p[0]. Pieces 41 and 00 42 00 thus give the units 0041 and 0042.
        if (m_nHeldByte >= 0) {
            b0 = static_cast<unsigned char>(m_nHeldByte);
            m_nHeldByte = -1;
        } else {
            b0 = p[i++];
        }
        if (i == n) {
            m_nHeldByte = b0;
            break;
        }
        const unsigned char b1 = p[i++];
        // Only the very first unit can be a byte order mark; a later FEFF goes through as a
        // character.
        if (m_bFirst) {
            m_bFirst = false;
            if ((b0 == 0xFF && b1 == 0xFE) || (b0 == 0xFE && b1 == 0xFF)) {
                m_bBigEndian = b0 == 0xFE;
                continue;
            }
        }
        Unit(m_bBigEndian ? (b0 << 8 | b1) : (b1 << 8 | b0), text);
    }
    if (!text.empty())
        m_out.Append(text);
}

void Utf16ToUtf8Sink::Finish() {
    if (m_bCut)
        return;
    std::string text;
    // The high surrogate came before the odd byte, so it is replaced first; with both pending, two
    // U+FFFD are written. Clearing them keeps a second Finish from repeating them.
    if (m_nHigh != 0)
        AppendUtf8(kReplacement, text);
    if (m_nHeldByte >= 0)
        AppendUtf8(kReplacement, text);
    m_nHigh = 0;
    m_nHeldByte = -1;
    if (!text.empty())
        m_out.Append(text);
}

Utf7ToUtf8Sink::Utf7ToUtf8Sink(BodySink& out) : m_out(out), m_cd(::iconv_open("UTF-8", "UTF-7")) {}

Utf7ToUtf8Sink::~Utf7ToUtf8Sink() {
    if (m_cd != reinterpret_cast<iconv_t>(-1))
        ::iconv_close(m_cd);
}

// All converted text and replacements pass through here, so the cut holds for both. What stands
// before the zero is still handed on.
void Utf7ToUtf8Sink::Emit(std::string_view text) {
    if (m_bCut || text.empty())
        return;
    const std::size_t zero = text.find('\0');
    if (zero != std::string_view::npos) {
        m_bCut = true;
        text = text.substr(0, zero);
    }
    if (!text.empty())
        m_out.Append(text);
}

void Utf7ToUtf8Sink::Append(std::string_view bytes) {
    if (m_bCut || bytes.empty())
        return;
    if (m_held.empty()) {
        Convert(bytes, false);
        return;
    }
    // The held bytes are moved out before converting because Convert may fill m_held again with a
    // new unfinished end.
    std::string joined = std::move(m_held);
    m_held.clear();
    joined.append(bytes);
    Convert(joined, false);
}

void Utf7ToUtf8Sink::Finish() {
    std::string held = std::move(m_held);
    m_held.clear();
    Convert(held, true);
}

// Converts as much as iconv accepts per round, emits it, then acts on the error. iconv advances
// pIn and inLeft itself, so every round resumes where the last one stopped.
void Utf7ToUtf8Sink::Convert(std::string_view bytes, bool last) {
    if (m_cd == reinterpret_cast<iconv_t>(-1)) {
        Emit(bytes); // UTF-7 is ASCII: its letters as they stand
        return;
    }
    constexpr std::string_view kReplacementUtf8 = "\xEF\xBF\xBD";
    std::string out(bytes.size() * 3 + 16, '\0');
    char* pIn = const_cast<char*>(bytes.data());
    std::size_t inLeft = bytes.size();
    while (inLeft > 0 && !m_bCut) {
        char* pOut = out.data();
        std::size_t outLeft = out.size();
        const bool failed =
            ::iconv(m_cd, &pIn, &inLeft, &pOut, &outLeft) == static_cast<std::size_t>(-1);
        // errno is saved at once, since the calls made by Emit may change it.
        const int err = failed ? errno : 0;
        Emit(std::string_view(out.data(), out.size() - outLeft));
        // E2BIG only means that `out` is full; it has just been emitted and is reused from its
        // start.
        if (!failed || err == E2BIG)
            continue;
        // EINVAL marks an incomplete sequence at the end of the input. At the end of the text
        // nothing can complete it, so its bytes are replaced one by one instead.
        if (err == EINVAL && !last) {
            m_held.assign(pIn, inLeft); // completed by the next piece
            return;
        }
        // A byte that does not convert; the next one starts afresh.
        Emit(kReplacementUtf8);
        ++pIn;
        --inLeft;
        ::iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
    }
    // Between pieces the descriptor keeps its shift state, so that an encoded run can span them;
    // the end of the text puts it back to the initial state.
    if (last)
        ::iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
}

} // namespace render
