/*
 * Puts the whole text of a page in blocks on the clipboard as a promise, not as data.
 * SetPiecesCopySource ties the page's URI, file and byte range to the view; a copy message that
 * names the same URI schedules Own, which claims the clipboard. When a paste asks, OnGet reads the
 * range and PiecesText turns it into plain text. The file is shared by counted pointers and closes
 * with its last holder, so a paste still works after the view has moved on.
 */
#include "pieces_copy.h"

#include "text_pieces.h"

#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cerrno>
#include <memory>
#include <utility>

namespace platform {

namespace {

constexpr char kStateKey[] = "pemblor-pieces-copy";

// An open page file and the stretch of it that holds the text; shared by the
// view and the clipboard, which may ask for the text after the page is gone.
struct TextSource {
    // Owned and closed by the destructor, so the struct is handed round by shared_ptr; a plain
    // copy would close the descriptor twice.
    int fd = -1;
    std::uint64_t begin = 0;
    std::uint64_t end = 0;

    ~TextSource() {
        if (fd >= 0)
            ::close(fd);
    }
    bool Read(std::string& bytes) const {
        bytes.resize(end - begin);
        std::size_t done = 0;
        // One read may bring fewer bytes than asked. For 100 to 350, a first read of 200 is
        // followed by one of 50 at 300. The explicit offset leaves the file position unused, so
        // repeated pastes start alike.
        while (done < bytes.size()) {
            const ssize_t n = ::pread(fd, bytes.data() + done, bytes.size() - done,
                                      static_cast<off_t>(begin + done));
            if (n < 0 && errno == EINTR)
                continue;
            // Zero means the file ends before the range does; that fails as an error does.
            if (n <= 0)
                return false;
            done += static_cast<std::size_t>(n);
        }
        return true;
    }
};

struct PiecesCopy {
    std::string uri;
    std::shared_ptr<const TextSource> source;
};

using SourcePtr = std::shared_ptr<const TextSource>;

void OnGet(GtkClipboard*, GtkSelectionData* data, guint, gpointer owner) {
    const SourcePtr& source = *static_cast<SourcePtr*>(owner);
    std::string bytes;
    // On failure the selection data stays unset, and the paste receives no text.
    if (!source->Read(bytes))
        return;
    const std::string text = PiecesText(std::move(bytes));
    gtk_selection_data_set_text(data, text.data(), static_cast<gint>(text.size()));
}

void OnClear(GtkClipboard*, gpointer owner) {
    delete static_cast<SourcePtr*>(owner);
}

// The text is read only when it is pasted, as often as it is.
gboolean Own(gpointer source) {
    GtkTargetList* list = gtk_target_list_new(nullptr, 0);
    gtk_target_list_add_text_targets(list, 0);
    gint count = 0;
    GtkTargetEntry* targets = gtk_target_table_new_from_list(list, &count);
    gtk_target_list_unref(list);
    // The clipboard needs its own holder, because the idle source deletes the one passed in once
    // this returns.
    auto* owner = new SourcePtr(*static_cast<SourcePtr*>(source));
    // OnClear is not called when the claim fails, so the holder is deleted here.
    if (!gtk_clipboard_set_with_data(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), targets,
                                     static_cast<guint>(count), OnGet, OnClear, owner))
        delete owner;
    gtk_target_table_free(targets, count);
    return G_SOURCE_REMOVE;
}

gboolean OnUserMessage(WebKitWebView*, WebKitUserMessage* message, gpointer data) {
    if (g_strcmp0(webkit_user_message_get_name(message), kCopyPiecesMessage) != 0)
        return FALSE;
    const auto* state = static_cast<const PiecesCopy*>(data);
    GVariant* parameters = webkit_user_message_get_parameters(message);
    // A request from a page that has since been replaced is swallowed without copying.
    if (!state->source || !parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE_STRING) ||
        state->uri != g_variant_get_string(parameters, nullptr))
        return TRUE;
    // Outside of any event: the clipboard then takes the server's time, which
    // no earlier owner's can be later than.
    g_idle_add_full(G_PRIORITY_DEFAULT, Own, new SourcePtr(state->source),
                    [](gpointer p) { delete static_cast<SourcePtr*>(p); });
    return TRUE;
}

} // namespace

std::string PiecesText(std::string bytes) {
    // In place: the text is never longer than its bytes.
    std::size_t out = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        char c = bytes[i];
        if (c == '\r')
            continue;
        if (c == '&') {
            const std::string_view rest = std::string_view(bytes).substr(i);
            // One pass, so "&amp;lt;" becomes "&lt;" and not "<". Other entities stay as written.
            for (const auto& [entity, character] :
                 {std::pair<std::string_view, char>{"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}}) {
                if (rest.starts_with(entity)) {
                    c = character;
                    // One less than the entity's length, as the loop adds the last step.
                    i += entity.size() - 1;
                    break;
                }
            }
        }
        bytes[out++] = c;
    }
    // A <PRE> shows no line after its last line break.
    if (out > 0 && bytes[out - 1] == '\n')
        --out;
    bytes.resize(out);
    return bytes;
}

void SetPiecesCopySource(GtkWidget* pView, const std::string& uri, int fd, std::uint64_t begin,
                         std::uint64_t end) {
    auto* state = static_cast<PiecesCopy*>(g_object_get_data(G_OBJECT(pView), kStateKey));
    if (!state) {
        state = new PiecesCopy;
        // The state lives as long as the view and is reused, so the signal is connected once.
        g_object_set_data_full(G_OBJECT(pView), kStateKey, state,
                               [](gpointer p) { delete static_cast<PiecesCopy*>(p); });
        g_signal_connect(pView, "user-message-received", G_CALLBACK(OnUserMessage), state);
    }
    state->uri = fd >= 0 ? uri : std::string();
    // A reversed range would wrap round in the unsigned length that Read computes; it is dropped,
    // and the descriptor closed since it is already ours.
    if (fd < 0 || end < begin) {
        if (fd >= 0)
            ::close(fd);
        state->source.reset();
        return;
    }
    auto source = std::make_shared<TextSource>();
    source->fd = fd;
    source->begin = begin;
    source->end = end;
    // A clipboard still holding the previous source keeps that file open.
    state->source = std::move(source);
}

} // namespace platform
