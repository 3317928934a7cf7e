#include "source_window.h"

#include <glib/gi18n.h>

#include <algorithm>
#include <memory>
#include <utility>

#include "input_file.h"
#include "texts.h"

namespace {

// Collects the bytes of the file, each line cut after lineLimit bytes with a
// mark that says how much of it is left out.
class SourceLines {
public:
    explicit SourceLines(std::uint64_t lineLimit) : m_nLineLimit(lineLimit) {}
    void Add(std::string_view bytes) {
        while (!bytes.empty()) {
            const std::size_t lf = bytes.find('\n');
            std::string_view piece = bytes.substr(0, lf);
            // The CR of a CR LF is the line's end, not its text.
            const bool cr = lf != std::string_view::npos && piece.ends_with('\r');
            if (cr)
                piece.remove_suffix(1);
            const std::size_t keep = static_cast<std::size_t>(
                std::min<std::uint64_t>(piece.size(), m_nLineLimit - m_nKept));
            m_strText.append(piece.data(), keep);
            m_nKept += keep;
            m_nDropped += piece.size() - keep;
            if (lf == std::string_view::npos)
                return;
            EndLine();
            m_strText += cr ? "\r\n" : "\n";
            bytes.remove_prefix(lf + 1);
        }
    }
    // The text of the lines ended so far; the rest stays.
    std::string TakeEndedLines() {
        const std::size_t lf = m_strText.rfind('\n');
        if (lf == std::string::npos)
            return {};
        std::string ended = m_strText.substr(0, lf + 1);
        m_strText.erase(0, lf + 1);
        return ended;
    }
    // All the text, the last line ended.
    std::string Take() {
        EndLine();
        return std::exchange(m_strText, std::string());
    }

private:
    void EndLine() {
        if (m_nDropped > 0) {
            // Never inside a character: the cut one counts as left out.
            while (m_nKept > 0 && (static_cast<unsigned char>(m_strText.back()) & 0xC0) == 0x80) {
                m_strText.pop_back();
                --m_nKept;
                ++m_nDropped;
            }
            if (m_nKept > 0 && static_cast<unsigned char>(m_strText.back()) >= 0xC0) {
                m_strText.pop_back();
                --m_nKept;
                ++m_nDropped;
            }
            gchar* left = g_format_size(m_nDropped);
            gchar* mark = g_strdup_printf(_(texts::kSourceLineCut), left);
            m_strText += std::string(" ") + mark;
            g_free(mark);
            g_free(left);
        }
        m_nKept = 0;
        m_nDropped = 0;
    }

    std::uint64_t m_nLineLimit;
    std::string m_strText;
    std::uint64_t m_nKept = 0;    // bytes of the line kept so far
    std::uint64_t m_nDropped = 0; // and left out
};

} // namespace

// Reads the file piece by piece, each piece ending at a line end but the last.
class SourceReader {
public:
    SourceReader(const std::string& path, std::uint64_t limit, std::uint64_t lineLimit)
        : m_file(platform::InputFile::Open(path)), m_lines(lineLimit), m_nLimit(limit) {
        if (m_file)
            m_nSize = m_file->Size();
    }
    bool Readable() const { return m_file != nullptr; }
    bool Cut() const { return m_nRead < m_nSize; }
    bool Done() const { return m_bDone; }

    // The next piece of text from about fileBytes bytes of the file; false
    // once the text has all been given.
    bool Next(std::string& piece, std::uint64_t fileBytes) {
        piece.clear();
        if (m_bDone)
            return false;
        if (!m_file) {
            m_bDone = true;
            piece = _(texts::kSourceUnreadable);
            return true;
        }
        const std::uint64_t target = m_nRead + fileBytes;
        bool end = m_nRead >= m_nLimit;
        while (!end && m_nRead < target) {
            const std::string_view chunk = m_file->Peek();
            if (chunk.empty()) {
                end = true;
                break;
            }
            const std::size_t n = static_cast<std::size_t>(
                std::min<std::uint64_t>(chunk.size(), std::min(m_nLimit, target) - m_nRead));
            m_lines.Add(chunk.substr(0, n));
            m_file->Consume(n);
            m_nRead += n;
            end = m_nRead >= m_nLimit;
        }
        // A piece ends after an LF, never inside a character.
        const std::string bytes = end ? m_lines.Take() : m_lines.TakeEndedLines();
        gchar* valid = g_utf8_make_valid(bytes.data(), static_cast<gssize>(bytes.size()));
        piece = valid;
        g_free(valid);
        if (!piece.empty())
            m_cLast = piece.back();
        if (end) {
            m_bDone = true;
            if (Cut())
                AddNote(piece);
        }
        return true;
    }

private:
    void AddNote(std::string& piece) {
        gchar* shown = g_format_size(m_nRead);
        gchar* whole = g_format_size(m_nSize);
        gchar* note = g_strdup_printf(_(texts::kSourceCut), shown, whole);
        if (m_cLast != 0 && m_cLast != '\n')
            piece += '\n';
        piece += std::string("\n") + note + "\n";
        g_free(note);
        g_free(whole);
        g_free(shown);
    }

    std::unique_ptr<platform::InputFile> m_file;
    SourceLines m_lines;
    std::uint64_t m_nLimit;
    std::uint64_t m_nSize = 0;
    std::uint64_t m_nRead = 0;
    char m_cLast = 0; // of the text given so far
    bool m_bDone = false;
};

namespace {

// The file bytes one piece of the window's text is read from: the view takes
// the piece in well under the time a window may keep input waiting.
constexpr std::uint64_t kPieceFileBytes = 256 * 1024;

} // namespace

SourceText ReadSourceText(const std::string& path, std::uint64_t limit, std::uint64_t lineLimit) {
    SourceReader reader(path, limit, lineLimit);
    SourceText result;
    std::string piece;
    while (reader.Next(piece, kPieceFileBytes))
        result.text += piece;
    result.readable = reader.Readable();
    result.cut = reader.Readable() && reader.Cut();
    return result;
}

CSourceWindow::CSourceWindow() = default;

CSourceWindow::~CSourceWindow() {
    Close();
}

void CSourceWindow::Create(const std::string& path, GtkApplication* app) {
    if (m_window)
        return;
    m_reader = std::make_unique<SourceReader>(path, kMaxSourceBytes, kMaxSourceLineBytes);
    m_window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    g_object_ref_sink(m_window);
    if (app)
        gtk_application_add_window(app, m_window);
    gchar* base = g_path_get_basename(path.c_str());
    gchar* name = g_filename_display_name(base);
    gchar* title = g_strdup_printf(_(texts::kSourceTitle), name);
    gtk_window_set_title(m_window, title);
    g_free(title);
    g_free(name);
    g_free(base);
    gtk_window_set_default_size(m_window, 760, 560);

    GtkWidget* view = gtk_text_view_new();
    GtkTextView* text = GTK_TEXT_VIEW(view);
    gtk_text_view_set_editable(text, FALSE);
    gtk_text_view_set_monospace(text, TRUE);
    gtk_text_view_set_wrap_mode(text, GTK_WRAP_CHAR);
    gtk_text_view_set_left_margin(text, 4);
    gtk_text_view_set_right_margin(text, 4);
    m_buffer = gtk_text_view_get_buffer(text);
    g_object_ref(m_buffer);
    // The first piece at once, the rest piece by piece while the window
    // stays responsive.
    const bool more = AppendPiece();
    GtkTextIter start;
    gtk_text_buffer_get_start_iter(m_buffer, &start);
    gtk_text_buffer_place_cursor(m_buffer, &start);
    if (more)
        m_nFillSource = g_idle_add(
            +[](gpointer self) -> gboolean {
                auto* window = static_cast<CSourceWindow*>(self);
                if (window->AppendPiece())
                    return G_SOURCE_CONTINUE;
                window->m_nFillSource = 0;
                window->m_pFind->Refresh();
                return G_SOURCE_REMOVE;
            },
            this);
    m_view = text;
    m_pFind = std::make_unique<CTextFindBar>();
    m_pFind->Create(text);
    GtkWidget* scroller = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_container_add(GTK_CONTAINER(scroller), view);
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_box_pack_start(GTK_BOX(box), m_pFind->Widget(), FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), scroller, TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(m_window), box);

    // The close box and Ctrl+W close only this window; Escape too, but
    // first the find bar.
    g_signal_connect_swapped(m_window, "delete-event", G_CALLBACK(+[](CSourceWindow* self) {
                                 self->Close();
                                 return TRUE;
                             }),
                             this);
    g_signal_connect(m_window, "key-press-event",
                     G_CALLBACK(+[](GtkWidget*, GdkEventKey* event, gpointer self) -> gboolean {
                         auto* window = static_cast<CSourceWindow*>(self);
                         const bool ctrl = (event->state & GDK_CONTROL_MASK) != 0;
                         if (ctrl && (event->keyval == GDK_KEY_f || event->keyval == GDK_KEY_F)) {
                             window->m_pFind->Show();
                             return TRUE;
                         }
                         if (event->keyval == GDK_KEY_Escape && window->m_pFind->IsShown()) {
                             window->m_pFind->Close();
                             return TRUE;
                         }
                         if (event->keyval == GDK_KEY_Escape ||
                             (ctrl && (event->keyval == GDK_KEY_w || event->keyval == GDK_KEY_W))) {
                             static_cast<CSourceWindow*>(self)->Close();
                             return TRUE;
                         }
                         return FALSE;
                     }),
                     this);
    gtk_widget_show_all(GTK_WIDGET(m_window));
    gtk_widget_grab_focus(view);
}

// Appends the next piece of the text; true while more is left.
bool CSourceWindow::AppendPiece() {
    std::string piece;
    if (!m_reader || !m_reader->Next(piece, kPieceFileBytes)) {
        m_reader.reset();
        return false;
    }
    GtkTextIter end;
    gtk_text_buffer_get_end_iter(m_buffer, &end);
    gtk_text_buffer_insert(m_buffer, &end, piece.data(), static_cast<gint>(piece.size()));
    if (!m_reader->Done())
        return true;
    m_reader.reset();
    return false;
}

void CSourceWindow::Close() {
    if (m_nFillSource) {
        g_source_remove(m_nFillSource);
        m_nFillSource = 0;
    }
    m_reader.reset();
    if (!m_window)
        return;
    GtkWindow* window = m_window;
    m_window = nullptr;
    gtk_widget_destroy(GTK_WIDGET(window));
    g_object_unref(window);
    m_pFind.reset();
    m_view = nullptr;
    g_clear_object(&m_buffer);
}

std::string CSourceWindow::GetText() const {
    // Gives only what has been inserted so far, so the text may be incomplete while the idle
    // source still runs; empty before Create and after Close.
    if (!m_buffer)
        return {};
    GtkTextIter start;
    GtkTextIter end;
    gtk_text_buffer_get_bounds(m_buffer, &start, &end);
    gchar* text = gtk_text_buffer_get_text(m_buffer, &start, &end, FALSE);
    std::string result = text;
    g_free(text);
    return result;
}
