/*
 * Re-encodes text from the character sets of a small table to UTF-8, either into a string or into
 * an unnamed file that is then cut into blocks. Both ways run through Convert, which decodes run
 * by run and hands each run to a callback that appends or writes it. For a file the byte-order
 * mark is written first and the runs after it; the result is then mapped, cut, and the cuts moved
 * past the mark. An AnonymousFile owns its descriptor alone and closes it when it goes.
 */
#include "text_pieces_convert.h"

#include "write_all.h"

#include "text_pieces.h"

#include <glib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

struct Conversion {
    std::string_view charset;
    std::string_view bom; // dropped at the start, as the engine drops it
    std::size_t unit;     // bytes skipped past what does not decode
};
constexpr std::array<Conversion, 3> kConversions{{
    {"UTF-16LE", "\xFF\xFE", 2},
    {"UTF-16BE", "\xFE\xFF", 2},
    {"ISO-2022-JP", "", 1},
}};

const Conversion* ConversionOf(std::string_view charset) {
    for (const Conversion& c : kConversions) {
        // The four-iterator form compares lengths too, so "UTF-16" does not match "UTF-16LE",
        // while "utf-16le" does.
        if (std::equal(c.charset.begin(), c.charset.end(), charset.begin(), charset.end(),
                       [](char a, char b) { return g_ascii_tolower(a) == g_ascii_tolower(b); }))
            return &c;
    }
    return nullptr;
}

// Converts the bytes to UTF-8, handing each converted run to out (which
// returns false to stop). False when the conversion is not available or out
// stopped.
template <class Out>
bool Convert(std::string_view bytes, std::string_view charset, bool last, Out&& out) {
    const Conversion* conversion = ConversionOf(charset);
    if (!conversion)
        return false;
    GIConv cd = g_iconv_open("UTF-8", std::string(conversion->charset).c_str());
    if (cd == reinterpret_cast<GIConv>(-1))
        return false;
    // Closes the converter on every way out below, also when out throws.
    const std::unique_ptr<std::remove_pointer_t<GIConv>, int (*)(GIConv)> closer(cd, g_iconv_close);
    if (!conversion->bom.empty() && bytes.starts_with(conversion->bom))
        bytes.remove_prefix(conversion->bom.size());
    std::array<char, 64 * 1024> buffer;
    auto* in = const_cast<char*>(bytes.data());
    gsize inLeft = bytes.size();
    while (inLeft > 0) {
        char* outAt = buffer.data();
        gsize outLeft = buffer.size();
        const gsize done = g_iconv(cd, &in, &inLeft, &outAt, &outLeft);
        // Kept before out runs, since a write in there may change errno.
        const int error = errno;
        if (outAt > buffer.data() &&
            !out(std::string_view(buffer.data(), static_cast<std::size_t>(outAt - buffer.data()))))
            return false;
        // After E2BIG the buffer was full and inLeft still counts the rest, so the next round goes
        // on with an emptied buffer. After a success inLeft is 0 and the loop ends.
        if (done != static_cast<gsize>(-1) || error == E2BIG)
            continue;
        if (error == EINVAL && !last)
            break; // an unfinished character: the next bytes finish it
        if (error != EILSEQ && error != EINVAL)
            return false;
        if (!out(kReplacement))
            return false;
        // A lone last byte of UTF-16 is shorter than the unit: min(2, 1) skips 1, so inLeft
        // reaches 0 and does not wrap around.
        const gsize skip = std::min<gsize>(conversion->unit, inLeft);
        in += skip;
        inLeft -= skip;
    }
    return true;
}

} // namespace

AnonymousFile::~AnonymousFile() {
    if (m_fd >= 0)
        ::close(m_fd);
}

AnonymousFile& AnonymousFile::operator=(AnonymousFile&& other) noexcept {
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = other.m_fd;
        // Emptied so that the other's destructor does not close the descriptor now owned here.
        other.m_fd = -1;
    }
    return *this;
}

AnonymousFile AnonymousFile::MakeIn(const std::string& folder) {
    int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    // EISDIR comes from a kernel that does not know O_TMPFILE and sees a folder opened for
    // writing. Other errors, such as a missing folder, are not retried and give a file that is not
    // open.
    if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
        // A file system without unnamed files: a name that is gone at once.
        std::string name = folder + "/pml-converted-XXXXXX";
        fd = ::mkostemp(name.data(), O_CLOEXEC);
        if (fd >= 0)
            ::unlink(name.c_str());
    }
    return AnonymousFile(fd);
}

bool ConvertsForPieces(std::string_view charset) {
    return ConversionOf(charset) != nullptr;
}

std::optional<std::string> ToUtf8(std::string_view bytes, std::string_view charset, bool last) {
    std::string text;
    if (!Convert(bytes, charset, last, [&](std::string_view run) {
            text.append(run);
            return true;
        }))
        return std::nullopt;
    return text;
}

std::optional<ConvertedPage> ConvertTextPage(std::string_view page, std::string_view charset,
                                             const std::string& folder) {
    ConvertedPage converted;
    converted.file = AnonymousFile::MakeIn(folder);
    const int fd = converted.file.Fd();
    if (fd < 0 || !platform::WriteAll(fd, kUtf8Bom))
        return std::nullopt;
    std::uint64_t size = kUtf8Bom.size();
    if (!Convert(page, charset, true, [&](std::string_view run) {
            size += run.size();
            return platform::WriteAll(fd, run);
        }))
        return std::nullopt;
    struct stat st {};
    // Checked before mapping: touching mapped pages past the end of a shorter file would raise
    // SIGBUS. The size is at least the mark's 3 bytes, so the mapping is never empty.
    if (::fstat(fd, &st) != 0 || static_cast<std::uint64_t>(st.st_size) != size)
        return std::nullopt;
    // The converted page is cut where it lies, in the page cache.
    void* map = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (map == MAP_FAILED)
        return std::nullopt;
    const std::string_view text(static_cast<const char*>(map) + kUtf8Bom.size(),
                                size - kUtf8Bom.size());
    std::optional<std::vector<std::uint64_t>> cuts = CutIntoPieces(text);
    if (cuts) {
        converted.rows = PieceRows(text, *cuts);
        // The cuts so far count from the text after the mark, as PieceRows above needs them. In
        // the file a cut at 0 lies at 3, so the stream sends the mark ahead of the first block's
        // markup.
        for (std::uint64_t& cut : *cuts)
            cut += kUtf8Bom.size();
        converted.cuts = std::move(*cuts);
    }
    ::munmap(map, size);
    if (!cuts)
        return std::nullopt;
    converted.size = size;
    return converted;
}

} // namespace platform
