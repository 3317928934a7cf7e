// Text-mode output file for generated pages: an LF that directly follows a CR
// of the same text is stored as it is, every other LF becomes CR LF, every
// other byte is stored as it is, and each text ends at its first zero byte.
// Nothing else is added.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace platform {

class TextFile {
public:
    TextFile() = default;
    virtual ~TextFile();
    TextFile(const TextFile&) = delete;
    TextFile& operator=(const TextFile&) = delete;

    // Creates a new file with mode 0600. The name must be free: an existing
    // file, directory or symbolic link of that name makes it fail with EEXIST
    // and is never written through. False on failure, with errno set.
    bool CreateExclusive(const std::string& path);
    bool IsOpen() const { return m_fd >= 0; }

    // Writes one text up to its first zero byte.
    void WriteString(std::string_view text);

    // A text written in pieces: the cut at the first zero byte holds across
    // the pieces of one text.
    void BeginText() {
        m_bTextCut = false;
        m_bAfterCr = false;
    }
    void AppendText(std::string_view piece);
    // A piece of such a text with & < > written as &amp; &lt; &gt;.
    void AppendEscapedText(std::string_view piece);

    // Remembers the current end of the file so that what follows can be taken
    // back with DiscardToMark.
    void Mark();
    void DiscardToMark();

    // Flushes and closes; false when any write failed (errno of the first
    // failure in LastError()).
    bool Close();
    int LastError() const { return m_nError; }
    // Full path given at creation; stays valid after Close.
    const std::string& GetFilePath() const { return m_path; }

private:
    // Writes up to the first zero byte, LFs not after a CR as CR LF, and & < >
    // as references when `escape` is set; false when it met a zero.
    bool Put(std::string_view bytes, bool escape = false);
    void PutRaw(const char* bytes, std::size_t length);
    void Flush();

    int m_fd = -1;
    std::string m_path;
    std::unique_ptr<char[]> m_buffer; // bytes not yet handed to the system
    std::size_t m_nUsed = 0;
    std::uint64_t m_nFlushed = 0; // bytes already handed to the system
    std::uint64_t m_nMark = 0;
    bool m_bMarkCut = false;
    bool m_bTextCut = false;
    bool m_bAfterCr = false; // the last byte written of the current text is a CR
    bool m_bMarkAfterCr = false;
    int m_nError = 0;
};

// The temporary directory with a trailing '/': $TMPDIR when it names a
// directory, else /tmp.
std::string GetTempPath();
// True when something (a file, a directory, any symbolic link) has this name.
bool NameTaken(const std::string& path);
// Deletes a file; false with errno set when it could not be deleted.
bool RemoveFile(const std::string& path);

} // namespace platform
