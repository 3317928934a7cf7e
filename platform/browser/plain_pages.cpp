/*
 * Keeps, for each web view, which local files count as plain text and which of them are coloured,
 * and reports the link under the pointer. One state object hangs on the widget, made by the first
 * setter call and freed with the widget; the signal handlers work on that same object.
 * SetPlainPages replaces the file sets and the style sheet, and one of the sets answers the web
 * process when it asks about a document.
 */
#include "plain_pages.h"

#include <webkit2/webkit2.h>

#include <set>

#include "text_links.h"

namespace platform {

namespace {

constexpr char kStateKey[] = "pemblor-plain-pages";

struct PlainPages {
    std::set<std::string> paths;  // canonical
    std::set<std::string> themed; // canonical
    WebKitUserStyleSheet* sheet = nullptr;
    // Kept even when no sheet was made, so that a repeated call still compares equal.
    std::string css; // of the sheet
    std::function<void(const std::string&)> onHover;
    std::string hovered;
};

// Paths compare as strings, so both sides go through here: in /tmp, "a/../b.txt" becomes
// "/tmp/b.txt". Symbolic links are not resolved.
std::string Canonical(const std::string& path) {
    gchar* canonical = g_canonicalize_filename(path.c_str(), nullptr);
    std::string result = canonical;
    g_free(canonical);
    return result;
}

gboolean OnUserMessage(WebKitWebView*, WebKitUserMessage* message, gpointer data) {
    if (g_strcmp0(webkit_user_message_get_name(message), kPlainPageMessage) != 0)
        return FALSE;
    const auto* state = static_cast<const PlainPages*>(data);
    GVariant* parameters = webkit_user_message_get_parameters(message);
    bool plain = false;
    if (parameters && g_variant_is_of_type(parameters, G_VARIANT_TYPE_STRING)) {
        // Null for a URI that is not a local file; the answer then stays false.
        if (gchar* path =
                g_filename_from_uri(g_variant_get_string(parameters, nullptr), nullptr, nullptr)) {
            plain = state->paths.count(Canonical(path)) != 0;
            g_free(path);
        }
    }
    webkit_user_message_send_reply(
        message, webkit_user_message_new(kPlainPageMessage, g_variant_new_boolean(plain)));
    return TRUE;
}

void OnMouseTarget(WebKitWebView*, WebKitHitTestResult* hit, guint, gpointer data) {
    auto* state = static_cast<PlainPages*>(data);
    const char* uri = webkit_hit_test_result_context_is_link(hit)
                          ? webkit_hit_test_result_get_link_uri(hit)
                          : nullptr;
    const std::string target = uri ? uri : "";
    // The signal also comes for moves between places without a link: both targets are empty then,
    // and nothing is reported.
    if (target == state->hovered)
        return;
    state->hovered = target;
    if (state->onHover)
        state->onHover(target);
}

// A new page: what the pointer pointed at is gone with the old one.
void OnLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto* state = static_cast<PlainPages*>(data);
    if (event != WEBKIT_LOAD_STARTED || state->hovered.empty())
        return;
    // Left as it was, the same address on the new page would compare equal and go unreported.
    state->hovered.clear();
    if (state->onHover)
        state->onHover({});
}

// Signals are connected only when the state is made, so repeated setter calls do not add handlers
// twice.
PlainPages& State(GtkWidget* pView) {
    if (auto* state = static_cast<PlainPages*>(g_object_get_data(G_OBJECT(pView), kStateKey)))
        return *state;
    auto* state = new PlainPages;
    g_object_set_data_full(G_OBJECT(pView), kStateKey, state, [](gpointer p) {
        auto* s = static_cast<PlainPages*>(p);
        if (s->sheet)
            webkit_user_style_sheet_unref(s->sheet);
        delete s;
    });
    g_signal_connect(pView, "user-message-received", G_CALLBACK(OnUserMessage), state);
    g_signal_connect(pView, "mouse-target-changed", G_CALLBACK(OnMouseTarget), state);
    g_signal_connect(pView, "load-changed", G_CALLBACK(OnLoadChanged), state);
    return *state;
}

} // namespace

std::string PageColourStyleSheet(const PageColours& colours) {
    if (colours.foreground.empty() || colours.background.empty())
        return {};
    std::string css = "html, body { color: " + colours.foreground +
                      " !important; background: " + colours.background + " !important; }";
    if (!colours.link.empty())
        css += " a:link, a:visited { color: " + colours.link + " !important; }";
    return css;
}

void SetPlainPages(GtkWidget* pView, const std::vector<std::string>& paths,
                   const std::vector<std::string>& themed, const PageColours& colours) {
    if (!pView || !WEBKIT_IS_WEB_VIEW(pView))
        return;
    PlainPages& state = State(pView);
    // Sets drop order and duplicates: b, a, b equals a, b in the comparison below.
    auto canonicalOf = [](const std::vector<std::string>& list) {
        std::set<std::string> canonical;
        for (const std::string& path : list)
            canonical.insert(Canonical(path));
        return canonical;
    };
    std::set<std::string> canonical = canonicalOf(paths);
    std::set<std::string> canonicalThemed = canonicalOf(themed);
    const std::string css = PageColourStyleSheet(colours);
    // The same again (the window's style is updated often): the pages are
    // not styled anew.
    if (canonical == state.paths && canonicalThemed == state.themed && css == state.css)
        return;
    WebKitUserContentManager* manager =
        webkit_web_view_get_user_content_manager(WEBKIT_WEB_VIEW(pView));
    // The manager holds a reference of its own, so the sheet is removed there before ours is
    // dropped.
    if (state.sheet) {
        webkit_user_content_manager_remove_style_sheet(manager, state.sheet);
        webkit_user_style_sheet_unref(state.sheet);
        state.sheet = nullptr;
    }
    state.paths = std::move(canonical);
    state.themed = std::move(canonicalThemed);
    state.css = css;
    std::vector<std::string> uris;
    for (const std::string& path : state.themed) {
        if (gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr)) {
            uris.emplace_back(uri);
            g_free(uri);
        }
    }
    // An allow list without entries would restrict nothing, so no sheet is made; the old one is
    // already gone.
    if (css.empty() || uris.empty())
        return;
    // Only these documents: the mail's HTML parts and the error pages keep
    // their own colours.
    std::vector<const char*> allow;
    // The pointers borrow from uris, which must stay unchanged until the sheet is made.
    for (const std::string& uri : uris)
        allow.push_back(uri.c_str());
    allow.push_back(nullptr);
    state.sheet = webkit_user_style_sheet_new(css.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                              WEBKIT_USER_STYLE_LEVEL_USER, allow.data(), nullptr);
    webkit_user_content_manager_add_style_sheet(manager, state.sheet);
}

void SetLinkHoverHandler(GtkWidget* pView, std::function<void(const std::string& uri)> handler) {
    if (!pView || !WEBKIT_IS_WEB_VIEW(pView))
        return;
    // The target is tracked without a handler too: one set while the pointer is on a link hears
    // only the next change.
    State(pView).onHover = std::move(handler);
}

} // namespace platform
