#include "part_export.h"

#include <algorithm>

#include "transfer_decoding.h"

namespace render {

namespace {

constexpr std::size_t kRun = 64 * 1024;

// Collects output and hands it to the writer in runs. A line end can be held
// back until more output follows, so that the last one of a range can be
// dropped.
class Output {
public:
    explicit Output(const PartWriter& write) : m_write(write) {}

    void Put(char c) {
        FlushLineEnd();
        m_buffer.push_back(c);
        if (m_buffer.size() >= kRun)
            Flush();
    }
    void Put(std::string_view bytes) {
        FlushLineEnd();
        m_buffer.append(bytes);
        if (m_buffer.size() >= kRun)
            Flush();
    }
    void LineEnd(bool bCr) {
        FlushLineEnd();
        m_pendingEnd = bCr ? "\r\n" : "\n";
    }
    // Ends the output; the held line end is written unless it is dropped.
    bool Finish(bool bDropLineEnd) {
        if (!bDropLineEnd)
            FlushLineEnd();
        Flush();
        return m_bOk;
    }
    bool Ok() const { return m_bOk; }
    std::uint64_t Written() const { return m_nWritten; }

private:
    void FlushLineEnd() {
        if (m_pendingEnd.empty())
            return;
        const std::string_view end = m_pendingEnd;
        m_pendingEnd = {};
        Put(end);
    }
    void Flush() {
        if (m_buffer.empty() || !m_bOk)
            return;
        m_bOk = m_write(m_buffer);
        if (m_bOk)
            m_nWritten += m_buffer.size();
        m_buffer.clear();
    }

    const PartWriter& m_write;
    std::string m_buffer;
    std::string_view m_pendingEnd;
    std::uint64_t m_nWritten = 0;
    bool m_bOk = true;
};

class Base64Stream {
public:
    explicit Base64Stream(Output& out) : m_out(out) {}
    void Feed(std::string_view bytes) {
        for (const char ch : bytes) {
            const auto c = static_cast<unsigned char>(ch);
            if (c == '=') {
                EndGroup();
                continue;
            }
            const int v = Base64Value(c);
            if (v < 0)
                continue;
            m_values[m_nCount++] = static_cast<unsigned char>(v);
            if (m_nCount == 4) {
                const unsigned char out[3] = {
                    static_cast<unsigned char>(m_values[0] << 2 | m_values[1] >> 4),
                    static_cast<unsigned char>(m_values[1] << 4 | m_values[2] >> 2),
                    static_cast<unsigned char>(m_values[2] << 6 | m_values[3])};
                m_out.Put(std::string_view(reinterpret_cast<const char*>(out), 3));
                m_nCount = 0;
            }
        }
    }
    // A group cut short: two characters give one byte, three give two.
    void EndGroup() {
        if (m_nCount >= 2)
            m_out.Put(static_cast<char>(m_values[0] << 2 | m_values[1] >> 4));
        if (m_nCount == 3)
            m_out.Put(static_cast<char>(m_values[1] << 4 | m_values[2] >> 2));
        m_nCount = 0;
    }

private:
    Output& m_out;
    unsigned char m_values[4] = {};
    int m_nCount = 0;
};

// Quoted-printable by RFC 2045: trailing blanks of a line are dropped, a final
// "=" joins the line to the next, "=" and two hexadecimal digits give a byte,
// any other "=" stays as it is.
class QuotedPrintableStream {
public:
    explicit QuotedPrintableStream(Output& out) : m_out(out) {}
    void Feed(std::string_view bytes) {
        for (const char ch : bytes)
            Byte(static_cast<unsigned char>(ch));
    }
    void End() {
        // The end of the range ends the last line; a final "=" adds nothing.
        m_blanks.clear();
        if (m_state == State::Hex) {
            m_out.Put('=');
            m_out.Put(static_cast<char>(m_first));
        }
        if (m_bCr)
            m_out.Put('\r');
        m_state = State::Text;
    }

private:
    enum class State { Text, Equals, Hex };

    void Byte(unsigned char c) {
        if (m_bCr && c != '\n') {
            // A CR that ends no line is text.
            m_bCr = false;
            Text('\r');
        }
        if (c == '\r') {
            m_bCr = true;
            return;
        }
        if (c == '\n') {
            const bool bCr = m_bCr;
            m_bCr = false;
            m_blanks.clear();
            if (m_state == State::Hex) {
                m_out.Put('=');
                m_out.Put(static_cast<char>(m_first));
            }
            const bool bSoft = m_state == State::Equals;
            m_state = State::Text;
            if (!bSoft)
                m_out.LineEnd(bCr);
            return;
        }
        Text(c);
    }
    void Text(unsigned char c) {
        switch (m_state) {
        case State::Text:
            if (c == ' ' || c == '\t') {
                m_blanks.push_back(static_cast<char>(c));
                return;
            }
            FlushBlanks();
            if (c == '=')
                m_state = State::Equals;
            else
                m_out.Put(static_cast<char>(c));
            return;
        case State::Equals:
            if (c == ' ' || c == '\t') {
                m_blanks.push_back(static_cast<char>(c));
                return;
            }
            if (HexDigitValue(c) >= 0 && m_blanks.empty()) {
                m_first = c;
                m_state = State::Hex;
                return;
            }
            m_state = State::Text;
            m_out.Put('=');
            FlushBlanks();
            Text(c);
            return;
        case State::Hex:
            m_state = State::Text;
            if (HexDigitValue(c) >= 0) {
                m_out.Put(static_cast<char>(HexDigitValue(m_first) * 16 + HexDigitValue(c)));
                return;
            }
            m_out.Put('=');
            m_out.Put(static_cast<char>(m_first));
            Text(c);
            return;
        }
    }
    void FlushBlanks() {
        if (!m_blanks.empty())
            m_out.Put(m_blanks);
        m_blanks.clear();
    }

    Output& m_out;
    State m_state = State::Text;
    unsigned char m_first = 0;
    bool m_bCr = false;
    std::string m_blanks;
};

// Copies bytes, holding back a final line end.
class PlainStream {
public:
    explicit PlainStream(Output& out) : m_out(out) {}
    void Feed(std::string_view bytes) {
        for (const char c : bytes) {
            if (m_bCr && c != '\n') {
                m_bCr = false;
                m_out.Put('\r');
            }
            if (c == '\r') {
                m_bCr = true;
            } else if (c == '\n') {
                m_out.LineEnd(m_bCr);
                m_bCr = false;
            } else {
                m_out.Put(c);
            }
        }
    }
    void End() {
        if (m_bCr)
            m_out.Put('\r');
    }

private:
    Output& m_out;
    bool m_bCr = false;
};

} // namespace

PartExport ExportPart(const std::string& mailPath, const mail::MimePart& part, bool endsAtDelimiter,
                      const PartWriter& write) {
    PartExport result;
    mail::MailSource source;
    if (!source.Open(mailPath))
        return result;
    result.opened = true;
    const std::uint64_t size = source.file()->Size();
    std::uint64_t end = part.bodyOffset + part.bodyLength;
    if (end < part.bodyOffset || end > size) {
        result.truncated = true;
        end = size;
    }
    Output out(write);
    const std::string& encoding = part.contentTransferEncoding.value;
    Base64Stream base64(out);
    QuotedPrintableStream qp(out);
    PlainStream plain(out);
    const bool bBase64 = encoding == "base64";
    const bool bQp = encoding == "quoted-printable";
    if (part.bodyOffset < end && source.SeekTo(part.bodyOffset) == part.bodyOffset) {
        std::uint64_t pos = part.bodyOffset;
        while (pos < end && out.Ok()) {
            std::string_view chunk = source.file()->Peek();
            if (chunk.empty()) {
                result.truncated = true;
                break;
            }
            chunk = chunk.substr(
                0, static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), end - pos)));
            if (bBase64)
                base64.Feed(chunk);
            else if (bQp)
                qp.Feed(chunk);
            else
                plain.Feed(chunk);
            source.file()->Consume(chunk.size());
            pos += chunk.size();
        }
    }
    if (bBase64)
        base64.EndGroup();
    else if (bQp)
        qp.End();
    else
        plain.End();
    const bool bOk = out.Finish(endsAtDelimiter && !result.truncated);
    result.writeFailed = !bOk;
    result.written = out.Written();
    result.complete = bOk && !result.truncated;
    return result;
}

std::uint64_t EstimateDecodedSize(const mail::MimePart& part) {
    const std::string& encoding = part.contentTransferEncoding.value;
    if (encoding == "base64")
        return part.bodyLength / 78 * 57 + part.bodyLength % 78 * 3 / 4; // 76 characters a line
    return part.bodyLength;
}

} // namespace render
