#include "web_view.h"

#include "html_pieces.h"
#include "local_access.h"
#include "navigation_target.h"
#include "page_charset.h"
#include "page_record.h"
#include "pieces_copy.h"
#include "remote_content.h"
#include "runtime_folder.h"
#include "text_pieces.h"
#include "text_pieces_convert.h"
#include "text_pieces_stream.h"
#include "web_sandbox.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <glib/gstdio.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <limits>
#include <map>
#include <optional>
#include <utility>

namespace platform {

namespace {

struct GObjectDeleter {
    void operator()(gpointer object) const {
        if (object)
            g_object_unref(object);
    }
};
template <class T> using GObjectPtr = std::unique_ptr<T, GObjectDeleter>;

struct GFreeDeleter {
    void operator()(gpointer p) const { g_free(p); }
};
using GCharPtr = std::unique_ptr<char, GFreeDeleter>;

struct GErrorDeleter {
    void operator()(GError* error) const {
        if (error)
            g_error_free(error);
    }
};
using GErrorPtr = std::unique_ptr<GError, GErrorDeleter>;

struct ProxySettingsDeleter {
    void operator()(WebKitNetworkProxySettings* settings) const {
        webkit_network_proxy_settings_free(settings);
    }
};

constexpr char kFilterId[] = "local-only";

int g_nLiveViews = 0; // views of this process, on the main thread

// Key of the Impl on its view, for handlers connected to objects other than the view.
constexpr char kImplKey[] = "pemblor-web-view";

// Blocks every load, then lets the local schemes through again. The rules
// cover top-level documents as well as every subresource. Which local files
// a page may read is the web process extension's check (local_access.h);
// cid: (the parts of the shown mail) passes both, for a handler of the scheme.
constexpr char kFilterRules[] = R"([
  {"trigger": {"url-filter": ".*"}, "action": {"type": "block"}},
  {"trigger": {"url-filter": "^file:"}, "action": {"type": "ignore-previous-rules"}},
  {"trigger": {"url-filter": "^data:"}, "action": {"type": "ignore-previous-rules"}},
  {"trigger": {"url-filter": "^cid:"}, "action": {"type": "ignore-previous-rules"}},
  {"trigger": {"url-filter": "^about:"}, "action": {"type": "ignore-previous-rules"}},
  {"trigger": {"url-filter": "^pemblor-text:"}, "action": {"type": "ignore-previous-rules"}},
  {"trigger": {"url-filter": "^pemblor-html:"}, "action": {"type": "ignore-previous-rules"}}
])";

// Long lines of plain text and long words (file names on the error pages)
// wrap at the edge of the view instead of running off it.
constexpr char kReadableText[] = "pre { white-space: pre-wrap; overflow-wrap: anywhere; }\n"
                                 "body { overflow-wrap: break-word; }\n";

constexpr char kContentIdScheme[] = "cid";

// What a blocked or failed top-level load shows.
constexpr char kBlankPage[] = "<!DOCTYPE html><html><head></head><body></body></html>";

// Bound to a loopback port but never listening: a connection to it is refused
// at once, and no other program can take the port while it is held.
class RefusingPort {
public:
    RefusingPort() {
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
    ~RefusingPort() {
        if (m_fd >= 0)
            close(m_fd);
    }
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;

    // 0 when no port could be taken.
    int Port() const { return m_fd >= 0 ? m_nPort : 0; }

private:
    int m_fd = -1;
    int m_nPort = 0;
};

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

// A new folder of the view's own: a unique 0700 folder "view-XXXXXX" in the
// runtime folder, locked while it is in use so that a later start removes it
// should this process be killed first (RemoveOrphanedPages). Never in TMPDIR,
// which may be shared, read-only or full. Empty when none can be made.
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

// A path as the web process checks it: absolute; empty for a URL that names
// no local file.
std::string LocalPath(const std::string& target) {
    if (target.empty())
        return {};
    if (IsUrlTarget(target)) {
        std::string path = UriToTarget(target);
        return path == target ? std::string() : path;
    }
    GCharPtr absolute(g_canonicalize_filename(target.c_str(), nullptr));
    return absolute.get();
}

// Whether the user started the navigation (a click, Enter on a link, the
// pointer's back button) rather than the page on its own.
bool IsUserStarted(WebKitNavigationAction* action) {
    switch (webkit_navigation_action_get_navigation_type(action)) {
    case WEBKIT_NAVIGATION_TYPE_LINK_CLICKED:
    case WEBKIT_NAVIGATION_TYPE_BACK_FORWARD:
        return true;
    default:
        return webkit_navigation_action_is_user_gesture(action);
    }
}

// Whether the user followed a link (rather than submitting a form or going
// back in the history).
bool IsFollowedLink(WebKitNavigationAction* action) {
    switch (webkit_navigation_action_get_navigation_type(action)) {
    case WEBKIT_NAVIGATION_TYPE_LINK_CLICKED:
        return true;
    case WEBKIT_NAVIGATION_TYPE_OTHER:
        return webkit_navigation_action_is_user_gesture(action);
    default:
        return false;
    }
}

// Whether the user's input started the navigation on the page (a link, a
// form), rather than the history or a reload.
bool IsInputStarted(WebKitNavigationAction* action) {
    switch (webkit_navigation_action_get_navigation_type(action)) {
    case WEBKIT_NAVIGATION_TYPE_BACK_FORWARD:
    case WEBKIT_NAVIGATION_TYPE_RELOAD:
        return false;
    default:
        return webkit_navigation_action_is_user_gesture(action);
    }
}

std::string FormatHeaders(WebKitURIRequest* request) {
    std::string text;
    SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(request);
    if (!headers)
        return text;
    SoupMessageHeadersIter iter;
    soup_message_headers_iter_init(&iter, headers);
    const char* name = nullptr;
    const char* value = nullptr;
    while (soup_message_headers_iter_next(&iter, &name, &value)) {
        text += name;
        text += ": ";
        text += value;
        text += "\r\n";
    }
    return text;
}

std::string Text(const char* s) {
    return s ? std::string(s) : std::string();
}

std::string WithoutFragment(const std::string& uri) {
    return uri.substr(0, uri.find('#'));
}

bool IsKeptMenuAction(WebKitContextMenuAction action) {
    switch (action) {
    case WEBKIT_CONTEXT_MENU_ACTION_COPY:
    case WEBKIT_CONTEXT_MENU_ACTION_CUT:
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT:
    case WEBKIT_CONTEXT_MENU_ACTION_DELETE:
    case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
    case WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD:
    case WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_TO_CLIPBOARD:
    case WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_URL_TO_CLIPBOARD:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK:
        return true;
    default:
        return false;
    }
}

// The items that hand the link or the image's address on.
bool IsLinkMenuAction(WebKitContextMenuAction action) {
    return action == WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD ||
           action == WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK;
}

// Leaves only the copy, edit and open-link items, with no stray separators;
// none that hands on a link or an image address too long to be handed on.
void TrimContextMenu(WebKitContextMenu* menu, bool bLinkTooLong, bool bImageUriTooLong) {
    std::vector<WebKitContextMenuItem*> items;
    for (GList* l = webkit_context_menu_get_items(menu); l; l = l->next)
        items.push_back(WEBKIT_CONTEXT_MENU_ITEM(l->data));
    bool lastWasSeparator = true; // drops leading separators
    WebKitContextMenuItem* trailing = nullptr;
    for (WebKitContextMenuItem* item : items) {
        if (webkit_context_menu_item_is_separator(item)) {
            if (lastWasSeparator) {
                webkit_context_menu_remove(menu, item);
            } else {
                lastWasSeparator = true;
                trailing = item;
            }
        } else if (const WebKitContextMenuAction action =
                       webkit_context_menu_item_get_stock_action(item);
                   !IsKeptMenuAction(action) || webkit_context_menu_item_get_submenu(item) ||
                   (bLinkTooLong && IsLinkMenuAction(action)) ||
                   (bImageUriTooLong &&
                    action == WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_URL_TO_CLIPBOARD)) {
            webkit_context_menu_remove(menu, item);
        } else {
            lastWasSeparator = false;
            trailing = nullptr;
        }
    }
    if (trailing)
        webkit_context_menu_remove(menu, trailing);
}

// Every menu ends with Select All, the page's own (without other items) too.
void AddSelectAll(WebKitContextMenu* menu) {
    for (GList* l = webkit_context_menu_get_items(menu); l; l = l->next)
        if (webkit_context_menu_item_get_stock_action(WEBKIT_CONTEXT_MENU_ITEM(l->data)) ==
            WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL)
            return;
    if (webkit_context_menu_get_n_items(menu) > 0)
        webkit_context_menu_append(menu, webkit_context_menu_item_new_separator());
    webkit_context_menu_append(menu, webkit_context_menu_item_new_from_stock_action(
                                         WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL));
}

// A large page that the view hands to the engine in blocks.
struct TextPiecesPage {
    bool html = false;   // an HTML page; else a plain-text one
    std::string uri;     // under kTextPiecesScheme, or kHtmlPiecesScheme for HTML
    std::string fileUri; // the page file's
    std::string path;    // the file read, as ReadableFile resolved it
    std::uint64_t size = 0;
    std::vector<std::uint64_t> cuts;
    std::vector<std::uint32_t> rows; // of each block (PieceRows)
    AnonymousFile converted;         // read instead of the file when it is open
};

} // namespace

class WebView::Impl {
public:
    explicit Impl(const WebViewOptions& options);
    ~Impl();
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    GtkWidget* Widget() const { return GTK_WIDGET(m_view.get()); }
    void Navigate(const std::string& target);
    void Refresh();
    void SetLocalAccess(LocalAccess access);
    void AllowRemoteContent(bool allow);
    bool IsRemoteContentAllowed() const { return m_bRemoteAllowed; }

    RemoteContentHandler m_onRemoteContent;
    BeforeNavigateHandler m_onBeforeNavigate;
    PageLoadedHandler m_onPageLoaded;
    ProcessEndedHandler m_onProcessEnded;
    ExternalLinkHandler m_onExternalLink;
    ContentIdHandler m_onContentId;
    ImagePlaceholderHandler m_onImagePlaceholder;
    LinkTooLongHandler m_onLinkTooLong;
    std::map<std::string, std::string> m_declaredCharsets; // by canonical path
    std::string m_loadedCharset;

private:
    // A load that Navigate (or a redirected new-window request) started and
    // whose policy decision has not come yet.
    struct OwnLoad {
        std::string text;       // as given to Navigate
        std::string uri;        // as handed to the engine
        std::string key;        // as the engine spells it
        bool announced = false; // BeforeNavigate already raised for it
    };
    // A Navigate or Refresh kept for later: asked for while BeforeNavigate
    // runs, or before the filter is in place. The target is resolved when
    // Navigate is called, against the current directory of that moment.
    struct Deferred {
        bool refresh;
        std::string text;
        std::string uri;
    };
    // A remote URL given to Navigate, announced from the main loop.
    struct RemoteTarget {
        std::string text;
        std::string uri;
    };
    enum class FilterState { Compiling, Ready, Failed };
    enum class OwnMatch { None, Superseded, Current };

    void Begin(const std::string& text, const std::string& uri);
    void Reload();
    void AnnounceRemote();
    void StartLoad(const std::string& text, const std::string& uri, bool announced);
    void PushOwnLoad(OwnLoad load);
    OwnMatch MatchOwnLoad(const std::string& uri, OwnLoad& matched);
    std::optional<Deferred> Raise(BeforeNavigateArgs& args);
    void RunDeferred(const Deferred& deferred);
    void DecideNavigation(WebKitNavigationPolicyDecision* decision, bool newWindow);
    void Allow(WebKitPolicyDecision* decision, const std::string& uri, const std::string& text);
    void ShowBlank(const std::string& uri);
    bool IsFragmentOfShownPage(const std::string& uri) const;
    void FilterCompiled(WebKitUserContentFilter* filter, GError* error);
    void RemoteFilterCompiled(WebKitUserContentFilter* filter, GError* error);
    void ApplyRemoteContent(bool allow);
    void SetProxy(bool trap);
    static void OnRemoteFilterSaved(GObject* store, GAsyncResult* result, gpointer self);
    void LoadChanged(WebKitLoadEvent event);
    void LoadFailed(WebKitLoadEvent event, const char* uri, GError* error);
    void DocumentBlocked(const std::string& uri);
    void HandOut(const std::string& uri);
    void LinkTooLong(std::size_t length);
    bool IsOpenLink(const std::string& uri) const;
    bool TakeOpenLink(const std::string& uri);
    void ServeContentId(WebKitURISchemeRequest* request);
    static void OnContentIdFound(GObject*, GAsyncResult* result, gpointer);
    std::shared_ptr<const std::string> ImageInPlace(InlineContent& content,
                                                    const ImageMeasure& measure);
    bool LoadTextInPieces(WebKitPolicyDecision* decision, const std::string& uri,
                          const std::string& charset);
    bool TakeTextInPieces(const std::string& uri);
    bool ServeTextPieces(WebKitURISchemeRequest* request);
    static void OnTextPiecesRequest(WebKitURISchemeRequest* request, gpointer);

    bool MayFollowByKey(WebKitNavigationAction* action) const;
    static gboolean OnKeyPress(GtkWidget*, GdkEventKey* event, gpointer self);
    static gboolean OnButtonPress(GtkWidget*, GdkEventButton*, gpointer self);
    static gboolean OnAnnounceRemote(gpointer self);
    static void OnFilterSaved(GObject* store, GAsyncResult* result, gpointer self);
    static gboolean OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self);
    static void OnLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self);
    static gboolean OnLoadFailed(WebKitWebView*, WebKitLoadEvent event, gchar* uri, GError* error,
                                 gpointer self);
    static gboolean OnContextMenu(WebKitWebView* view, WebKitContextMenu* menu, GdkEvent*,
                                  WebKitHitTestResult*, gpointer);
    static void OnOpenLinkChosen(GAction*, GVariant*, gpointer view);
    static void OnContentIdRequest(WebKitURISchemeRequest* request, gpointer);
    static gboolean OnPermissionRequest(WebKitWebView*, WebKitPermissionRequest* request, gpointer);
    static GtkWidget* OnCreate(WebKitWebView*, WebKitNavigationAction*, gpointer);
    static gboolean OnUserMessage(WebKitWebView*, WebKitUserMessage* message, gpointer self);
    static void OnWebProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason,
                                       gpointer self);

    RefusingPort m_trapPort;
    std::string m_trapProxy;                           // empty: none could be set
    WebKitUserContentFilter* m_localFilter = nullptr;  // installed unless remote content may load
    WebKitUserContentFilter* m_remoteFilter = nullptr; // compiled when first asked for
    GObjectPtr<WebKitUserContentFilterStore> m_remoteStore;
    std::string m_remoteFilterDir;
    int m_nRemoteFilterDirLock = -1;
    bool m_bRemoteWanted = false;  // asked for; applied once its filter is compiled
    bool m_bRemoteAllowed = false; // applied
    GObjectPtr<GCancellable> m_cancellable;
    GObjectPtr<WebKitWebContext> m_context;
    GObjectPtr<WebKitUserContentManager> m_contentManager;
    GObjectPtr<WebKitUserContentFilterStore> m_filterStore;
    GObjectPtr<WebKitWebView> m_view;
    std::string m_filterDir;
    int m_nFilterDirLock = -1; // held while the folder is in use
    LocalAccess m_localAccess;
    bool m_bReloadAsked = false; // by Refresh; its navigation has not come yet
    std::string m_menuLinkUri;   // the link under the context menu shown last
    std::string m_openLinkUri;   // chosen there to be opened; its navigation has not come yet
    FilterState m_filterState = FilterState::Compiling;
    std::optional<Deferred> m_queued; // asked for before the filter was in place

    std::deque<OwnLoad> m_ownLoads;
    int m_nEventDepth = 0;
    std::optional<Deferred> m_deferred;
    std::optional<RemoteTarget> m_remote;
    guint m_nRemoteSource = 0;

    bool m_bDocumentLoading = false; // between commit and finish of the main frame
    bool m_bLoadFailed = false;
    bool m_bProcessEnded = false; // the page's web process ended before its time
    bool m_bBlankPending = false;
    bool m_bShowingBlank = false;
    std::string m_allowedUri; // the last top-level load let through
    std::string m_allowedText;
    std::string m_allowedCharset;
    std::size_t m_nMaxInlinePerPage;
    std::size_t m_nInlineServed = 0; // cid: bytes served to the page shown now
    std::uint64_t m_nMaxImagePixels;
    std::uint64_t m_nMaxPagePixels;
    std::uint64_t m_nPixelsServed = 0; // of the images among them
    // The user moved the focus in the page shown now (Tab, a click): only
    // then may a key follow a link or send a form.
    bool m_bUserFocused = false;
    bool m_bLastInputWasKey = false;
    std::optional<TextPiecesPage> m_textPieces; // the page served in blocks
    std::string m_piecesPending;                // its URI, while its navigation has not come yet
    std::shared_ptr<EngineTurns> m_pieceTurns;  // of the stream of that page
};

WebView::Impl::Impl(const WebViewOptions& options)
    : m_cancellable(g_cancellable_new()), m_nMaxInlinePerPage(options.maxInlineBytesPerPage),
      m_nMaxImagePixels(options.maxImagePixels), m_nMaxPagePixels(options.maxPagePixels) {
    // The engine's records of sandboxes whose programs are gone.
    static const bool swept = (RemoveSandboxRecords(true), true);
    (void)swept;
    ++g_nLiveViews;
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

    if (m_filterState == FilterState::Failed)
        return;
    // Nothing loads until the filter is compiled and installed.
    m_filterDir = MakePrivateFolder(m_nFilterDirLock);
    if (m_filterDir.empty()) {
        g_warning("web view: no private folder in the runtime folder %s for the content filter",
                  RuntimeFolderPath().c_str());
        FilterCompiled(nullptr, nullptr);
        return;
    }
    m_filterStore.reset(webkit_user_content_filter_store_new(m_filterDir.c_str()));
    GBytes* rules = g_bytes_new_static(kFilterRules, std::strlen(kFilterRules));
    webkit_user_content_filter_store_save(m_filterStore.get(), kFilterId, rules,
                                          m_cancellable.get(), OnFilterSaved, this);
    g_bytes_unref(rules);
}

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
    GBytes* rules =
        g_bytes_new_static(kRemoteSubresourceRules, std::strlen(kRemoteSubresourceRules));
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

void WebView::Impl::Navigate(const std::string& target) {
    std::string uri = TargetToUri(target);
    if (uri.empty())
        return;
    if (m_nEventDepth > 0) {
        m_deferred = Deferred{false, target, uri};
        return;
    }
    Begin(target, uri);
}

void WebView::Impl::Refresh() {
    if (m_nEventDepth > 0) {
        m_deferred = Deferred{true, {}, {}};
        return;
    }
    Reload();
}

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

void WebView::Impl::Begin(const std::string& text, const std::string& uri) {
    if (m_filterState == FilterState::Compiling) {
        m_queued = Deferred{false, text, uri};
        return;
    }
    if (m_filterState == FilterState::Failed)
        return;
    m_remote.reset();
    if (IsLocalUri(uri)) {
        StartLoad(text, uri, false);
        return;
    }
    // The engine opens a connection as soon as it is asked to load a remote
    // URI, before any policy decision; so it is never asked. The event is
    // raised from the main loop as for any other navigation.
    PushOwnLoad(OwnLoad{}); // matches nothing; supersedes the loads still waiting
    m_remote = RemoteTarget{text, uri};
    if (m_nRemoteSource == 0)
        m_nRemoteSource = g_idle_add(OnAnnounceRemote, this);
}

gboolean WebView::Impl::OnAnnounceRemote(gpointer self) {
    auto* impl = static_cast<Impl*>(self);
    impl->m_nRemoteSource = 0;
    try {
        impl->AnnounceRemote();
    } catch (...) {
    }
    return G_SOURCE_REMOVE;
}

void WebView::Impl::AnnounceRemote() {
    std::optional<RemoteTarget> remote = std::exchange(m_remote, std::nullopt);
    if (!remote)
        return;
    BeforeNavigateArgs args;
    args.url = remote->text;
    std::optional<Deferred> deferred = Raise(args);
    if (deferred)
        RunDeferred(*deferred);
    else if (!args.cancel)
        ShowBlank(remote->uri);
}

void WebView::Impl::Reload() {
    if (m_filterState == FilterState::Compiling) {
        if (!m_queued)
            m_queued = Deferred{true, {}, {}};
        return;
    }
    std::string uri = Text(webkit_web_view_get_uri(m_view.get()));
    // The engine forgets the page of a web process that ended.
    if (uri.empty() && m_bProcessEnded)
        uri = m_allowedUri;
    if (m_filterState != FilterState::Ready || uri.empty())
        return;
    if (m_textPieces && WithoutFragment(uri) == m_textPieces->uri) {
        // Read from the file again, as the file's own reload does.
        StartLoad(m_allowedText, m_textPieces->fileUri, true);
        return;
    }
    if (IsLocalUri(uri) && m_bProcessEnded) {
        // A new web process reads the page as a new load.
        StartLoad(m_allowedText, uri, true);
    } else if (IsLocalUri(uri)) {
        m_bReloadAsked = true;
        webkit_web_view_reload(m_view.get());
    } else {
        ShowBlank(uri); // a remote page is only ever shown empty
    }
}

void WebView::Impl::StartLoad(const std::string& text, const std::string& uri, bool announced) {
    m_bReloadAsked = false;
    m_bProcessEnded = false;
    m_piecesPending.clear();
    PushOwnLoad(OwnLoad{text, uri, {}, announced});
    webkit_web_view_load_uri(m_view.get(), uri.c_str());
    // The engine may respell the URI (dot segments, case); its form is matched too.
    if (!m_ownLoads.empty() && m_ownLoads.back().uri == uri)
        m_ownLoads.back().key = Text(webkit_web_view_get_uri(m_view.get()));
}

void WebView::Impl::PushOwnLoad(OwnLoad load) {
    constexpr std::size_t kMaxWaiting = 16;
    m_ownLoads.push_back(std::move(load));
    if (m_ownLoads.size() > kMaxWaiting)
        m_ownLoads.pop_front();
}

WebView::Impl::OwnMatch WebView::Impl::MatchOwnLoad(const std::string& uri, OwnLoad& matched) {
    std::string path;
    if (g_ascii_strncasecmp(uri.c_str(), "file:", 5) == 0)
        path = UriToTarget(uri);
    for (std::size_t i = m_ownLoads.size(); i-- > 0;) {
        const OwnLoad& own = m_ownLoads[i];
        bool same = own.uri == uri || (!own.key.empty() && own.key == uri) ||
                    (!path.empty() && path != uri && UriToTarget(own.uri) == path);
        if (!same)
            continue;
        bool newest = i + 1 == m_ownLoads.size();
        matched = own;
        m_ownLoads.erase(m_ownLoads.begin(), m_ownLoads.begin() + static_cast<long>(i) + 1);
        return newest ? OwnMatch::Current : OwnMatch::Superseded;
    }
    return OwnMatch::None;
}

std::optional<WebView::Impl::Deferred> WebView::Impl::Raise(BeforeNavigateArgs& args) {
    if (!m_onBeforeNavigate)
        return std::nullopt;
    std::optional<Deferred> outer = std::exchange(m_deferred, std::nullopt);
    ++m_nEventDepth;
    try {
        m_onBeforeNavigate(args);
    } catch (...) {
        args.cancel = true; // a failing handler lets nothing through
    }
    --m_nEventDepth;
    return std::exchange(m_deferred, std::move(outer));
}

void WebView::Impl::RunDeferred(const Deferred& deferred) {
    if (deferred.refresh)
        Reload();
    else
        Begin(deferred.text, deferred.uri);
}

bool WebView::Impl::IsFragmentOfShownPage(const std::string& uri) const {
    if (uri.find('#') == std::string::npos)
        return false;
    std::string shown = Text(webkit_web_view_get_uri(m_view.get()));
    return !shown.empty() && WithoutFragment(shown) == WithoutFragment(uri);
}

void WebView::Impl::DecideNavigation(WebKitNavigationPolicyDecision* decision, bool newWindow) {
    WebKitPolicyDecision* base = WEBKIT_POLICY_DECISION(decision);
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(decision);
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const std::string uri = Text(webkit_uri_request_get_uri(request));
    const WebKitNavigationType type = webkit_navigation_action_get_navigation_type(action);

    if (!newWindow && TakeTextInPieces(uri)) {
        webkit_policy_decision_use(base);
        return;
    }
    // A link too long to hand on is followed nowhere; the user hears why.
    if (uri.size() > kMaxLinkLength && (IsUserStarted(action) || newWindow)) {
        webkit_policy_decision_ignore(base);
        if (IsUserStarted(action))
            LinkTooLong(uri.size());
        return;
    }
    BeforeNavigateArgs args;
    if (newWindow && !IsUserStarted(action)) {
        webkit_policy_decision_ignore(base); // a page opens no window on its own
        return;
    }
    // A key acts on what the page focused by itself (autofocus, an access
    // key) only once the user has moved the focus there.
    if (!MayFollowByKey(action) && !IsOpenLink(uri)) {
        webkit_policy_decision_ignore(base);
        return;
    }
    if (newWindow && !IsFileUri(uri)) {
        webkit_policy_decision_ignore(base);
        if (IsExternalUri(uri) && IsFollowedLink(action))
            HandOut(uri);
        return;
    }
    if (newWindow) {
        args.url = UriToTarget(uri);
        args.targetFrameName = Text(webkit_navigation_action_get_frame_name(action));
    } else {
        OwnLoad own;
        switch (MatchOwnLoad(uri, own)) {
        case OwnMatch::Superseded:
            webkit_policy_decision_ignore(base); // a later Navigate replaced it
            return;
        case OwnMatch::Current:
            if (own.announced) {
                Allow(base, uri, own.text);
                return;
            }
            args.url = own.text;
            break;
        case OwnMatch::None:
            if (type == WEBKIT_NAVIGATION_TYPE_RELOAD) {
                // Refresh, or the user's reload; a page does not reload itself.
                if (std::exchange(m_bReloadAsked, false) ||
                    webkit_navigation_action_is_user_gesture(action))
                    Allow(base, uri, uri == m_allowedUri ? m_allowedText : UriToTarget(uri));
                else
                    webkit_policy_decision_ignore(base);
                return;
            }
            if (IsFragmentOfShownPage(uri)) {
                webkit_policy_decision_use(base); // stays in the same document
                return;
            }
            // While a page is being read, the only navigations it starts by
            // itself are those of its frames: they load (if local) unannounced,
            // and the web process lets them read only what the page may.
            if (m_bDocumentLoading && type == WEBKIT_NAVIGATION_TYPE_OTHER &&
                !webkit_navigation_action_is_redirect(action)) {
                if (IsLocalUri(uri) || IsContentIdUri(uri))
                    webkit_policy_decision_use(base);
                else
                    webkit_policy_decision_ignore(base);
                return;
            }
            // Any other navigation a page starts on its own (a refresh, in
            // the page or in a frame) goes nowhere, whatever its target.
            const bool openLink = TakeOpenLink(uri);
            if (!openLink && !IsUserStarted(action)) {
                webkit_policy_decision_ignore(base);
                return;
            }
            // Only local files are shown; a web or mail link the user
            // follows goes to the desktop (the menu's already has), any
            // other goes nowhere.
            if (!IsFileUri(uri)) {
                webkit_policy_decision_ignore(base);
                if (IsExternalUri(uri) && !openLink && IsFollowedLink(action))
                    HandOut(uri);
                return;
            }
            args.url = UriToTarget(uri);
            break;
        }
    }
    args.headers = FormatHeaders(request);

    std::optional<Deferred> deferred = Raise(args);
    if (newWindow) {
        // Never a new window: the target opens here, already announced.
        webkit_policy_decision_ignore(base);
        if (deferred)
            RunDeferred(*deferred);
        else if (!args.cancel && !IsLocalUri(uri))
            ShowBlank(uri);
        else if (!args.cancel)
            StartLoad(args.url, uri, true);
        return;
    }
    if (args.cancel || deferred)
        webkit_policy_decision_ignore(base);
    else
        Allow(base, uri, args.url);
    if (deferred)
        RunDeferred(*deferred);
}

void WebView::Impl::Allow(WebKitPolicyDecision* decision, const std::string& uri,
                          const std::string& text) {
    if (!IsLocalUri(uri)) {
        // Let through by the handler but not onto the network: an empty page.
        webkit_policy_decision_ignore(decision);
        ShowBlank(uri);
        return;
    }
    m_allowedCharset.clear();
    if (IsFileUri(uri)) {
        // The fallback is used only by a page that declares no character set
        // of its own.
        const std::string path = UriToTarget(uri);
        const auto declared = m_declaredCharsets.find(LocalPath(path));
        const PageCharset charset = CharsetForPage(
            path, declared == m_declaredCharsets.end() ? std::string() : declared->second);
        webkit_settings_set_default_charset(webkit_web_view_get_settings(m_view.get()),
                                            charset.fallback.c_str());
        m_allowedCharset = charset.used;
    }
    m_allowedUri = uri;
    m_allowedText = text;
    m_bBlankPending = false; // an empty page not started yet is replaced by this one
    if (!LoadTextInPieces(decision, uri, m_allowedCharset))
        webkit_policy_decision_use(decision);
}

void WebView::Impl::ShowBlank(const std::string& uri) {
    m_bBlankPending = true;
    m_piecesPending.clear();
    webkit_web_view_load_alternate_html(m_view.get(), kBlankPage, uri.c_str(), nullptr);
}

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

gboolean WebView::Impl::OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                       WebKitPolicyDecisionType type, gpointer self) {
    try {
        switch (type) {
        case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION:
        case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
            static_cast<Impl*>(self)->DecideNavigation(
                WEBKIT_NAVIGATION_POLICY_DECISION(decision),
                type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION);
            return TRUE;
        case WEBKIT_POLICY_DECISION_TYPE_RESPONSE:
            // Shown or dropped; never saved as a download.
            if (webkit_response_policy_decision_is_mime_type_supported(
                    WEBKIT_RESPONSE_POLICY_DECISION(decision)))
                webkit_policy_decision_use(decision);
            else
                webkit_policy_decision_ignore(decision);
            return TRUE;
        }
    } catch (...) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    return FALSE;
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

gboolean WebView::Impl::OnContextMenu(WebKitWebView* view, WebKitContextMenu* menu, GdkEvent*,
                                      WebKitHitTestResult* hit, gpointer self) {
    try {
        std::string link = Text(hit ? webkit_hit_test_result_get_link_uri(hit) : nullptr);
        const bool bLinkTooLong = link.size() > kMaxLinkLength;
        const bool bImageUriTooLong =
            hit && Text(webkit_hit_test_result_get_image_uri(hit)).size() > kMaxLinkLength;
        TrimContextMenu(menu, bLinkTooLong, bImageUriTooLong);
        AddSelectAll(menu);
        static_cast<Impl*>(self)->m_menuLinkUri = bLinkTooLong ? std::string() : std::move(link);
    } catch (...) {
        return TRUE;
    }
    // The engine's Open Link may look like a navigation the page started;
    // mark it as the user's.
    for (GList* l = webkit_context_menu_get_items(menu); l; l = l->next) {
        auto* item = WEBKIT_CONTEXT_MENU_ITEM(l->data);
        GAction* action = webkit_context_menu_item_get_gaction(item);
        if (action &&
            webkit_context_menu_item_get_stock_action(item) == WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK)
            g_signal_connect_object(action, "activate", G_CALLBACK(OnOpenLinkChosen), view,
                                    G_CONNECT_DEFAULT);
    }
    return webkit_context_menu_get_n_items(menu) == 0; // nothing left: no menu
}

void WebView::Impl::OnOpenLinkChosen(GAction*, GVariant*, gpointer view) {
    auto* impl = static_cast<Impl*>(g_object_get_data(G_OBJECT(view), kImplKey));
    if (!impl)
        return;
    try {
        // A local target is announced when its navigation comes; the engine
        // starts none for a web target, which goes to the desktop at once.
        impl->m_openLinkUri = impl->m_menuLinkUri;
        if (IsExternalUri(impl->m_openLinkUri))
            impl->HandOut(impl->m_openLinkUri);
    } catch (...) {
    }
}

bool WebView::Impl::MayFollowByKey(WebKitNavigationAction* action) const {
    // The engine makes a key's activation look like a click: the last input
    // the view had tells them apart.
    return !m_bLastInputWasKey || !IsInputStarted(action) ||
           (m_bUserFocused &&
            (webkit_navigation_action_get_modifiers(action) & GDK_MOD1_MASK) == 0);
}

gboolean WebView::Impl::OnKeyPress(GtkWidget*, GdkEventKey* event, gpointer self) {
    auto* impl = static_cast<Impl*>(self);
    impl->m_bLastInputWasKey = true;
    const guint mods = event->state & gtk_accelerator_get_default_mod_mask();
    switch (event->keyval) {
    case GDK_KEY_Tab:
    case GDK_KEY_KP_Tab:
    case GDK_KEY_ISO_Left_Tab:
        if ((mods & ~GDK_SHIFT_MASK) == 0)
            impl->m_bUserFocused = true;
        return FALSE;
    default:
        break;
    }
    // Alt with a character is a page's access key (the window's own
    // mnemonics have had their turn): it reaches no page.
    return (mods & GDK_MOD1_MASK) != 0 && gdk_keyval_to_unicode(event->keyval) != 0;
}

gboolean WebView::Impl::OnButtonPress(GtkWidget*, GdkEventButton*, gpointer self) {
    static_cast<Impl*>(self)->m_bUserFocused = true;
    static_cast<Impl*>(self)->m_bLastInputWasKey = false;
    return FALSE;
}

bool WebView::Impl::IsOpenLink(const std::string& uri) const {
    return !m_openLinkUri.empty() && WithoutFragment(m_openLinkUri) == WithoutFragment(uri);
}

bool WebView::Impl::TakeOpenLink(const std::string& uri) {
    if (!IsOpenLink(uri))
        return false;
    m_openLinkUri.clear();
    return true;
}

void WebView::Impl::LinkTooLong(std::size_t length) {
    g_debug("web view: a link of %zu bytes is not followed", length);
    if (m_onLinkTooLong)
        m_onLinkTooLong(length);
}

void WebView::Impl::HandOut(const std::string& link) {
    if (link.size() > kMaxLinkLength) {
        LinkTooLong(link.size());
        return;
    }
    // Nothing of the local files may ride along to the mail program.
    const std::string uri = SafeMailtoUri(link);
    if (m_onExternalLink) {
        m_onExternalLink(uri);
        return;
    }
    GtkWidget* top = gtk_widget_get_toplevel(Widget());
    GtkWindow* parent = GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr;
    GError* rawError = nullptr;
    if (!gtk_show_uri_on_window(parent, uri.c_str(), GDK_CURRENT_TIME, &rawError)) {
        GErrorPtr error(rawError);
        g_debug("web view: no program opens %s: %s", uri.c_str(),
                error ? error->message : "unknown error");
    }
}

void WebView::Impl::OnContentIdRequest(WebKitURISchemeRequest* request, gpointer) {
    WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
    auto* impl = view ? static_cast<Impl*>(g_object_get_data(G_OBJECT(view), kImplKey)) : nullptr;
    try {
        if (impl) {
            impl->ServeContentId(request);
            return;
        }
    } catch (...) {
    }
    GErrorPtr error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no such part"));
    webkit_uri_scheme_request_finish_error(request, error.get());
}

namespace {

// One cid: request on its way through a worker thread.
struct ContentIdTask {
    GObjectPtr<WebKitURISchemeRequest> request;
    WebView::ContentIdLookup lookup;
    InlineContent content;
    ImageMeasure measure; // of the bytes found
    bool found = false;
};

void FinishNotFound(WebKitURISchemeRequest* request) {
    GErrorPtr error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no such part"));
    webkit_uri_scheme_request_finish_error(request, error.get());
}

} // namespace

void WebView::Impl::ServeContentId(WebKitURISchemeRequest* request) {
    const std::string id = ContentIdFromUri(Text(webkit_uri_scheme_request_get_uri(request)));
    ContentIdLookup lookup;
    if (!id.empty() && m_onContentId)
        lookup = m_onContentId(id);
    if (!lookup) {
        FinishNotFound(request);
        return;
    }
    // Reading and decoding a part may take long: never on the main loop.
    auto* job = new ContentIdTask{
        GObjectPtr<WebKitURISchemeRequest>(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request))),
        std::move(lookup),
        {},
        {},
        false};
    GTask* task = g_task_new(nullptr, nullptr, OnContentIdFound, nullptr);
    g_task_set_task_data(task, job, [](gpointer p) { delete static_cast<ContentIdTask*>(p); });
    g_task_run_in_thread(task, [](GTask* self, gpointer, gpointer data, GCancellable*) {
        auto* t = static_cast<ContentIdTask*>(data);
        try {
            t->found = t->lookup(t->content) && t->content.bytes;
            if (t->found)
                t->measure = MeasureImage(*t->content.bytes);
        } catch (...) {
            t->found = false;
        }
        t->lookup = nullptr; // what it holds goes with this thread
        g_task_return_boolean(self, TRUE);
    });
    g_object_unref(task);
}

void WebView::Impl::OnContentIdFound(GObject*, GAsyncResult* result, gpointer) {
    auto* job = static_cast<ContentIdTask*>(g_task_get_task_data(G_TASK(result)));
    // The request is let go here, on the main loop, whichever thread ends the task.
    const GObjectPtr<WebKitURISchemeRequest> held(job->request.release());
    WebKitURISchemeRequest* request = held.get();
    WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
    auto* impl = view ? static_cast<Impl*>(g_object_get_data(G_OBJECT(view), kImplKey)) : nullptr;
    if (impl && job->found && job->measure.format != ImageFormat::None)
        job->content.bytes = impl->ImageInPlace(job->content, job->measure);
    // Each reference counts: the web process keeps what every one is served.
    if (!impl || !job->found || !job->content.bytes ||
        job->content.bytes->size() > impl->m_nMaxInlinePerPage - impl->m_nInlineServed) {
        if (impl && job->found && job->content.bytes)
            g_debug("web view: %s refused, the page has had %zu bytes of its parts",
                    Text(webkit_uri_scheme_request_get_uri(request)).c_str(),
                    impl->m_nInlineServed);
        FinishNotFound(request);
        return;
    }
    impl->m_nInlineServed += job->content.bytes->size();
    std::string& type = job->content.contentType;
    if (type.empty())
        type = "application/octet-stream";
    const std::string& data = *job->content.bytes;
    // The stream reads the shared bytes, which live as long as it does.
    auto* owner = new std::shared_ptr<const std::string>(job->content.bytes);
    GBytes* bytes = g_bytes_new_with_free_func(
        data.data(), data.size(),
        [](gpointer p) { delete static_cast<std::shared_ptr<const std::string>*>(p); }, owner);
    GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
    g_bytes_unref(bytes);
    webkit_uri_scheme_request_finish(request, stream.get(), static_cast<gint64>(data.size()),
                                     type.c_str());
}

std::shared_ptr<const std::string> WebView::Impl::ImageInPlace(InlineContent& content,
                                                               const ImageMeasure& measure) {
    using Reason = ImagePlaceholderFacts::Reason;
    std::optional<Reason> reason;
    if (!measure.measured)
        reason = Reason::NotMeasured;
    else if (measure.Pixels() > m_nMaxImagePixels)
        reason = Reason::TooLarge;
    else if (measure.Pixels() > m_nMaxPagePixels - std::min(m_nPixelsServed, m_nMaxPagePixels))
        reason = Reason::PageFull;
    if (!reason) {
        m_nPixelsServed += measure.Pixels();
        return content.bytes;
    }
    g_debug("web view: image %s (%u x %u, %s) not served: %s", content.name.c_str(), measure.width,
            measure.height, measure.measured ? "measured" : "not measured",
            *reason == Reason::NotMeasured ? "no size"
            : *reason == Reason::TooLarge  ? "too large"
                                           : "the page has had its pixels");
    if (!m_onImagePlaceholder)
        return nullptr;
    ImagePlaceholderFacts facts;
    facts.name = content.name;
    facts.measure = measure;
    facts.size = content.bytes->size();
    facts.reason = *reason;
    std::string svg = m_onImagePlaceholder(facts);
    if (svg.empty())
        return nullptr;
    content.contentType = "image/svg+xml";
    return std::make_shared<const std::string>(std::move(svg));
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

gboolean WebView::Impl::OnPermissionRequest(WebKitWebView*, WebKitPermissionRequest* request,
                                            gpointer) {
    webkit_permission_request_deny(request);
    return TRUE;
}

GtkWidget* WebView::Impl::OnCreate(WebKitWebView*, WebKitNavigationAction*, gpointer) {
    return nullptr;
}

namespace {

// Reads up to size bytes from the start of the file; false when it could not.
bool ReadStart(int fd, std::string& bytes, std::size_t size) {
    bytes.resize(size);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = pread(fd, bytes.data() + done, size - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    bytes.resize(done);
    return done == size;
}

// Where a page is cut into blocks: a plain-text page (text_pieces.h), its
// readable path, size and cuts, for a page in a character set that is
// converted first (text_pieces_convert.h), the converted copy's; an HTML page
// of kTextPiecesMinSize or more when htmlToo is set (html_pieces.h). Nothing for
// a file the pages may not read, a small one (unless a line of it runs on for
// blocks), or any other page.
std::optional<TextPiecesPage> PlanTextPieces(const std::string& path, const std::string& charset,
                                             bool htmlToo) {
    TextPiecesPage plan;
    plan.path = ReadableFile(path);
    if (plan.path.empty())
        return std::nullopt;
    const int fd = open(plan.path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return std::nullopt;
    std::string page;
    struct stat st {};
    bool whole = false;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
        static_cast<std::uint64_t>(st.st_size) > 2 * kTextPieceSize &&
        static_cast<std::uint64_t>(st.st_size) <= std::numeric_limits<std::size_t>::max() / 2) {
        // Only a page that begins as a text page is read whole, or a large
        // HTML page in a character set whose markup bytes are ASCII.
        if (ReadStart(fd, page, 64)) {
            plan.html = !StartsAsTextPage(ConvertsForPieces(charset)
                                              ? ToUtf8(page, charset, false).value_or(std::string())
                                              : page);
            whole =
                (!plan.html || (htmlToo && CutsAtLineEnds(charset) &&
                                static_cast<std::uint64_t>(st.st_size) >= kTextPiecesMinSize)) &&
                ReadStart(fd, page, static_cast<std::size_t>(st.st_size));
        }
    }
    close(fd);
    if (!whole)
        return std::nullopt;
    if (plan.html) {
        std::optional<HtmlPieces> pieces = CutHtmlIntoPieces(page, kTextPieceSize);
        if (!pieces)
            return std::nullopt;
        plan.size = page.size();
        plan.cuts = std::move(pieces->cuts);
        plan.rows = std::move(pieces->rows);
        return plan;
    }
    if (ConvertsForPieces(charset)) {
        GCharPtr folder(g_path_get_dirname(plan.path.c_str()));
        std::optional<ConvertedPage> converted = ConvertTextPage(page, charset, folder.get());
        if (!converted)
            return std::nullopt;
        plan.size = converted->size;
        plan.cuts = std::move(converted->cuts);
        plan.rows = std::move(converted->rows);
        plan.converted = std::move(converted->file);
        return plan;
    }
    std::optional<std::vector<std::uint64_t>> cuts = CutIntoPieces(page, kTextPieceSize, charset);
    if (!cuts)
        return std::nullopt;
    if (page.size() < kTextPiecesMinSize &&
        std::none_of(cuts->begin(), cuts->end(),
                     [&](std::uint64_t cut) { return CutsInsideALine(page, cut); }))
        return std::nullopt;
    plan.size = page.size();
    plan.rows = PieceRows(page, *cuts);
    plan.cuts = std::move(*cuts);
    return plan;
}

} // namespace

bool WebView::Impl::LoadTextInPieces(WebKitPolicyDecision* decision, const std::string& uri,
                                     const std::string& charset) {
    SetPiecesCopySource(GTK_WIDGET(m_view.get()), {}, -1, 0, 0);
    if (!IsFileUri(uri) || !(CutsAtLineEnds(charset) || ConvertsForPieces(charset)))
        return false;
    // A file shown directly may name files beside it by relative paths,
    // which resolve against its own URI only: it loads as it is.
    std::optional<TextPiecesPage> plan =
        PlanTextPieces(UriToTarget(uri), charset, m_localAccess.folder.empty());
    if (!plan)
        return false;
    // The same page from the same file, in blocks; it is read in the default
    // character set set for it, as the file would be (a converted one in
    // UTF-8, by its byte-order mark).
    plan->fileUri = uri;
    plan->uri =
        std::string(plan->html ? kHtmlPiecesScheme : kTextPiecesScheme) + uri.substr(uri.find(':'));
    webkit_policy_decision_ignore(decision);
    m_allowedUri = plan->uri;
    m_piecesPending = plan->uri;
    const std::string piecesUri = plan->uri;
    // Copy of the whole text reads it from the same file; an HTML page's
    // selection is the engine's.
    if (!plan->html)
        SetPiecesCopySource(GTK_WIDGET(m_view.get()), piecesUri,
                            plan->converted.IsOpen()
                                ? fcntl(plan->converted.Fd(), F_DUPFD_CLOEXEC, 0)
                                : open(plan->path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW),
                            plan->cuts.front(), plan->cuts.back());
    m_textPieces = std::move(plan);
    g_debug("web view: %s in %zu blocks", UriToTarget(uri).c_str(), m_textPieces->cuts.size() - 1);
    webkit_web_view_load_uri(m_view.get(), piecesUri.c_str());
    return true;
}

bool WebView::Impl::TakeTextInPieces(const std::string& uri) {
    if (m_piecesPending.empty() || m_piecesPending != uri)
        return false;
    m_piecesPending.clear();
    return true;
}

void WebView::Impl::OnTextPiecesRequest(WebKitURISchemeRequest* request, gpointer) {
    WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
    auto* impl = view ? static_cast<Impl*>(g_object_get_data(G_OBJECT(view), kImplKey)) : nullptr;
    try {
        if (impl && impl->ServeTextPieces(request))
            return;
    } catch (...) {
    }
    GErrorPtr error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no such page"));
    webkit_uri_scheme_request_finish_error(request, error.get());
}

bool WebView::Impl::ServeTextPieces(WebKitURISchemeRequest* request) {
    // Only the page the view itself turned into blocks, from the file it read.
    if (!m_textPieces || Text(webkit_uri_scheme_request_get_uri(request)) != m_textPieces->uri)
        return false;
    const int fd = m_textPieces->converted.IsOpen()
                       ? fcntl(m_textPieces->converted.Fd(), F_DUPFD_CLOEXEC, 0)
                       : open(m_textPieces->path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        static_cast<std::uint64_t>(st.st_size) != m_textPieces->size) {
        close(fd);
        return false;
    }
    // A new stream paces itself anew; an older one waits no more.
    if (m_pieceTurns)
        m_pieceTurns->Stop();
    m_pieceTurns = std::make_shared<EngineTurns>(m_view.get(), m_textPieces->html
                                                                   ? EngineTurns::Ask::AtOnce
                                                                   : EngineTurns::Ask::AfterLayout);
    GObjectPtr<GInputStream> stream(NewTextPiecesStream(fd, m_textPieces->size, m_textPieces->cuts,
                                                        m_textPieces->rows, m_pieceTurns));
    webkit_uri_scheme_request_finish(
        request, stream.get(),
        static_cast<gint64>(PiecesSize(m_textPieces->size, m_textPieces->cuts)), "text/html");
    return true;
}

WebView::WebView(const WebViewOptions& options) : m_pImpl(std::make_unique<Impl>(options)) {}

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

void WebView::SetBeforeNavigateHandler(BeforeNavigateHandler handler) {
    m_pImpl->m_onBeforeNavigate = std::move(handler);
}

void WebView::SetRemoteContentHandler(RemoteContentHandler handler) {
    m_pImpl->m_onRemoteContent = std::move(handler);
}

void WebView::AllowRemoteContent(bool allow) {
    m_pImpl->AllowRemoteContent(allow);
}

bool WebView::IsRemoteContentAllowed() const {
    return m_pImpl->IsRemoteContentAllowed();
}

void WebView::SetPageLoadedHandler(PageLoadedHandler handler) {
    m_pImpl->m_onPageLoaded = std::move(handler);
}

void WebView::SetProcessEndedHandler(ProcessEndedHandler handler) {
    m_pImpl->m_onProcessEnded = std::move(handler);
}

} // namespace platform
