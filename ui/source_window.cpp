#include "source_window.h"

#include <glib/gi18n.h>

#include <algorithm>
#include <memory>

#include "input_file.h"
#include "texts.h"

SourceText ReadSourceText(const std::string& path, std::uint64_t limit) {
    SourceText result;
    const std::unique_ptr<platform::InputFile> file = platform::InputFile::Open(path);
    if (!file) {
        result.text = _(texts::kSourceUnreadable);
        return result;
    }
    result.readable = true;
    std::string bytes;
    const std::uint64_t size = file->Size();
    bytes.reserve(static_cast<std::size_t>(std::min(size, limit)));
    while (bytes.size() < limit) {
        const std::string_view chunk = file->Peek();
        if (chunk.empty())
            break;
        const std::size_t n =
            static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), limit - bytes.size()));
        bytes.append(chunk.data(), n);
        file->Consume(n);
    }
    result.cut = bytes.size() < size;
    gchar* valid = g_utf8_make_valid(bytes.data(), static_cast<gssize>(bytes.size()));
    result.text = valid;
    g_free(valid);
    if (result.cut) {
        gchar* shown = g_format_size(bytes.size());
        gchar* whole = g_format_size(size);
        gchar* note = g_strdup_printf(_(texts::kSourceCut), shown, whole);
        if (!result.text.empty() && result.text.back() != '\n')
            result.text += '\n';
        result.text += std::string("\n") + note + "\n";
        g_free(note);
        g_free(whole);
        g_free(shown);
    }
    return result;
}

CSourceWindow::~CSourceWindow() {
    Close();
}

void CSourceWindow::Create(const std::string& path, GtkApplication* app) {
    if (m_window)
        return;
    SourceText source = ReadSourceText(path);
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
    m_strPending = std::move(source.text);
    m_nPendingPos = 0;
    AppendPiece();
    GtkTextIter start;
    gtk_text_buffer_get_start_iter(m_buffer, &start);
    gtk_text_buffer_place_cursor(m_buffer, &start);
    if (m_nPendingPos < m_strPending.size())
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

// Appends the next piece of the text, ending at a line end where one lies
// near; true while more is left.
bool CSourceWindow::AppendPiece() {
    constexpr std::size_t kPiece = 256 * 1024;
    const std::size_t left = m_strPending.size() - m_nPendingPos;
    std::size_t n = std::min(left, kPiece);
    if (n < left) {
        const std::size_t lf = m_strPending.rfind('\n', m_nPendingPos + n - 1);
        if (lf != std::string::npos && lf >= m_nPendingPos)
            n = lf + 1 - m_nPendingPos;
        else // never inside a character
            while (n < left &&
                   (static_cast<unsigned char>(m_strPending[m_nPendingPos + n]) & 0xC0) == 0x80)
                ++n;
    }
    GtkTextIter end;
    gtk_text_buffer_get_end_iter(m_buffer, &end);
    gtk_text_buffer_insert(m_buffer, &end, m_strPending.data() + m_nPendingPos,
                           static_cast<gint>(n));
    m_nPendingPos += n;
    if (m_nPendingPos < m_strPending.size())
        return true;
    std::string().swap(m_strPending);
    m_nPendingPos = 0;
    return false;
}

void CSourceWindow::Close() {
    if (m_nFillSource) {
        g_source_remove(m_nFillSource);
        m_nFillSource = 0;
    }
    std::string().swap(m_strPending);
    m_nPendingPos = 0;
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
