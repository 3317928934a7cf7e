// The web view's own calls, handed to its implementation (web_view_impl.h),
// and the local paths it is given.
#include "web_view.h"

#include "web_view_impl.h"

#include "navigation_target.h"

#include <map>
#include <utility>

namespace platform {

namespace web_view_parts {

std::string LocalPath(const std::string& target) {
    // An empty target must stop here: g_canonicalize_filename would turn it into the current
    // directory, and an empty folder given to SetLocalAccess, which means none, would open that
    // directory to the pages.
    if (target.empty())
        return {};
    if (IsUrlTarget(target)) {
        std::string path = UriToTarget(target);
        // A URL that UriToTarget hands back unchanged is taken to name no local file.
        return path == target ? std::string() : path;
    }
    // Works on the text alone: with /tmp as the current directory, "a/../b.html" becomes
    // "/tmp/b.html". Symbolic links are not resolved, and the file need not exist.
    GCharPtr absolute(g_canonicalize_filename(target.c_str(), nullptr));
    return absolute.get();
}

} // namespace web_view_parts

using namespace web_view_parts;

// The member is set first, since both variants below are built from it.
void WebView::Impl::SetLocalAccess(LocalAccess access) {
    m_localAccess = std::move(access);
    // For a web process started later, and for the one running now. The
    // message goes ahead of any load started after it on the same connection.
    webkit_web_context_set_web_extensions_initialization_user_data(
        m_context.get(), LocalAccessToVariant(m_localAccess));
    webkit_web_view_send_message_to_page(
        m_view.get(),
        webkit_user_message_new(kLocalAccessMessage, LocalAccessToVariant(m_localAccess)), nullptr,
        nullptr, nullptr);
}

WebView::WebView(const WebViewOptions& options) : m_pImpl(std::make_unique<Impl>(options)) {}

// Defaulted here and not in the header, because unique_ptr can only delete Impl where its
// definition is visible.
WebView::~WebView() = default;

GtkWidget* WebView::Widget() const {
    return m_pImpl->Widget();
}

void WebView::Navigate(const std::string& target) {
    m_pImpl->Navigate(target);
}

void WebView::Refresh() {
    m_pImpl->Refresh();
}

// Each call replaces the whole earlier access and adds nothing to it. Files that give no local
// path are dropped.
void WebView::SetLocalAccess(const std::vector<std::string>& files, const std::string& folder) {
    LocalAccess access;
    for (const std::string& file : files) {
        std::string path = LocalPath(file);
        if (!path.empty())
            access.files.push_back(std::move(path));
    }
    access.folder = LocalPath(folder);
    m_pImpl->SetLocalAccess(std::move(access));
}

// Builds a new map and swaps it in whole, so pages named only in an earlier call are forgotten.
// Two spellings of one path share a key, and the later charset wins.
void WebView::SetDeclaredCharsets(
    const std::vector<std::pair<std::string, std::string>>& charsets) {
    std::map<std::string, std::string> declared;
    for (const auto& [page, charset] : charsets) {
        std::string path = LocalPath(page);
        if (!path.empty() && !charset.empty())
            declared[path] = charset;
    }
    m_pImpl->m_declaredCharsets = std::move(declared);
}

std::string WebView::LoadedCharset() const {
    return m_pImpl->m_loadedCharset;
}

void WebView::SetExternalLinkHandler(ExternalLinkHandler handler) {
    m_pImpl->m_onExternalLink = std::move(handler);
}

void WebView::SetContentIdHandler(ContentIdHandler handler) {
    m_pImpl->m_onContentId = std::move(handler);
}

void WebView::SetLinkTooLongHandler(LinkTooLongHandler handler) {
    m_pImpl->m_onLinkTooLong = std::move(handler);
}

void WebView::SetImagePlaceholderHandler(ImagePlaceholderHandler handler) {
    m_pImpl->m_onImagePlaceholder = std::move(handler);
}

void WebView::SetNavigationHandler(NavigationHandler handler) {
    m_pImpl->m_onNavigation = std::move(handler);
}

void WebView::SetRemoteContentHandler(RemoteContentHandler handler) {
    m_pImpl->m_onRemoteContent = std::move(handler);
}

void WebView::AllowRemoteContent(bool allow) {
    m_pImpl->AllowRemoteContent(allow);
}

// Tells what is applied, not what was asked for: it can still be false after
// AllowRemoteContent(true) while the remote filter compiles.
bool WebView::IsRemoteContentAllowed() const {
    return m_pImpl->IsRemoteContentAllowed();
}

void WebView::SetPageLoadedHandler(PageLoadedHandler handler) {
    m_pImpl->m_onPageLoaded = std::move(handler);
}

// As with the other setters, one handler is held at a time, and an empty function leaves none.
void WebView::SetProcessEndedHandler(ProcessEndedHandler handler) {
    m_pImpl->m_onProcessEnded = std::move(handler);
}

} // namespace platform
