// Read-only file with a read buffer and exact logical byte positions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

enum class SeekOrigin { Begin, Current, End };

// Result of Seek when the target would lie before the start of the file; the
// position is then left unchanged.
inline constexpr std::uint64_t kInvalidPosition = UINT64_MAX;

#if defined(PEMBLOR_SMALL_LIMITS)
inline constexpr std::size_t kInputBufferSize = 256; // fuzzing: refills within small inputs
#else
inline constexpr std::size_t kInputBufferSize = 64 * 1024;
#endif

class InputFile {
public:
    // Size of the read buffer: the unit in which the file is read.
    static constexpr std::size_t kBufferSize = kInputBufferSize;

    // Opens an existing regular file for reading; null when the path is missing,
    // is not a regular file or cannot be read. The file is read only up to the
    // size it had when it was opened: bytes beyond that are never read, so a
    // file that reports size 0 (many /proc and /sys files) is empty and a file
    // that grows is read as it was.
    static std::unique_ptr<InputFile> Open(const std::string& path);
    // A second handle on the same open file, with its own buffer and
    // position and the same size; null when the descriptor cannot be
    // duplicated. Both may be read at once from different threads.
    std::unique_ptr<InputFile> Duplicate() const;
    // A descriptor of its own (close-on-exec) on the same open file, for a
    // reader of another library; -1 when none can be had. Its offset is
    // shared with the other handles' descriptors, which read by position
    // only.
    int DuplicateDescriptor() const;
    // Whether path names this very file now, readable and of the size it had
    // when it was opened (a stat, no open).
    bool IsAt(const std::string& path) const;

    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    // Reads one byte; false at the end of the file or on a read error.
    bool ReadByte(unsigned char& byte) {
        if (m_nBufPos == m_buffer.size() && !Fill())
            return false;
        byte = static_cast<unsigned char>(m_buffer[m_nBufPos++]);
        return true;
    }

    // The bytes read ahead and not yet consumed; refills when none are left.
    // An empty result means the end of the file (or a read error).
    std::string_view Peek() {
        if (m_nBufPos == m_buffer.size() && !Fill())
            return {};
        return std::string_view(m_buffer.data() + m_nBufPos, m_buffer.size() - m_nBufPos);
    }
    // Consumes n bytes of what Peek returned.
    void Consume(std::size_t n) { m_nBufPos += n; }

    // Moves the position; returns the new position, or kInvalidPosition (the
    // position unchanged) when the target lies before the start.
    std::uint64_t Seek(std::int64_t distance, SeekOrigin origin);
    std::uint64_t Tell() const { return m_nBufStart + m_nBufPos; }
    // Size of the file when it was opened: the end for reading and seeking.
    std::uint64_t Size() const { return m_nSize; }

private:
    InputFile(int fd, std::uint64_t size);
    bool Fill();

    int m_fd;
    std::uint64_t m_nSize; // size at open
    std::vector<char> m_storage;
    std::string_view m_buffer;     // valid bytes of m_storage
    std::uint64_t m_nBufStart = 0; // file offset of m_buffer[0]
    std::size_t m_nBufPos = 0;     // read position inside m_buffer
};

} // namespace platform
