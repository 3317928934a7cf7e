// Loaded into the web process: lets a page read only the local files that the
// window allows (see local_access.h), whatever the request is for (document,
// frame, image, style sheet, font). The rules come with the process's start-up
// data and are replaced by every message the view sends.
#include "local_access.h"

#include <webkit2/webkit-web-extension.h>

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

gboolean OnUserMessage(WebKitWebPage*, WebKitUserMessage* message, gpointer) {
    if (g_strcmp0(webkit_user_message_get_name(message), platform::kLocalAccessMessage) != 0)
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
