#include "page_record.h"

#include "runtime_folder.h"
#include "write_all.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace platform {

namespace {

// A record under its final name, and one still being made (not yet locked).
constexpr std::string_view kRecordPrefix = "pages-";
constexpr std::string_view kNewRecordPrefix = "new-pages-";
// The folders of opened attachments, in the runtime folder.
constexpr std::string_view kOpenedFolderPrefix = "attachments-";

// A page file's name: "pml", five digits or more, ".html".
bool IsPageFileName(std::string_view name) {
    constexpr std::string_view kHead = "pml";
    constexpr std::string_view kTail = ".html";
    if (name.size() < kHead.size() + 5 + kTail.size() || !name.starts_with(kHead) ||
        !name.ends_with(kTail))
        return false;
    const std::string_view digits = name.substr(kHead.size(), name.size() - 8);
    return digits.find_first_not_of("0123456789") == std::string_view::npos;
}

// Removes the files that a record lists, folder by folder: what it can tell
// is the program's own, whatever else a record may name. Page files by
// their names; files of opened attachments only directly in a folder
// "attachments-..." of the runtime folder; those folders once empty.
class OrphanRemover {
public:
    // folderPrefix: the runtime folder's path and "attachments-".
    explicit OrphanRemover(std::string folderPrefix) : m_folderPrefix(std::move(folderPrefix)) {}

    ~OrphanRemover() {
        if (m_nDirFd >= 0)
            ::close(m_nDirFd);
    }

    void Remove(const std::string& path) {
        const std::size_t slash = path.rfind('/');
        if (path.empty() || path[0] != '/' || slash == std::string::npos)
            return;
        const std::string name = path.substr(slash + 1);
        if (name.empty() || name == "." || name == "..")
            return;
        const std::string dir = slash == 0 ? "/" : path.substr(0, slash);
        if (dir != m_dir || m_nDirFd < 0) {
            if (m_nDirFd >= 0)
                ::close(m_nDirFd);
            m_dir = dir;
            m_nDirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        }
        if (m_nDirFd < 0)
            return;
        // The name itself is never followed: a symbolic link put in its place
        // is left, like anyone else's file.
        struct stat st {};
        if (::fstatat(m_nDirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
            st.st_uid != ::geteuid())
            return;
        const bool bOwnFolder = IsOpenedFolder(path);
        if (S_ISREG(st.st_mode) && (IsPageFileName(name) || IsOpenedFolder(dir)) &&
            ::unlinkat(m_nDirFd, name.c_str(), 0) == 0)
            ++m_nRemoved;
        else if (S_ISDIR(st.st_mode) && bOwnFolder)
            m_folders.push_back(path); // once the files listed after it are gone
    }

    // Removes the folders listed, those left empty only, the last listed first.
    void RemoveFolders() {
        for (auto it = m_folders.rbegin(); it != m_folders.rend(); ++it)
            if (::rmdir(it->c_str()) == 0)
                ++m_nRemoved;
        m_folders.clear();
    }

    int Removed() const { return m_nRemoved; }

private:
    // A folder "attachments-..." directly in the runtime folder.
    bool IsOpenedFolder(const std::string& path) const {
        return path.size() > m_folderPrefix.size() && path.starts_with(m_folderPrefix) &&
               path.find('/', m_folderPrefix.size()) == std::string::npos;
    }

    std::string m_dir;
    int m_nDirFd = -1;
    int m_nRemoved = 0;
    std::string m_folderPrefix;
    std::vector<std::string> m_folders;
};

// Reads a record (paths, each ended by NUL) and removes what it lists. A path
// longer than any the system takes is skipped whole.
void RemoveListed(int fd, OrphanRemover& remover) {
    constexpr std::size_t kLongestPath = 64 * 1024;
    std::string pending;
    bool bSkipping = false;
    char buf[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        pending.append(buf, static_cast<std::size_t>(n));
        std::size_t start = 0;
        for (std::size_t end; (end = pending.find('\0', start)) != std::string::npos;
             start = end + 1) {
            if (!bSkipping)
                remover.Remove(pending.substr(start, end - start));
            bSkipping = false;
        }
        pending.erase(0, start);
        if (pending.size() > kLongestPath) {
            pending.clear();
            bSkipping = true;
        }
    }
    remover.RemoveFolders();
}

bool StartsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};
using DirListing = std::unique_ptr<DIR, DirCloser>;

// A listing of the open folder dirFd, on a descriptor of its own; null when it
// cannot be read.
DirListing ListFolder(int dirFd) {
    const int listFd = ::fcntl(dirFd, F_DUPFD_CLOEXEC, 0);
    DIR* dir = listFd >= 0 ? ::fdopendir(listFd) : nullptr;
    if (!dir && listFd >= 0)
        ::close(listFd);
    return DirListing(dir);
}

// Removes what a folder holds, folders in it too (not deeper than depth),
// never through a symbolic link; the number of entries removed.
int RemoveContents(int dirFd, int depth) {
    const DirListing listing = ListFolder(dirFd);
    DIR* dir = listing.get();
    if (!dir)
        return 0;
    int removed = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        struct stat st {};
        if (::fstatat(dirFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 ||
            st.st_uid != ::geteuid())
            continue;
        if (S_ISDIR(st.st_mode)) {
            if (depth <= 0)
                continue;
            const int sub =
                ::openat(dirFd, entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub < 0)
                continue;
            removed += RemoveContents(sub, depth - 1);
            ::close(sub);
            if (::unlinkat(dirFd, entry->d_name, AT_REMOVEDIR) == 0)
                ++removed;
        } else if (::unlinkat(dirFd, entry->d_name, 0) == 0) {
            ++removed;
        }
    }
    return removed;
}

// A web view's folder that no running view holds: emptied and removed.
int RemoveAbandonedViewFolder(int dirFd, const char* name) {
    const int fd = ::openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return 0;
    int removed = 0;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && st.st_uid == ::geteuid() && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        removed = RemoveContents(fd, 2);
        if (::unlinkat(dirFd, name, AT_REMOVEDIR) == 0)
            ++removed;
    }
    ::close(fd);
    return removed;
}

} // namespace

PageRecord::~PageRecord() {
    Close();
}

bool PageRecord::Open() {
    Close();
    RuntimeFolder folder = RuntimeFolder::Open();
    if (!folder.IsOpen())
        return false;
    const int dirFd = folder.Fd();
    for (int attempt = 0; attempt < 8; ++attempt) {
        // Made under a name that removal takes for an abandoned start, locked,
        // then given its final name: a record is never seen unlocked while its
        // window runs.
        const std::string newName = UniqueName(kNewRecordPrefix);
        const int fd =
            ::openat(dirFd, newName.c_str(),
                     O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_APPEND | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return false;
        }
        const std::string name = UniqueName(kRecordPrefix);
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            ::renameat2(dirFd, newName.c_str(), dirFd, name.c_str(), RENAME_NOREPLACE) == 0) {
            m_fd = fd;
            m_nFolderFd = ::fcntl(dirFd, F_DUPFD_CLOEXEC, 0);
            m_name = name;
            return true;
        }
        // Taken away meanwhile, or the name is in use: try again.
        ::unlinkat(dirFd, newName.c_str(), 0);
        ::close(fd);
    }
    return false;
}

void PageRecord::Add(const std::string& path) {
    if (m_fd < 0)
        return;
    if (!path.empty() && path[0] == '/') {
        platform::WriteAll(m_fd, std::string_view(path.c_str(), path.size() + 1));
        return;
    }
    // A later start may run elsewhere: a relative path is kept whole.
    char cwd[4096];
    if (::getcwd(cwd, sizeof cwd)) {
        const std::string full = std::string(cwd) + (cwd[1] ? "/" : "") + path;
        platform::WriteAll(m_fd, std::string_view(full.c_str(), full.size() + 1));
    }
}

void PageRecord::Clear() {
    if (m_fd >= 0) [[maybe_unused]]
        const int rc = ::ftruncate(m_fd, 0);
}

void PageRecord::Close() {
    if (m_fd < 0)
        return;
    if (m_nFolderFd >= 0) {
        ::unlinkat(m_nFolderFd, m_name.c_str(), 0);
        ::close(m_nFolderFd);
    }
    ::close(m_fd);
    m_fd = -1;
    m_nFolderFd = -1;
    m_name.clear();
}

int RemoveOrphanedPages() {
    RuntimeFolder folder = RuntimeFolder::Open();
    if (!folder.IsOpen())
        return 0;
    const int dirFd = folder.Fd();
    const DirListing listing = ListFolder(dirFd);
    DIR* dir = listing.get();
    if (!dir)
        return 0;
    OrphanRemover remover(folder.Path() + std::string(kOpenedFolderPrefix));
    int views = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (StartsWith(name, kViewFolderPrefix)) {
            views += RemoveAbandonedViewFolder(dirFd, entry->d_name);
            continue;
        }
        const bool bRecord = StartsWith(name, kRecordPrefix);
        if (!bRecord && !StartsWith(name, kNewRecordPrefix))
            continue;
        const int fd = ::openat(dirFd, entry->d_name,
                                O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (fd < 0)
            continue;
        struct stat st {};
        struct stat now {};
        // A window that runs holds the lock. A record that another start has
        // removed meanwhile (its name is gone or names another file) is done.
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
            ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            ::fstatat(dirFd, entry->d_name, &now, AT_SYMLINK_NOFOLLOW) == 0 &&
            now.st_ino == st.st_ino && now.st_dev == st.st_dev) {
            if (bRecord)
                RemoveListed(fd, remover);
            ::unlinkat(dirFd, entry->d_name, 0);
        }
        ::close(fd);
    }
    return remover.Removed() + views;
}

} // namespace platform
