/*
 * Streams one part's decoded bytes to a caller's writer and reports the outcome. ExportPart opens
 * the mail and lets mail::DecodeBody push pieces into a WriterSink, whose final state, with the
 * reader's truncation flag, fills the result. The size estimate reads no body at all.
 */
#include "part_export.h"

#include "body_reader.h"

namespace render {

namespace {

// Hands the decoded bytes to the writer until it refuses them.
class WriterSink : public mail::codecs::ByteSink {
public:
    explicit WriterSink(const PartWriter& write) : m_write(write) {}
    void Append(std::string_view bytes) override {
        if (!m_bOk || bytes.empty())
            return;
        // The first refusal is final: later pieces are dropped, and the refused one is not counted
        // as written.
        m_bOk = m_write(bytes);
        if (m_bOk)
            m_nWritten += bytes.size();
    }
    bool Full() const override { return !m_bOk; }
    bool Ok() const { return m_bOk; }
    std::uint64_t Written() const { return m_nWritten; }

private:
    const PartWriter& m_write;
    std::uint64_t m_nWritten = 0;
    bool m_bOk = true;
};

} // namespace

PartExport ExportPart(const mail::MailFile& mail, const mail::MimePart& part, bool endsAtDelimiter,
                      const PartWriter& write) {
    PartExport result;
    mail::MailSource source;
    if (!source.OpenMail(mail))
        return result;
    result.opened = true;
    WriterSink sink(write);
    const mail::BodyRead read = mail::DecodeBody(
        source, part, sink,
        mail::BodyOptions{.form = mail::codecs::Form::Exact, .endsAtDelimiter = endsAtDelimiter});
    result.truncated = read.truncated;
    result.writeFailed = !sink.Ok();
    result.written = sink.Written();
    result.complete = sink.Ok() && !read.truncated;
    return result;
}

std::uint64_t EstimateDecodedSize(const mail::MimePart& part) {
    const std::string& encoding = part.contentTransferEncoding.value;
    // A full line is 76 characters plus CRLF and holds 57 bytes, so a length of 200 gives 2 * 57 +
    // 44 * 3 / 4 = 147.
    if (encoding == "base64")
        return part.bodyLength / 78 * 57 + part.bodyLength % 78 * 3 / 4; // 76 characters a line
    return part.bodyLength;
}

} // namespace render
