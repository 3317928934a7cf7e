// In the view: Copy of the whole text of a page served in blocks
// (kCopyPiecesMessage), read from the page file when the clipboard is asked
// for it, never from the engine's layout.
#pragma once

#include <cstdint>
#include <string>

typedef struct _GtkWidget GtkWidget;

namespace platform {

// The text that Copy gives for the whole text of a plain-text page (the bytes
// between its first line break and </PRE>): the CR bytes dropped, &amp; &lt;
// &gt; read as the characters they stand for, and its last LF, after which
// the page shows no line, dropped.
std::string PiecesText(std::string bytes);

// The page served in blocks that the view shows now: its URI, the file it is
// read from (fd, which this takes over and closes) and where its text lies
// there. Replaces the one before; fd -1 forgets it.
void SetPiecesCopySource(GtkWidget* pView, const std::string& uri, int fd, std::uint64_t begin,
                         std::uint64_t end);

} // namespace platform
