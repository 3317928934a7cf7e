// The web view's context and its engine: an ephemeral context with the web
// process part, the sandbox and the schemes of the view, the locked-down
// settings, and the view's widget with its handlers.
#include "web_view_impl.h"

#include "html_pieces.h"
#include "text_pieces.h"
#include "web_sandbox.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace platform {

using namespace web_view_parts;

namespace {

int g_nLiveViews = 0; // views of this process, on the main thread

// Long lines of plain text and long words (file names on the error pages)
// wrap at the edge of the view instead of running off it.
constexpr char kReadableText[] = "pre { white-space: pre-wrap; overflow-wrap: anywhere; }\n"
                                 "body { overflow-wrap: break-word; }\n";

constexpr char kContentIdScheme[] = "cid";

// Key of the Impl on its view, for handlers connected to objects other than the view.
constexpr char kImplKey[] = "pemblor-web-view";

void SetBoolIfPresent(gpointer object, const char* property, gboolean value) {
    if (g_object_class_find_property(G_OBJECT_GET_CLASS(object), property))
        g_object_set(object, property, value, nullptr);
}

GObjectPtr<WebKitSettings> LockedDownSettings() {
    GObjectPtr<WebKitSettings> settings(webkit_settings_new());
    WebKitSettings* s = settings.get();
    webkit_settings_set_enable_javascript(s, FALSE);
    webkit_settings_set_enable_javascript_markup(s, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(s, FALSE);
    webkit_settings_set_javascript_can_access_clipboard(s, FALSE);
    webkit_settings_set_enable_webgl(s, FALSE);
    webkit_settings_set_enable_webaudio(s, FALSE);
    webkit_settings_set_enable_media(s, FALSE);
    webkit_settings_set_enable_mediasource(s, FALSE);
    webkit_settings_set_enable_media_stream(s, FALSE);
    webkit_settings_set_enable_encrypted_media(s, FALSE);
    webkit_settings_set_enable_webrtc(s, FALSE);
    webkit_settings_set_media_playback_requires_user_gesture(s, TRUE);
    webkit_settings_set_enable_html5_local_storage(s, FALSE);
    webkit_settings_set_enable_html5_database(s, FALSE);
    webkit_settings_set_enable_developer_extras(s, FALSE);
    webkit_settings_set_enable_fullscreen(s, FALSE);
    webkit_settings_set_allow_file_access_from_file_urls(s, FALSE);
    webkit_settings_set_allow_universal_access_from_file_urls(s, FALSE);
    webkit_settings_set_allow_top_navigation_to_data_urls(s, FALSE);
    // A mail page gains nothing from GPU compositing, and with it the parts of
    // the page under a closed menu stay blank until the next redraw.
    webkit_settings_set_hardware_acceleration_policy(s, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    // Switches that newer engines dropped or turned into no-ops.
    SetBoolIfPresent(s, "enable-plugins", FALSE);
    SetBoolIfPresent(s, "enable-java", FALSE);
    SetBoolIfPresent(s, "enable-dns-prefetching", FALSE);
    SetBoolIfPresent(s, "enable-offline-web-application-cache", FALSE);
    return settings;
}

// An ephemeral context (no cookies, caches or other site data on disk) whose
// web process hands freed memory back to the system once it holds more than
// a mail page needs: a page of tens of megabytes leaves hundreds of them
// freed but kept by the engine's allocator otherwise.
GObjectPtr<WebKitWebContext> NewEphemeralContext() {
    constexpr guint kMemoryLimitMiB = 512;
    GObjectPtr<WebKitWebsiteDataManager> data(webkit_website_data_manager_new_ephemeral());
    WebKitMemoryPressureSettings* memory = webkit_memory_pressure_settings_new();
    webkit_memory_pressure_settings_set_memory_limit(memory, kMemoryLimitMiB);
    webkit_memory_pressure_settings_set_conservative_threshold(memory, 0.33);
    webkit_memory_pressure_settings_set_strict_threshold(memory, 0.5);
    webkit_memory_pressure_settings_set_kill_threshold(memory, 0); // never
    webkit_memory_pressure_settings_set_poll_interval(memory, 1);  // seconds
    GObjectPtr<WebKitWebContext> context(
        WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data.get(),
                                        "memory-pressure-settings", memory, nullptr)));
    webkit_memory_pressure_settings_free(memory);
    return context;
}

// Whether the canonical path lies in the folder or below it.
bool IsBelow(const char* path, const char* folder) {
    const std::size_t n = std::strlen(folder);
    return std::strncmp(path, folder, n) == 0 && (path[n] == '/' || n == 1);
}

// The folder holding the web process part of the view: where the install put it
// relative to the program; for a program of the build tree only, the tree's own
// folder. An installed program never takes the build tree's copy. Empty when it
// is missing.
std::string WebExtensionFolder() {
    GCharPtr program{g_file_read_link("/proc/self/exe", nullptr)};
    if (!program)
        return {};
    std::vector<std::string> candidates;
    GCharPtr bin(g_path_get_dirname(program.get()));
    GCharPtr installed(g_build_filename(bin.get(), PEMBLOR_WEB_EXTENSION_INSTALLED, nullptr));
    candidates.emplace_back(installed.get());
    const std::unique_ptr<char, void (*)(void*)> tree(realpath(PEMBLOR_BUILD_TREE, nullptr),
                                                      std::free);
    if (tree && IsBelow(program.get(), tree.get()))
        candidates.emplace_back(PEMBLOR_WEB_EXTENSION_BUILT);
    for (const std::string& folder : candidates) {
        GCharPtr module(g_build_filename(folder.c_str(), PEMBLOR_WEB_EXTENSION_FILE, nullptr));
        if (g_file_test(module.get(), G_FILE_TEST_IS_REGULAR)) {
            GCharPtr canonical(g_canonicalize_filename(folder.c_str(), nullptr));
            return canonical.get();
        }
    }
    return {};
}

} // namespace

RefusingPort::RefusingPort() {
    m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_fd < 0)
        return;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        getsockname(m_fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        close(m_fd);
        m_fd = -1;
        return;
    }
    m_nPort = ntohs(addr.sin_port);
}

RefusingPort::~RefusingPort() {
    if (m_fd >= 0)
        close(m_fd);
}

WebView::Impl* WebView::Impl::Of(WebKitWebView* view) {
    return view ? static_cast<Impl*>(g_object_get_data(G_OBJECT(view), kImplKey)) : nullptr;
}

WebView::Impl::Impl(const WebViewOptions& options)
    : m_cancellable(g_cancellable_new()), m_nMaxInlinePerPage(options.maxInlineBytesPerPage),
      m_nMaxImagePixels(options.maxImagePixels), m_nMaxPagePixels(options.maxPagePixels) {
    // The engine's records of sandboxes whose programs are gone.
    static const bool swept = (RemoveSandboxRecords(true), true);
    (void)swept;
    ++g_nLiveViews;
    SetUpContext(options);
    SetUpView();
    if (m_filterState != FilterState::Failed)
        CompileLocalFilter();
}

void WebView::Impl::SetUpContext(const WebViewOptions& options) {
    // Ephemeral: no cookies, caches or other site data are written to disk.
    m_context = NewEphemeralContext();
    webkit_web_context_set_cache_model(m_context.get(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    // The web process in the engine's sandbox, where the machine allows it.
    if (const SandboxPlan sandbox = options.noSandbox ? SandboxPlan() : WebSandbox();
        sandbox.usable) {
        webkit_web_context_set_sandbox_enabled(m_context.get(), TRUE);
        for (const std::string& folder : sandbox.readOnlyFolders)
            webkit_web_context_add_path_to_sandbox(m_context.get(), folder.c_str(), TRUE);
    }
    // The web process part that keeps pages from reading local files; a web
    // process started later gets the rules of that moment with it.
    const std::string extensions = WebExtensionFolder();
    if (extensions.empty()) {
        m_filterState = FilterState::Failed;
        g_warning("web view: the web process extension (%s) is missing; nothing will load",
                  PEMBLOR_WEB_EXTENSION_FILE);
    } else {
        g_debug("web process extension: %s/%s", extensions.c_str(), PEMBLOR_WEB_EXTENSION_FILE);
        webkit_web_context_set_web_extensions_directory(m_context.get(), extensions.c_str());
    }
    webkit_web_context_set_web_extensions_initialization_user_data(
        m_context.get(), LocalAccessToVariant(m_localAccess));
    // The parts of the shown mail; only local pages may load them.
    webkit_web_context_register_uri_scheme(m_context.get(), kContentIdScheme, OnContentIdRequest,
                                           nullptr, nullptr);
    webkit_security_manager_register_uri_scheme_as_local(
        webkit_web_context_get_security_manager(m_context.get()), kContentIdScheme);
    // Large plain-text and HTML pages, in blocks (text_pieces.h, html_pieces.h);
    // an HTML page may show the mail's parts and local files as from its file.
    webkit_web_context_register_uri_scheme(m_context.get(), kTextPiecesScheme, OnTextPiecesRequest,
                                           nullptr, nullptr);
    webkit_web_context_register_uri_scheme(m_context.get(), kHtmlPiecesScheme, OnTextPiecesRequest,
                                           nullptr, nullptr);
    webkit_security_manager_register_uri_scheme_as_local(
        webkit_web_context_get_security_manager(m_context.get()), kHtmlPiecesScheme);

    m_trapProxy = options.trapProxy;
    if (m_trapProxy.empty() && m_trapPort.Port() != 0)
        m_trapProxy = "http://127.0.0.1:" + std::to_string(m_trapPort.Port());
    SetProxy(true);
}

void WebView::Impl::SetUpView() {
    m_contentManager.reset(webkit_user_content_manager_new());
    WebKitUserStyleSheet* sheet =
        webkit_user_style_sheet_new(kReadableText, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                    WEBKIT_USER_STYLE_LEVEL_USER, nullptr, nullptr);
    webkit_user_content_manager_add_style_sheet(m_contentManager.get(), sheet);
    webkit_user_style_sheet_unref(sheet);
    GObjectPtr<WebKitSettings> settings = LockedDownSettings();
    m_view.reset(WEBKIT_WEB_VIEW(g_object_ref_sink(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", m_context.get(), "settings",
                     settings.get(), "user-content-manager", m_contentManager.get(), nullptr))));
    gtk_drag_dest_unset(Widget());

    g_signal_connect(m_view.get(), "decide-policy", G_CALLBACK(OnDecidePolicy), this);
    g_signal_connect(m_view.get(), "load-changed", G_CALLBACK(OnLoadChanged), this);
    g_signal_connect(m_view.get(), "load-failed", G_CALLBACK(OnLoadFailed), this);
    g_object_set_data(G_OBJECT(m_view.get()), kImplKey, this);
    g_signal_connect(m_view.get(), "context-menu", G_CALLBACK(OnContextMenu), this);
    g_signal_connect(m_view.get(), "key-press-event", G_CALLBACK(OnKeyPress), this);
    g_signal_connect(m_view.get(), "button-press-event", G_CALLBACK(OnButtonPress), this);
    g_signal_connect(m_view.get(), "permission-request", G_CALLBACK(OnPermissionRequest), this);
    g_signal_connect(m_view.get(), "create", G_CALLBACK(OnCreate), this);
    g_signal_connect(m_view.get(), "user-message-received", G_CALLBACK(OnUserMessage), this);
    g_signal_connect(m_view.get(), "web-process-terminated", G_CALLBACK(OnWebProcessTerminated),
                     this);
}

WebView::Impl::~Impl() {
    if (m_localFilter)
        webkit_user_content_filter_unref(m_localFilter);
    if (m_remoteFilter)
        webkit_user_content_filter_unref(m_remoteFilter);
    RemoveFolder(m_remoteFilterDir);
    if (m_nRemoteFilterDirLock >= 0)
        ::close(m_nRemoteFilterDirLock);
    if (m_pieceTurns)
        m_pieceTurns->Stop();
    if (m_nRemoteSource != 0)
        g_source_remove(m_nRemoteSource);
    g_cancellable_cancel(m_cancellable.get());
    g_signal_handlers_disconnect_by_data(m_view.get(), this);
    g_object_set_data(G_OBJECT(m_view.get()), kImplKey, nullptr);
    gtk_widget_destroy(Widget());
    m_view.reset();
    RemoveFolder(m_filterDir);
    if (m_nFilterDirLock >= 0)
        ::close(m_nFilterDirLock);
    // With the last view the process's web processes end: their records go.
    if (--g_nLiveViews == 0)
        RemoveSandboxRecords(false);
}

} // namespace platform
