/*
 * Streams a part's body range from the mail file through a transfer decoder into a sink, one
 * buffered piece at a time. The page form may read past the range to finish its last line, while
 * the exact form stops at the range or the file's end. The helpers share the source's single file
 * position, so DecodeBody seeks to the body before it feeds.
 */
#include "body_reader.h"

#include <algorithm>

namespace mail {

namespace {

// Feeds the bytes from the current position up to `end`; false when the file
// ended first.
bool FeedRange(platform::InputFile& file, std::uint64_t end, codecs::Decoder& decoder,
               bool& lineOpen) {
    // A decoder that is done ends the loop early and still counts as success; only running out of
    // file returns false.
    while (!decoder.Done() && file.Tell() < end) {
        const std::string_view avail = file.Peek();
        if (avail.empty())
            return false;
        const auto take =
            static_cast<std::size_t>(std::min<std::uint64_t>(avail.size(), end - file.Tell()));
        decoder.Feed(avail.substr(0, take));
        file.Consume(take);
        lineOpen = avail[take - 1] != '\n';
    }
    return true;
}

// Feeds the rest of the current line, its LF included.
void FeedRestOfLine(platform::InputFile& file, codecs::Decoder& decoder) {
    while (!decoder.Done()) {
        const std::string_view avail = file.Peek();
        if (avail.empty())
            return;
        const std::size_t lf = avail.find('\n');
        const std::size_t take = lf == std::string_view::npos ? avail.size() : lf + 1;
        decoder.Feed(avail.substr(0, take));
        file.Consume(take);
        if (lf != std::string_view::npos)
            return;
    }
}

// The end of the range without the line break that ends it.
std::uint64_t EndBeforeLineBreak(MailSource& source, std::uint64_t start, std::uint64_t end) {
    // With start 10 and end 50, a CR LF in bytes 48 and 49 gives 48, and a lone LF gives 49.
    // Reading them moves the file position, so the caller must seek again.
    unsigned char byte = 0;
    if (end == start || source.SeekTo(end - 1) != end - 1 || !source.file()->ReadByte(byte) ||
        byte != '\n')
        return end;
    --end;
    // The check against start keeps a CR that lies before the range from being counted.
    if (end > start && source.SeekTo(end - 1) == end - 1 && source.file()->ReadByte(byte) &&
        byte == '\r')
        --end;
    return end;
}

} // namespace

BodyRead DecodeBody(MailSource& source, const MimePart& part, codecs::ByteSink& sink,
                    const BodyOptions& options) {
    BodyRead result;
    if (!source.IsOpen())
        return result;
    const auto decoder =
        codecs::MakeDecoder(codecs::EncodingOf(part.contentTransferEncoding.value), sink,
                            codecs::DecodeOptions{options.form, options.cutAtZero});
    platform::InputFile& file = *source.file();
    std::uint64_t end = part.bodyOffset + part.bodyLength;
    bool lineOpen = false;
    if (options.form == codecs::Form::Page) {
        source.SeekTo(part.bodyOffset);
        if (FeedRange(file, end, *decoder, lineOpen) && lineOpen)
            FeedRestOfLine(file, *decoder);
    } else {
        const std::uint64_t size = file.Size();
        // The first test catches a sum that wrapped around. Offset 80 and length 50 in a file of
        // 100 bytes give 130, which is cut to 100 and reported as truncated.
        if (end < part.bodyOffset || end > size) {
            result.truncated = true;
            end = size;
        } else if (options.endsAtDelimiter) {
            end = EndBeforeLineBreak(source, part.bodyOffset, end);
        }
        if (part.bodyOffset < end && source.SeekTo(part.bodyOffset) == part.bodyOffset &&
            !FeedRange(file, end, *decoder, lineOpen))
            result.truncated = true;
    }
    // Needed after an early stop too: Finish ends an open group or line and flushes the bytes the
    // decoder still holds.
    decoder->Finish();
    return result;
}

void MailSource::ReadBody(const MimePart& part, std::string& body) {
    class StringSink : public codecs::ByteSink {
    public:
        explicit StringSink(std::string& s) : m_out(s) {}
        void Append(std::string_view bytes) override { m_out.append(bytes); }
        void Mark() override { m_nMark = m_out.size(); }
        void DiscardToMark() override { m_out.resize(m_nMark); }

    private:
        std::string& m_out;
        std::size_t m_nMark = 0;
    } sink(body);
    // Cleared first because the sink appends; a closed source therefore leaves body empty.
    body.clear();
    DecodeBody(*this, part, sink);
}

} // namespace mail
