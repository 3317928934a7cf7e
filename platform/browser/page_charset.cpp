#include "page_charset.h"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <uchardet.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <type_traits>

namespace platform {

namespace {

struct DetectorDeleter {
    void operator()(uchardet_t detector) const { uchardet_delete(detector); }
};
using Detector = std::unique_ptr<std::remove_pointer_t<uchardet_t>, DetectorDeleter>;

class Fd {
public:
    explicit Fd(int fd) : m_fd(fd) {}
    ~Fd() {
        if (m_fd >= 0)
            close(m_fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int Get() const { return m_fd; }

private:
    int m_fd;
};

// Reads up to limit bytes of a regular file; empty on any failure.
std::string ReadHead(const std::string& path, std::size_t limit) {
    // O_NONBLOCK keeps a FIFO from stalling the open; it is rejected below.
    Fd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    struct stat st;
    if (fd.Get() < 0 || fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode))
        return {};
    std::string data(limit, '\0');
    std::size_t have = 0;
    while (have < limit) {
        ssize_t n = read(fd.Get(), data.data() + have, limit - have);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        have += static_cast<std::size_t>(n);
    }
    data.resize(have);
    return data;
}

// Text with bytes above 0x7F that is valid UTF-8 throughout; a sequence cut off
// at the very end (the head of a longer file) still counts.
bool IsUtf8Text(std::string_view bytes) {
    bool high = false;
    for (const char c : bytes)
        high = high || static_cast<unsigned char>(c) >= 0x80;
    if (!high)
        return false;
    const gchar* end = nullptr;
    if (g_utf8_validate_len(bytes.data(), bytes.size(), &end))
        return true;
    const std::size_t valid = static_cast<std::size_t>(end - bytes.data());
    const std::size_t rest = bytes.size() - valid;
    if (rest >= 4 || static_cast<unsigned char>(bytes[valid]) < 0xC2)
        return false;
    // The rest must be the start of one sequence: a lead byte and continuations.
    for (std::size_t i = valid + 1; i < bytes.size(); ++i)
        if ((static_cast<unsigned char>(bytes[i]) & 0xC0) != 0x80)
            return false;
    const auto lead = static_cast<unsigned char>(bytes[valid]);
    const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    return rest < length;
}

} // namespace

std::string DetectCharset(std::string_view bytes) {
    if (bytes.empty())
        return {};
    // Mostly ASCII text with a few UTF-8 letters is easily taken for a Latin
    // charset; text that decodes as UTF-8 is UTF-8.
    if (IsUtf8Text(bytes))
        return "UTF-8";
    Detector detector(uchardet_new());
    if (!detector)
        return {};
    if (uchardet_handle_data(detector.get(), bytes.data(), bytes.size()) != 0)
        return {};
    uchardet_data_end(detector.get());
    std::string name = uchardet_get_charset(detector.get());
    if (g_ascii_strcasecmp(name.c_str(), "ASCII") == 0)
        return {};
    return name;
}

std::string LocaleCharset() {
    const char* name = nullptr;
    if (g_get_charset(&name) || !name || !*name)
        return "UTF-8";
    return name;
}

std::string CharsetForFile(const std::string& path) {
    std::string detected = DetectCharset(ReadHead(path, kCharsetScanLimit));
    return detected.empty() ? LocaleCharset() : detected;
}

} // namespace platform
