#include "inline_parts.h"

#include <sys/stat.h>

#include <algorithm>

#include "part_export.h"

namespace render {

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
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
    mail::MimePart range;
    range.bodyOffset = part->bodyOffset;
    range.bodyLength = part->bodyLength;
    range.contentTransferEncoding.value = part->transferEncoding;
    std::string decoded;
    const PartExport result =
        ExportPart(m_path, range, part->endsAtDelimiter, [&](std::string_view piece) {
            if (piece.size() > limit - decoded.size())
                return false;
            decoded.append(piece);
            return true;
        });
    if (!result.complete)
        return false;
    contentType = part->contentType;
    bytes = std::move(decoded);
    return true;
}

} // namespace render
