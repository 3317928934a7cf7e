// What the pages shown may read from the local file system, shared by the
// web view and the part of it that runs inside the web process.
#pragma once

#include <set>
#include <string>
#include <vector>

typedef struct _GVariant GVariant;

namespace platform {

// The local files one load may read: its page files and, for an HTML file
// shown directly, the regular files below one folder.
struct LocalAccess {
    std::vector<std::string> files;
    std::string folder; // empty: no folder
};

// Name of the message that carries a LocalAccess to the web process.
inline constexpr char kLocalAccessMessage[] = "pemblor-local-access";
// Name of the message by which the web process tells the view that it stopped
// a page's document itself (its URI as a string): the load then fails as
// cancelled, as a superseded one does.
inline constexpr char kBlockedDocumentMessage[] = "pemblor-blocked-document";

// A floating GVariant of type (ass) for the message and the start-up data:
// the files and the folder ("" for none).
GVariant* LocalAccessToVariant(const LocalAccess& access);
// Reads what LocalAccessToVariant made; nothing for any other variant.
LocalAccess LocalAccessFromVariant(GVariant* variant);

// The canonical path of a file the pages may read at all: the path with all
// symbolic links resolved, when it names a regular file outside /proc, /sys
// and /dev. Empty for anything else (a device, FIFO, socket or folder, a
// missing file, a path that is not absolute).
std::string ReadableFile(const std::string& path);

// The rules of one load, with every path resolved once.
class LocalAccessRules {
public:
    LocalAccessRules() = default;
    explicit LocalAccessRules(const LocalAccess& access);

    // Whether a page may load the file (already resolved by ReadableFile).
    bool Allows(const std::string& readable) const;

private:
    std::set<std::string> m_files;
    std::string m_folder; // resolved, ending in '/'; empty for none
};

// Whether a request the page makes may go ahead: data:, cid: and about:
// always; file: when the file is readable and either the document itself
// (pageUri) or allowed by the rules; nothing else.
bool MayRequest(const LocalAccessRules& rules, const char* uri, const char* pageUri);

// Whether uri names the same file as pageUri (query and fragment aside).
bool IsPageDocument(const char* uri, const char* pageUri);

} // namespace platform
