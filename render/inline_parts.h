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

// Decodes a whole body as its transfer encoding says, keeping every byte
// (zero bytes too): base64 skips bytes outside its alphabet and ends a group
// at "="; quoted-printable lines are joined by CR LF unless they end in a soft
// line break; any other encoding is the bytes as they are. False, with the
// output cut, when the result would exceed `limit` bytes.
class BinaryDecoder {
public:
    BinaryDecoder(const std::string& transferEncoding, std::size_t limit);
    bool Feed(std::string_view raw);
    // Ends the body; endsAtDelimiter drops the line break that belongs to the
    // delimiter after it.
    bool Finish(bool endsAtDelimiter);
    std::string& Output() { return m_out; }

private:
    enum class Kind { Identity, Base64, QuotedPrintable };
    bool Put(std::string_view bytes);
    bool PutBase64Group();
    bool PutQuotedPrintableLine(bool last);

    Kind m_kind;
    std::size_t m_nLimit;
    std::string m_out;
    unsigned char m_group[4] = {};
    int m_nGroup = 0;
    std::string m_line; // quoted-printable: the line being read
    bool m_bLineBreakPending = false;
    bool m_bFailed = false;
};

class InlineParts {
public:
    // Forgets the parts of the last mail.
    void Clear();
    // Takes the parts with a Content-ID (multipart ones aside) of the mail
    // file at path, just parsed into root.
    void Take(const std::string& path, const mail::MimePart& root);
    // Reads the decoded body of the part whose Content-ID is id. False when
    // there is none, when the file is no longer the one parsed, or when the
    // part decodes to more than limit bytes.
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
