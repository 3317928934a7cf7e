// The open mail file with the root of its parsed MIME tree.
#pragma once

#include "mime_part.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "byte_scan.h"
#include "input_file.h"

namespace mail {

using platform::SeekOrigin;

// A mail file for the readers of its parts: its path, and while it is shown
// the handle that its load opened, which each reader reads through a handle
// of its own instead of opening the path again.
class MailFile {
public:
    MailFile() = default;
    MailFile(std::string path) : m_path(std::move(path)) {}
    MailFile(const char* path) : m_path(path) {}
    MailFile(std::string path, std::shared_ptr<const platform::InputFile> file)
        : m_path(std::move(path)), m_file(std::move(file)) {}
    const std::string& Path() const { return m_path; }
    // A handle of its own on the open file while the path names it as it
    // was opened, else the path opened; null when neither can be had.
    std::unique_ptr<platform::InputFile> Open() const;

private:
    std::string m_path;
    std::shared_ptr<const platform::InputFile> m_file;
};

class MailSource {
public:
    MailSource() = default;
    ~MailSource() { Close(); }
    MailSource(const MailSource&) = delete;
    MailSource& operator=(const MailSource&) = delete;

    // Opens an existing file for reading; false for a missing path, a
    // directory or anything else that is not a readable regular file.
    bool Open(const std::string& path);
    // Opens the mail through mail.Open(): no new open of a file that is shown.
    bool OpenMail(const MailFile& mail);
    // Opens the file that `other` has open, as it was opened there (the
    // same file and size, whatever its path names now); the tree is not
    // copied. False when `other` has none open or it cannot be shared.
    bool OpenCopyOf(const MailSource& other);
    void Close() { m_file.reset(); }
    bool IsOpen() const { return m_file != nullptr; }
    FileHandle file() const { return m_file.get(); }

    std::uint64_t Seek(std::int64_t distance, SeekOrigin origin);
    std::uint64_t Tell() const { return m_file ? m_file->Tell() : platform::kInvalidPosition; }
    std::uint64_t SeekTo(std::uint64_t offset) {
        return Seek(static_cast<std::int64_t>(offset), SeekOrigin::Begin);
    }
    std::uint64_t SeekFromEnd(std::int64_t offset) { return Seek(offset, SeekOrigin::End); }

    // Reads one body line (see ReadBodyLine).
    bool ReadLine(std::string& line);
    // Builds `root` from the whole file and rewinds to offset 0; false when no
    // file is open.
    bool Parse();
    // Replaces `body` with the part's body decoded by the page rules (see
    // DecodeBody in body_reader.h).
    void ReadBody(const MimePart& part, std::string& body);

    MimePart root;

private:
    std::unique_ptr<platform::InputFile> m_file;
};

// A header line keeps at most this many bytes, counted after unfolding with its
// CRs dropped; the rest of the line is still read, and dropped.
#if defined(PEMBLOR_SMALL_LIMITS)
inline constexpr std::size_t kMaxHeaderLineLength = 1024; // fuzzing: reached by small inputs
#else
inline constexpr std::size_t kMaxHeaderLineLength = 65536;
#endif

// Reads one header line, joining continuation lines: a line ends at LF unless
// the next byte is SP or TAB; CR bytes are dropped wherever they stand. An
// empty line ends at its LF without looking at the next byte, so it never
// continues. Only the first kMaxHeaderLineLength bytes of the joined line are
// kept. The end of the file ends a line; false only when the call read no
// byte at all.
bool ReadHeaderLine(FileHandle file, std::string& line);
// Reads one body line: it ends at LF or at the end of the file, CR bytes are
// dropped. False only when the call read no byte at all.
bool ReadBodyLine(FileHandle file, std::string& line);

// Reads one body line like ReadBodyLine, handing its bytes to `sink` in pieces
// instead of collecting them. True when a line was read: an LF ended it, or
// the end of the file did after at least one byte (a CR counts).
template <class Sink> bool ReadBodyLinePieces(FileHandle file, Sink&& sink) {
    if (file == kInvalidFile)
        return false;
    for (bool readAny = false;; readAny = true) {
        const std::string_view avail = file->Peek();
        if (avail.empty())
            return readAny;
        std::size_t start = 0;
        for (;;) {
            const std::size_t at =
                start +
                platform::FindEitherByte(avail.data() + start, avail.size() - start, '\n', '\r');
            if (at > start)
                sink(avail.substr(start, at - start));
            if (at == avail.size())
                break;
            if (avail[at] == '\n') {
                file->Consume(at + 1);
                return true;
            }
            start = at + 1; // a CR is dropped
        }
        file->Consume(avail.size());
    }
}

} // namespace mail
