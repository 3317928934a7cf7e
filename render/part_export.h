// The exact decoded bytes of one part, for saving or opening it as a file:
// unlike the page builder's decoding nothing is cut at a zero byte and base64
// runs across lines.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "mail_source.h"

namespace render {

struct PartExport {
    bool opened = false;    // the mail file could be opened
    bool complete = false;  // the whole range was read and every write succeeded
    bool truncated = false; // the file ends before the part's range does
    bool writeFailed = false;
    std::uint64_t written = 0; // bytes handed to the writer
};

// Receives decoded bytes; false stops the export.
using PartWriter = std::function<bool(std::string_view bytes)>;

// Reads the body range of `part` from the mail file and hands
// its decoded bytes to `write`: base64 as one stream (bytes outside the
// alphabet skipped, "=" ends a group), quoted-printable by RFC 2045 with the
// line ends of the file, anything else byte for byte. When the part's range
// ends before a delimiter line (`endsAtDelimiter`), its last line end belongs
// to that line and is left out.
PartExport ExportPart(const mail::MailFile& mail, const mail::MimePart& part, bool endsAtDelimiter,
                      const PartWriter& write);

// An estimate of the decoded size from the range alone, without reading it.
std::uint64_t EstimateDecodedSize(const mail::MimePart& part);

} // namespace render
