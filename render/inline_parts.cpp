#include "inline_parts.h"

#include <sys/stat.h>

#include <algorithm>

#include "mail_source.h"

namespace render {

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

int Base64Digit(unsigned char c) {
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

int HexDigit(unsigned char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

void CollectParts(const mail::MimePart& part, bool isChild, std::vector<InlinePart>& parts) {
    if (part.contentType.value == "multipart") {
        for (const mail::MimePart& child : part.children)
            CollectParts(child, true, parts);
        return;
    }
    std::string id = ContentIdKey(part.contentId);
    if (id.empty())
        return;
    InlinePart inlinePart;
    inlinePart.contentId = std::move(id);
    inlinePart.contentType = part.contentType.value;
    if (!part.contentType.subtype.empty())
        inlinePart.contentType += "/" + part.contentType.subtype;
    inlinePart.transferEncoding = part.contentTransferEncoding.value;
    inlinePart.bodyOffset = part.bodyOffset;
    inlinePart.bodyLength = part.bodyLength;
    inlinePart.endsAtDelimiter = isChild;
    parts.push_back(std::move(inlinePart));
}

} // namespace

std::string ContentIdKey(std::string_view fieldBody) {
    while (!fieldBody.empty() && IsBlank(fieldBody.front()))
        fieldBody.remove_prefix(1);
    while (!fieldBody.empty() && IsBlank(fieldBody.back()))
        fieldBody.remove_suffix(1);
    if (fieldBody.size() >= 2 && fieldBody.front() == '<' && fieldBody.back() == '>')
        fieldBody = fieldBody.substr(1, fieldBody.size() - 2);
    return std::string(fieldBody);
}

BinaryDecoder::BinaryDecoder(const std::string& transferEncoding, std::size_t limit)
    : m_kind(transferEncoding == "base64"             ? Kind::Base64
             : transferEncoding == "quoted-printable" ? Kind::QuotedPrintable
                                                      : Kind::Identity),
      m_nLimit(limit) {}

bool BinaryDecoder::Put(std::string_view bytes) {
    // Unencoded bodies may hold the line break that belongs to a delimiter.
    const std::size_t room = m_kind == Kind::Identity ? m_nLimit + 2 : m_nLimit;
    if (m_out.size() + bytes.size() > room) {
        m_bFailed = true;
        return false;
    }
    m_out.append(bytes);
    return true;
}

bool BinaryDecoder::PutBase64Group() {
    const unsigned char* g = m_group;
    const unsigned char bytes[3] = {static_cast<unsigned char>(g[0] << 2 | g[1] >> 4),
                                    static_cast<unsigned char>(g[1] << 4 | g[2] >> 2),
                                    static_cast<unsigned char>(g[2] << 6 | g[3])};
    const std::size_t count = m_nGroup <= 1 ? 0 : static_cast<std::size_t>(m_nGroup - 1);
    m_nGroup = 0;
    std::fill(std::begin(m_group), std::end(m_group), 0);
    return Put(std::string_view(reinterpret_cast<const char*>(bytes), count));
}

bool BinaryDecoder::PutQuotedPrintableLine(bool last) {
    std::string_view line(m_line);
    while (!line.empty() && IsBlank(line.back()))
        line.remove_suffix(1);
    const bool soft = !line.empty() && line.back() == '=';
    if (soft)
        line.remove_suffix(1);
    if (m_bLineBreakPending && !Put("\r\n"))
        return false;
    std::string decoded;
    decoded.reserve(line.size());
    for (std::size_t i = 0; i < line.size(); ++i) {
        int hi = -1, lo = -1;
        if (line[i] == '=' && i + 2 < line.size()) {
            hi = HexDigit(static_cast<unsigned char>(line[i + 1]));
            lo = HexDigit(static_cast<unsigned char>(line[i + 2]));
        }
        if (hi >= 0 && lo >= 0) {
            decoded.push_back(static_cast<char>(hi * 16 + lo));
            i += 2;
        } else {
            decoded.push_back(line[i]);
        }
    }
    m_line.clear();
    m_bLineBreakPending = !soft && !last;
    return Put(decoded);
}

bool BinaryDecoder::Feed(std::string_view raw) {
    if (m_bFailed)
        return false;
    switch (m_kind) {
    case Kind::Identity:
        return Put(raw);
    case Kind::Base64:
        for (const char c : raw) {
            if (c == '=') {
                if (!PutBase64Group())
                    return false;
                continue;
            }
            const int value = Base64Digit(static_cast<unsigned char>(c));
            if (value < 0)
                continue;
            m_group[m_nGroup++] = static_cast<unsigned char>(value);
            if (m_nGroup == 4 && !PutBase64Group())
                return false;
        }
        return true;
    case Kind::QuotedPrintable:
        for (const char c : raw) {
            if (c == '\n') {
                if (!PutQuotedPrintableLine(false))
                    return false;
            } else if (c != '\r') {
                m_line.push_back(c);
                // A decoded line is at least a third of its text.
                if (m_line.size() > 3 * m_nLimit + 3) {
                    m_bFailed = true;
                    return false;
                }
            }
        }
        return true;
    }
    return false;
}

bool BinaryDecoder::Finish(bool endsAtDelimiter) {
    if (m_bFailed)
        return false;
    switch (m_kind) {
    case Kind::Identity:
        if (endsAtDelimiter && !m_out.empty() && m_out.back() == '\n') {
            m_out.pop_back();
            if (!m_out.empty() && m_out.back() == '\r')
                m_out.pop_back();
        }
        m_bFailed = m_out.size() > m_nLimit;
        return !m_bFailed;
    case Kind::Base64:
        return PutBase64Group();
    case Kind::QuotedPrintable:
        if (!m_line.empty() && !PutQuotedPrintableLine(true))
            return false;
        // The line break of the last line belongs to the delimiter after it.
        if (m_bLineBreakPending && !endsAtDelimiter && !Put("\r\n"))
            return false;
        m_bLineBreakPending = false;
        return true;
    }
    return false;
}

void InlineParts::Clear() {
    m_path.clear();
    m_stamp = {};
    m_parts.clear();
}

bool InlineParts::Stamp(const std::string& path, FileStamp& stamp) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    stamp.device = st.st_dev;
    stamp.inode = st.st_ino;
    stamp.size = static_cast<std::uint64_t>(st.st_size);
    stamp.mtimeSec = st.st_mtim.tv_sec;
    stamp.mtimeNsec = st.st_mtim.tv_nsec;
    return true;
}

void InlineParts::Take(const std::string& path, const mail::MimePart& root) {
    Clear();
    if (!Stamp(path, m_stamp))
        return;
    CollectParts(root, false, m_parts);
    if (!m_parts.empty())
        m_path = path;
}

bool InlineParts::Read(const std::string& id, std::string& contentType, std::string& bytes,
                       std::size_t limit) const {
    const auto part = std::find_if(m_parts.begin(), m_parts.end(),
                                   [&](const InlinePart& p) { return p.contentId == id; });
    if (id.empty() || part == m_parts.end())
        return false;
    // Only the file that was parsed, as it was.
    FileStamp now;
    if (!Stamp(m_path, now) || !(now == m_stamp))
        return false;
    mail::MailSource source;
    if (!source.Open(m_path) || source.SeekTo(part->bodyOffset) != part->bodyOffset)
        return false;
    BinaryDecoder decoder(part->transferEncoding, limit);
    std::uint64_t left = part->bodyLength;
    while (left > 0) {
        const std::string_view avail = source.file()->Peek();
        if (avail.empty())
            break;
        const std::size_t take =
            static_cast<std::size_t>(std::min<std::uint64_t>(left, avail.size()));
        if (!decoder.Feed(avail.substr(0, take)))
            return false;
        source.file()->Consume(take);
        left -= take;
    }
    if (!decoder.Finish(part->endsAtDelimiter))
        return false;
    contentType = part->contentType;
    bytes = std::move(decoder.Output());
    return true;
}

} // namespace render
