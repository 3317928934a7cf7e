// Loaded into the web process: lets a page read only the local files that the
// window allows (see local_access.h), whatever the request is for (document,
// frame, image, style sheet, font). The rules come with the process's start-up
// data and are replaced by every message the view sends.
#include "local_access.h"
#include "text_pieces.h"

#include <webkit2/webkit-web-extension.h>

#include <algorithm>

namespace {

platform::LocalAccessRules& Rules() {
    static platform::LocalAccessRules rules; // none known yet: only the documents themselves
    return rules;
}

gboolean OnSendRequest(WebKitWebPage* page, WebKitURIRequest* request, WebKitURIResponse*,
                       gpointer) {
    try {
        const char* uri = webkit_uri_request_get_uri(request);
        const char* pageUri = webkit_web_page_get_uri(page);
        if (platform::MayRequest(Rules(), uri, pageUri))
            return FALSE;
        if (platform::IsPageDocument(uri, pageUri))
            webkit_web_page_send_message_to_view(
                page,
                webkit_user_message_new(platform::kBlockedDocumentMessage,
                                        g_variant_new_string(uri)),
                nullptr, nullptr, nullptr);
    } catch (...) {
    }
    return TRUE; // stops the request
}

guint FindInPieces(WebKitWebPage* page, const char* text, int how);

gboolean OnUserMessage(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
    const char* name = webkit_user_message_get_name(message);
    if (g_strcmp0(name, platform::kFindInPiecesMessage) == 0) {
        const char* text = "";
        gint32 how = 2;
        GVariant* parameters = webkit_user_message_get_parameters(message);
        if (parameters && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(si)")))
            g_variant_get(parameters, "(&si)", &text, &how);
        const guint matches = FindInPieces(page, text, how);
        webkit_user_message_send_reply(
            message, webkit_user_message_new(name, g_variant_new_uint32(matches)));
        return TRUE;
    }
    if (g_strcmp0(name, platform::kLocalAccessMessage) != 0)
        return FALSE;
    try {
        Rules() = platform::LocalAccessRules(
            platform::LocalAccessFromVariant(webkit_user_message_get_parameters(message)));
    } catch (...) {
        Rules() = platform::LocalAccessRules();
    }
    // The view waits for nothing; an empty reply ends the exchange.
    webkit_user_message_send_reply(message,
                                   webkit_user_message_new(platform::kLocalAccessMessage, nullptr));
    return TRUE;
}

// Find in a page served in blocks (text_pieces.h), in a script world of its
// own: the blocks' text is searched as it stands in the document, and only
// the block of the match (with those around it, a screen's worth at least)
// is laid out, to select the match and scroll it into view.
constexpr char kFindScript[] = R"js(
var pemblorFind = (function () {
  var state = { re: null, count: 0, block: -1, at: -1, shown: [] };
  function blocks() { return document.querySelectorAll('body > pre > div'); }
  function show(list, i) {
    for (var d of state.shown) d.style.contentVisibility = 'auto';
    state.shown = [];
    for (var j = Math.max(i - 1, 0); j <= Math.min(i + 1, list.length - 1); ++j) {
      list[j].style.contentVisibility = 'visible';
      state.shown.push(list[j]);
    }
  }
  function point(block, offset) {
    var walker = document.createTreeWalker(block, NodeFilter.SHOW_TEXT);
    for (var node = walker.nextNode(); node; node = walker.nextNode()) {
      if (offset <= node.data.length) return [node, offset];
      offset -= node.data.length;
    }
    return [block, block.childNodes.length];
  }
  function select(list, i, at, length) {
    show(list, i);
    var range = document.createRange();
    var start = point(list[i], at), end = point(list[i], at + length);
    range.setStart(start[0], start[1]);
    range.setEnd(end[0], end[1]);
    var selection = window.getSelection();
    selection.removeAllRanges();
    selection.addRange(range);
    var rect = range.getBoundingClientRect();
    window.scrollBy(0, rect.top - window.innerHeight / 3);
  }
  // The first match after (forward) or before the current one, around the end.
  function step(forward) {
    var list = blocks(), n = list.length;
    if (!n) return false;
    var from = state.block >= 0 && state.block < n ? state.block : (forward ? 0 : n - 1);
    for (var k = 0; k <= n; ++k) {
      var i = forward ? (from + k) % n : (from - k + n) % n;
      var text = list[i].textContent, found = -1, length = 0, m;
      state.re.lastIndex = 0;
      if (forward) {
        state.re.lastIndex = k === 0 && i === state.block ? state.at + 1 : 0;
        if ((m = state.re.exec(text))) { found = m.index; length = m[0].length; }
      } else {
        var before = k === 0 && i === state.block ? state.at : Infinity;
        while ((m = state.re.exec(text)) && m.index < before) {
          found = m.index; length = m[0].length;
          if (!length) break;
        }
      }
      if (found >= 0) {
        state.block = i; state.at = found;
        select(list, i, found, length);
        return true;
      }
    }
    return false;
  }
  return function (text, how) {
    if (how === 2 || !text) {
      show([], 0);
      state.re = null; state.count = 0; state.block = -1; state.at = -1;
      return 0;
    }
    if (how === 0 || !state.re) {
      state.re = new RegExp(text.replace(/[.*+?^${}()|[\]\\/]/g, '\\$&'), 'giu');
      state.count = 0; state.block = -1; state.at = -1;
      for (var d of blocks()) {
        var t = d.textContent;
        state.re.lastIndex = 0;
        while (state.re.exec(t)) ++state.count;
      }
      if (state.count) step(true);
      return state.count;
    }
    if (state.count) step(how > 0);
    return state.count;
  };
})();
)js";

// The engine offers a page's script context only through the deprecated frame.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
guint FindInPieces(WebKitWebPage* page, const char* text, int how) {
    if (!g_str_has_prefix(webkit_web_page_get_uri(page), platform::kTextPiecesScheme))
        return 0;
    static WebKitScriptWorld* world = webkit_script_world_new_with_name("pemblor-find");
    JSCContext* context =
        webkit_frame_get_js_context_for_script_world(webkit_web_page_get_main_frame(page), world);
    if (!context)
        return 0;
    guint matches = 0;
    JSCValue* find = jsc_context_get_value(context, "pemblorFind");
    if (!jsc_value_is_function(find)) {
        g_object_unref(find);
        g_object_unref(jsc_context_evaluate(context, kFindScript, -1));
        find = jsc_context_get_value(context, "pemblorFind");
    }
    if (jsc_value_is_function(find)) {
        JSCValue* result =
            jsc_value_function_call(find, G_TYPE_STRING, text, G_TYPE_INT, how, G_TYPE_NONE);
        if (jsc_value_is_number(result))
            matches = static_cast<guint>(std::max(jsc_value_to_double(result), 0.0));
        g_object_unref(result);
    }
    jsc_context_clear_exception(context);
    g_object_unref(find);
    g_object_unref(context);
    return matches;
}
#pragma GCC diagnostic pop

// A page does not choose where the keyboard starts: until the user presses a
// key or a button in it, whatever it focuses by itself (autofocus, a focus
// it asks for) loses the focus again. The engine offers this only through
// its older DOM interface.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
constexpr char kUserInputKey[] = "pemblor-user-input";

void BlurUnlessUserInput(WebKitDOMDocument* document) {
    if (g_object_get_data(G_OBJECT(document), kUserInputKey))
        return;
    WebKitDOMElement* active = webkit_dom_document_get_active_element(document);
    if (active &&
        WEBKIT_DOM_NODE(active) != WEBKIT_DOM_NODE(webkit_dom_document_get_body(document)))
        webkit_dom_element_blur(active);
}

void OnUserInput(WebKitDOMEventTarget*, WebKitDOMEvent*, gpointer document) {
    g_object_set_data(G_OBJECT(document), kUserInputKey, GINT_TO_POINTER(1));
}

void OnFocusIn(WebKitDOMEventTarget*, WebKitDOMEvent*, gpointer document) {
    BlurUnlessUserInput(WEBKIT_DOM_DOCUMENT(document));
}

void OnDocumentLoaded(WebKitWebPage* page, gpointer) {
    WebKitDOMDocument* document = webkit_web_page_get_dom_document(page);
    if (!document)
        return;
    auto* target = WEBKIT_DOM_EVENT_TARGET(document);
    for (const char* input : {"keydown", "mousedown", "pointerdown", "touchstart"})
        webkit_dom_event_target_add_event_listener_with_closure(
            target, input, g_cclosure_new(G_CALLBACK(OnUserInput), document, nullptr), TRUE);
    webkit_dom_event_target_add_event_listener_with_closure(
        target, "focusin", g_cclosure_new(G_CALLBACK(OnFocusIn), document, nullptr), TRUE);
    BlurUnlessUserInput(document);
}
#pragma GCC diagnostic pop

void OnPageCreated(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
    g_signal_connect(page, "send-request", G_CALLBACK(OnSendRequest), nullptr);
    g_signal_connect(page, "document-loaded", G_CALLBACK(OnDocumentLoaded), nullptr);
    g_signal_connect(page, "user-message-received", G_CALLBACK(OnUserMessage), nullptr);
}

} // namespace

extern "C" G_MODULE_EXPORT void
webkit_web_extension_initialize_with_user_data(WebKitWebExtension* extension,
                                               const GVariant* userData) {
    try {
        Rules() = platform::LocalAccessRules(
            platform::LocalAccessFromVariant(const_cast<GVariant*>(userData)));
    } catch (...) {
    }
    g_signal_connect(extension, "page-created", G_CALLBACK(OnPageCreated), nullptr);
}
