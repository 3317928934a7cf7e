/*
 * Reads a regular file through one refillable buffer that acts as a window on the file:
 * m_nBufStart is the offset of its first byte and m_nBufPos the place inside it, so their sum is
 * the logical position. The inline readers call Fill once the window is used up. Seek only moves
 * these numbers and leaves the reading to the next Fill. Each read names its own offset, so
 * handles on the same open file do not move one another.
 */
#include "input_file.h"

#include "stop_request.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

std::unique_ptr<InputFile> InputFile::Open(const std::string& path) {
    // The system call would see only what stands before a NUL and open a different name.
    if (path.empty() || path.find('\0') != std::string::npos)
        return nullptr;
    // O_NONBLOCK keeps a FIFO from blocking the open; only regular files pass.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return nullptr;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return nullptr;
    }
    int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    const auto size = st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
    return std::unique_ptr<InputFile>(new InputFile(fd, size));
}

std::unique_ptr<InputFile> InputFile::Duplicate() const {
    const int fd = ::fcntl(m_fd, F_DUPFD_CLOEXEC, 0);
    if (fd < 0)
        return nullptr;
    return std::unique_ptr<InputFile>(new InputFile(fd, m_nSize));
}

int InputFile::DuplicateDescriptor() const {
    return ::fcntl(m_fd, F_DUPFD_CLOEXEC, 0);
}

bool InputFile::IsAt(const std::string& path) const {
    struct stat named {};
    struct stat open {};
    if (path.empty() || ::stat(path.c_str(), &named) != 0 || ::fstat(m_fd, &open) != 0)
        return false;
    // Compared with the size at open, so a file that has grown in place no longer matches.
    const auto size = named.st_size > 0 ? static_cast<std::uint64_t>(named.st_size) : 0;
    return S_ISREG(named.st_mode) && named.st_dev == open.st_dev && named.st_ino == open.st_ino &&
           size == m_nSize && ::access(path.c_str(), R_OK) == 0;
}

InputFile::InputFile(int fd, std::uint64_t size)
    : m_fd(fd), m_nSize(size), m_storage(kBufferSize) {}

InputFile::~InputFile() {
    ::close(m_fd);
}

// Called only with m_nBufPos at the buffer's end: moving the start past the old bytes then leaves
// Tell unchanged, on failure too.
bool InputFile::Fill() {
    m_nBufStart += m_buffer.size();
    m_buffer = {};
    m_nBufPos = 0;
    // The program is ending: what is left reads as the end.
    if (m_nBufStart >= m_nSize || StopRequested())
        return false;
    // With a 64 KiB buffer and a file of 100000 bytes, the first read wants 65536 bytes and the
    // second 34464.
    const auto want =
        static_cast<std::size_t>(std::min<std::uint64_t>(m_storage.size(), m_nSize - m_nBufStart));
    for (;;) {
        ssize_t n = ::pread(m_fd, m_storage.data(), want, static_cast<off_t>(m_nBufStart));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        m_buffer = std::string_view(m_storage.data(), static_cast<std::size_t>(n));
        return true;
    }
}

std::uint64_t InputFile::Seek(std::int64_t distance, SeekOrigin origin) {
    std::int64_t base = 0;
    switch (origin) {
    case SeekOrigin::Begin:
        base = 0;
        break;
    case SeekOrigin::Current:
        base = static_cast<std::int64_t>(Tell());
        break;
    case SeekOrigin::End:
        base = static_cast<std::int64_t>(m_nSize);
        break;
    }
    if ((distance < 0 && base < -distance) ||
        (distance > 0 && base > std::numeric_limits<std::int64_t>::max() - distance))
        return kInvalidPosition;
    const auto target = static_cast<std::uint64_t>(base + distance);
    // The place just after the last buffered byte still counts as inside; the next read refills
    // from there.
    if (target >= m_nBufStart && target <= m_nBufStart + m_buffer.size()) {
        m_nBufPos = static_cast<std::size_t>(target - m_nBufStart);
    } else {
        // A target beyond the end of the file is accepted too; the next Fill then reports the end.
        m_nBufStart = target;
        m_buffer = {};
        m_nBufPos = 0;
    }
    return target;
}

} // namespace platform
