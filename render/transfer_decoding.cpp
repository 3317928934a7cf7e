#include "transfer_decoding.h"

#include <algorithm>
#include <array>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <cstdint>
#include <cstring>

namespace render {

namespace {

constexpr const char* kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

const std::array<unsigned char, 256>& LookupTable() {
    static const std::array<unsigned char, 256> table = [] {
        std::array<unsigned char, 256> t{};
        // Searched from the end so that the first occurrence wins.
        for (int i = 63; i >= 0; --i)
            t[static_cast<unsigned char>(kAlphabet[i])] = static_cast<unsigned char>(i);
        return t;
    }();
    return table;
}

// The values of the four positions of a group, shifted into place, so that
// one group decodes as t[0][a] | t[1][b] | t[2][c] | t[3][d]: the three bytes
// in bits 16-23, 8-15 and 0-7. The zero byte, which ends a line's text, sets
// the otherwise unused top bit.
constexpr std::uint32_t kPackedTextEnd = 0x80000000u;
using PackedTable = std::array<std::uint32_t, 256>;
const std::array<PackedTable, 4>& PackedTables() {
    static const std::array<PackedTable, 4> tables = [] {
        std::array<PackedTable, 4> t{};
        const auto& values = LookupTable();
        for (int c = 0; c < 256; ++c) {
            const std::uint32_t v = values[static_cast<std::size_t>(c)];
            for (int k = 0; k < 4; ++k)
                t[static_cast<std::size_t>(k)][static_cast<std::size_t>(c)] =
                    c == 0 ? kPackedTextEnd : v << (6 * (3 - k));
        }
        return t;
    }();
    return tables;
}

// Collects the decoded bytes of a body and hands them to the sink in runs of
// many lines. The sink's mark stands at the start of the line being read
// whenever part of that line has been handed on, so that a line cut off by
// the end of the file can still be taken back.
class BodyWriter {
public:
    explicit BodyWriter(BodySink& sink) : m_sink(sink) { m_sink.BeginLine(); }
    ~BodyWriter() { FlushAll(); }
    BodyWriter(const BodyWriter&) = delete;
    BodyWriter& operator=(const BodyWriter&) = delete;

    // Room for n more bytes; the pointer is valid until Commit.
    unsigned char* Extend(std::size_t n) {
        if (m_nSize + n > m_nCapacity) {
            const std::size_t capacity = std::max(m_nSize + n, 2 * m_nCapacity + kRun);
            auto bigger = std::make_unique_for_overwrite<unsigned char[]>(capacity);
            if (m_nSize)
                std::memcpy(bigger.get(), m_data.get(), m_nSize);
            m_data = std::move(bigger);
            m_nCapacity = capacity;
        }
        return m_data.get() + m_nSize;
    }
    // Takes n bytes written through Extend.
    void Commit(std::size_t n) {
        m_nSize += n;
        if (m_nSize - m_nLineStart >= kRun)
            FlushInsideLine();
    }
    void Push(unsigned char b) {
        *Extend(1) = b;
        Commit(1);
    }
    void Append(std::string_view bytes) {
        std::memcpy(Extend(bytes.size()), bytes.data(), bytes.size());
        Commit(bytes.size());
    }

    // The line read last ended with its line end.
    void EndLine() {
        m_nLineStart = m_nSize;
        m_bLineHandedOn = false;
        if (m_nSize >= kRun)
            FlushAll();
    }
    // The line read last was cut off: drop what it gave.
    void DiscardLine() {
        m_nSize = m_nLineStart;
        if (m_bLineHandedOn)
            m_sink.DiscardLine();
        m_bLineHandedOn = false;
    }

private:
    static constexpr std::size_t kRun = 64 * 1024;

    void HandOn(std::size_t from, std::size_t to) {
        if (to > from)
            m_sink.Append(
                std::string_view(reinterpret_cast<const char*>(m_data.get()) + from, to - from));
    }
    // Hands on everything at a line boundary; the mark goes there.
    void FlushAll() {
        HandOn(0, m_nSize);
        m_nSize = m_nLineStart = 0;
        m_sink.BeginLine();
    }
    // A long line: hands on the whole lines, marks the line's start, then hands
    // on what the line has given so far.
    void FlushInsideLine() {
        HandOn(0, m_nLineStart);
        if (!m_bLineHandedOn)
            m_sink.BeginLine();
        HandOn(m_nLineStart, m_nSize);
        m_nSize = m_nLineStart = 0;
        m_bLineHandedOn = true;
    }

    BodySink& m_sink;
    std::unique_ptr<unsigned char[]> m_data;
    std::size_t m_nSize = 0;
    std::size_t m_nCapacity = 0;
    std::size_t m_nLineStart = 0; // where the line being read begins
    bool m_bLineHandedOn = false; // part of that line reached the sink
};

// Decodes one line of base64 in pieces: the line ends at its first zero byte,
// and its output at the first zero byte it produces.
class Base64LineDecoder {
public:
    explicit Base64LineDecoder(BodyWriter& out) : m_out(out) {}

    void Feed(std::string_view piece) {
        const auto& table = LookupTable();
        std::size_t i = 0;
        // Complete a group begun in the previous piece byte by byte.
        while (m_nCount != 0 && i < piece.size())
            FeedByte(piece[i++], table);
        if (!m_bTextEnded && !m_bOutputCut)
            i += FeedGroups(piece.substr(i));
        while (i < piece.size() && !m_bTextEnded)
            FeedByte(piece[i++], table);
    }
    void EndLine() {
        if (m_nCount > 0) {
            while (m_nCount < 4)
                m_values[m_nCount++] = 0;
            EmitGroup();
        }
        m_nCount = 0;
        m_bTextEnded = false;
        m_bOutputCut = false;
    }

private:
    void FeedByte(char ch, const std::array<unsigned char, 256>& table) {
        if (m_bTextEnded)
            return;
        if (ch == '\0') {
            m_bTextEnded = true;
            return;
        }
        m_values[m_nCount++] = table[static_cast<unsigned char>(ch)];
        if (m_nCount == 4)
            EmitGroup();
    }

    // Decodes the whole groups at the start of `text` up to a group that holds
    // a zero byte; returns the number of bytes consumed.
    std::size_t FeedGroups(std::string_view text) {
        const std::size_t groups = text.size() / 4;
        if (groups == 0)
            return 0;
        unsigned char* const start = m_out.Extend(groups * 3);
        unsigned char* out = start;
        const auto* in = reinterpret_cast<const unsigned char*>(text.data());
        const auto& t = PackedTables();
        std::size_t g = 0;
        for (; g < groups; ++g, in += 4, out += 3) {
            const std::uint32_t w = t[0][in[0]] | t[1][in[1]] | t[2][in[2]] | t[3][in[3]];
            if (w & kPackedTextEnd)
                break; // the byte loop takes it from here
            out[0] = static_cast<unsigned char>(w >> 16);
            out[1] = static_cast<unsigned char>(w >> 8);
            out[2] = static_cast<unsigned char>(w);
            if (((w - 0x010101u) & ~w & 0x808080u) != 0) {
                const std::size_t keep = out[0] == 0 ? 0 : out[1] == 0 ? 1 : 2;
                m_out.Commit(static_cast<std::size_t>(out - start) + keep);
                m_bOutputCut = true;
                return (g + 1) * 4;
            }
        }
        m_out.Commit(static_cast<std::size_t>(out - start));
        return g * 4;
    }

    void EmitGroup() {
        m_nCount = 0;
        if (m_bOutputCut)
            return;
        unsigned char out[3];
        Base64Decoder::DecodeGroup(m_values, out);
        for (const unsigned char b : out) {
            if (b == 0) {
                m_bOutputCut = true;
                break;
            }
            m_out.Push(b);
        }
    }

    unsigned char m_values[4] = {};
    int m_nCount = 0;
    bool m_bTextEnded = false;
    bool m_bOutputCut = false;
    BodyWriter& m_out;
};

const std::array<unsigned char, 256>& DigitTable() {
    static const std::array<unsigned char, 256> table = [] {
        std::array<unsigned char, 256> t{};
        for (int c = 0; c < 256; ++c)
            t[static_cast<std::size_t>(c)] = QuotedPrintableDigit(static_cast<unsigned char>(c));
        return t;
    }();
    return table;
}

constexpr std::uint64_t kOnes = 0x0101010101010101ull;
constexpr std::uint64_t kEquals = kOnes * '=';
constexpr bool HasZeroByte(std::uint64_t v) {
    return ((v - kOnes) & ~v & (kOnes << 7)) != 0;
}

// Decodes one quoted-printable line in pieces, with the rules of
// DecodeQuotedPrintableLine: the output of a line ends at its first zero byte.
class QuotedPrintableLineDecoder {
public:
    explicit QuotedPrintableLineDecoder(BodyWriter& out) : m_out(out) {}

    void Feed(std::string_view piece) {
        const auto* p = reinterpret_cast<const unsigned char*>(piece.data());
        const std::size_t n = piece.size();
        // The output of a piece is never longer than the piece.
        unsigned char* const start = m_out.Extend(n);
        unsigned char* out = start;
        // State in locals: the output pointer may alias the members.
        int escape = m_nEscape;
        unsigned char first = m_first;
        bool cut = m_bOutputCut;
        std::size_t i = 0;
        // Common case first: no escape pending and the output not cut yet.
        if (escape == 0 && !cut) {
            const auto& digit = DigitTable();
#if defined(__SSE2__)
            // Sixteen bytes at a time: copy up to the next "=", decode it. The
            // output never runs ahead of the input, so the stores stay inside.
            const __m128i equals = _mm_set1_epi8('=');
            const __m128i zero = _mm_setzero_si128();
            while (i + 16 <= n) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
                if (_mm_movemask_epi8(_mm_cmpeq_epi8(v, zero)) != 0)
                    break; // the byte loop below makes the cut
                const int eq = _mm_movemask_epi8(_mm_cmpeq_epi8(v, equals));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out), v);
                if (eq == 0) {
                    out += 16;
                    i += 16;
                    continue;
                }
                const int k = __builtin_ctz(static_cast<unsigned>(eq));
                out += k;
                i += static_cast<std::size_t>(k);
                if (i + 2 >= n)
                    break;
                const auto b = static_cast<unsigned char>(digit[p[i + 1]] * 16 + digit[p[i + 2]]);
                if (b == 0) {
                    cut = true;
                    i += 3;
                    break;
                }
                *out++ = b;
                i += 3;
            }
#endif
            while (!cut && i + 2 < n) {
                // Eight literal bytes at a time while there is no "=" and no zero.
                if (i + 8 <= n) {
                    std::uint64_t word;
                    std::memcpy(&word, p + i, 8);
                    if (!HasZeroByte(word) && !HasZeroByte(word ^ kEquals)) {
                        std::memcpy(out, &word, 8);
                        out += 8;
                        i += 8;
                        continue;
                    }
                }
                unsigned char c = p[i];
                if (c == '=') {
                    c = static_cast<unsigned char>(digit[p[i + 1]] * 16 + digit[p[i + 2]]);
                    i += 3;
                } else {
                    ++i;
                }
                if (c == 0) {
                    cut = true;
                    break;
                }
                *out++ = c;
            }
        }
        while (i < n) {
            unsigned char b;
            if (escape == 0) {
                const unsigned char c = p[i];
                if (c != '=') {
                    b = c;
                    ++i;
                } else if (i + 2 < n) {
                    b = Decode(p[i + 1], p[i + 2]);
                    i += 3;
                } else {
                    escape = 1;
                    ++i;
                    continue;
                }
            } else if (escape == 1) {
                first = p[i++];
                escape = 2;
                continue;
            } else {
                escape = 0;
                b = Decode(first, p[i++]);
            }
            cut = cut || b == 0;
            *out = b;
            out += cut ? 0 : 1;
        }
        m_nEscape = escape;
        m_first = first;
        m_bOutputCut = cut;
        m_out.Commit(static_cast<std::size_t>(out - start));
    }
    // True when the line ended in a soft line break.
    bool EndLine() {
        const bool soft = m_nEscape == 1;
        if (m_nEscape == 2) {
            const unsigned char b = Decode(m_first, 0);
            if (b != 0 && !m_bOutputCut)
                m_out.Push(b);
        }
        if (!soft)
            m_out.Push('\n');
        m_nEscape = 0;
        m_bOutputCut = false;
        return soft;
    }

private:
    static unsigned char Decode(unsigned char first, unsigned char second) {
        return static_cast<unsigned char>(QuotedPrintableDigit(first) * 16 +
                                          QuotedPrintableDigit(second));
    }

    int m_nEscape = 0; // 0: none, 1: after "=", 2: after "=" and one digit
    unsigned char m_first = 0;
    bool m_bOutputCut = false;
    BodyWriter& m_out;
};

} // namespace

unsigned char Base64Decoder::Lookup(unsigned char byte) {
    return LookupTable()[byte];
}

const unsigned char* Base64Decoder::Decode(const char* text) {
    const std::size_t n = std::strlen(text);
    m_nBufferSize = 3 * (n / 4 + 1);
    m_buffer = std::make_unique<unsigned char[]>(m_nBufferSize); // zero-filled
    std::size_t pos = 0;
    unsigned char* out = m_buffer.get();
    while (pos < n) {
        unsigned char values[4];
        values[0] = Lookup(static_cast<unsigned char>(text[pos++]));
        for (int k = 1; k < 4; ++k)
            values[k] = pos < n ? Lookup(static_cast<unsigned char>(text[pos++])) : 0;
        DecodeGroup(values, out);
        out += 3;
    }
    return m_buffer.get();
}

int DecodeQuotedPrintableLine(std::string& line) {
    const std::size_t n = line.size();
    std::string out;
    out.reserve(n);
    int result = 0;
    std::size_t i = 0;
    // Bytes past the end read as the terminating zero.
    auto at = [&](std::size_t k) { return k < n ? static_cast<unsigned char>(line[k]) : 0; };
    while (i < n) {
        const unsigned char c = at(i);
        if (c == '=' && i + 1 >= n) {
            result = 1;
            break;
        }
        if (c == '=') {
            out.push_back(static_cast<char>(QuotedPrintableDigit(at(i + 1)) * 16 +
                                            QuotedPrintableDigit(at(i + 2))));
            i += 3;
        } else {
            out.push_back(static_cast<char>(c));
            ++i;
        }
    }
    const std::size_t zero = out.find('\0');
    if (zero != std::string::npos)
        out.resize(zero);
    line = std::move(out);
    return result;
}

void StreamBody(mail::MailSource& source, const mail::MimePart& part, BodySink& sink) {
    const std::string& encoding = part.contentTransferEncoding.value;
    enum class Kind { Plain, QuotedPrintable, Base64 } kind = Kind::Plain;
    if (encoding == "quoted-printable")
        kind = Kind::QuotedPrintable;
    else if (encoding == "base64")
        kind = Kind::Base64;

    source.SeekTo(part.bodyOffset);
    const std::uint64_t end = part.bodyOffset + part.bodyLength;
    BodyWriter out(sink);
    Base64LineDecoder base64(out);
    QuotedPrintableLineDecoder qp(out);
    while (source.Tell() < end) {
        bool ended = false;
        switch (kind) {
        case Kind::Plain:
            ended =
                mail::ReadBodyLinePieces(source.file(), [&](std::string_view p) { out.Append(p); });
            if (ended)
                out.Push('\n');
            break;
        case Kind::QuotedPrintable:
            ended =
                mail::ReadBodyLinePieces(source.file(), [&](std::string_view p) { qp.Feed(p); });
            if (ended)
                qp.EndLine();
            break;
        case Kind::Base64:
            ended = mail::ReadBodyLinePieces(source.file(),
                                             [&](std::string_view p) { base64.Feed(p); });
            if (ended)
                base64.EndLine();
            break;
        }
        if (!ended) {
            out.DiscardLine();
            return;
        }
        out.EndLine();
    }
}

} // namespace render

namespace mail {

bool MailSource::ReadBody(const MimePart& part, std::string& body) {
    class StringSink : public render::BodySink {
    public:
        explicit StringSink(std::string& s) : m_out(s) {}
        void Append(std::string_view bytes) override { m_out.append(bytes); }
        void BeginLine() override { m_nMark = m_out.size(); }
        void DiscardLine() override { m_out.resize(m_nMark); }

    private:
        std::string& m_out;
        std::size_t m_nMark = 0;
    } sink(body);
    body.clear();
    render::StreamBody(*this, part, sink);
    return true;
}

} // namespace mail
