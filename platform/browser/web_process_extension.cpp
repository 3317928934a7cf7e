// Loaded into the web process: lets a page read only the local files that the
// window allows (see local_access.h), whatever the request is for (document,
// frame, image, style sheet, font). The rules come with the process's start-up
// data and are replaced by every message the view sends.
// In the pages that the view names as plain text, web and mail addresses
// become links once the document is loaded (the page files stay as they are).
#include "local_access.h"
#include "page_scroll.h"
#include "pieces_select.h"
#include "remote_content.h"
#include "text_links.h"
#include "text_pieces.h"

#include <webkit2/webkit-web-extension.h>

#include <algorithm>
#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

platform::LocalAccessRules& Rules() {
    static platform::LocalAccessRules rules; // none known yet: only the documents themselves
    return rules;
}

// Whether http: and https: subresources may load now (the user asked for
// them); the content filter limits them to images, style sheets and fonts.
bool& RemoteAllowed() {
    static bool allowed = false;
    return allowed;
}

bool IsWebUri(const char* uri) {
    return uri && (g_ascii_strncasecmp(uri, "http:", 5) == 0 ||
                   g_ascii_strncasecmp(uri, "https:", 6) == 0);
}

gboolean OnSendRequest(WebKitWebPage* page, WebKitURIRequest* request, WebKitURIResponse*,
                       gpointer) {
    try {
        const char* uri = webkit_uri_request_get_uri(request);
        const char* pageUri = webkit_web_page_get_uri(page);
        if (platform::MayRequest(Rules(), uri, pageUri))
            return FALSE;
        if (RemoteAllowed() && IsWebUri(uri) && !IsWebUri(pageUri) &&
            !platform::IsPageDocument(uri, pageUri))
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
GVariant* ScrollPage(WebKitWebPage* page, int where);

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
    if (g_strcmp0(name, platform::kEngineTurnMessage) == 0) {
        webkit_user_message_send_reply(message, webkit_user_message_new(name, nullptr));
        return TRUE;
    }
    if (g_strcmp0(name, platform::kRemoteContentMessage) == 0) {
        GVariant* parameters = webkit_user_message_get_parameters(message);
        RemoteAllowed() = parameters && g_variant_is_of_type(parameters, G_VARIANT_TYPE_BOOLEAN) &&
                          g_variant_get_boolean(parameters);
        webkit_user_message_send_reply(message, webkit_user_message_new(name, nullptr));
        return TRUE;
    }
    if (g_strcmp0(name, platform::kScrollPageMessage) == 0) {
        GVariant* parameters = webkit_user_message_get_parameters(message);
        const gint32 where = parameters && g_variant_is_of_type(parameters, G_VARIANT_TYPE_INT32)
                                 ? g_variant_get_int32(parameters)
                                 : 0;
        webkit_user_message_send_reply(message,
                                       webkit_user_message_new(name, ScrollPage(page, where)));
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

// Scrolls the document of the main frame, in a script world of its own (the
// page's scripts stay off); the page's scripts never see it.
constexpr char kScrollScript[] = R"js(
(function (where) {
  var e = document.scrollingElement || document.documentElement;
  if (!e) return [0, 0];
  var max = Math.max(0, e.scrollHeight - e.clientHeight);
  if (where < 0) e.scrollTop = 0;
  else if (where > 0) e.scrollTop = max;
  return [e.scrollTop, max];
})
)js";

// Counts what the document names on the web, as its loads would resolve it.
constexpr char kRemoteScript[] = R"js(
(function () {
  var count = 0;
  function web(v) {
    if (!v) return false;
    try { var p = new URL(v, document.baseURI).protocol; return p === 'http:' || p === 'https:'; }
    catch (e) { return false; }
  }
  function css(text) {
    if (!text) return;
    var re = /url\(\s*(['"]?)([^'")]*)\s*\)|@import\s+(['"])([^'"]*)/gi, m;
    while ((m = re.exec(text)) !== null) if (web(m[2] || m[4])) ++count;
  }
  var all = document.querySelectorAll(
      '[src], [srcset], [background], [poster], [style], link[href], style, image');
  for (var i = 0; i < all.length; ++i) {
    var e = all[i], tag = e.localName;
    if ((tag === 'img' || tag === 'input' || tag === 'source' || tag === 'video' ||
         tag === 'audio' || tag === 'track' || tag === 'embed') && web(e.getAttribute('src')))
      ++count;
    var set = e.getAttribute('srcset');
    if (set) set.split(',').forEach(function (c) { if (web(c.trim().split(/\s+/)[0])) ++count; });
    if (web(e.getAttribute('background'))) ++count;
    if (web(e.getAttribute('poster'))) ++count;
    if (tag === 'link' && /(^|\s)stylesheet(\s|$)/i.test(e.getAttribute('rel') || '') &&
        web(e.getAttribute('href')))
      ++count;
    if (tag === 'image' && web(e.getAttribute('href') || e.getAttribute('xlink:href'))) ++count;
    css(e.getAttribute('style'));
    if (tag === 'style') css(e.textContent);
  }
  return count;
})()
)js";

// Tells the view how many remote images and styles the loaded page names,
// unless they may load now or there are none.
void ReportRemoteContent(WebKitWebPage* page) {
    const char* uri = webkit_web_page_get_uri(page);
    if (RemoteAllowed() || !uri || g_str_has_prefix(uri, platform::kTextPiecesScheme))
        return;
    static WebKitScriptWorld* world = webkit_script_world_new_with_name("pemblor-remote");
    JSCContext* context =
        webkit_frame_get_js_context_for_script_world(webkit_web_page_get_main_frame(page), world);
    if (!context)
        return;
    guint count = 0;
    JSCValue* result = jsc_context_evaluate(context, kRemoteScript, -1);
    if (jsc_value_is_number(result))
        count = static_cast<guint>(std::max(jsc_value_to_double(result), 0.0));
    g_object_unref(result);
    jsc_context_clear_exception(context);
    g_object_unref(context);
    if (count > 0)
        webkit_web_page_send_message_to_view(
            page,
            webkit_user_message_new(platform::kRemoteContentMessage,
                                    g_variant_new("(su)", uri, count)),
            nullptr, nullptr, nullptr);
}

GVariant* ScrollPage(WebKitWebPage* page, int where) {
    static WebKitScriptWorld* world = webkit_script_world_new_with_name("pemblor-scroll");
    double y = 0;
    double max = 0;
    JSCContext* context =
        webkit_frame_get_js_context_for_script_world(webkit_web_page_get_main_frame(page), world);
    if (context) {
        JSCValue* scroll = jsc_context_evaluate(context, kScrollScript, -1);
        if (jsc_value_is_function(scroll)) {
            JSCValue* result = jsc_value_function_call(scroll, G_TYPE_INT, where, G_TYPE_NONE);
            if (jsc_value_is_array(result)) {
                JSCValue* first = jsc_value_object_get_property_at_index(result, 0);
                JSCValue* second = jsc_value_object_get_property_at_index(result, 1);
                y = jsc_value_to_double(first);
                max = jsc_value_to_double(second);
                g_object_unref(first);
                g_object_unref(second);
            }
            g_object_unref(result);
        }
        g_object_unref(scroll);
        jsc_context_clear_exception(context);
        g_object_unref(context);
    }
    return g_variant_new("(dd)", y, max);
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

void BlurOnLoad(WebKitWebPage* page) {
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

G_GNUC_BEGIN_IGNORE_DEPRECATIONS

// Bounds for one document: however large a text page is, its linking reads a
// bounded part of it and makes a bounded number of elements, all in one go
// (each change to the document lays the whole text out again). A long text
// node is first cut into short ones, since cutting a node copies what stays.
constexpr gulong kMaxLinkedUnits = 8 * 1024 * 1024; // UTF-16 code units of text
constexpr std::size_t kMaxLinks = 20000;
constexpr gulong kSegmentUnits = 16 * 1024;

bool InsideLink(WebKitDOMNode* node) {
    for (WebKitDOMElement* e = webkit_dom_node_get_parent_element(node); e;
         e = webkit_dom_node_get_parent_element(WEBKIT_DOM_NODE(e))) {
        gchar* tag = webkit_dom_element_get_tag_name(e);
        const bool link = g_ascii_strcasecmp(tag, "a") == 0;
        g_free(tag);
        if (link)
            return true;
    }
    return false;
}

// One short text node and its addresses, by UTF-16 offsets into it.
struct Segment {
    WebKitDOMText* node = nullptr; // a reference of ours
    std::vector<platform::TextSegment::Link> links;
};

// Cuts text, whose start was read as data, into the segments of its links and
// appends them in order.
void AddSegments(WebKitDOMText* text, const std::string& data,
                 const std::vector<platform::TextLink>& links, std::deque<Segment>& out) {
    std::vector<platform::TextSegment> plan =
        platform::SegmentTextLinks(data, links, kSegmentUnits);
    std::vector<Segment> parts(plan.size());
    // From the last cut to the first: each keeps the earlier offsets valid.
    for (std::size_t i = plan.size(); i-- > 1;) {
        GError* error = nullptr;
        WebKitDOMText* tail =
            webkit_dom_text_split_text(text, static_cast<gulong>(plan[i].start), &error);
        g_clear_error(&error);
        if (tail)
            parts[i].node = WEBKIT_DOM_TEXT(g_object_ref(tail));
    }
    parts[0].node = WEBKIT_DOM_TEXT(g_object_ref(text));
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (!parts[i].node)
            continue;
        parts[i].links = std::move(plan[i].links);
        out.push_back(std::move(parts[i]));
    }
}

// Wraps the addresses of one segment in links, from the last to the first so
// that the earlier offsets stay valid.
void LinkSegment(WebKitDOMDocument* document, const Segment& segment) {
    WebKitDOMText* text = segment.node;
    WebKitDOMNode* parent = webkit_dom_node_get_parent_node(WEBKIT_DOM_NODE(text));
    if (!parent)
        return;
    for (auto link = segment.links.rbegin(); link != segment.links.rend(); ++link) {
        GError* error = nullptr;
        const auto begin = static_cast<gulong>(link->begin);
        const auto end = static_cast<gulong>(link->end);
        if (end < webkit_dom_character_data_get_length(WEBKIT_DOM_CHARACTER_DATA(text)))
            webkit_dom_text_split_text(text, end, &error);
        g_clear_error(&error);
        WebKitDOMText* middle = webkit_dom_text_split_text(text, begin, &error);
        g_clear_error(&error);
        if (!middle)
            continue;
        WebKitDOMElement* anchor = webkit_dom_document_create_element(document, "a", &error);
        g_clear_error(&error);
        if (!anchor)
            continue;
        webkit_dom_element_set_attribute(anchor, "href", link->href.c_str(), &error);
        g_clear_error(&error);
        webkit_dom_node_insert_before(parent, WEBKIT_DOM_NODE(anchor), WEBKIT_DOM_NODE(middle),
                                      &error);
        g_clear_error(&error);
        webkit_dom_node_append_child(WEBKIT_DOM_NODE(anchor), WEBKIT_DOM_NODE(middle), &error);
        g_clear_error(&error);
    }
}

void LinkAddresses(WebKitWebPage* page) {
    WebKitDOMDocument* document = webkit_web_page_get_dom_document(page);
    WebKitDOMHTMLElement* body = document ? webkit_dom_document_get_body(document) : nullptr;
    if (!body)
        return;
    GError* error = nullptr;
    WebKitDOMTreeWalker* walker = webkit_dom_document_create_tree_walker(
        document, WEBKIT_DOM_NODE(body), WEBKIT_DOM_NODE_FILTER_SHOW_TEXT, nullptr, FALSE, &error);
    g_clear_error(&error);
    if (!walker)
        return;
    // The text nodes first, each with the part of it that is read: cutting
    // one adds nodes the walk would meet again.
    std::vector<std::pair<WebKitDOMText*, gulong>> nodes;
    gulong units = 0;
    for (WebKitDOMNode* node = webkit_dom_tree_walker_next_node(walker);
         node && units < kMaxLinkedUnits; node = webkit_dom_tree_walker_next_node(walker)) {
        if (!WEBKIT_DOM_IS_TEXT(node) || InsideLink(node))
            continue;
        const gulong length =
            std::min(webkit_dom_character_data_get_length(WEBKIT_DOM_CHARACTER_DATA(node)),
                     kMaxLinkedUnits - units);
        units += length;
        g_object_ref(node);
        nodes.emplace_back(WEBKIT_DOM_TEXT(node), length);
    }
    g_object_unref(walker);
    std::deque<Segment> segments;
    std::size_t found = 0;
    for (const auto& [text, length] : nodes) {
        if (found < kMaxLinks) {
            gchar* raw = webkit_dom_character_data_substring_data(WEBKIT_DOM_CHARACTER_DATA(text),
                                                                  0, length, &error);
            g_clear_error(&error);
            const std::string data = raw ? raw : "";
            g_free(raw);
            const auto links = platform::FindTextLinks(data, kMaxLinks - found);
            found += links.size();
            if (!links.empty())
                AddSegments(text, data, links, segments);
        }
        g_object_unref(text);
    }
    for (const Segment& segment : segments) {
        LinkSegment(document, segment);
        g_object_unref(segment.node);
    }
}

G_GNUC_END_IGNORE_DEPRECATIONS

struct PlainPageQuery {
    GWeakRef page;
    std::string uri;
};

// The view says whether the document loaded is one of its plain-text pages.
void OnPlainPageAnswer(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<PlainPageQuery> query(static_cast<PlainPageQuery*>(data));
    WebKitUserMessage* reply =
        webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(source), result, nullptr);
    auto* page = static_cast<WebKitWebPage*>(g_weak_ref_get(&query->page));
    g_weak_ref_clear(&query->page);
    if (reply && page) {
        GVariant* answer = webkit_user_message_get_parameters(reply);
        const char* uri = webkit_web_page_get_uri(page);
        if (answer && g_variant_is_of_type(answer, G_VARIANT_TYPE_BOOLEAN) &&
            g_variant_get_boolean(answer) && uri && query->uri == uri) {
            try {
                LinkAddresses(page);
            } catch (...) {
            }
        }
    }
    if (page)
        g_object_unref(page);
    if (reply)
        g_object_unref(reply);
}

// Asks the view whether the document loaded is one of its plain-text pages;
// the answer links its addresses.
void LinkIfPlainPage(WebKitWebPage* page) {
    const char* uri = webkit_web_page_get_uri(page);
    if (!uri || !g_str_has_prefix(uri, "file:"))
        return;
    auto* query = new PlainPageQuery{{}, uri};
    g_weak_ref_init(&query->page, page);
    webkit_web_page_send_message_to_view(
        page, webkit_user_message_new(platform::kPlainPageMessage, g_variant_new_string(uri)),
        nullptr, OnPlainPageAnswer, query);
}

void OnDocumentLoaded(WebKitWebPage* page, gpointer) {
    BlurOnLoad(page);
    LinkIfPlainPage(page);
    platform::WatchWholeSelection(page);
    ReportRemoteContent(page);
}

void OnPageCreated(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
    g_signal_connect(page, "send-request", G_CALLBACK(OnSendRequest), nullptr);
    g_signal_connect(page, "document-loaded", G_CALLBACK(OnDocumentLoaded), nullptr);
    g_signal_connect(page, "notify::uri", G_CALLBACK(+[](WebKitWebPage* p, GParamSpec*, gpointer) {
                         platform::WatchWholeSelection(p);
                     }),
                     nullptr);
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
