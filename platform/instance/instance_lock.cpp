#include "instance_lock.h"

#include "runtime_folder.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace platform {

namespace {

// Whether fd is still the file that the folder holds under this name.
bool IsLinked(int fd, int dirFd, const std::string& name) {
    struct stat st {};
    struct stat now {};
    return ::fstat(fd, &st) == 0 &&
           ::fstatat(dirFd, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
           st.st_ino == now.st_ino && st.st_dev == now.st_dev;
}

// A shared lock beside other holders. The one exclusive holder there can be is
// a first copy that is just changing to shared; nobody waits longer.
bool LockShared(int fd) {
    for (int i = 0; i < 200; ++i) {
        if (::flock(fd, LOCK_SH | LOCK_NB) == 0)
            return true;
        if (errno != EWOULDBLOCK && errno != EINTR)
            return false;
        const timespec pause{0, 1000 * 1000};
        ::nanosleep(&pause, nullptr);
    }
    return false;
}

} // namespace

InstanceLock::~InstanceLock() {
    Release();
}

bool InstanceLock::Create(const std::string& name) {
    Release();
    m_bExisted = false;
    RuntimeFolder folder = RuntimeFolder::Open();
    if (!folder.IsOpen() || name.empty() || name.find('/') != std::string::npos)
        return false;
    const std::string fileName = name + ".lock";
    const int dirFd = folder.Fd();
    // The last holder removes the file as it ends; a file opened just before
    // that is found unlinked, and the next round makes it anew.
    for (int attempt = 0; attempt < 16; ++attempt) {
        const int fd =
            ::openat(dirFd, fileName.c_str(),
                     O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
        if (fd < 0)
            return false;
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
            ::close(fd);
            return false;
        }
        bool bExisted = false;
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            if (errno != EWOULDBLOCK || !LockShared(fd)) {
                m_bExisted = errno == EWOULDBLOCK;
                ::close(fd);
                return false;
            }
            bExisted = true;
        }
        if (!IsLinked(fd, dirFd, fileName)) {
            ::close(fd);
            continue;
        }
        if (!bExisted)
            ::flock(fd, LOCK_SH | LOCK_NB); // from exclusive: never refused
        m_fd = fd;
        m_nFolderFd = ::fcntl(dirFd, F_DUPFD_CLOEXEC, 0);
        m_fileName = fileName;
        m_bExisted = bExisted;
        return true;
    }
    return false;
}

int InstanceLock::KeepAcrossExec() {
    if (m_fd < 0)
        return -1;
    const int flags = ::fcntl(m_fd, F_GETFD);
    if (flags < 0 || ::fcntl(m_fd, F_SETFD, flags & ~FD_CLOEXEC) != 0)
        return -1;
    const int fd = m_fd;
    if (m_nFolderFd >= 0)
        ::close(m_nFolderFd);
    m_fd = -1;
    m_nFolderFd = -1;
    m_fileName.clear();
    return fd;
}

bool InstanceLock::Adopt(int fd, const std::string& name) {
    Release();
    m_bExisted = false;
    if (fd < 0)
        return false;
    RuntimeFolder folder = RuntimeFolder::Open();
    const std::string fileName = name + ".lock";
    struct stat st {};
    const int flags = ::fcntl(fd, F_GETFD);
    if (!folder.IsOpen() || name.empty() || name.find('/') != std::string::npos || flags < 0 ||
        ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() ||
        !IsLinked(fd, folder.Fd(), fileName) || ::flock(fd, LOCK_SH | LOCK_NB) != 0 ||
        ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC) != 0) {
        if (flags >= 0)
            ::close(fd);
        return false;
    }
    m_fd = fd;
    m_nFolderFd = ::fcntl(folder.Fd(), F_DUPFD_CLOEXEC, 0);
    m_fileName = fileName;
    return true;
}

void InstanceLock::Release() {
    if (m_fd < 0)
        return;
    // Nobody else holds it: the file goes. A copy that opened it meanwhile finds
    // it unlinked and makes a new one.
    if (m_nFolderFd >= 0 && ::flock(m_fd, LOCK_EX | LOCK_NB) == 0 &&
        IsLinked(m_fd, m_nFolderFd, m_fileName))
        ::unlinkat(m_nFolderFd, m_fileName.c_str(), 0);
    if (m_nFolderFd >= 0)
        ::close(m_nFolderFd);
    ::close(m_fd);
    m_fd = -1;
    m_nFolderFd = -1;
    m_fileName.clear();
}

} // namespace platform
