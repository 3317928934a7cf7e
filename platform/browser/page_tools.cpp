/*
 * Runs find, print, copy, select, scroll and zoom on a WebKitGTK view. The finder keeps its own
 * match count and current index, and sends a search down one of two paths: the engine's find
 * controller for ordinary pages, or a message to the web process when the page's URI has the
 * pieces scheme. Answers on both paths end in Report, which settles the index and calls the result
 * handler. The print, scroll and other free functions keep no state between calls.
 */
#include "page_tools.h"

#include "page_scroll.h"
#include "text_pieces.h"

#include <webkit2/webkit2.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <utility>

namespace platform {

namespace {

// The current match: the selection, in colours that do not depend on the
// theme or on whether the page has the focus.
constexpr char kCurrentMatchStyle[] =
    "::selection { background-color: #ff8c1a !important; color: #000000 !important; }";

} // namespace

PageFinder::PageFinder(GtkWidget* pView) {
    // A widget that is no web view leaves the pointers null; Search then returns at once and the
    // other methods find nothing to act on.
    if (!pView || !WEBKIT_IS_WEB_VIEW(pView))
        return;
    m_pView = pView;
    // GObject nulls m_pView when the view is destroyed, so later calls can test it. The controller
    // gets a reference of its own below because it may be needed after the view has gone.
    g_object_add_weak_pointer(G_OBJECT(pView), &m_pView);
    m_pCancellable = g_cancellable_new();
    m_pController = webkit_web_view_get_find_controller(WEBKIT_WEB_VIEW(pView));
    g_object_ref(m_pController);
    m_nFailed = g_signal_connect(m_pController, "failed-to-find-text", G_CALLBACK(OnFailed), this);
    m_nCounted = g_signal_connect(m_pController, "counted-matches", G_CALLBACK(OnCounted), this);
}

PageFinder::~PageFinder() {
    // The style sheet goes first, while m_pView still leads to the content manager.
    SetHighlight(false);
    if (m_pCancellable) {
        // Replies on their way carry this object as self; once cancelled they reach
        // OnFoundInPieces as G_IO_ERROR_CANCELLED, which returns before it uses self.
        g_cancellable_cancel(G_CANCELLABLE(m_pCancellable));
        g_object_unref(m_pCancellable);
    }
    // The weak pointer writes to the address of m_pView, which ends with this object, so it must
    // be withdrawn.
    if (m_pView)
        g_object_remove_weak_pointer(G_OBJECT(m_pView), &m_pView);
    if (!m_pController)
        return;
    // The view may keep the controller alive beyond our reference, so handlers bound to this
    // object have to be disconnected.
    g_signal_handler_disconnect(m_pController, m_nFailed);
    g_signal_handler_disconnect(m_pController, m_nCounted);
    g_object_unref(m_pController);
}

// The count comes from "counted-matches": what "found-text" tells after a
// step to the next match is 1, not the page's count.
void PageFinder::OnCounted(WebKitFindController*, unsigned matches, gpointer self) {
    static_cast<PageFinder*>(self)->Report(matches);
}

void PageFinder::OnFailed(WebKitFindController*, gpointer self) {
    // A failed search is a count of 0, so the handler hears 0 and 0.
    static_cast<PageFinder*>(self)->Report(0);
}

// A new count starts on its first match; a count after a step keeps the
// match stepped to.
void PageFinder::Report(unsigned matches) {
    // Taking the pending step clears it, so it serves one answer. At match 3 of 5 with step 1, an
    // answer of 5 moves to 4; an answer of 6 means the page's count changed, and the index goes
    // back to 1.
    const int step = std::exchange(m_nPendingStep, 0);
    if (step != 0 && matches != 0 && matches == m_nMatches) {
        Step(step);
        return;
    }
    // The same count reported again leaves the index alone; a new count, or an index outside 1 to
    // matches, starts over at 1, or at 0 with no match.
    if (matches != m_nMatches || m_nCurrent == 0 || m_nCurrent > matches)
        m_nCurrent = matches ? 1 : 0;
    m_nMatches = matches;
    if (m_fnResult)
        m_fnResult(m_nMatches, m_nCurrent);
}

void PageFinder::Step(int step) {
    // Without matches there is nothing to step through, and the remainder below would divide by
    // zero.
    if (m_nMatches == 0)
        return;
    // Indexes start at 1, so the remainder is taken before adding: of 5 matches, 2 goes to 3 and 5
    // goes to 1. Backwards, 1 goes to 5.
    if (step > 0)
        m_nCurrent = m_nCurrent % m_nMatches + 1;
    else
        m_nCurrent = m_nCurrent <= 1 ? m_nMatches : m_nCurrent - 1;
    if (m_fnResult)
        m_fnResult(m_nMatches, m_nCurrent);
}

void PageFinder::SetHighlight(bool on) {
    WebKitUserContentManager* manager =
        m_pView ? webkit_web_view_get_user_content_manager(WEBKIT_WEB_VIEW(m_pView)) : nullptr;
    // The stored sheet doubles as the on/off state, so asking twice for the same state changes
    // nothing and the sheet is added once.
    auto* sheet = static_cast<WebKitUserStyleSheet*>(m_pHighlight);
    if (on && !sheet && manager) {
        sheet =
            webkit_user_style_sheet_new(kCurrentMatchStyle, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                        WEBKIT_USER_STYLE_LEVEL_USER, nullptr, nullptr);
        webkit_user_content_manager_add_style_sheet(manager, sheet);
        m_pHighlight = sheet;
    } else if (!on && sheet) {
        // With the view gone there is no manager to remove it from, but our reference is still
        // released.
        if (manager)
            webkit_user_content_manager_remove_style_sheet(manager, sheet);
        webkit_user_style_sheet_unref(sheet);
        m_pHighlight = nullptr;
    }
}

bool PageFinder::InPieces() const {
    const char* uri = m_pView ? webkit_web_view_get_uri(WEBKIT_WEB_VIEW(m_pView)) : nullptr;
    // The sizeof counts the closing null, so this index is the character right after the prefix: 4
    // for a four-letter scheme. Requiring a colon there rejects longer schemes that merely begin
    // alike.
    return uri && g_str_has_prefix(uri, kTextPiecesScheme) &&
           uri[sizeof kTextPiecesScheme - 1] == ':';
}

// An ended search (how 2) reports nothing, as the engine's does not.
void PageFinder::FindInPieces(const std::string& text, int how) {
    // The values of how are 0 for a new search, 1 and -1 for a step, and 2 for the end, which gets
    // no callback.
    webkit_web_view_send_message_to_page(
        WEBKIT_WEB_VIEW(m_pView),
        webkit_user_message_new(kFindInPiecesMessage, g_variant_new("(si)", text.c_str(), how)),
        G_CANCELLABLE(m_pCancellable), how == 2 ? nullptr : OnFoundInPieces, this);
}

void PageFinder::OnFoundInPieces(GObject* view, GAsyncResult* result, void* self) {
    GError* error = nullptr;
    WebKitUserMessage* reply =
        webkit_web_view_send_message_to_page_finish(WEBKIT_WEB_VIEW(view), result, &error);
    if (!reply) {
        // Cancelled means the finder is being destroyed, so self must not be touched; another
        // failure counts as no match.
        const bool gone = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
        g_error_free(error);
        if (!gone)
            static_cast<PageFinder*>(self)->Report(0);
        return;
    }
    // The parameters belong to the reply, so the number is read out before the reply is released.
    GVariant* parameters = webkit_user_message_get_parameters(reply);
    const unsigned matches = parameters && g_variant_is_of_type(parameters, G_VARIANT_TYPE_UINT32)
                                 ? g_variant_get_uint32(parameters)
                                 : 0;
    g_object_unref(reply);
    static_cast<PageFinder*>(self)->Report(matches);
}

void PageFinder::Search(const std::string& text) {
    if (!m_pController)
        return;
    // Each search counts afresh, from its first match.
    m_nMatches = 0;
    m_nCurrent = 0;
    // A step still pending from the previous search would otherwise be applied to this one's
    // count.
    m_nPendingStep = 0;
    SetHighlight(!text.empty());
    if (InPieces()) {
        // Kept because Next and Previous send the text again with each step.
        m_piecesText = text;
        FindInPieces(text, text.empty() ? 2 : 0);
        return;
    }
    if (text.empty()) {
        webkit_find_controller_search_finish(m_pController);
        return;
    }
    const guint32 options = WEBKIT_FIND_OPTIONS_CASE_INSENSITIVE | WEBKIT_FIND_OPTIONS_WRAP_AROUND;
    webkit_find_controller_search(m_pController, text.c_str(), options, G_MAXUINT);
    // The search selects a match but its count is not used; this second request brings
    // "counted-matches", and with it the call to Report.
    webkit_find_controller_count_matches(m_pController, text.c_str(), options, G_MAXUINT);
}

void PageFinder::Next() {
    if (InPieces()) {
        if (!m_piecesText.empty()) {
            m_nPendingStep = 1; // counted when the part answers
            FindInPieces(m_piecesText, 1);
        }
        return;
    }
    // No search text means no search is on. Here the index moves at once, since no new count is
    // requested; in a page in blocks it waits for the answer.
    if (m_pController && webkit_find_controller_get_search_text(m_pController)) {
        Step(1);
        webkit_find_controller_search_next(m_pController);
    }
}

void PageFinder::Previous() {
    if (InPieces()) {
        if (!m_piecesText.empty()) {
            m_nPendingStep = -1;
            FindInPieces(m_piecesText, -1);
        }
        return;
    }
    if (m_pController && webkit_find_controller_get_search_text(m_pController)) {
        Step(-1);
        webkit_find_controller_search_previous(m_pController);
    }
}

void PageFinder::Finish() {
    // Sent before the text is cleared, because the text is what shows that a search is on.
    if (InPieces() && !m_piecesText.empty())
        FindInPieces({}, 2);
    m_piecesText.clear();
    m_nMatches = 0;
    m_nCurrent = 0;
    SetHighlight(false);
    if (m_pController)
        webkit_find_controller_search_finish(m_pController);
}

bool PrintPage(GtkWidget* pView, GtkWidget* pParentWindow) {
    return PrintPage(pView, pParentWindow, {}, {});
}

GtkPrintSettings* NamedPrintSettings(const std::string& name, const std::string& folder) {
    GtkPrintSettings* settings = gtk_print_settings_new();
    if (name.empty())
        return settings;
    // The file backend takes the name and the folder from these.
    gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_BASENAME, name.c_str());
    if (!folder.empty()) {
        gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_DIR, folder.c_str());
        gchar* path = g_build_filename(folder.c_str(), (name + ".pdf").c_str(), nullptr);
        // A relative folder has no file URI; the conversion then gives null and just the base name
        // and folder stay set.
        if (gchar* uri = g_filename_to_uri(path, nullptr, nullptr)) {
            gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_URI, uri);
            g_free(uri);
        }
        g_free(path);
    }
    return settings;
}

bool PrintPage(GtkWidget* pView, GtkWidget* pParentWindow, const std::string& name,
               const std::string& folder) {
    if (!pView || !WEBKIT_IS_WEB_VIEW(pView))
        return false;
    WebKitPrintOperation* operation = webkit_print_operation_new(WEBKIT_WEB_VIEW(pView));
    if (!name.empty()) {
        GtkPrintSettings* settings = NamedPrintSettings(name, folder);
        webkit_print_operation_set_print_settings(operation, settings);
        g_object_unref(settings);
    }
    GtkWindow* parent =
        pParentWindow && GTK_IS_WINDOW(pParentWindow) ? GTK_WINDOW(pParentWindow) : nullptr;
    // Blocks until the dialog closes; the response tells what was chosen there.
    const WebKitPrintOperationResponse response =
        webkit_print_operation_run_dialog(operation, parent);
    g_object_unref(operation);
    return response == WEBKIT_PRINT_OPERATION_RESPONSE_PRINT;
}

void CopySelection(GtkWidget* pView) {
    if (pView && WEBKIT_IS_WEB_VIEW(pView))
        webkit_web_view_execute_editing_command(WEBKIT_WEB_VIEW(pView),
                                                WEBKIT_EDITING_COMMAND_COPY);
}

void SelectAll(GtkWidget* pView) {
    if (pView && WEBKIT_IS_WEB_VIEW(pView))
        webkit_web_view_execute_editing_command(WEBKIT_WEB_VIEW(pView),
                                                WEBKIT_EDITING_COMMAND_SELECT_ALL);
}

void ScrollPage(GtkWidget* pView, int where, ScrolledHandler done) {
    if (!pView || !WEBKIT_IS_WEB_VIEW(pView))
        return;
    // The reply arrives after this function has returned, so the handler moves to the heap; the
    // callback takes it back into a unique_ptr, which frees it on each path.
    auto* pDone = std::make_unique<ScrolledHandler>(std::move(done)).release();
    webkit_web_view_send_message_to_page(
        WEBKIT_WEB_VIEW(pView),
        webkit_user_message_new(kScrollPageMessage, g_variant_new_int32(where)), nullptr,
        +[](GObject* view, GAsyncResult* result, gpointer data) {
            std::unique_ptr<ScrolledHandler> handler(static_cast<ScrolledHandler*>(data));
            WebKitUserMessage* reply =
                webkit_web_view_send_message_to_page_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
            // These stay 0 when there is no reply or it has another type.
            double y = 0;
            double max = 0;
            if (reply) {
                GVariant* parameters = webkit_user_message_get_parameters(reply);
                if (parameters && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(dd)")))
                    g_variant_get(parameters, "(dd)", &y, &max);
                g_object_unref(reply);
            }
            // The handler is optional, and calling an empty std::function would throw.
            if (*handler)
                (*handler)(y, max);
        },
        pDone);
}

double GetPageZoom(GtkWidget* pView) {
    if (!pView || !WEBKIT_IS_WEB_VIEW(pView))
        return 1.0;
    return webkit_web_view_get_zoom_level(WEBKIT_WEB_VIEW(pView));
}

void SetPageZoom(GtkWidget* pView, double zoom) {
    // Values outside the range are pulled to its ends: 0.1 becomes 0.25 and 8 becomes 5.
    if (pView && WEBKIT_IS_WEB_VIEW(pView))
        webkit_web_view_set_zoom_level(WEBKIT_WEB_VIEW(pView), std::clamp(zoom, 0.25, 5.0));
}

} // namespace platform
