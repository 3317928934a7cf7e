#include "transfer_decoding.h"

#include <array>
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

// Decodes one line of base64 in pieces: the line ends at its first zero byte,
// and its output at the first zero byte it produces.
class Base64LineDecoder {
public:
    void Feed(std::string_view piece, BodySink& sink) {
        const auto& table = LookupTable();
        for (const char ch : piece) {
            if (m_bTextEnded)
                return;
            if (ch == '\0') {
                m_bTextEnded = true;
                return;
            }
            m_values[m_nCount++] = table[static_cast<unsigned char>(ch)];
            if (m_nCount == 4)
                EmitGroup(sink);
        }
    }
    void EndLine(BodySink& sink) {
        if (m_nCount > 0) {
            while (m_nCount < 4)
                m_values[m_nCount++] = 0;
            EmitGroup(sink);
        }
        Flush(sink);
        m_nCount = 0;
        m_bTextEnded = false;
        m_bOutputCut = false;
    }

private:
    void EmitGroup(BodySink& sink) {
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
            m_pending.push_back(static_cast<char>(b));
        }
        if (m_pending.size() >= 4096)
            Flush(sink);
    }
    void Flush(BodySink& sink) {
        if (!m_pending.empty())
            sink.Append(m_pending);
        m_pending.clear();
    }

    unsigned char m_values[4] = {};
    int m_nCount = 0;
    bool m_bTextEnded = false;
    bool m_bOutputCut = false;
    std::string m_pending;
};

// Decodes one quoted-printable line in pieces, with the rules of
// DecodeQuotedPrintableLine: the output of a line ends at its first zero byte.
class QuotedPrintableLineDecoder {
public:
    void Feed(std::string_view piece, BodySink& sink) {
        for (const char ch : piece) {
            const auto c = static_cast<unsigned char>(ch);
            if (m_nEscape == 0) {
                if (c == '=')
                    m_nEscape = 1;
                else
                    Put(c);
            } else if (m_nEscape == 1) {
                m_first = c;
                m_nEscape = 2;
            } else {
                m_nEscape = 0;
                Put(static_cast<unsigned char>(QuotedPrintableDigit(m_first) * 16 +
                                               QuotedPrintableDigit(c)));
            }
            if (m_pending.size() >= 4096)
                Flush(sink);
        }
    }
    // True when the line ended in a soft line break.
    bool EndLine(BodySink& sink) {
        bool soft = false;
        if (m_nEscape == 1)
            soft = true;
        else if (m_nEscape == 2)
            Put(static_cast<unsigned char>(QuotedPrintableDigit(m_first) * 16 +
                                           QuotedPrintableDigit(0)));
        if (!soft)
            Put('\n', true);
        Flush(sink);
        m_nEscape = 0;
        m_bOutputCut = false;
        return soft;
    }

private:
    void Put(unsigned char b, bool lineEnd = false) {
        if (lineEnd) {
            m_pending.push_back('\n');
            return;
        }
        if (m_bOutputCut)
            return;
        if (b == 0) {
            m_bOutputCut = true;
            return;
        }
        m_pending.push_back(static_cast<char>(b));
    }
    void Flush(BodySink& sink) {
        if (!m_pending.empty())
            sink.Append(m_pending);
        m_pending.clear();
    }

    int m_nEscape = 0; // 0: none, 1: after "=", 2: after "=" and one digit
    unsigned char m_first = 0;
    bool m_bOutputCut = false;
    std::string m_pending;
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
    Base64LineDecoder base64;
    QuotedPrintableLineDecoder qp;
    while (source.Tell() < end) {
        sink.BeginLine();
        bool ended = false;
        switch (kind) {
        case Kind::Plain:
            ended = mail::ReadBodyLinePieces(source.file(),
                                             [&](std::string_view p) { sink.Append(p); });
            if (ended)
                sink.Append("\n");
            break;
        case Kind::QuotedPrintable:
            ended = mail::ReadBodyLinePieces(source.file(),
                                             [&](std::string_view p) { qp.Feed(p, sink); });
            if (ended)
                qp.EndLine(sink);
            break;
        case Kind::Base64:
            ended = mail::ReadBodyLinePieces(source.file(),
                                             [&](std::string_view p) { base64.Feed(p, sink); });
            if (ended)
                base64.EndLine(sink);
            break;
        }
        if (!ended) {
            sink.DiscardLine();
            return;
        }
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
