#include "mail_source.h"

namespace mail {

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
