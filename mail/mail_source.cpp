/*
 * Opens mail files and reads them line by line. Line readers collect the pieces that
 * ReadBodyLinePieces hands out and advance the position of the handle, so successive calls give
 * successive lines. Each open on a MailSource replaces its handle, and a failed one leaves none.
 */
#include "mail_source.h"

namespace mail {

bool MailSource::Open(const std::string& path) {
    m_file = platform::InputFile::Open(path);
    return m_file != nullptr;
}

std::unique_ptr<platform::InputFile> MailFile::Open() const {
    // The path opened as before once it names another file, or none.
    if (m_file && m_file->IsAt(m_path))
        if (auto handle = m_file->Duplicate())
            return handle;
    // Also reached when the handle could not be duplicated.
    return platform::InputFile::Open(m_path);
}

bool MailSource::OpenMail(const MailFile& mail) {
    m_file = mail.Open();
    return m_file != nullptr;
}

bool MailSource::OpenCopyOf(const MailSource& other) {
    m_file = other.m_file ? other.m_file->Duplicate() : nullptr;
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
    // Caps the joined line: with 65530 of 65536 bytes held, a 10-byte piece adds 6.
    auto keep = [&](std::string_view piece) {
        if (line.size() < kMaxHeaderLineLength)
            line.append(piece.substr(0, kMaxHeaderLineLength - line.size()));
    };
    if (!ReadBodyLinePieces(file, keep))
        return false;
    // An empty line ends the header block: it never takes a continuation.
    if (line.empty())
        return true;
    for (;;) {
        unsigned char next = 0;
        if (!file->ReadByte(next))
            return true;
        if (next != ' ' && next != '\t') {
            // This byte begins the next line, so it is put back.
            file->Seek(-1, SeekOrigin::Current);
            return true;
        }
        const char blank = static_cast<char>(next);
        keep(std::string_view(&blank, 1));
        // The result is not needed: the blank was already read, so the line counts even if the
        // file ends here.
        ReadBodyLinePieces(file, keep);
    }
}

} // namespace mail
