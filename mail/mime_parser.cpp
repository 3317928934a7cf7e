// The MIME entity parser: header blocks, multipart splitting and body ranges.
#include "mail_source.h"

#include "ascii.h"

#include <algorithm>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace mail {

namespace {

constexpr std::string_view kContentType = "content-type";
constexpr std::string_view kContentTransferEncoding = "content-transfer-encoding";
constexpr std::string_view kContentDisposition = "content-disposition";
constexpr const char* kDefaultContentType = "text/plain; charset=us-ascii";
// The body parts of a digest are mails (RFC 2046 5.1.5).
constexpr const char* kDigestPartType = "message/rfc822";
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

// A body line read as a delimiter candidate: its first bytes, enough to tell
// whether it is a delimiter line, and whether all bytes past those are blanks.
struct LineHead {
    std::string text;
    bool restBlank = true;
};

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// Reads one body line but keeps at most `cap` bytes of it, so that long body
// lines are not held in memory.
bool ReadLineHead(FileHandle file, LineHead& head, std::size_t cap) {
    head.text.clear();
    head.restBlank = true;
    return ReadBodyLinePieces(file, [&](std::string_view piece) {
        if (head.text.size() < cap) {
            const std::size_t take = std::min(piece.size(), cap - head.text.size());
            head.text.append(piece.substr(0, take));
            piece.remove_prefix(take);
        }
        if (head.restBlank && !std::all_of(piece.begin(), piece.end(), IsBlank))
            head.restBlank = false;
    });
}

// True when the line is `delimiter` followed only by SP and TAB bytes.
bool IsDelimiterLine(const LineHead& head, const std::string& delimiter) {
    const std::string& t = head.text;
    return head.restBlank && t.size() >= delimiter.size() &&
           t.compare(0, delimiter.size(), delimiter) == 0 &&
           std::all_of(t.begin() + static_cast<std::ptrdiff_t>(delimiter.size()), t.end(), IsBlank);
}

enum class LineRead { End, Skipped, Read };

bool StartsCandidate(char c) {
    return c == '-' || c == '\r';
}

// Position of the first LF in [p, p + n) whose next byte, also in the range,
// is "-" or CR; n when there is none.
std::size_t FindCandidateLineEnd(const char* p, std::size_t n) {
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i dash = _mm_set1_epi8('-');
    const __m128i cr = _mm_set1_epi8('\r');
    for (; i + 17 <= n; i += 16) {
        const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 1));
        const int ends = _mm_movemask_epi8(_mm_cmpeq_epi8(here, lf));
        if (ends == 0)
            continue;
        const int starts =
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(next, dash), _mm_cmpeq_epi8(next, cr)));
        if ((ends & starts) != 0)
            return i +
                   static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(ends & starts)));
    }
#endif
    for (; i + 1 < n; ++i) {
        if (p[i] == '\n' && StartsCandidate(p[i + 1]))
            return i;
    }
    return n;
}

// Reads the next body line as a delimiter candidate. A line whose first byte is
// neither "-" nor CR cannot be a delimiter line once its CRs are dropped: such
// lines are passed over, as many as follow each other, without being
// collected.
LineRead ReadDelimiterCandidate(FileHandle file, LineHead& head, std::size_t cap) {
    std::string_view avail = file->Peek();
    if (avail.empty())
        return LineRead::End;
    if (StartsCandidate(avail[0]))
        return ReadLineHead(file, head, cap) ? LineRead::Read : LineRead::End;
    for (;;) {
        const std::size_t lf = FindCandidateLineEnd(avail.data(), avail.size());
        if (lf != avail.size()) {
            file->Consume(lf + 1);
            return LineRead::Skipped;
        }
        // The line after the last LF here begins in the next read.
        file->Consume(avail.size());
        if (avail.back() == '\n')
            return LineRead::Skipped;
        avail = file->Peek();
        if (avail.empty())
            return LineRead::Skipped; // the end of the file ended the line
    }
}

// The delimiter lines of the multipart entities that enclose the one being
// read, innermost last.
struct Delimiters {
    std::string delimiter;
    std::string closeDelimiter;
};

bool IsEnclosingDelimiterLine(const LineHead& head, const std::vector<Delimiters>& enclosing) {
    return std::any_of(enclosing.begin(), enclosing.end(), [&](const Delimiters& d) {
        return IsDelimiterLine(head, d.delimiter) || IsDelimiterLine(head, d.closeDelimiter);
    });
}

void ParseEntity(MimePart& part, FileHandle file, unsigned depth,
                 std::vector<Delimiters>& enclosing, std::size_t enclosingCap,
                 const char* defaultType) {
    std::string line;
    while (ReadHeaderLine(file, line) && !line.empty())
        ParseHeaderField(part, line);
    part.bodyOffset = file->Tell();
    if (part.contentType.value.empty())
        part.contentType.Parse(defaultType);
    if (part.contentType.value != "multipart" || depth >= kMaxMultipartDepth)
        return;

    std::string boundary;
    part.contentType.GetParam("boundary", boundary);
    const std::string delimiter = "--" + boundary;
    const std::string closeDelimiter = delimiter + "--";
    // One byte more than the longest delimiter tells a longer line apart.
    const std::size_t cap = std::max(closeDelimiter.size() + 1, enclosingCap);
    const char* childType =
        part.contentType.subtype == "digest" ? kDigestPartType : kDefaultContentType;
    LineHead head;
    for (;;) {
        const std::uint64_t lineStart = file->Tell();
        const LineRead read = ReadDelimiterCandidate(file, head, cap);
        if (read == LineRead::End) {
            // No close delimiter: the last part runs to the end of the file.
            if (!part.children.empty()) {
                MimePart& last = part.children.back();
                last.bodyLength = lineStart > last.bodyOffset ? lineStart - last.bodyOffset : 0;
            }
            break;
        }
        if (read == LineRead::Skipped)
            continue;
        const bool isClose = IsDelimiterLine(head, closeDelimiter);
        const bool isOwn = isClose || IsDelimiterLine(head, delimiter);
        // A delimiter of an enclosing entity ends this one as its close
        // delimiter would, and is read again there.
        const bool isEnclosing = !isOwn && IsEnclosingDelimiterLine(head, enclosing);
        if (!isOwn && !isEnclosing)
            continue;
        if (!part.children.empty())
            part.children.back().bodyLength = lineStart - part.children.back().bodyOffset;
        if (isEnclosing) {
            file->Seek(static_cast<std::int64_t>(lineStart), SeekOrigin::Begin);
            break;
        }
        if (isClose)
            break;
        MimePart child;
        enclosing.push_back(Delimiters{delimiter, closeDelimiter});
        ParseEntity(child, file, depth + 1, enclosing, cap, childType);
        enclosing.pop_back();
        child.bodyOffset = file->Tell();
        part.children.push_back(std::move(child));
    }
}

} // namespace

void MimePart::Parse(FileHandle file) {
    if (file != kInvalidFile) {
        std::vector<Delimiters> enclosing;
        ParseEntity(*this, file, 0, enclosing, 0, kDefaultContentType);
    }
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
