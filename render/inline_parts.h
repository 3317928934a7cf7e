// The parts of the shown mail that its pages may show inline, by the cid:
// URLs that name their Content-ID: found when the mail is parsed, read and
// decoded from the file only when a page first asks for one, and then kept
// for every later reference while the mail is shown.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "mail_source.h"
#include "mime_part.h"

namespace render {

// No part is served larger than this, decoded.
inline constexpr std::size_t kMaxInlinePartSize = 64u << 20;
// The decoded parts that one shown mail keeps, together; a part that would
// go beyond is refused.
inline constexpr std::size_t kMaxInlineTotal = 256u << 20;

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

// The fewest bytes that the part's range can decode to in its encoding, from
// the range alone: a larger part needs no reading to be refused. (base64 is
// taken as lines of at most 76 characters, as encoders write it.)
std::uint64_t LeastDecodedSize(const InlinePart& part);

// The body of `part` served as the inline part `id`.
InlinePart InlinePartOf(const mail::MimePart& part, std::string id, bool endsAtDelimiter);

// Copies share one set of parts and their decoded bytes; Read may be called
// from any thread, on any copy, while another copy takes the next mail.
class InlineParts {
public:
    InlineParts();
    // Forgets the parts of the last mail (copies made before keep them).
    void Clear();
    // Takes the parts with a Content-ID (multipart ones aside) of the mail
    // file, just parsed into root, read through its handle when it has one;
    // the decoded parts kept at once are at most totalLimit bytes.
    void Take(const mail::MailFile& mail, const mail::MimePart& root,
              std::size_t totalLimit = kMaxInlineTotal);
    // The same for these parts of the mail file, each by its contentId.
    void Take(const mail::MailFile& mail, std::vector<InlinePart> parts,
              std::size_t totalLimit = kMaxInlineTotal);
    // The body of the part whose Content-ID is id, decoded exactly as
    // ExportPart does; the first call for a part decodes it, every later one
    // gets the same bytes. False when there is none, when the file is no
    // longer the one parsed, when the part decodes to more than limit bytes
    // (refused before reading when its range says so), or when the parts
    // kept already would go beyond the total with it.
    bool Read(const std::string& id, std::string& contentType,
              std::shared_ptr<const std::string>& bytes,
              std::size_t limit = kMaxInlinePartSize) const;
    // The same, copying the bytes.
    bool Read(const std::string& id, std::string& contentType, std::string& bytes,
              std::size_t limit = kMaxInlinePartSize) const;
    std::size_t Count() const;
    // How often a part was decoded from the file, and the bytes kept now.
    std::size_t DecodeCount() const;
    std::size_t KeptBytes() const;

private:
    struct Store;
    std::shared_ptr<Store> m_store;
};

} // namespace render
