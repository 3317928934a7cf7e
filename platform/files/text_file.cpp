/*
 * Writes text into a newly created file through a memory buffer, converting line ends and, on
 * request, markup characters. Put splits the text at the bytes that need treatment, PutRaw
 * collects the result and Flush hands it to the system. The logical end of the file is m_nFlushed
 * + m_nUsed, which Mark stores and DiscardToMark returns to. The first write error stays in
 * m_nError, stops further writing and is reported by Close.
 */
#include "text_file.h"

#include "byte_scan.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {
constexpr std::size_t kFlushSize = 64 * 1024;
} // namespace

TextFile::~TextFile() {
    if (IsOpen())
        Close();
}

bool TextFile::CreateExclusive(const std::string& path) {
    if (IsOpen())
        Close();
    m_path = path;
    m_nFlushed = m_nMark = 0;
    m_nError = 0;
    m_nUsed = 0;
    m_fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (m_fd < 0)
        return false;
    if (!m_buffer)
        m_buffer = std::make_unique_for_overwrite<char[]>(kFlushSize);
    return true;
}

void TextFile::PutRaw(const char* bytes, std::size_t length) {
    while (length > 0) {
        const std::size_t n = std::min(length, kFlushSize - m_nUsed);
        std::memcpy(m_buffer.get() + m_nUsed, bytes, n);
        m_nUsed += n;
        bytes += n;
        length -= n;
        if (m_nUsed == kFlushSize)
            Flush();
    }
}

bool TextFile::Put(std::string_view bytes, bool escape) {
    const char* p = bytes.data();
    std::size_t n = bytes.size();
    while (n > 0) {
        // Finds the next byte that needs treatment; the run before it is copied in one go.
        const std::size_t segment = escape ? FindAnyByte<'\n', '\0', '&', '<', '>'>(p, n)
                                           : FindEitherByte(p, n, '\n', '\0');
        PutRaw(p, segment);
        if (segment > 0)
            m_bAfterCr = p[segment - 1] == '\r';
        if (segment == n)
            return true;
        // When the segment is empty the flag still comes from the previous piece: "a\r" followed
        // by "\nb" is stored with a single CR LF. It is read before it is cleared for the byte
        // handled now.
        const bool afterCr = m_bAfterCr;
        m_bAfterCr = false;
        switch (p[segment]) {
        case '\0':
            return false;
        case '\n':
            // A CR LF of the text stays as it is.
            if (afterCr)
                PutRaw("\n", 1);
            else
                PutRaw("\r\n", 2);
            break;
        case '&':
            PutRaw("&amp;", 5);
            break;
        case '<':
            PutRaw("&lt;", 4);
            break;
        default:
            PutRaw("&gt;", 4);
            break;
        }
        p += segment + 1;
        n -= segment + 1;
    }
    return true;
}

void TextFile::Flush() {
    std::size_t done = 0;
    while (done < m_nUsed && m_nError == 0) {
        const ssize_t n = ::write(m_fd, m_buffer.get() + done, m_nUsed - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            m_nError = n < 0 ? errno : EIO;
        else
            done += static_cast<std::size_t>(n);
    }
    m_nFlushed += done;
    // Emptied even after an error, when the bytes are dropped: PutRaw needs free room to make
    // progress.
    m_nUsed = 0;
}

void TextFile::WriteString(std::string_view text) {
    m_bAfterCr = false;
    if (IsOpen())
        Put(text);
    m_bAfterCr = false;
}

void TextFile::AppendText(std::string_view piece) {
    if (IsOpen() && !m_bTextCut && !Put(piece))
        m_bTextCut = true;
}

void TextFile::AppendEscapedText(std::string_view piece) {
    if (IsOpen() && !m_bTextCut && !Put(piece, true))
        m_bTextCut = true;
}

void TextFile::Mark() {
    m_nMark = m_nFlushed + m_nUsed;
    m_bMarkCut = m_bTextCut;
    m_bMarkAfterCr = m_bAfterCr;
}

void TextFile::DiscardToMark() {
    if (!IsOpen())
        return;
    m_bTextCut = m_bMarkCut;
    m_bAfterCr = m_bMarkAfterCr;
    // The mark is still in the buffer: with 65536 bytes flushed and the mark at 65600, m_nUsed
    // becomes 64 and the file is not touched.
    if (m_nMark >= m_nFlushed) {
        m_nUsed = static_cast<std::size_t>(m_nMark - m_nFlushed);
        return;
    }
    m_nUsed = 0;
    // ftruncate does not move the file offset. Without the lseek the next write would land at the
    // old end and leave a gap of zeros.
    if (m_nError == 0 && (::ftruncate(m_fd, static_cast<off_t>(m_nMark)) != 0 ||
                          ::lseek(m_fd, static_cast<off_t>(m_nMark), SEEK_SET) < 0))
        m_nError = errno;
    m_nFlushed = m_nMark;
}

bool TextFile::Close() {
    if (!IsOpen())
        return false;
    Flush();
    // close can report a write error of its own; an earlier error is kept because it is the first.
    if (::close(m_fd) != 0 && m_nError == 0)
        m_nError = errno;
    m_fd = -1;
    return m_nError == 0;
}

std::string GetTempPath() {
    if (const char* dir = std::getenv("TMPDIR"); dir && *dir) {
        struct stat st {};
        if (::stat(dir, &st) == 0 && S_ISDIR(st.st_mode)) {
            std::string path = dir;
            if (path.back() != '/')
                path += '/';
            return path;
        }
    }
    return "/tmp/";
}

bool NameTaken(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

bool RemoveFile(const std::string& path) {
    return ::unlink(path.c_str()) == 0;
}

} // namespace platform
