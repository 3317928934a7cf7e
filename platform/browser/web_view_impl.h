// The parts of the web view's implementation, shared by the files that hold
// them: the web context and its content filters (web_context.cpp,
// content_filters.cpp), the navigation policy (navigation_policy.cpp), the
// load events (load_events.cpp), the context menu (context_menu.cpp), the
// cid: scheme (content_id_scheme.cpp) and the pages served in blocks
// (text_pieces_scheme.cpp).
#pragma once

#include "local_access.h"
#include "text_pieces_convert.h"
#include "text_pieces_stream.h"
#include "web_view.h"

#include <webkit2/webkit2.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

namespace web_view_parts {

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

inline std::string Text(const char* s) {
    return s ? std::string(s) : std::string();
}

inline std::string WithoutFragment(const std::string& uri) {
    return uri.substr(0, uri.find('#'));
}

// A path as the web process checks it: absolute; empty for a URL that names
// no local file.
std::string LocalPath(const std::string& target);

// Bound to a loopback port but never listening: a connection to it is refused
// at once, and no other program can take the port while it is held.
class RefusingPort {
public:
    RefusingPort();
    ~RefusingPort();
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;

    // 0 when no port could be taken.
    int Port() const { return m_fd >= 0 ? m_nPort : 0; }

private:
    int m_fd = -1;
    int m_nPort = 0;
};

// A new folder of the view's own: a unique 0700 folder "view-XXXXXX" in the
// runtime folder, locked while it is in use so that a later start removes it
// should this process be killed first (RemoveOrphanedPages). Never in TMPDIR,
// which may be shared, read-only or full. Empty when none can be made.
std::string MakePrivateFolder(int& lockFd);
// Removes the folder and the files in it.
void RemoveFolder(const std::string& path);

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

} // namespace web_view_parts

class WebView::Impl {
public:
    explicit Impl(const WebViewOptions& options);
    ~Impl();
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    // The Impl of a view, for handlers connected to objects other than the
    // view; null once it is gone.
    static Impl* Of(WebKitWebView* view);

    GtkWidget* Widget() const { return GTK_WIDGET(m_view.get()); }
    void Navigate(const std::string& target);
    void Refresh();
    void SetLocalAccess(LocalAccess access);
    void AllowRemoteContent(bool allow);
    bool IsRemoteContentAllowed() const { return m_bRemoteAllowed; }

    RemoteContentHandler m_onRemoteContent;
    NavigationHandler m_onNavigation;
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
        bool announced = false; // the navigation handler has had it
    };
    // A Navigate or Refresh kept for later: asked for while the navigation
    // handler runs, or before the filter is in place. The target is resolved when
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

    // web_context.cpp
    void SetUpContext(const WebViewOptions& options);
    void SetUpView();

    // content_filters.cpp
    void CompileLocalFilter();
    static void OnFilterSaved(GObject* store, GAsyncResult* result, gpointer self);
    void FilterCompiled(WebKitUserContentFilter* filter, GError* error);
    static void OnRemoteFilterSaved(GObject* store, GAsyncResult* result, gpointer self);
    void RemoteFilterCompiled(WebKitUserContentFilter* filter, GError* error);
    void ApplyRemoteContent(bool allow);
    void SetProxy(bool trap);

    // navigation_policy.cpp
    void Begin(const std::string& text, const std::string& uri);
    static gboolean OnAnnounceRemote(gpointer self);
    void AnnounceRemote();
    void Reload();
    void StartLoad(const std::string& text, const std::string& uri, bool announced);
    void PushOwnLoad(OwnLoad load);
    OwnMatch MatchOwnLoad(const std::string& uri, OwnLoad& matched);
    std::optional<Deferred> Raise(NavigationRequest& request);
    void RunDeferred(const Deferred& deferred);
    static gboolean OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self);
    void DecideNavigation(WebKitNavigationPolicyDecision* decision, bool newWindow);
    void OpenHere(WebKitPolicyDecision* decision, const std::string& uri);
    bool DecideUnannounced(WebKitPolicyDecision* decision, WebKitNavigationAction* action,
                           const std::string& uri);
    void Announce(WebKitPolicyDecision* decision, const std::string& uri,
                  const std::string& target);
    void Allow(WebKitPolicyDecision* decision, const std::string& uri, const std::string& text);
    void ShowBlank(const std::string& uri);
    bool IsFragmentOfShownPage(const std::string& uri) const;
    bool MayFollowByKey(WebKitNavigationAction* action) const;
    static gboolean OnKeyPress(GtkWidget*, GdkEventKey* event, gpointer self);
    static gboolean OnButtonPress(GtkWidget*, GdkEventButton*, gpointer self);
    bool IsOpenLink(const std::string& uri) const;
    bool TakeOpenLink(const std::string& uri);
    void LinkTooLong(std::size_t length);
    void HandOut(const std::string& uri);
    static gboolean OnPermissionRequest(WebKitWebView*, WebKitPermissionRequest* request, gpointer);
    static GtkWidget* OnCreate(WebKitWebView*, WebKitNavigationAction*, gpointer);

    // load_events.cpp
    static void OnLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self);
    void LoadChanged(WebKitLoadEvent event);
    static gboolean OnLoadFailed(WebKitWebView*, WebKitLoadEvent event, gchar* uri, GError* error,
                                 gpointer self);
    void LoadFailed(WebKitLoadEvent event, const char* uri, GError* error);
    void DocumentBlocked(const std::string& uri);
    static gboolean OnUserMessage(WebKitWebView*, WebKitUserMessage* message, gpointer self);
    static void OnWebProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason,
                                       gpointer self);

    // context_menu.cpp
    static gboolean OnContextMenu(WebKitWebView* view, WebKitContextMenu* menu, GdkEvent*,
                                  WebKitHitTestResult*, gpointer);
    static void OnOpenLinkChosen(GAction*, GVariant*, gpointer view);

    // content_id_scheme.cpp
    static void OnContentIdRequest(WebKitURISchemeRequest* request, gpointer);
    void ServeContentId(WebKitURISchemeRequest* request);
    static void OnContentIdFound(GObject*, GAsyncResult* result, gpointer);
    std::shared_ptr<const std::string> ImageInPlace(InlineContent& content,
                                                    const ImageMeasure& measure);

    // text_pieces_scheme.cpp
    bool LoadTextInPieces(WebKitPolicyDecision* decision, const std::string& uri,
                          const std::string& charset);
    bool TakeTextInPieces(const std::string& uri);
    static void OnTextPiecesRequest(WebKitURISchemeRequest* request, gpointer);
    bool ServeTextPieces(WebKitURISchemeRequest* request);

    web_view_parts::RefusingPort m_trapPort;
    std::string m_trapProxy;                           // empty: none could be set
    WebKitUserContentFilter* m_localFilter = nullptr;  // installed unless remote content may load
    WebKitUserContentFilter* m_remoteFilter = nullptr; // compiled when first asked for
    web_view_parts::GObjectPtr<WebKitUserContentFilterStore> m_remoteStore;
    std::string m_remoteFilterDir;
    int m_nRemoteFilterDirLock = -1;
    bool m_bRemoteWanted = false;  // asked for; applied once its filter is compiled
    bool m_bRemoteAllowed = false; // applied
    web_view_parts::GObjectPtr<GCancellable> m_cancellable;
    web_view_parts::GObjectPtr<WebKitWebContext> m_context;
    web_view_parts::GObjectPtr<WebKitUserContentManager> m_contentManager;
    web_view_parts::GObjectPtr<WebKitUserContentFilterStore> m_filterStore;
    web_view_parts::GObjectPtr<WebKitWebView> m_view;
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
    std::optional<web_view_parts::TextPiecesPage> m_textPieces; // the page served in blocks
    std::string m_piecesPending;               // its URI, while its navigation has not come yet
    std::shared_ptr<EngineTurns> m_pieceTurns; // of the stream of that page
};

} // namespace platform
