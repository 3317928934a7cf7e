// The record of the page files that one window has written, kept in the runtime
// folder under an exclusive lock that the window holds for as long as it runs.
// A record whose lock can be taken belongs to a window that ended without
// clearing its pages (it was killed); the next start removes those files.
#pragma once

#include <string>
#include <string_view>

namespace platform {

class PageRecord {
public:
    PageRecord() = default;
    // Removes the record.
    ~PageRecord();
    PageRecord(const PageRecord&) = delete;
    PageRecord& operator=(const PageRecord&) = delete;

    // Makes a new, empty record in the runtime folder and locks it. False when
    // there is no usable runtime folder or the record cannot be made.
    bool Open();
    bool IsOpen() const { return m_fd >= 0; }
    // Adds one page file's path (any bytes but NUL; each path ends with a NUL
    // byte in the record), or an "attachments-..." folder of the runtime
    // folder, to be removed once empty. A relative
    // path is kept as a full one.
    void Add(const std::string& path);
    // Forgets every path: the window has deleted its pages.
    void Clear();
    // Removes the record and gives up its lock.
    void Close();

private:
    int m_fd = -1;
    int m_nFolderFd = -1;
    std::string m_name; // inside the runtime folder
};

// The web view's own folders in the runtime folder: "view-" and six
// characters; each is locked (flock, shared or exclusive) while in use.
inline constexpr std::string_view kViewFolderPrefix = "view-";

// Removes the page files of every record whose window has ended, then the
// record. Only what is provably the program's own goes: regular files owned by
// the user, never through a symbolic link in the file's own name, named as
// page files ("pml", digits, ".html") or lying directly in a listed folder
// "attachments-..." of the runtime folder, which is removed when it is left
// empty; any other path a record names is left alone. A web
// view's folder that no one holds goes too, with what it holds. Returns the
// number of files and folders removed.
int RemoveOrphanedPages();

} // namespace platform
