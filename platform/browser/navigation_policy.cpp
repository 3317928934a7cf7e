// The web view's navigation policy: the loads that Navigate and Refresh start,
// which navigations the handler hears of and which are let through, the
// links and keys the user follows, and the web and mail links handed on.
#include "web_view_impl.h"

#include "navigation_target.h"
#include "page_charset.h"

#include <utility>

namespace platform {

using namespace web_view_parts;

namespace {

// What a blocked or failed top-level load shows.
constexpr char kBlankPage[] = "<!DOCTYPE html><html><head></head><body></body></html>";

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

} // namespace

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
    NavigationRequest request{remote->text};
    std::optional<Deferred> deferred = Raise(request);
    if (deferred)
        RunDeferred(*deferred);
    else if (!request.cancel)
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

std::optional<WebView::Impl::Deferred> WebView::Impl::Raise(NavigationRequest& request) {
    if (!m_onNavigation)
        return std::nullopt;
    std::optional<Deferred> outer = std::exchange(m_deferred, std::nullopt);
    ++m_nEventDepth;
    try {
        m_onNavigation(request);
    } catch (...) {
        request.cancel = true; // a failing handler lets nothing through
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
    const std::string uri =
        Text(webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)));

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
        OpenHere(base, uri);
        return;
    }
    OwnLoad own;
    switch (MatchOwnLoad(uri, own)) {
    case OwnMatch::Superseded:
        webkit_policy_decision_ignore(base); // a later Navigate replaced it
        return;
    case OwnMatch::Current:
        if (own.announced)
            Allow(base, uri, own.text);
        else
            Announce(base, uri, own.text);
        return;
    case OwnMatch::None:
        if (!DecideUnannounced(base, action, uri))
            Announce(base, uri, UriToTarget(uri));
        return;
    }
}

// Never a new window: the target of a request for one opens here, announced.
void WebView::Impl::OpenHere(WebKitPolicyDecision* decision, const std::string& uri) {
    NavigationRequest request{UriToTarget(uri)};
    std::optional<Deferred> deferred = Raise(request);
    webkit_policy_decision_ignore(decision);
    if (deferred)
        RunDeferred(*deferred);
    else if (!request.cancel && !IsLocalUri(uri))
        ShowBlank(uri);
    else if (!request.cancel)
        StartLoad(request.target, uri, true);
}

// Decides a navigation that Navigate did not start, unless it is one the user
// started to a local file, which is announced first: then false.
bool WebView::Impl::DecideUnannounced(WebKitPolicyDecision* decision,
                                      WebKitNavigationAction* action, const std::string& uri) {
    const WebKitNavigationType type = webkit_navigation_action_get_navigation_type(action);
    if (type == WEBKIT_NAVIGATION_TYPE_RELOAD) {
        // Refresh, or the user's reload; a page does not reload itself.
        if (std::exchange(m_bReloadAsked, false) ||
            webkit_navigation_action_is_user_gesture(action))
            Allow(decision, uri, uri == m_allowedUri ? m_allowedText : UriToTarget(uri));
        else
            webkit_policy_decision_ignore(decision);
        return true;
    }
    if (IsFragmentOfShownPage(uri)) {
        webkit_policy_decision_use(decision); // stays in the same document
        return true;
    }
    // While a page is being read, the only navigations it starts by itself
    // are those of its frames: they load (if local) unannounced, and the web
    // process lets them read only what the page may.
    if (m_bDocumentLoading && type == WEBKIT_NAVIGATION_TYPE_OTHER &&
        !webkit_navigation_action_is_redirect(action)) {
        if (IsLocalUri(uri) || IsContentIdUri(uri))
            webkit_policy_decision_use(decision);
        else
            webkit_policy_decision_ignore(decision);
        return true;
    }
    // Any other navigation a page starts on its own (a refresh, in the page
    // or in a frame) goes nowhere, whatever its target.
    const bool openLink = TakeOpenLink(uri);
    if (!openLink && !IsUserStarted(action)) {
        webkit_policy_decision_ignore(decision);
        return true;
    }
    // Only local files are shown; a web or mail link the user follows goes
    // to the desktop (the menu's already has), any other goes nowhere.
    if (!IsFileUri(uri)) {
        webkit_policy_decision_ignore(decision);
        if (IsExternalUri(uri) && !openLink && IsFollowedLink(action))
            HandOut(uri);
        return true;
    }
    return false;
}

// Lets the navigation through unless the handler cancels it or starts another.
void WebView::Impl::Announce(WebKitPolicyDecision* decision, const std::string& uri,
                             const std::string& target) {
    NavigationRequest request{target};
    std::optional<Deferred> deferred = Raise(request);
    if (request.cancel || deferred)
        webkit_policy_decision_ignore(decision);
    else
        Allow(decision, uri, request.target);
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

gboolean WebView::Impl::OnPermissionRequest(WebKitWebView*, WebKitPermissionRequest* request,
                                            gpointer) {
    webkit_permission_request_deny(request);
    return TRUE;
}

GtkWidget* WebView::Impl::OnCreate(WebKitWebView*, WebKitNavigationAction*, gpointer) {
    return nullptr;
}

} // namespace platform
