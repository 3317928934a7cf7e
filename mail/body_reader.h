// Reads the body range of a part from its mail file and undoes its transfer
// encoding with the codecs; memory does not grow with the body.
#pragma once

#include "mail_source.h"
#include "transfer_codecs.h"

namespace mail {

struct BodyOptions {
    // Page: the lines of the range are read (the last one to its end, past
    // the range when it ends inside a line) and decoded by the page rules.
    // Exact: the bytes of the range, and only those, decoded exactly.
    codecs::Form form = codecs::Form::Page;
    bool cutAtZero = true; // page form only
    // Exact form: the range ends before a delimiter line, whose line break
    // (its last LF, and a CR before it) belongs to that line and is left out.
    bool endsAtDelimiter = false;
};

struct BodyRead {
    bool truncated = false; // exact form: the file ends before the range does
};

// Hands the decoded body of `part` to `sink`, stopping early once the sink is
// full or the output is complete.
BodyRead DecodeBody(MailSource& source, const MimePart& part, codecs::ByteSink& sink,
                    const BodyOptions& options = {});

} // namespace mail
