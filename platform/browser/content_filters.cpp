// The content filters of the web view: the one that keeps every load local,
// compiled before anything loads, and the one that lets remote images and
// styles through when they are allowed, with the proxy that goes with each.
#include "web_view_impl.h"

#include "page_record.h"
#include "remote_content.h"
#include "runtime_folder.h"

#include <fcntl.h>
#include <glib/gstdio.h>
#include <sys/file.h>
#include <unistd.h>

#include <string>
#include <string_view>
#include <utility>

namespace platform {

using namespace web_view_parts;

namespace {

struct ProxySettingsDeleter {
    void operator()(WebKitNetworkProxySettings* settings) const {
        webkit_network_proxy_settings_free(settings);
    }
};

constexpr char kFilterId[] = "local-only";

// Blocks every load, then lets the local schemes through again. The rules
// cover top-level documents as well as every subresource. Which local files
// a page may read is the web process extension's check (local_access.h);
// cid: (the parts of the shown mail) passes both, for a handler of the scheme.
constexpr std::string_view kLocalRules = R"(
  {"trigger": {"url-filter": ".*"}, "action": {"type": "block"}},
  {"trigger": {"url-filter": "^file:"}, "action": {"type": "ignore-previous-rules"}},
  {"trigger": {"url-filter": "^data:"}, "action": {"type": "ignore-previous-rules"}},
  {"trigger": {"url-filter": "^cid:"}, "action": {"type": "ignore-previous-rules"}},
  {"trigger": {"url-filter": "^about:"}, "action": {"type": "ignore-previous-rules"}},
  {"trigger": {"url-filter": "^pemblor-text:"}, "action": {"type": "ignore-previous-rules"}},
  {"trigger": {"url-filter": "^pemblor-html:"}, "action": {"type": "ignore-previous-rules"}})";

// While remote subresources may load: after the local rules, http: and
// https: images, style sheets and fonts.
constexpr std::string_view kRemoteSubresourceRule = R"(
  {"trigger": {"url-filter": "^https?:", "resource-type": ["image", "style-sheet", "font"]},
   "action": {"type": "ignore-previous-rules"}})";

// The rules of a filter, for the store to compile.
GBytes* FilterRules(bool remote) {
    std::string rules = "[";
    rules += kLocalRules;
    if (remote)
        rules.append(",").append(kRemoteSubresourceRule);
    rules += "\n]";
    return g_bytes_new(rules.data(), rules.size());
}

// The filter that a save into a store compiled, or the error; false when the
// save was cancelled (the view is gone), with nothing to give.
bool FinishFilterSave(GObject* store, GAsyncResult* result, WebKitUserContentFilter*& filter,
                      GErrorPtr& error) {
    GError* rawError = nullptr;
    filter = webkit_user_content_filter_store_save_finish(WEBKIT_USER_CONTENT_FILTER_STORE(store),
                                                          result, &rawError);
    error.reset(rawError);
    if (!g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED))
        return true;
    if (filter)
        webkit_user_content_filter_unref(filter);
    filter = nullptr;
    return false;
}

} // namespace

namespace web_view_parts {

void RemoveFolder(const std::string& path) {
    if (path.empty())
        return;
    if (GDir* dir = g_dir_open(path.c_str(), 0, nullptr)) {
        while (const char* name = g_dir_read_name(dir)) {
            GCharPtr child(g_build_filename(path.c_str(), name, nullptr));
            g_remove(child.get());
        }
        g_dir_close(dir);
    }
    g_rmdir(path.c_str());
}

std::string MakePrivateFolder(int& lockFd) {
    const RuntimeFolder runtime = RuntimeFolder::Open();
    if (!runtime.IsOpen())
        return {};
    std::string folder = runtime.Path() + std::string(kViewFolderPrefix) + "XXXXXX";
    if (!g_mkdtemp_full(folder.data(), 0700))
        return {};
    lockFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (lockFd >= 0)
        ::flock(lockFd, LOCK_SH);
    return folder;
}

} // namespace web_view_parts

void WebView::Impl::SetProxy(bool trap) {
    if (m_trapProxy.empty())
        return;
    WebKitWebsiteDataManager* manager =
        webkit_web_context_get_website_data_manager(m_context.get());
    if (!trap) {
        // The desktop's proxy settings, as any other program's requests.
        webkit_website_data_manager_set_network_proxy_settings(
            manager, WEBKIT_NETWORK_PROXY_MODE_DEFAULT, nullptr);
        return;
    }
    std::unique_ptr<WebKitNetworkProxySettings, ProxySettingsDeleter> proxySettings(
        webkit_network_proxy_settings_new(m_trapProxy.c_str(), nullptr));
    webkit_website_data_manager_set_network_proxy_settings(
        manager, WEBKIT_NETWORK_PROXY_MODE_CUSTOM, proxySettings.get());
}

void WebView::Impl::AllowRemoteContent(bool allow) {
    m_bRemoteWanted = allow;
    // Without the content filter nothing remote ever loads.
    if (!allow || !m_localFilter) {
        if (m_bRemoteAllowed)
            ApplyRemoteContent(false);
        return;
    }
    if (m_remoteFilter) {
        ApplyRemoteContent(true);
        return;
    }
    if (m_remoteStore)
        return; // being compiled
    m_remoteFilterDir = MakePrivateFolder(m_nRemoteFilterDirLock);
    if (m_remoteFilterDir.empty()) {
        g_warning("web view: no private folder for the remote content filter");
        return;
    }
    m_remoteStore.reset(webkit_user_content_filter_store_new(m_remoteFilterDir.c_str()));
    GBytes* rules = FilterRules(true);
    webkit_user_content_filter_store_save(m_remoteStore.get(), "remote-subresources", rules,
                                          m_cancellable.get(), OnRemoteFilterSaved, this);
    g_bytes_unref(rules);
}

void WebView::Impl::OnRemoteFilterSaved(GObject* store, GAsyncResult* result, gpointer self) {
    GErrorPtr error;
    WebKitUserContentFilter* filter = nullptr;
    if (FinishFilterSave(store, result, filter, error))
        static_cast<Impl*>(self)->RemoteFilterCompiled(filter, error.get());
}

void WebView::Impl::RemoteFilterCompiled(WebKitUserContentFilter* filter, GError* error) {
    RemoveFolder(m_remoteFilterDir);
    m_remoteFilterDir.clear();
    if (m_nRemoteFilterDirLock >= 0)
        ::close(std::exchange(m_nRemoteFilterDirLock, -1));
    m_remoteStore.reset();
    if (!filter) {
        g_warning("web view: remote content filter not compiled (%s)",
                  error ? error->message : "unknown error");
        return;
    }
    m_remoteFilter = filter;
    if (m_bRemoteWanted)
        ApplyRemoteContent(true);
}

// The filter, the web process part and the proxy, in that order for a
// block; the page shown is loaded again when they let it through.
void WebView::Impl::ApplyRemoteContent(bool allow) {
    if (allow == m_bRemoteAllowed)
        return;
    m_bRemoteAllowed = allow;
    if (!allow)
        SetProxy(true);
    webkit_user_content_manager_remove_filter(m_contentManager.get(),
                                              allow ? m_localFilter : m_remoteFilter);
    webkit_user_content_manager_add_filter(m_contentManager.get(),
                                           allow ? m_remoteFilter : m_localFilter);
    webkit_web_view_send_message_to_page(
        m_view.get(), webkit_user_message_new(kRemoteContentMessage, g_variant_new_boolean(allow)),
        nullptr, nullptr, nullptr);
    if (allow) {
        SetProxy(false);
        Refresh();
    }
}

void WebView::Impl::OnFilterSaved(GObject* store, GAsyncResult* result, gpointer self) {
    GErrorPtr error;
    WebKitUserContentFilter* filter = nullptr;
    if (!FinishFilterSave(store, result, filter, error))
        return;
    static_cast<Impl*>(self)->FilterCompiled(filter, error.get());
    if (filter)
        webkit_user_content_filter_unref(filter);
}

void WebView::Impl::FilterCompiled(WebKitUserContentFilter* filter, GError* error) {
    // The compiled rules live on in memory; the files are not needed again.
    RemoveFolder(m_filterDir);
    m_filterDir.clear();
    if (m_nFilterDirLock >= 0)
        ::close(std::exchange(m_nFilterDirLock, -1));
    if (filter) {
        webkit_user_content_manager_add_filter(m_contentManager.get(), filter);
        m_localFilter = webkit_user_content_filter_ref(filter);
    } else {
        // The engine compiles through a file in TMPDIR, which may be unusable.
        // Pages still load: the web process refuses every remote request of
        // a page, and the proxy every connection that the engine opens itself.
        g_warning("web view: no content filter (%s); remote loads are refused without it",
                  error ? error->message : "no folder for it");
    }
    m_filterState = FilterState::Ready;
    if (auto queued = std::exchange(m_queued, std::nullopt)) {
        if (queued->refresh)
            Reload();
        else
            Begin(queued->text, queued->uri);
    }
}

// Nothing loads until the filter is compiled and installed.
void WebView::Impl::CompileLocalFilter() {
    m_filterDir = MakePrivateFolder(m_nFilterDirLock);
    if (m_filterDir.empty()) {
        g_warning("web view: no private folder in the runtime folder %s for the content filter",
                  RuntimeFolderPath().c_str());
        FilterCompiled(nullptr, nullptr);
        return;
    }
    m_filterStore.reset(webkit_user_content_filter_store_new(m_filterDir.c_str()));
    GBytes* rules = FilterRules(false);
    webkit_user_content_filter_store_save(m_filterStore.get(), kFilterId, rules,
                                          m_cancellable.get(), OnFilterSaved, this);
    g_bytes_unref(rules);
}

} // namespace platform
