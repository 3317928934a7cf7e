// The fields of a header block as they stand in the file, for what the MIME
// parser passes over (From, Subject, Date, ...).
#pragma once

#include <string>
#include <vector>

#include "mail_source.h"

namespace mail {

struct HeaderField {
    std::string name; // lower-case ASCII, blanks before the colon removed
    std::string body; // unfolded, leading SP and TAB removed, bytes as in the file
};

// Reads the header block that begins at the current position of `file`, as
// the entity parser reads it, and returns its fields in file order. At most
// `maxFields` fields are kept; the rest of the block is still read.
std::vector<HeaderField> ReadHeaderFields(FileHandle file, std::size_t maxFields = 1000);

// The first field named `name` (lower-case); null when there is none.
const HeaderField* FindHeaderField(const std::vector<HeaderField>& fields, const std::string& name);

} // namespace mail
