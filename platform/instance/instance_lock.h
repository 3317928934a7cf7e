// The single-instance lock: a lock file in the runtime folder that every copy of
// the program holds shared for its whole life. A copy that finds it held by
// another process is a second copy.
#pragma once

#include <string>

namespace platform {

class InstanceLock {
public:
    InstanceLock() = default;
    // Gives up the lock; the last holder removes the file.
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // Opens or makes the lock file of this name and holds it. Without a usable
    // runtime folder, or when the file cannot be locked, nothing is held.
    bool Create(const std::string& name);
    bool IsHeld() const { return m_fd >= 0; }
    // Another process held the lock when Create took it.
    bool AlreadyExisted() const { return m_bExisted; }
    void Release();

    // For a process that goes on in another program image (exec): the held
    // lock is handed to that image, open across the exec; returns its
    // descriptor, -1 when nothing is held. This object holds it no longer.
    int KeepAcrossExec();
    // Takes over the lock of this name that the same process held before an
    // exec, by its descriptor. False (and fd closed) when fd is not that lock.
    bool Adopt(int fd, const std::string& name);

private:
    int m_fd = -1;
    int m_nFolderFd = -1;
    std::string m_fileName;
    bool m_bExisted = false;
};

} // namespace platform
