/*
 * Hosts a web view in a window control and relays between the view and its owner. The view is
 * created when the control is bound, and its handlers look up the owner's callbacks at each event,
 * so those can be set before or after binding. Navigation, access and charset calls made before
 * binding are dropped, not queued.
 */
#include "web_browser.h"

#include <glib.h>

CWebBrowser::CWebBrowser() = default;

CWebBrowser::~CWebBrowser() = default;

void CWebBrowser::PreSubclassWindow() {
    // Binding again keeps the existing view with its handlers and only hosts its widget anew.
    if (!m_pView) {
        m_pView = std::make_unique<platform::WebView>();
        m_pView->SetBeforeNavigateHandler([this](platform::BeforeNavigateArgs& args) {
            if (!m_fnBeforeNavigate)
                return;
            const std::string postData(args.postData.begin(), args.postData.end());
            // Starts from the view's own value, so a handler that leaves the flag alone changes
            // nothing.
            bool bCancel = args.cancel;
            m_fnBeforeNavigate(args.url, args.flags, args.targetFrameName, postData, args.headers,
                               &bCancel);
            args.cancel = bCancel;
        });
        m_pView->SetPageLoadedHandler([this](const std::string& target) {
            m_strLoaded = target;
            m_strLoadedCharset = m_pView->LoadedCharset();
            ++m_nLoads;
            g_debug("page loaded: %s (charset %s)", target.c_str(), m_strLoadedCharset.c_str());
        });
        m_pView->SetContentIdHandler([this](const std::string& id) {
            return m_fnContentId ? m_fnContentId(id) : platform::WebView::ContentIdLookup();
        });
    }
    HostWidget(m_pView->Widget());
}

void CWebBrowser::Navigate(const std::string& url, const void*, const void*, const void*,
                           const void*) {
    if (m_pView)
        m_pView->Navigate(url);
}

void CWebBrowser::Refresh() {
    if (m_pView)
        m_pView->Refresh();
}

void CWebBrowser::SetDeclaredCharsets(
    const std::vector<std::pair<std::string, std::string>>& charsets) {
    if (m_pView)
        m_pView->SetDeclaredCharsets(charsets);
}

void CWebBrowser::SetLocalAccess(const std::vector<std::string>& pages,
                                 const std::string& shownFile) {
    if (!m_pView)
        return;
    // For /tmp/a/page.html the folder is /tmp/a; without a shown file it stays empty.
    std::string folder;
    if (!shownFile.empty()) {
        gchar* dir = g_path_get_dirname(shownFile.c_str());
        folder = dir;
        g_free(dir);
    }
    m_pView->SetLocalAccess(pages, folder);
}
