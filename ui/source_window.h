// CSourceWindow: the raw bytes of a mail file as plain text in a window of its
// own (View > Message Source). At most a bounded prefix of the file is read;
// a note at the end says where it was cut. Ctrl+F finds in the text.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <memory>
#include <string>

#include "text_find_bar.h"

// The text the window shows for the file at path: its first `limit` bytes
// made valid UTF-8 (bytes that are not become U+FFFD), each line cut after
// `lineLimit` bytes (at a character) with a mark that tells how much more it
// holds, then a note when the file is longer; a note alone when the file
// cannot be read. (The view lays out a line as one piece: a line of
// megabytes would keep the window from answering.)
struct SourceText {
    std::string text;
    bool cut = false;      // the file holds more than was read
    bool readable = false; // the file could be opened and read
};
inline constexpr std::uint64_t kMaxSourceBytes = 16u << 20;
inline constexpr std::uint64_t kMaxSourceLineBytes = 8u << 10;
SourceText ReadSourceText(const std::string& path, std::uint64_t limit = kMaxSourceBytes,
                          std::uint64_t lineLimit = kMaxSourceLineBytes);

class SourceReader;

class CSourceWindow {
public:
    CSourceWindow();
    ~CSourceWindow();
    CSourceWindow(const CSourceWindow&) = delete;
    CSourceWindow& operator=(const CSourceWindow&) = delete;

    // Shows the source of the file at path; the window belongs to app when
    // one is given.
    void Create(const std::string& path, GtkApplication* app);
    // Closes the window; nothing happens when it is closed already.
    void Close();
    bool IsOpen() const { return m_window != nullptr; }
    GtkWindow* GetWindow() const { return m_window; }
    // The text shown so far; all of it once IsFilled.
    std::string GetText() const;
    bool IsFilled() const { return m_nFillSource == 0; }
    // Its find bar (Ctrl+F).
    CTextFindBar& GetFindBar() { return *m_pFind; }
    GtkTextView* GetTextView() const { return m_view; }

private:
    bool AppendPiece();

    GtkWindow* m_window = nullptr;
    GtkTextBuffer* m_buffer = nullptr;
    std::unique_ptr<SourceReader> m_reader; // of the text still to be shown
    GtkTextView* m_view = nullptr;
    std::unique_ptr<CTextFindBar> m_pFind;
    unsigned m_nFillSource = 0;
};
