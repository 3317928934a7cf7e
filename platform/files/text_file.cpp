#include "text_file.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {
constexpr std::size_t kFlushSize = 64 * 1024;
}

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
    m_buffer.clear();
    m_fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (m_fd < 0)
        return false;
    m_buffer.reserve(kFlushSize + 2);
    return true;
}

void TextFile::Put(std::string_view bytes) {
    std::size_t start = 0;
    while (start < bytes.size()) {
        const std::size_t lf = bytes.find('\n', start);
        const std::size_t end = lf == std::string_view::npos ? bytes.size() : lf;
        m_buffer.insert(m_buffer.end(), bytes.data() + start, bytes.data() + end);
        if (lf != std::string_view::npos) {
            m_buffer.push_back('\r');
            m_buffer.push_back('\n');
            start = lf + 1;
        } else {
            start = end;
        }
        if (m_buffer.size() >= kFlushSize)
            Flush();
    }
}

void TextFile::Flush() {
    std::size_t done = 0;
    while (done < m_buffer.size() && m_nError == 0) {
        const ssize_t n = ::write(m_fd, m_buffer.data() + done, m_buffer.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            m_nError = n < 0 ? errno : EIO;
        else
            done += static_cast<std::size_t>(n);
    }
    m_nFlushed += done;
    m_buffer.clear();
}

void TextFile::WriteString(std::string_view text) {
    if (!IsOpen())
        return;
    Put(text.substr(0, text.find('\0')));
}

void TextFile::AppendText(std::string_view piece) {
    if (!IsOpen() || m_bTextCut)
        return;
    const std::size_t zero = piece.find('\0');
    if (zero != std::string_view::npos) {
        m_bTextCut = true;
        piece = piece.substr(0, zero);
    }
    Put(piece);
}

void TextFile::Mark() {
    m_nMark = m_nFlushed + m_buffer.size();
    m_bMarkCut = m_bTextCut;
}

void TextFile::DiscardToMark() {
    if (!IsOpen())
        return;
    m_bTextCut = m_bMarkCut;
    if (m_nMark >= m_nFlushed) {
        m_buffer.resize(static_cast<std::size_t>(m_nMark - m_nFlushed));
        return;
    }
    m_buffer.clear();
    if (m_nError == 0 && (::ftruncate(m_fd, static_cast<off_t>(m_nMark)) != 0 ||
                          ::lseek(m_fd, static_cast<off_t>(m_nMark), SEEK_SET) < 0))
        m_nError = errno;
    m_nFlushed = m_nMark;
}

bool TextFile::Close() {
    if (!IsOpen())
        return false;
    Flush();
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
