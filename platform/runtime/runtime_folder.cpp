/*
 * Opens a per-user folder of mode 0700 and falls back to a second place when the first cannot be
 * used. Open tries both paths through OpenAt, which makes the folder if needed and then checks
 * what it opened. The object owns the resulting descriptor, so moving it leaves -1 behind. The
 * text about a fall-back is process-wide, guarded by one mutex, and cleared once the first folder
 * opens again.
 */
#include "runtime_folder.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <pwd.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace platform {

std::string RuntimeFolderPath() {
    // An unset, empty or relative value is passed over; "/run/user/1000" gives
    // "/run/user/1000/pemblor/".
    if (const char* dir = std::getenv("XDG_RUNTIME_DIR"); dir && dir[0] == '/') {
        std::string path = dir;
        if (path.back() != '/')
            path += '/';
        return path + "pemblor/";
    }
    return "/tmp/pemblor-" + std::to_string(::geteuid()) + "/";
}

std::string RuntimeFallbackPath() {
    // Not the cache folder: the engine's sandbox may write there.
    std::string state;
    if (const char* dir = std::getenv("XDG_STATE_HOME"); dir && dir[0] == '/') {
        state = dir;
    } else {
        // A missing or relative HOME is replaced by the password database's entry; if that is no
        // absolute path either, the empty result tells Open to give up.
        const char* home = std::getenv("HOME");
        if (!home || home[0] != '/') {
            const passwd* entry = ::getpwuid(::geteuid());
            home = entry ? entry->pw_dir : nullptr;
        }
        if (!home || home[0] != '/')
            return {};
        state = std::string(home) + "/.local/state";
    }
    if (state.back() != '/')
        state += '/';
    char host[256] = {};
    // One byte less than the buffer is offered, so even a cut-off name ends in NUL. A '/' in the
    // name would add a folder level.
    if (::gethostname(host, sizeof host - 1) != 0 || !host[0] || std::strchr(host, '/'))
        std::strcpy(host, "localhost");
    return state + "pemblor/runtime-" + host + "/";
}

namespace {

std::mutex g_noticeMutex;
std::string g_notice; // said once, while the fall-back is in use

void SayFallback(const std::string& primary, int error, const std::string& fallback) {
    std::string notice = "the runtime folder " + primary.substr(0, primary.size() - 1) +
                         " cannot be used (" + std::strerror(error) + "); " +
                         fallback.substr(0, fallback.size() - 1) + " is used instead";
    std::lock_guard lock(g_noticeMutex);
    // Only a repeat of the last text is silent: another error, or a fall-back after
    // ForgetFallback, is printed again.
    if (notice == g_notice)
        return;
    g_notice = std::move(notice);
    std::fprintf(stderr, "pemblor: %s\n", g_notice.c_str());
}

void ForgetFallback() {
    std::lock_guard lock(g_noticeMutex);
    g_notice.clear();
}

// Makes the folders above path that are missing, for the user alone.
void MakeParents(const std::string& path) {
    // The last component is left to OpenAt, which must know whether it made that one: for
    // "/a/b/c/" this makes "/a" and "/a/b". Failures are ignored here because OpenAt's own mkdir
    // then fails too.
    for (std::size_t slash = path.find('/', 1);
         slash != std::string::npos && slash + 1 < path.size(); slash = path.find('/', slash + 1))
        ::mkdir(path.substr(0, slash).c_str(), 0700);
}

} // namespace

std::string RuntimeFolderNotice() {
    std::lock_guard lock(g_noticeMutex);
    return g_notice;
}

void CarryRuntimeFolderNotice(std::string notice) {
    std::lock_guard lock(g_noticeMutex);
    // Stored without printing, so SayFallback takes the same text as already said.
    g_notice = std::move(notice);
}

std::string UniqueName(std::string_view prefix) {
    unsigned char bytes[8] = {};
    if (::getrandom(bytes, sizeof bytes, 0) != sizeof bytes) {
        timespec now{};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        // Nanoseconds stay below 2^32, so they do not overlap the process id in the upper half.
        const unsigned long long seed = static_cast<unsigned long long>(::getpid()) << 32 ^
                                        static_cast<unsigned long long>(now.tv_nsec);
        for (std::size_t i = 0; i < sizeof bytes; ++i)
            bytes[i] = static_cast<unsigned char>(seed >> (8 * i));
    }
    std::string name(prefix);
    char hex[3];
    for (const unsigned char b : bytes) {
        // The padding keeps two digits per byte (10 becomes "0a"), hence 16 in all.
        std::snprintf(hex, sizeof hex, "%02x", b);
        name += hex;
    }
    return name;
}

RuntimeFolder::~RuntimeFolder() {
    if (m_fd >= 0)
        ::close(m_fd);
}

RuntimeFolder::RuntimeFolder(RuntimeFolder&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)), m_nError(other.m_nError), m_bFallback(other.m_bFallback),
      m_path(std::move(other.m_path)) {}

RuntimeFolder& RuntimeFolder::operator=(RuntimeFolder&& other) noexcept {
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = std::exchange(other.m_fd, -1);
        m_nError = other.m_nError;
        m_bFallback = other.m_bFallback;
        m_path = std::move(other.m_path);
    }
    return *this;
}

RuntimeFolder RuntimeFolder::Open() {
    RuntimeFolder folder = OpenAt(RuntimeFolderPath(), false);
    if (folder.IsOpen()) {
        ForgetFallback();
        return folder;
    }
    const std::string path = RuntimeFallbackPath();
    if (path.empty())
        return folder;
    RuntimeFolder fallback = OpenAt(path, true);
    // When both fail, the first folder's object is returned, so Error() and Path() describe the
    // first failure.
    if (!fallback.IsOpen())
        return folder;
    SayFallback(folder.m_path, folder.m_nError, fallback.m_path);
    fallback.m_nError = folder.m_nError;
    fallback.m_bFallback = true;
    return fallback;
}

RuntimeFolder RuntimeFolder::OpenAt(std::string path, bool makeParents) {
    RuntimeFolder folder;
    folder.m_path = std::move(path);
    if (makeParents)
        MakeParents(folder.m_path);
    // The trailing '/' must go: with it, open would follow a symbolic link despite O_NOFOLLOW.
    const std::string dir = folder.m_path.substr(0, folder.m_path.size() - 1);
    const bool bMade = ::mkdir(dir.c_str(), 0700) == 0;
    if (!bMade && errno != EEXIST) {
        folder.m_nError = errno;
        return folder;
    }
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        folder.m_nError = errno;
        return folder;
    }
    // A folder made here gets its mode whatever the umask took away.
    if (bMade)
        ::fchmod(fd, 0700);
    struct stat st {};
    // The checks use the descriptor, not the path, so they hold for the very folder that callers
    // get. The mask includes the set-id and sticky bits, so 01700 is refused like 0755.
    if (::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() ||
        (st.st_mode & 07777) != 0700) {
        folder.m_nError = EPERM;
        ::close(fd);
        return folder;
    }
    folder.m_fd = fd;
    return folder;
}

} // namespace platform
