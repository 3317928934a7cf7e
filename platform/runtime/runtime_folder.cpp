#include "runtime_folder.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace platform {

std::string RuntimeFolderPath() {
    if (const char* dir = std::getenv("XDG_RUNTIME_DIR"); dir && dir[0] == '/') {
        std::string path = dir;
        if (path.back() != '/')
            path += '/';
        return path + "pemblor/";
    }
    return "/tmp/pemblor-" + std::to_string(::geteuid()) + "/";
}

std::string UniqueName(std::string_view prefix) {
    unsigned char bytes[8] = {};
    if (::getrandom(bytes, sizeof bytes, 0) != sizeof bytes) {
        timespec now{};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        const unsigned long long seed = static_cast<unsigned long long>(::getpid()) << 32 ^
                                        static_cast<unsigned long long>(now.tv_nsec);
        for (std::size_t i = 0; i < sizeof bytes; ++i)
            bytes[i] = static_cast<unsigned char>(seed >> (8 * i));
    }
    std::string name(prefix);
    char hex[3];
    for (const unsigned char b : bytes) {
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
    : m_fd(std::exchange(other.m_fd, -1)), m_nError(other.m_nError),
      m_path(std::move(other.m_path)) {}

RuntimeFolder& RuntimeFolder::operator=(RuntimeFolder&& other) noexcept {
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = std::exchange(other.m_fd, -1);
        m_nError = other.m_nError;
        m_path = std::move(other.m_path);
    }
    return *this;
}

RuntimeFolder RuntimeFolder::Open() {
    RuntimeFolder folder;
    folder.m_path = RuntimeFolderPath();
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
