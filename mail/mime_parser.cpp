// The MIME entity parser: header blocks, multipart splitting and body ranges.
#include "mail_source.h"

#include "ascii.h"

#include <algorithm>

namespace mail {

namespace {

constexpr std::string_view kContentType = "content-type";
constexpr std::string_view kContentTransferEncoding = "content-transfer-encoding";
constexpr std::string_view kContentDisposition = "content-disposition";
constexpr const char* kDefaultContentType = "text/plain; charset=us-ascii";
constexpr std::string_view kContentId = "content-id";

bool IsBlankByte(char c) {
    return c == ' ' || c == '\t';
}

// Keeps the first Content-ID field of the part; its name is compared whole.
bool ParseContentId(MimePart& part, const std::string& line, std::size_t colon) {
    std::size_t nameEnd = colon;
    while (nameEnd > 0 && IsBlankByte(line[nameEnd - 1]))
        --nameEnd;
    if (nameEnd != kContentId.size())
        return false;
    for (std::size_t i = 0; i < nameEnd; ++i)
        if (LowerAsciiChar(line[i]) != kContentId[i])
            return false;
    if (part.contentId.empty()) {
        std::size_t first = colon + 1;
        std::size_t last = line.size();
        while (first < last && IsBlankByte(line[first]))
            ++first;
        while (last > first && IsBlankByte(line[last - 1]))
            --last;
        part.contentId = line.substr(first, last - first);
    }
    return true;
}

void ParseHeaderField(MimePart& part, const std::string& line) {
    const std::size_t colon = line.find(':');
    if (colon != std::string::npos && ParseContentId(part, line, colon))
        return;
    const std::size_t nameLength = colon == std::string::npos ? line.size() : colon;
    // Only the first bytes of the name take part in the comparison; lower-case
    // just those.
    std::string name = line.substr(0, std::min(nameLength, kContentTransferEncoding.size()));
    ToLowerAscii(name);
    auto matches = [&](std::string_view prefix) {
        return name.size() >= prefix.size() && name.compare(0, prefix.size(), prefix) == 0;
    };
    FieldValue* field = nullptr;
    if (matches(kContentType))
        field = &part.contentType;
    else if (matches(kContentTransferEncoding))
        field = &part.contentTransferEncoding;
    else if (matches(kContentDisposition))
        field = &part.contentDisposition;
    if (!field)
        return;
    // A line without a colon is its own field body.
    std::string body = colon == std::string::npos ? line : line.substr(colon + 1);
    const std::size_t first = body.find_first_not_of(" \t");
    if (first != std::string::npos && first > 0)
        body.erase(0, first);
    field->Parse(body);
}

// Reads one body line but keeps at most `cap` bytes of it: enough to tell
// whether it equals a delimiter without holding long body lines in memory.
bool ReadLineHead(FileHandle file, std::string& line, std::size_t cap) {
    line.clear();
    return ReadBodyLinePieces(file, [&](std::string_view piece) {
        if (line.size() < cap)
            line.append(piece.substr(0, cap - line.size()));
    });
}

enum class LineRead { End, Skipped, Read };

// Reads the next body line as a delimiter candidate. A line whose first byte is
// neither "-" nor CR cannot equal a delimiter once its CRs are dropped: it is
// passed over without being collected.
LineRead ReadDelimiterCandidate(FileHandle file, std::string& line, std::size_t cap) {
    std::string_view avail = file->Peek();
    if (avail.empty())
        return LineRead::End;
    if (avail[0] != '-' && avail[0] != '\r') {
        for (;;) {
            const std::size_t lf = avail.find('\n');
            if (lf != std::string_view::npos) {
                file->Consume(lf + 1);
                return LineRead::Skipped;
            }
            file->Consume(avail.size());
            avail = file->Peek();
            if (avail.empty())
                return LineRead::End;
        }
    }
    return ReadLineHead(file, line, cap) ? LineRead::Read : LineRead::End;
}

void ParseEntity(MimePart& part, FileHandle file, unsigned depth) {
    std::string line;
    while (ReadHeaderLine(file, line) && !line.empty())
        ParseHeaderField(part, line);
    part.bodyOffset = file->Tell();
    if (part.contentType.value.empty())
        part.contentType.Parse(kDefaultContentType);
    if (part.contentType.value != "multipart" || depth >= kMaxMultipartDepth)
        return;

    std::string boundary;
    part.contentType.GetParam("boundary", boundary);
    const std::string delimiter = "--" + boundary;
    const std::string closeDelimiter = delimiter + "--";
    // One byte more than the longest delimiter tells a longer line apart.
    const std::size_t cap = closeDelimiter.size() + 1;
    for (;;) {
        const std::uint64_t lineStart = file->Tell();
        const LineRead read = ReadDelimiterCandidate(file, line, cap);
        if (read == LineRead::End)
            break;
        if (read == LineRead::Skipped)
            continue;
        const bool isClose = line == closeDelimiter;
        if (!isClose && line != delimiter)
            continue;
        if (!part.children.empty())
            part.children.back().bodyLength = lineStart - part.children.back().bodyOffset;
        if (isClose)
            break;
        MimePart child;
        ParseEntity(child, file, depth + 1);
        child.bodyOffset = file->Tell();
        part.children.push_back(std::move(child));
    }
}

} // namespace

bool MimePart::Parse(FileHandle file) {
    if (file != kInvalidFile)
        ParseEntity(*this, file, 0);
    return true;
}

bool MailSource::Parse() {
    if (!m_file)
        return false;
    root.Parse(file());
    if (root.contentType.value != "multipart") {
        SeekFromEnd(0);
        const std::uint64_t size = Tell();
        // A file that shrank below the header block gives an empty body.
        root.bodyLength = size > root.bodyOffset ? size - root.bodyOffset : 0;
    }
    SeekTo(0);
    return true;
}

} // namespace mail
