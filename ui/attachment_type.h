// What an attachment is, judged by its name and its first bytes rather than
// by the type its mail declares, and whether it may be handed to the
// desktop's application for that type.
#pragma once

#include <string>
#include <string_view>

struct AttachmentKind {
    std::string type; // the type the name and the bytes show, for choosing the program
    bool openable = false;
    std::string reason; // why it is not opened; empty when it is
};

// How many of an attachment's first bytes the judgement looks at.
inline constexpr std::size_t kAttachmentHeadSize = 4096;

// Programs, scripts, desktop entries, folders and scheme handlers are never
// opened, whichever of the declared type, the name, the bytes or the two
// together says so.
AttachmentKind JudgeAttachment(std::string_view name, std::string_view declaredType,
                               std::string_view head);
