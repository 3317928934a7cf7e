#include "pieces_select.h"

#include "text_pieces.h"

#include <webkit2/webkit-web-extension.h>

#include <string>

// The engine offers document events only through its older DOM interface.
G_GNUC_BEGIN_IGNORE_DEPRECATIONS

namespace platform {

namespace {

constexpr char kStateKey[] = "pemblor-whole-selection";
// Shown on the text while it is all selected: the box's own background, so
// that no block has to be styled or laid out again.
constexpr char kSelectedStyle[] = "background-color: Highlight";

struct WholeSelection {
    GWeakRef page;
    std::string uri;
    bool all = false;     // the whole text counts as selected
    bool pointer = false; // a button is down: a selection by the pointer
};

WebKitDOMElement* TextBox(WebKitDOMDocument* document) {
    GError* error = nullptr;
    WebKitDOMElement* pre = webkit_dom_document_query_selector(document, "body > pre", &error);
    g_clear_error(&error);
    return pre;
}

void Show(WebKitDOMDocument* document, bool all) {
    WebKitDOMElement* pre = TextBox(document);
    if (!pre)
        return;
    GError* error = nullptr;
    if (all)
        webkit_dom_element_set_attribute(pre, "style", kSelectedStyle, &error);
    else
        webkit_dom_element_remove_attribute(pre, "style");
    g_clear_error(&error);
}

void SetAll(WholeSelection& state, WebKitDOMDocument* document, bool all) {
    if (state.all == all)
        return;
    state.all = all;
    Show(document, all);
}

WholeSelection& StateOf(gpointer document) {
    return *static_cast<WholeSelection*>(g_object_get_data(G_OBJECT(document), kStateKey));
}

// Select All starts at the body; a selection by the pointer or the keys at
// the text under them.
void OnSelectStart(WebKitDOMEventTarget*, WebKitDOMEvent* event, gpointer document) {
    WholeSelection& state = StateOf(document);
    auto* doc = WEBKIT_DOM_DOCUMENT(document);
    WebKitDOMEventTarget* target = webkit_dom_event_get_target(event);
    const bool selectAll =
        !state.pointer && target &&
        WEBKIT_DOM_NODE(target) == WEBKIT_DOM_NODE(webkit_dom_document_get_body(doc));
    if (!selectAll) {
        SetAll(state, doc, false);
        return;
    }
    webkit_dom_event_prevent_default(event);
    if (WebKitDOMDOMWindow* window = webkit_dom_document_get_default_view(doc)) {
        if (WebKitDOMDOMSelection* selection = webkit_dom_dom_window_get_selection(window))
            webkit_dom_dom_selection_remove_all_ranges(selection);
    }
    SetAll(state, doc, true);
}

// The right button opens the context menu, which offers Copy of it.
void OnMouseDown(WebKitDOMEventTarget*, WebKitDOMEvent* event, gpointer document) {
    if (WEBKIT_DOM_IS_MOUSE_EVENT(event) &&
        webkit_dom_mouse_event_get_button(WEBKIT_DOM_MOUSE_EVENT(event)) == 2)
        return;
    WholeSelection& state = StateOf(document);
    state.pointer = true;
    SetAll(state, WEBKIT_DOM_DOCUMENT(document), false);
}

void OnMouseUp(WebKitDOMEventTarget*, WebKitDOMEvent*, gpointer document) {
    StateOf(document).pointer = false;
}

// A key that moves or types ends it, as it ends a selection; the keys of
// Copy and Select All themselves do not.
void OnKeyDown(WebKitDOMEventTarget*, WebKitDOMEvent* event, gpointer document) {
    if (!WEBKIT_DOM_IS_KEYBOARD_EVENT(event))
        return;
    auto* key = WEBKIT_DOM_KEYBOARD_EVENT(event);
    if (webkit_dom_keyboard_event_get_ctrl_key(key) || webkit_dom_keyboard_event_get_meta_key(key))
        return;
    gchar* name = webkit_dom_keyboard_event_get_key_identifier(key);
    const std::string id = name ? name : "";
    g_free(name);
    if (id == "Shift" || id == "Control" || id == "Alt" || id == "Meta")
        return;
    SetAll(StateOf(document), WEBKIT_DOM_DOCUMENT(document), false);
}

// A selection made otherwise (the window's find) takes its place; checked
// again at Copy, which may come before the selection's event.
bool WholeStillSelected(gpointer document) {
    WholeSelection& state = StateOf(document);
    auto* doc = WEBKIT_DOM_DOCUMENT(document);
    WebKitDOMDOMWindow* window = state.all ? webkit_dom_document_get_default_view(doc) : nullptr;
    WebKitDOMDOMSelection* selection =
        window ? webkit_dom_dom_window_get_selection(window) : nullptr;
    if (selection && !webkit_dom_dom_selection_get_is_collapsed(selection))
        SetAll(state, doc, false);
    return state.all;
}

void OnSelectionChange(WebKitDOMEventTarget*, WebKitDOMEvent*, gpointer document) {
    WholeStillSelected(document);
}

// Copy is offered while the whole text counts as selected.
void OnBeforeCopy(WebKitDOMEventTarget*, WebKitDOMEvent* event, gpointer document) {
    if (WholeStillSelected(document))
        webkit_dom_event_prevent_default(event);
}

// The engine then finds nothing selected to copy; the view copies the text.
void OnCopy(WebKitDOMEventTarget*, WebKitDOMEvent*, gpointer document) {
    WholeSelection& state = StateOf(document);
    if (!WholeStillSelected(document))
        return;
    auto* page = static_cast<WebKitWebPage*>(g_weak_ref_get(&state.page));
    if (!page)
        return;
    webkit_web_page_send_message_to_view(
        page, webkit_user_message_new(kCopyPiecesMessage, g_variant_new_string(state.uri.c_str())),
        nullptr, nullptr, nullptr);
    g_object_unref(page);
}

// While the whole text counts as selected, the context menu offers Copy, as
// it does for a selection.
gboolean OnContextMenu(WebKitWebPage* page, WebKitContextMenu* menu, WebKitWebHitTestResult*,
                       gpointer) {
    WebKitDOMDocument* document = webkit_web_page_get_dom_document(page);
    const auto* state =
        document
            ? static_cast<const WholeSelection*>(g_object_get_data(G_OBJECT(document), kStateKey))
            : nullptr;
    if (!state || !state->all)
        return FALSE;
    for (GList* item = webkit_context_menu_get_items(menu); item; item = item->next) {
        if (webkit_context_menu_item_get_stock_action(WEBKIT_CONTEXT_MENU_ITEM(item->data)) ==
            WEBKIT_CONTEXT_MENU_ACTION_COPY)
            return FALSE;
    }
    webkit_context_menu_prepend(
        menu, webkit_context_menu_item_new_from_stock_action(WEBKIT_CONTEXT_MENU_ACTION_COPY));
    return FALSE;
}

void Listen(WebKitDOMDocument* document, const char* name, GCallback callback) {
    webkit_dom_event_target_add_event_listener_with_closure(
        WEBKIT_DOM_EVENT_TARGET(document), name, g_cclosure_new(callback, document, nullptr), TRUE);
}

} // namespace

void WatchWholeSelection(WebKitWebPage* page) {
    if (!g_object_get_data(G_OBJECT(page), kStateKey)) {
        g_object_set_data(G_OBJECT(page), kStateKey, GINT_TO_POINTER(1));
        g_signal_connect(page, "context-menu", G_CALLBACK(OnContextMenu), nullptr);
    }
    const char* uri = webkit_web_page_get_uri(page);
    WebKitDOMDocument* document = webkit_web_page_get_dom_document(page);
    if (!document || !uri || !g_str_has_prefix(uri, kTextPiecesScheme) ||
        g_object_get_data(G_OBJECT(document), kStateKey))
        return;
    auto* state = new WholeSelection;
    g_weak_ref_init(&state->page, page);
    state->uri = uri;
    g_object_set_data_full(G_OBJECT(document), kStateKey, state, [](gpointer p) {
        auto* s = static_cast<WholeSelection*>(p);
        g_weak_ref_clear(&s->page);
        delete s;
    });
    Listen(document, "selectstart", G_CALLBACK(OnSelectStart));
    Listen(document, "mousedown", G_CALLBACK(OnMouseDown));
    Listen(document, "mouseup", G_CALLBACK(OnMouseUp));
    Listen(document, "keydown", G_CALLBACK(OnKeyDown));
    Listen(document, "selectionchange", G_CALLBACK(OnSelectionChange));
    Listen(document, "beforecopy", G_CALLBACK(OnBeforeCopy));
    Listen(document, "copy", G_CALLBACK(OnCopy));
}

} // namespace platform

G_GNUC_END_IGNORE_DEPRECATIONS
