#include "transfer_decoding.h"

#include <algorithm>
#include <array>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <cstdint>
#include <cstring>
#include <memory>

namespace render {

namespace {

constexpr const char* kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr unsigned char kNotBase64 = 0xFF;

const std::array<unsigned char, 256>& ValueTable() {
    static const std::array<unsigned char, 256> table = [] {
        std::array<unsigned char, 256> t{};
        t.fill(kNotBase64);
        for (int i = 0; i < 64; ++i)
            t[static_cast<unsigned char>(kAlphabet[i])] = static_cast<unsigned char>(i);
        return t;
    }();
    return table;
}

// The values of the four positions of a group, shifted into place, so that
// one group decodes as t[0][a] | t[1][b] | t[2][c] | t[3][d]: the three bytes
// in bits 16-23, 8-15 and 0-7. A byte outside the alphabet sets the otherwise
// unused top bit.
constexpr std::uint32_t kPackedNotBase64 = 0x80000000u;
using PackedTable = std::array<std::uint32_t, 256>;
const std::array<PackedTable, 4>& PackedTables() {
    static const std::array<PackedTable, 4> tables = [] {
        std::array<PackedTable, 4> t{};
        const auto& values = ValueTable();
        for (int c = 0; c < 256; ++c) {
            const std::uint32_t v = values[static_cast<std::size_t>(c)];
            for (int k = 0; k < 4; ++k)
                t[static_cast<std::size_t>(k)][static_cast<std::size_t>(c)] =
                    v == kNotBase64 ? kPackedNotBase64 : v << (6 * (3 - k));
        }
        return t;
    }();
    return tables;
}

// Collects the decoded bytes of a body and hands them to the sink in runs.
// The last bytes committed may be held back as tentative (trailing blanks of
// a quoted-printable line): they can be taken back until the next commit
// confirms them. When tentative bytes must be handed on, the sink is marked
// where they begin.
class BodyWriter {
public:
    explicit BodyWriter(BodySink& sink) : m_sink(sink) {}
    ~BodyWriter() { Flush(); }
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
    // Takes n bytes written through Extend; the last `tentative` bytes of all
    // committed so far may still be taken back.
    void Commit(std::size_t n, std::size_t tentative = 0) {
        m_nSize += n;
        const std::uint64_t hold = End() - tentative;
        if (hold != m_nHold) {
            m_nHold = hold;
            m_bMarked = false;
        }
        if (m_nSize >= kRun)
            Flush();
    }
    void Push(unsigned char b) {
        *Extend(1) = b;
        Commit(1);
    }
    void Append(std::string_view bytes) {
        std::memcpy(Extend(bytes.size()), bytes.data(), bytes.size());
        Commit(bytes.size());
    }
    // Drops the tentative bytes.
    void TakeBack() {
        if (m_nHold >= m_nFlushed) {
            m_nSize = static_cast<std::size_t>(m_nHold - m_nFlushed);
        } else {
            m_sink.DiscardToMark(); // marked at m_nHold when it was handed on
            m_nFlushed = m_nHold;
            m_nSize = 0;
        }
        m_bMarked = false;
    }

private:
    static constexpr std::size_t kRun = 64 * 1024;

    std::uint64_t End() const { return m_nFlushed + m_nSize; }
    void HandOn(std::size_t from, std::size_t to) {
        if (to > from)
            m_sink.Append(
                std::string_view(reinterpret_cast<const char*>(m_data.get()) + from, to - from));
    }
    void Flush() {
        if (m_nHold < End() && m_nHold >= m_nFlushed && !m_bMarked) {
            const auto at = static_cast<std::size_t>(m_nHold - m_nFlushed);
            HandOn(0, at);
            m_sink.Mark();
            m_bMarked = true;
            HandOn(at, m_nSize);
        } else {
            HandOn(0, m_nSize);
        }
        m_nFlushed = End();
        m_nSize = 0;
    }

    BodySink& m_sink;
    std::unique_ptr<unsigned char[]> m_data;
    std::size_t m_nSize = 0;
    std::size_t m_nCapacity = 0;
    std::uint64_t m_nFlushed = 0; // bytes handed on before m_data[0]
    std::uint64_t m_nHold = 0;    // where the tentative bytes begin; End() when none
    bool m_bMarked = false;       // the sink is marked at m_nHold
};

// Decodes a base64 body as one stream, fed in pieces of any size. The output
// ends at the first zero byte it produces.
class Base64StreamDecoder {
public:
    // With `cutAtZero` false, zero bytes are handed on like any other.
    explicit Base64StreamDecoder(BodyWriter& out, bool cutAtZero = true)
        : m_out(out), m_bCutAtZero(cutAtZero) {}

    bool Cut() const { return m_bOutputCut; }

    void Feed(std::string_view piece) {
        const auto* p = reinterpret_cast<const unsigned char*>(piece.data());
        const std::size_t n = piece.size();
        std::size_t i = 0;
        while (i < n && !m_bOutputCut) {
            if (m_nCount == 0) {
                i += FeedGroups(p + i, n - i);
                if (i == n || m_bOutputCut)
                    break;
            }
            FeedByte(p[i++]);
        }
    }
    // The end of the body ends the last group.
    void Finish() { EndGroup(); }

private:
    void FeedByte(unsigned char c) {
        if (c == '=') {
            EndGroup();
            return;
        }
        const unsigned char v = ValueTable()[c];
        if (v == kNotBase64)
            return;
        m_nBits = (m_nBits << 6) | v;
        if (++m_nCount == 4) {
            const unsigned char bytes[3] = {static_cast<unsigned char>(m_nBits >> 16),
                                            static_cast<unsigned char>(m_nBits >> 8),
                                            static_cast<unsigned char>(m_nBits)};
            Emit(bytes, 3);
            m_nBits = 0;
            m_nCount = 0;
        }
    }
    // A group ended early: two characters give one byte, three give two.
    void EndGroup() {
        if (m_nCount == 2) {
            const unsigned char b = static_cast<unsigned char>(m_nBits >> 4);
            Emit(&b, 1);
        } else if (m_nCount == 3) {
            const unsigned char bytes[2] = {static_cast<unsigned char>(m_nBits >> 10),
                                            static_cast<unsigned char>(m_nBits >> 2)};
            Emit(bytes, 2);
        }
        m_nBits = 0;
        m_nCount = 0;
    }
    void Emit(const unsigned char* bytes, std::size_t count) {
        if (m_bOutputCut)
            return;
        for (std::size_t k = 0; k < count; ++k) {
            if (bytes[k] == 0 && m_bCutAtZero) {
                m_bOutputCut = true;
                return;
            }
            m_out.Push(bytes[k]);
        }
    }

    // Decodes the whole groups of four alphabet characters at the start of
    // `in`, up to the first group that holds another byte; returns the number
    // of bytes consumed.
    std::size_t FeedGroups(const unsigned char* in, std::size_t n) {
        const std::size_t groups = n / 4;
        if (groups == 0)
            return 0;
        unsigned char* const start = m_out.Extend(groups * 3);
        unsigned char* out = start;
        const auto& t = PackedTables();
        std::size_t g = 0;
        for (; g < groups; ++g, in += 4, out += 3) {
            const std::uint32_t w = t[0][in[0]] | t[1][in[1]] | t[2][in[2]] | t[3][in[3]];
            if (w & kPackedNotBase64)
                break; // the byte loop takes it from here
            out[0] = static_cast<unsigned char>(w >> 16);
            out[1] = static_cast<unsigned char>(w >> 8);
            out[2] = static_cast<unsigned char>(w);
            if (m_bCutAtZero && ((w - 0x010101u) & ~w & 0x808080u) != 0) {
                const std::size_t keep = out[0] == 0 ? 0 : out[1] == 0 ? 1 : 2;
                m_out.Commit(static_cast<std::size_t>(out - start) + keep);
                m_bOutputCut = true;
                return (g + 1) * 4;
            }
        }
        m_out.Commit(static_cast<std::size_t>(out - start));
        return g * 4;
    }

    BodyWriter& m_out;
    bool m_bCutAtZero;
    std::uint32_t m_nBits = 0; // values of the group so far
    int m_nCount = 0;          // characters in the group so far
    bool m_bOutputCut = false;
};

const std::array<signed char, 256>& HexTable() {
    static const std::array<signed char, 256> table = [] {
        std::array<signed char, 256> t{};
        for (int c = 0; c < 256; ++c)
            t[static_cast<std::size_t>(c)] =
                static_cast<signed char>(HexDigitValue(static_cast<unsigned char>(c)));
        return t;
    }();
    return table;
}

constexpr std::uint64_t kOnes = 0x0101010101010101ull;
constexpr std::uint64_t kEquals = kOnes * '=';
constexpr bool HasZeroByte(std::uint64_t v) {
    return ((v - kOnes) & ~v & (kOnes << 7)) != 0;
}

constexpr bool IsBlank(unsigned char c) {
    return c == ' ' || c == '\t';
}

// Decodes one quoted-printable line in pieces, with the rules of
// DecodeQuotedPrintableLine. Every blank of the input is written as it is, so
// the line's trailing blanks are the last bytes written; they are held as
// tentative and taken back at the end of the line. The output of a line ends
// at its first zero byte.
class QuotedPrintableLineDecoder {
public:
    explicit QuotedPrintableLineDecoder(BodyWriter& out) : m_out(out) {}

    void Feed(std::string_view piece) {
        const auto* p = reinterpret_cast<const unsigned char*>(piece.data());
        const std::size_t n = piece.size();
        if (n == 0)
            return;
        // A pending "=" and digit that turn out literal add two bytes.
        unsigned char* const start = m_out.Extend(n + 2);
        unsigned char* out = start;
        // State in locals: the output pointer may alias the members.
        int escape = m_nEscape;
        unsigned char first = m_first;
        bool cut = m_bOutputCut;
        const auto& hex = HexTable();
        std::size_t i = 0;
        // Common case first: no escape pending and the output not cut yet.
        if (escape == 0 && !cut) {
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
                const int hi = hex[p[i + 1]];
                const int lo = hex[p[i + 2]];
                if ((hi | lo) < 0) {
                    *out++ = '='; // not an escape: the "=" stays
                    ++i;
                    continue;
                }
                const auto b = static_cast<unsigned char>(hi * 16 + lo);
                i += 3;
                if (b == 0) {
                    cut = true;
                    break;
                }
                *out++ = b;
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
                unsigned char c = p[i++];
                if (c == '=') {
                    const int hi = hex[p[i]];
                    const int lo = hex[p[i + 1]];
                    if ((hi | lo) >= 0) {
                        c = static_cast<unsigned char>(hi * 16 + lo);
                        i += 2;
                    }
                }
                if (c == 0) {
                    cut = true;
                    break;
                }
                *out++ = c;
            }
        }
        auto emit = [&](unsigned char b) {
            cut = cut || b == 0;
            *out = b;
            out += cut ? 0 : 1;
        };
        while (i < n) {
            const unsigned char c = p[i];
            if (escape == 0) {
                ++i;
                if (c != '=') {
                    emit(c);
                } else if (i + 1 < n) {
                    const int hi = hex[p[i]];
                    const int lo = hex[p[i + 1]];
                    if ((hi | lo) >= 0) {
                        emit(static_cast<unsigned char>(hi * 16 + lo));
                        i += 2;
                    } else {
                        emit('=');
                    }
                } else {
                    escape = 1;
                }
            } else if (hex[c] >= 0 && escape == 1) {
                first = c;
                escape = 2;
                ++i;
            } else if (hex[c] >= 0) {
                emit(static_cast<unsigned char>(hex[first] * 16 + hex[c]));
                escape = 0;
                ++i;
            } else {
                // Not an escape: the "=" (and its one digit) stay, and this
                // byte is read again as an ordinary one.
                emit('=');
                if (escape == 2)
                    emit(first);
                escape = 0;
            }
        }
        // The trailing blanks of the line so far, and what stands before them.
        std::size_t j = n;
        while (j > 0 && IsBlank(p[j - 1]))
            --j;
        if (j == 0) {
            m_nTrailingBlanks += n;
        } else {
            m_nTrailingBlanks = n - j;
            m_bEqualsBeforeBlanks = p[j - 1] == '=';
        }
        m_nEscape = escape;
        m_first = first;
        m_bOutputCut = cut;
        m_out.Commit(static_cast<std::size_t>(out - start), Tentative());
    }
    // True when the line ended in a soft line break.
    bool EndLine() {
        bool soft = false;
        if (m_nEscape == 1) {
            soft = true; // a final "="
        } else if (m_nEscape == 2) {
            if (!m_bOutputCut) {
                m_out.Push('=');
                m_out.Push(m_first);
            }
        } else if (m_nTrailingBlanks > 0) {
            // Trailing blanks go; an "=" before them is a soft line break.
            soft = m_bEqualsBeforeBlanks;
            m_out.TakeBack();
        }
        if (!soft)
            m_out.Push('\n');
        m_nEscape = 0;
        m_bOutputCut = false;
        m_nTrailingBlanks = 0;
        m_bEqualsBeforeBlanks = false;
        return soft;
    }

private:
    // The bytes written last that go again if the line ends here: its
    // trailing blanks and a literal "=" before them. A cut output holds none
    // of them, since the cut stands before the line's last non-blank byte.
    std::size_t Tentative() const {
        if (m_bOutputCut || m_nTrailingBlanks == 0)
            return 0;
        return m_nTrailingBlanks + (m_bEqualsBeforeBlanks ? 1 : 0);
    }

    BodyWriter& m_out;
    int m_nEscape = 0; // 0: none, 1: after "=", 2: after "=" and one digit
    unsigned char m_first = 0;
    bool m_bOutputCut = false;
    std::uint64_t m_nTrailingBlanks = 0;
    bool m_bEqualsBeforeBlanks = false;
};

// Reads one line of the body, handing its pieces to `feed`; false when no
// line was left.
template <class Feed> bool ReadLine(mail::MailSource& source, Feed&& feed) {
    return mail::ReadBodyLinePieces(source.file(), feed);
}

// One stream over the lines of a base64 body: line ends are outside the
// alphabet, so the bytes are fed as they stand, up to the end of the line in
// which the range ends, or until `done` says the output is complete.
template <class Done>
void StreamBase64(mail::MailSource& source, std::uint64_t end, Base64StreamDecoder& base64,
                  Done&& done) {
    platform::InputFile& file = *source.file();
    bool lineOpen = false;
    while (!done() && file.Tell() < end) {
        const std::string_view avail = file.Peek();
        if (avail.empty())
            break;
        const auto take =
            static_cast<std::size_t>(std::min<std::uint64_t>(avail.size(), end - file.Tell()));
        base64.Feed(avail.substr(0, take));
        file.Consume(take);
        lineOpen = avail[take - 1] != '\n';
    }
    if (lineOpen && !done())
        ReadLine(source, [&](std::string_view p) { base64.Feed(p); });
    base64.Finish();
}

} // namespace

int Base64Value(unsigned char byte) {
    const unsigned char v = ValueTable()[byte];
    return v == kNotBase64 ? -1 : v;
}

std::string DecodeBase64(std::string_view text) {
    std::string out;
    std::uint32_t bits = 0;
    int count = 0;
    bool cut = false;
    auto emit = [&](std::uint32_t b) {
        cut = cut || (b & 0xFF) == 0;
        if (!cut)
            out.push_back(static_cast<char>(b & 0xFF));
    };
    auto endGroup = [&] {
        if (count == 2) {
            emit(bits >> 4);
        } else if (count == 3) {
            emit(bits >> 10);
            emit(bits >> 2);
        }
        bits = 0;
        count = 0;
    };
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '=') {
            endGroup();
            continue;
        }
        const int v = Base64Value(c);
        if (v < 0)
            continue;
        bits = (bits << 6) | static_cast<std::uint32_t>(v);
        if (++count == 4) {
            emit(bits >> 16);
            emit(bits >> 8);
            emit(bits);
            bits = 0;
            count = 0;
        }
    }
    endGroup();
    return out;
}

int DecodeQuotedPrintableLine(std::string& line) {
    std::size_t n = line.size();
    while (n > 0 && IsBlank(static_cast<unsigned char>(line[n - 1])))
        --n;
    std::string out;
    out.reserve(n);
    int result = 0;
    for (std::size_t i = 0; i < n;) {
        const auto c = static_cast<unsigned char>(line[i]);
        if (c == '=' && i + 1 == n) {
            result = 1; // a soft line break
            break;
        }
        if (c == '=' && i + 2 < n) {
            const int hi = HexDigitValue(static_cast<unsigned char>(line[i + 1]));
            const int lo = HexDigitValue(static_cast<unsigned char>(line[i + 2]));
            if (hi >= 0 && lo >= 0) {
                out.push_back(static_cast<char>(hi * 16 + lo));
                i += 3;
                continue;
            }
        }
        out.push_back(static_cast<char>(c));
        ++i;
    }
    const std::size_t zero = out.find('\0');
    if (zero != std::string::npos)
        out.resize(zero);
    line = std::move(out);
    return result;
}

void StreamBody(mail::MailSource& source, const mail::MimePart& part, BodySink& sink,
                Utf16Text utf16) {
    if (!source.IsOpen())
        return;
    const std::string& encoding = part.contentTransferEncoding.value;
    source.SeekTo(part.bodyOffset);
    const std::uint64_t end = part.bodyOffset + part.bodyLength;
    BodyWriter out(sink);
    if (encoding == "quoted-printable") {
        QuotedPrintableLineDecoder qp(out);
        while (source.Tell() < end && ReadLine(source, [&](std::string_view p) { qp.Feed(p); }))
            qp.EndLine();
    } else if (encoding == "base64" && utf16 != Utf16Text::No) {
        // The cut at the first zero applies to the converted text.
        Utf16ToUtf8Sink text(sink, utf16 == Utf16Text::BigEndian);
        {
            BodyWriter bytes(text);
            Base64StreamDecoder base64(bytes, false);
            StreamBase64(source, end, base64, [&] { return text.Cut(); });
        }
        text.Finish();
    } else if (encoding == "base64") {
        Base64StreamDecoder base64(out);
        StreamBase64(source, end, base64, [&] { return base64.Cut(); });
    } else {
        while (source.Tell() < end && ReadLine(source, [&](std::string_view p) { out.Append(p); }))
            out.Push('\n');
    }
}

} // namespace render

namespace mail {

bool MailSource::ReadBody(const MimePart& part, std::string& body) {
    class StringSink : public render::BodySink {
    public:
        explicit StringSink(std::string& s) : m_out(s) {}
        void Append(std::string_view bytes) override { m_out.append(bytes); }
        void Mark() override { m_nMark = m_out.size(); }
        void DiscardToMark() override { m_out.resize(m_nMark); }

    private:
        std::string& m_out;
        std::size_t m_nMark = 0;
    } sink(body);
    body.clear();
    render::StreamBody(*this, part, sink);
    return true;
}

} // namespace mail

namespace render {

namespace {

bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char c = a[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != b[i])
            return false;
    }
    return true;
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
    if (EqualsNoCase(charset, "utf-16be"))
        return Utf16Text::BigEndian;
    if (EqualsNoCase(charset, "utf-16") || EqualsNoCase(charset, "utf-16le"))
        return Utf16Text::LittleEndian;
    return Utf16Text::No;
}

void Utf16ToUtf8Sink::Unit(std::uint32_t unit, std::string& text) {
    if (m_nHigh != 0) {
        if (unit >= 0xDC00 && unit <= 0xDFFF) {
            AppendUtf8(0x10000 + ((m_nHigh - 0xD800) << 10) + (unit - 0xDC00), text);
            m_nHigh = 0;
            return;
        }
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
    if (m_nHigh != 0)
        AppendUtf8(kReplacement, text);
    if (m_nHeldByte >= 0)
        AppendUtf8(kReplacement, text);
    m_nHigh = 0;
    m_nHeldByte = -1;
    if (!text.empty())
        m_out.Append(text);
}

} // namespace render
