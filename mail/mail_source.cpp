#include "mail_source.h"

#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace mail {

std::size_t FindLfOrCr(const char* p, std::size_t n) {
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i cr = _mm_set1_epi8('\r');
    for (; i + 16 <= n; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        const int mask =
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, lf), _mm_cmpeq_epi8(v, cr)));
        if (mask != 0)
            return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
    }
#endif
    for (; i < n; ++i) {
        if (p[i] == '\n' || p[i] == '\r')
            return i;
    }
    return n;
}

bool MailSource::Open(const std::string& path) {
    m_file = platform::InputFile::Open(path);
    return m_file != nullptr;
}

std::uint64_t MailSource::Seek(std::int64_t distance, SeekOrigin origin) {
    return m_file ? m_file->Seek(distance, origin) : platform::kInvalidPosition;
}

bool MailSource::ReadLine(std::string& line) {
    return ReadBodyLine(file(), line);
}

bool ReadBodyLine(FileHandle file, std::string& line) {
    if (file == kInvalidFile)
        return false;
    line.clear();
    return ReadBodyLinePieces(file, [&](std::string_view piece) { line.append(piece); });
}

bool ReadHeaderLine(FileHandle file, std::string& line) {
    if (file == kInvalidFile)
        return false;
    line.clear();
    for (;;) {
        if (!ReadBodyLinePieces(file, [&](std::string_view piece) { line.append(piece); }))
            return false;
        unsigned char next = 0;
        if (!file->ReadByte(next))
            return false;
        if (next != ' ' && next != '\t') {
            file->Seek(-1, SeekOrigin::Current);
            return true;
        }
        line.push_back(static_cast<char>(next));
    }
}

} // namespace mail
