// The parts of the shown mail that its pages may show inline, by the cid:
// URLs that name their Content-ID: found when the mail is parsed, read and
// decoded from the file only when a page asks for one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "mime_part.h"

namespace render {

// No part is served larger than this, decoded.
inline constexpr std::size_t kMaxInlinePartSize = 64u << 20;

struct InlinePart {
    std::string contentId;        // without angle brackets
    std::string contentType;      // "type/subtype"
    std::string transferEncoding; // lower-case; empty for none
    std::uint64_t bodyOffset = 0;
    std::uint64_t bodyLength = 0;
    // The body ends before a delimiter line, whose line break belongs to it.
    bool endsAtDelimiter = false;
};

// The Content-ID of a field body as a cid: URL names it: surrounding blanks
// and angle brackets dropped.
std::string ContentIdKey(std::string_view fieldBody);

class InlineParts {
public:
    // Forgets the parts of the last mail.
    void Clear();
    // Takes the parts with a Content-ID (multipart ones aside) of the mail
    // file at path, just parsed into root.
    void Take(const std::string& path, const mail::MimePart& root);
    // Reads the body of the part whose Content-ID is id, decoded exactly as
    // ExportPart does. False when there is none, when the file is no longer
    // the one parsed, or when the part decodes to more than limit bytes.
    bool Read(const std::string& id, std::string& contentType, std::string& bytes,
              std::size_t limit = kMaxInlinePartSize) const;
    std::size_t Count() const { return m_parts.size(); }

private:
    struct FileStamp {
        std::uint64_t device = 0, inode = 0, size = 0;
        std::int64_t mtimeSec = 0, mtimeNsec = 0;
        bool operator==(const FileStamp&) const = default;
    };
    static bool Stamp(const std::string& path, FileStamp& stamp);

    std::string m_path;
    FileStamp m_stamp;
    std::vector<InlinePart> m_parts;
};

} // namespace render
