#include "transfer_codecs.h"

#include <algorithm>
#include <array>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <cstdint>
#include <cstring>
#include <memory>

#include "byte_scan.h"

namespace mail::codecs {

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
    // With `canDiscard` false, tentative bytes are kept here until they are
    // confirmed or taken back, and the sink is never asked to discard.
    BodyWriter(ByteSink& sink, bool canDiscard) : m_sink(sink), m_bCanDiscard(canDiscard) {}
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
        if (bytes.empty())
            return;
        std::memcpy(Extend(bytes.size()), bytes.data(), bytes.size());
        Commit(bytes.size());
    }
    // Hands everything committed on to the sink (tentative bytes too, when
    // the sink can discard them).
    void Flush() {
        if (m_nHold < End() && m_nHold >= m_nFlushed && !m_bCanDiscard) {
            const auto at = static_cast<std::size_t>(m_nHold - m_nFlushed);
            if (at == 0)
                return;
            HandOn(0, at);
            std::memmove(m_data.get(), m_data.get() + at, m_nSize - at);
            m_nFlushed += at;
            m_nSize -= at;
            return;
        }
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
    bool SinkFull() const { return m_sink.Full(); }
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
#if defined(PEMBLOR_SMALL_LIMITS)
    static constexpr std::size_t kRun = 256; // fuzzing: runs handed on within small inputs
#else
    static constexpr std::size_t kRun = 64 * 1024;
#endif

    std::uint64_t End() const {
        return m_nFlushed + m_nSize;
    }
    void HandOn(std::size_t from, std::size_t to) {
        if (to > from)
            m_sink.Append(
                std::string_view(reinterpret_cast<const char*>(m_data.get()) + from, to - from));
    }

    ByteSink& m_sink;
    bool m_bCanDiscard;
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
    Base64StreamDecoder(BodyWriter& out, bool cutAtZero) : m_out(out), m_bCutAtZero(cutAtZero) {}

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
    // Line ends between groups are skipped here too (they are outside the
    // alphabet).
    std::size_t FeedGroups(const unsigned char* const begin, std::size_t n) {
        if (n < 4)
            return 0;
        unsigned char* const start = m_out.Extend(n / 4 * 3);
        unsigned char* out = start;
        const auto& t = PackedTables();
        const unsigned char* in = begin;
        const unsigned char* const end = begin + n;
        while (end - in >= 4) {
            const std::uint32_t w = t[0][in[0]] | t[1][in[1]] | t[2][in[2]] | t[3][in[3]];
            if (w & kPackedNotBase64) {
                if (in[0] == '\r' && in[1] == '\n') {
                    in += 2;
                    continue;
                }
                if (in[0] == '\n') {
                    ++in;
                    continue;
                }
                break; // the byte loop takes it from here
            }
            out[0] = static_cast<unsigned char>(w >> 16);
            out[1] = static_cast<unsigned char>(w >> 8);
            out[2] = static_cast<unsigned char>(w);
            in += 4;
            if (m_bCutAtZero && ((w - 0x010101u) & ~w & 0x808080u) != 0) {
                const std::size_t keep = out[0] == 0 ? 0 : out[1] == 0 ? 1 : 2;
                m_out.Commit(static_cast<std::size_t>(out - start) + keep);
                m_bOutputCut = true;
                return static_cast<std::size_t>(in - begin);
            }
            out += 3;
        }
        m_out.Commit(static_cast<std::size_t>(out - start));
        return static_cast<std::size_t>(in - begin);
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
    QuotedPrintableLineDecoder(BodyWriter& out, bool cutAtZero)
        : m_out(out), m_bCutAtZero(cutAtZero) {}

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
        const bool cutAtZero = m_bCutAtZero;
        // Common case first: no escape pending and the output not cut yet.
        if (escape == 0 && !cut) {
#if defined(__SSE2__)
            // Sixteen bytes at a time: copy up to the next "=", decode it. The
            // output never runs ahead of the input, so the stores stay inside.
            const __m128i equals = _mm_set1_epi8('=');
            const __m128i zero = _mm_setzero_si128();
            while (i + 16 <= n) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
                if (cutAtZero && _mm_movemask_epi8(_mm_cmpeq_epi8(v, zero)) != 0)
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
                if (b == 0 && cutAtZero) {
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
                    if ((!cutAtZero || !HasZeroByte(word)) && !HasZeroByte(word ^ kEquals)) {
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
                if (c == 0 && cutAtZero) {
                    cut = true;
                    break;
                }
                *out++ = c;
            }
        }
        auto emit = [&](unsigned char b) {
            cut = cut || (b == 0 && cutAtZero);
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
    // Ends the line with `lineEnd` unless it ends in a soft line break; true
    // for a soft line break.
    bool EndLine(std::string_view lineEnd) {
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
            m_out.Append(lineEnd);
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
    bool m_bCutAtZero;
    int m_nEscape = 0; // 0: none, 1: after "=", 2: after "=" and one digit
    unsigned char m_first = 0;
    bool m_bOutputCut = false;
    std::uint64_t m_nTrailingBlanks = 0;
    bool m_bEqualsBeforeBlanks = false;
};

class Base64Decoder : public Decoder {
public:
    Base64Decoder(ByteSink& sink, const DecodeOptions& options)
        : m_out(sink, true), m_base64(m_out, options.form == Form::Page && options.cutAtZero) {}
    void Feed(std::string_view bytes) override { m_base64.Feed(bytes); }
    void Finish() override {
        m_base64.Finish();
        m_out.Flush();
    }
    bool Done() const override { return m_base64.Cut() || m_out.SinkFull(); }

private:
    BodyWriter m_out;
    Base64StreamDecoder m_base64;
};

// Splits the input into lines for the line decoder. Page form: CR bytes are
// dropped and each line ends in LF. Exact form: a CR directly before an LF
// belongs to the line end, which is kept as it stands.
class QuotedPrintableDecoder : public Decoder {
public:
    QuotedPrintableDecoder(ByteSink& sink, const DecodeOptions& options)
        : m_out(sink, options.form == Form::Page && sink.CanDiscard()),
          m_line(m_out, options.form == Form::Page && options.cutAtZero),
          m_bPage(options.form == Form::Page) {}

    void Feed(std::string_view bytes) override {
        if (bytes.empty())
            return;
        if (m_bPage) {
            FeedPage(bytes);
            return;
        }
        m_bLineOpen = true;
        FeedExact(bytes);
    }
    void Finish() override {
        if (m_bLineOpen && m_bPage) {
            m_line.EndLine("\n");
        } else if (m_bLineOpen) {
            // The end of the input ends the last line; a CR there is text
            // after it.
            m_line.EndLine({});
            if (m_bPendingCr)
                m_out.Push('\r');
        }
        m_bLineOpen = false;
        m_bPendingCr = false;
        m_out.Flush();
    }
    bool Done() const override { return m_out.SinkFull(); }

private:
    void FeedPage(std::string_view bytes) {
        std::size_t i = 0;
        // A line the line decoder has begun is finished there.
        if (m_bLineOpen) {
            const std::size_t lf = bytes.find('\n');
            if (lf == std::string_view::npos) {
                FeedPageSlow(bytes);
                return;
            }
            FeedPageSlow(bytes.substr(0, lf + 1));
            i = lf + 1;
        }
        const std::size_t last = bytes.rfind('\n');
        if (last != std::string_view::npos && last >= i) {
            FeedWholeLines(bytes.substr(i, last + 1 - i));
            i = last + 1;
        }
        m_bLineOpen = false;
        if (i < bytes.size())
            FeedPageSlow(bytes.substr(i));
    }
    // Any piece of the page form: the line decoder takes it.
    void FeedPageSlow(std::string_view bytes) {
        const char* p = bytes.data();
        const std::size_t n = bytes.size();
        std::size_t i = 0;
        m_bLineOpen = n > 0;
        while (i < n) {
            const std::size_t at = i + platform::FindEitherByte(p + i, n - i, '\n', '\r');
            if (at > i)
                m_line.Feed(bytes.substr(i, at - i));
            if (at == n)
                return;
            if (p[at] == '\n') {
                m_line.EndLine("\n");
                m_bLineOpen = at + 1 < n;
            }
            i = at + 1; // a CR is dropped
        }
    }
    // Whole lines, each ending in LF, of the page form. A line with a CR
    // before its trailing blanks, or with a zero byte, goes to the line
    // decoder instead.
    void FeedWholeLines(std::string_view lines) {
        const auto* p = reinterpret_cast<const unsigned char*>(lines.data());
        const std::size_t n = lines.size();
        unsigned char* start = m_out.Extend(n);
        unsigned char* out = start;
        std::size_t s = 0;
        while (s < n) {
            const std::size_t lf =
                s +
                static_cast<std::size_t>(
                    static_cast<const unsigned char*>(std::memchr(p + s, '\n', n - s)) - (p + s));
            unsigned char* const lineOut = out;
            if (!DecodeWholeLine(p + s, p + lf, out)) {
                m_out.Commit(static_cast<std::size_t>(lineOut - start));
                FeedPageSlow(lines.substr(s, lf + 1 - s));
                start = m_out.Extend(n - lf);
                out = start;
            }
            s = lf + 1;
        }
        m_out.Commit(static_cast<std::size_t>(out - start));
    }
    // One line [p, e) without its LF, by the rules of the line decoder, its
    // LF included unless it ends in a soft line break. False, with nothing
    // of the line kept, for a CR or a zero byte before the trailing blanks.
    static bool DecodeWholeLine(const unsigned char* p, const unsigned char* e,
                                unsigned char*& outRef) {
        while (e > p && (e[-1] == ' ' || e[-1] == '\t' || e[-1] == '\r'))
            --e;
        unsigned char* out = outRef;
        const auto& hex = HexTable();
#if defined(__SSE2__)
        const __m128i equals = _mm_set1_epi8('=');
        const __m128i cr = _mm_set1_epi8('\r');
        const __m128i zero = _mm_setzero_si128();
#endif
        while (p < e) {
#if defined(__SSE2__)
            if (e - p >= 16) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
                const int special = _mm_movemask_epi8(
                    _mm_or_si128(_mm_cmpeq_epi8(v, equals),
                                 _mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, zero))));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out), v);
                if (special == 0) {
                    p += 16;
                    out += 16;
                    continue;
                }
                const int k = __builtin_ctz(static_cast<unsigned>(special));
                p += k;
                out += k;
            }
#endif
            const unsigned char c = *p;
            if (c == '\r' || c == 0)
                return false;
            if (c != '=') {
                *out++ = c;
                ++p;
                continue;
            }
            if (p + 1 == e) {
                outRef = out; // a soft line break
                return true;
            }
            if (p + 2 < e) {
                const int hi = hex[p[1]];
                const int lo = hex[p[2]];
                if ((hi | lo) >= 0) {
                    const auto b = static_cast<unsigned char>(hi * 16 + lo);
                    if (b == 0)
                        return false;
                    *out++ = b;
                    p += 3;
                    // Escapes often come in runs (the bytes of one character).
                    while (p + 2 < e && *p == '=') {
                        const int h = hex[p[1]];
                        const int l = hex[p[2]];
                        if ((h | l) < 0 || (h | l) == 0)
                            break;
                        *out++ = static_cast<unsigned char>(h * 16 + l);
                        p += 3;
                    }
                    continue;
                }
            }
            *out++ = '=';
            ++p;
        }
        *out++ = '\n';
        outRef = out;
        return true;
    }
    void FeedExact(std::string_view bytes) {
        std::size_t i = 0;
        if (m_bPendingCr) {
            m_bPendingCr = false;
            if (bytes[0] == '\n') {
                m_line.EndLine("\r\n");
                m_bLineOpen = bytes.size() > 1;
                i = 1;
            } else {
                m_line.Feed("\r"); // a CR that ends no line is text
            }
        }
        while (i < bytes.size()) {
            const std::size_t lf = bytes.find('\n', i);
            std::string_view text = bytes.substr(i, lf == std::string_view::npos ? lf : lf - i);
            const bool cr = !text.empty() && text.back() == '\r';
            if (cr)
                text.remove_suffix(1);
            if (!text.empty())
                m_line.Feed(text);
            if (lf == std::string_view::npos) {
                m_bPendingCr = cr;
                return;
            }
            m_line.EndLine(cr ? "\r\n" : "\n");
            m_bLineOpen = lf + 1 < bytes.size();
            i = lf + 1;
        }
    }

    BodyWriter m_out;
    QuotedPrintableLineDecoder m_line;
    bool m_bPage;
    bool m_bLineOpen = false;  // a byte was fed since the last line end
    bool m_bPendingCr = false; // exact form: the input so far ends in a CR
};

class IdentityDecoder : public Decoder {
public:
    IdentityDecoder(ByteSink& sink, const DecodeOptions& options)
        : m_out(sink, true), m_bPage(options.form == Form::Page) {}

    void Feed(std::string_view bytes) override {
        if (!m_bPage) {
            m_out.Append(bytes);
            return;
        }
        const char* p = bytes.data();
        const std::size_t n = bytes.size();
        std::size_t i = 0;
        while (i < n) {
            m_bLineOpen = true;
            const std::size_t at = i + platform::FindEitherByte(p + i, n - i, '\n', '\r');
            if (at > i)
                m_out.Append(bytes.substr(i, at - i));
            if (at == n)
                return;
            if (p[at] == '\n') {
                m_out.Push('\n');
                m_bLineOpen = false;
            }
            i = at + 1; // a CR is dropped
        }
    }
    void Finish() override {
        if (m_bLineOpen)
            m_out.Push('\n');
        m_bLineOpen = false;
        m_out.Flush();
    }
    bool Done() const override { return m_out.SinkFull(); }

private:
    BodyWriter m_out;
    bool m_bPage;
    bool m_bLineOpen = false;
};

} // namespace

Encoding EncodingOf(std::string_view transferEncoding) {
    if (transferEncoding == "base64")
        return Encoding::Base64;
    if (transferEncoding == "quoted-printable")
        return Encoding::QuotedPrintable;
    return Encoding::Identity;
}

std::unique_ptr<Decoder> MakeDecoder(Encoding encoding, ByteSink& sink,
                                     const DecodeOptions& options) {
    switch (encoding) {
    case Encoding::Base64:
        return std::make_unique<Base64Decoder>(sink, options);
    case Encoding::QuotedPrintable:
        return std::make_unique<QuotedPrintableDecoder>(sink, options);
    case Encoding::Identity:
        break;
    }
    return std::make_unique<IdentityDecoder>(sink, options);
}

} // namespace mail::codecs
