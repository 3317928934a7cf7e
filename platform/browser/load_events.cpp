// The web view's load events: loads started, failed and finished, documents
// the web process blocked, its messages about remote content, and its end.
#include "web_view_impl.h"

#include "local_access.h"
#include "navigation_target.h"
#include "remote_content.h"

#include <utility>

namespace platform {

using namespace web_view_parts;

void WebView::Impl::LoadChanged(WebKitLoadEvent event) {
    switch (event) {
    case WEBKIT_LOAD_STARTED:
        m_bLoadFailed = false;
        m_nInlineServed = 0;
        m_nPixelsServed = 0;
        m_bShowingBlank = std::exchange(m_bBlankPending, false);
        break;
    case WEBKIT_LOAD_REDIRECTED:
        break;
    case WEBKIT_LOAD_COMMITTED:
        m_bDocumentLoading = true;
        m_bUserFocused = false; // whatever the new page focuses itself
        break;
    case WEBKIT_LOAD_FINISHED: {
        m_bDocumentLoading = false;
        if (m_bLoadFailed || m_bShowingBlank || !m_onPageLoaded)
            break;
        std::string uri = Text(webkit_web_view_get_uri(m_view.get()));
        m_loadedCharset = m_allowedCharset;
        m_onPageLoaded(uri == m_allowedUri ? m_allowedText : UriToTarget(uri));
        break;
    }
    }
}

void WebView::Impl::DocumentBlocked(const std::string& uri) {
    // The engine shows an empty document in its place and calls that a
    // finished load; it is a failed one, shown as empty like a missing file.
    if (uri != m_allowedUri)
        return; // a load already replaced
    m_bLoadFailed = true;
    ShowBlank(uri);
}

void WebView::Impl::LoadFailed(WebKitLoadEvent event, const char* uri, GError* error) {
    m_bLoadFailed = true;
    if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
        g_error_matches(error, WEBKIT_POLICY_ERROR,
                        WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE))
        return;
    // A page that could not be read at all shows as empty, not as an error text.
    if (event == WEBKIT_LOAD_STARTED && uri)
        ShowBlank(uri);
}

void WebView::Impl::OnLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
    try {
        static_cast<Impl*>(self)->LoadChanged(event);
    } catch (...) {
    }
}

gboolean WebView::Impl::OnLoadFailed(WebKitWebView*, WebKitLoadEvent event, gchar* uri,
                                     GError* error, gpointer self) {
    try {
        static_cast<Impl*>(self)->LoadFailed(event, uri, error);
    } catch (...) {
    }
    return TRUE; // no engine error page
}

void WebView::Impl::OnWebProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                           gpointer self) {
    auto* impl = static_cast<Impl*>(self);
    // No finish will come for the page that was being read.
    impl->m_bDocumentLoading = false;
    impl->m_bProcessEnded = true;
    // Ended by the view itself: nothing to tell.
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API || !impl->m_onProcessEnded)
        return;
    try {
        impl->m_onProcessEnded(reason == WEBKIT_WEB_PROCESS_CRASHED);
    } catch (...) {
    }
}

gboolean WebView::Impl::OnUserMessage(WebKitWebView* view, WebKitUserMessage* message,
                                      gpointer self) {
    auto* impl = static_cast<Impl*>(self);
    if (g_strcmp0(webkit_user_message_get_name(message), kRemoteContentMessage) == 0) {
        GVariant* parameters = webkit_user_message_get_parameters(message);
        if (parameters && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(su)"))) {
            const char* uri = nullptr;
            guint32 count = 0;
            g_variant_get(parameters, "(&su)", &uri, &count);
            // Only for the page shown now (not one that another replaced).
            if (!impl->m_bRemoteAllowed && count > 0 &&
                g_strcmp0(uri, webkit_web_view_get_uri(view)) == 0 && impl->m_onRemoteContent) {
                try {
                    impl->m_onRemoteContent(count);
                } catch (...) {
                }
            }
        }
        return TRUE;
    }
    if (g_strcmp0(webkit_user_message_get_name(message), kBlockedDocumentMessage) != 0)
        return FALSE;
    GVariant* parameters = webkit_user_message_get_parameters(message);
    if (parameters && g_variant_is_of_type(parameters, G_VARIANT_TYPE_STRING)) {
        try {
            static_cast<Impl*>(self)->DocumentBlocked(g_variant_get_string(parameters, nullptr));
        } catch (...) {
        }
    }
    return TRUE;
}

} // namespace platform
