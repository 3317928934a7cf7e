// The embedded web view that shows the pages: one WebKit view, locked down to
// local files, that announces every top-level navigation the user starts
// before it happens and cancels those that a page starts on its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "image_size.h"

typedef struct _GtkWidget GtkWidget;

namespace platform {

// A top-level navigation that the navigation handler hears of before it
// happens. The handler may set cancel.
struct NavigationRequest {
    // For a navigation started by Navigate the text given to it; otherwise
    // the local path of a file: target or the URL of any other.
    std::string target;
    bool cancel = false;
};

// A part of the shown mail, as a page's cid: reference loads it.
struct InlineContent {
    std::string contentType;                  // such as "image/png"
    std::shared_ptr<const std::string> bytes; // decoded; shared, never copied
    std::string name;                         // shown in its place when it is not served
};

// An image part that is not handed to the engine, and why.
struct ImagePlaceholderFacts {
    enum class Reason {
        TooLarge,    // more pixels than one image may have
        PageFull,    // the images of the page have had their pixels
        NotMeasured, // its header gives no size
    };
    std::string name;
    ImageMeasure measure;
    std::size_t size = 0; // bytes
    Reason reason = Reason::TooLarge;
};

// Link targets longer than this are neither followed nor handed on (to the
// desktop, to the clipboard): well below what one X request may carry.
inline constexpr std::size_t kMaxLinkLength = std::size_t{64} << 10;

struct WebViewOptions {
    // Proxy for whatever would still reach the network past the content
    // filter (the engine opens connections ahead of followed links, for
    // instance). Empty: a loopback port held by this view that refuses every
    // connection.
    std::string trapProxy;
    // The cid: bytes that one page, its frames included, is served at most;
    // later references of the page load nothing. Every reference counts, as
    // the web process keeps the bytes of each.
    // The web process runs in the engine's sandbox (its own mount, network
    // and process namespaces, read-only access to the page folder and the
    // user's folders only) unless this is set or the machine cannot make
    // one, which is said once on standard error.
    bool noSandbox = false;
    std::size_t maxInlineBytesPerPage = std::size_t{64} << 20;
    // Images are measured before the engine decodes them: one of more pixels
    // than this, or one that would take a page's images (frames included,
    // every reference counted) beyond the second, is not served; the
    // placeholder handler's picture is, in its place.
    std::uint64_t maxImagePixels = 40'000'000;
    std::uint64_t maxPagePixels = 100'000'000;
};

class WebView {
public:
    using NavigationHandler = std::function<void(NavigationRequest&)>;
    using PageLoadedHandler = std::function<void(const std::string& target)>;
    using ProcessEndedHandler = std::function<void(bool crashed)>;
    using ExternalLinkHandler = std::function<void(const std::string& uri)>;
    // Fills in a part of the shown mail; false when there is none. Runs on a
    // worker thread: it may touch nothing that belongs to the main loop.
    using ContentIdLookup = std::function<bool(InlineContent& content)>;
    // Given a Content-ID (without angle brackets, percent-escapes undone),
    // returns the lookup of the part that carries it; empty when there is
    // none. Called on the main loop.
    using ContentIdHandler = std::function<ContentIdLookup(const std::string& id)>;
    // An SVG document that stands in for an image that is not served; empty
    // for none (the reference then loads nothing). Called on the main loop.
    using ImagePlaceholderHandler = std::function<std::string(const ImagePlaceholderFacts&)>;
    // Told the length of a link the user followed that is too long to follow.
    using LinkTooLongHandler = std::function<void(std::size_t length)>;

    explicit WebView(const WebViewOptions& options = {});
    ~WebView();
    WebView(const WebView&) = delete;
    WebView& operator=(const WebView&) = delete;

    // The view's widget, to be put into a container. It stays owned by this
    // object and is destroyed with it. It takes no dropped files: drops go to
    // the widgets around it.
    GtkWidget* Widget() const;

    // Shows a local path (relative ones against the current directory) or a
    // URL. The navigation handler hears of it first, from the main loop, and
    // may cancel. Called from inside that handler, the new navigation
    // replaces the one being announced and starts as soon as the handler
    // returns.
    void Navigate(const std::string& target);

    // Reloads the document shown, unannounced.
    void Refresh();

    // The local files that the pages shown from now on may load as frames,
    // images, style sheets and the like: the given files (the pages of one
    // load) and the regular files below folder (empty for none). Relative
    // paths count from the current directory. Until it is first called, pages
    // load no local file but themselves. Whatever is allowed, nothing below
    // /proc, /sys or /dev and no special file is ever read. Takes effect for
    // the navigations started after the call.
    void SetLocalAccess(const std::vector<std::string>& files, const std::string& folder);

    // The character sets that the mail parts of the pages shown from now on
    // declare, by page path (relative paths count from the current
    // directory). A page's own declaration (a byte-order mark, a meta
    // charset) still wins; a page not named here, or a name the view does not
    // know, is read as detection finds it.
    void SetDeclaredCharsets(const std::vector<std::pair<std::string, std::string>>& charsets);

    // The character set that the page loaded last was read in.
    std::string LoadedCharset() const;

    void SetNavigationHandler(NavigationHandler handler);

    // Links the user follows to http:, https: and mailto: targets are not
    // announced: they go to this handler, by default the desktop's handler
    // for the scheme. Links to other schemes (but file:) go nowhere.
    void SetExternalLinkHandler(ExternalLinkHandler handler);

    // Serves the cid: references of the pages; without a handler they load
    // nothing.
    void SetContentIdHandler(ContentIdHandler handler);

    // Links longer than kMaxLinkLength that the user follows (a click, the
    // menu's Open Link) go nowhere and raise this handler; the menu offers
    // neither to open nor to copy them.
    void SetLinkTooLongHandler(LinkTooLongHandler handler);

    // What an image that is not served (WebViewOptions) shows instead.
    void SetImagePlaceholderHandler(ImagePlaceholderHandler handler);

    // Remote images and styles. Nothing comes from the network unless
    // allowed: then http: and https: images, style sheets and fonts of the
    // pages load (the page shown is loaded again at once), directly or
    // through the desktop's proxy, until it is disallowed; documents, frames,
    // scripts, forms and links stay as they are. The handler hears, for each
    // page shown while they are not allowed, how many such loads it names
    // (only when it names any).
    using RemoteContentHandler = std::function<void(unsigned count)>;
    void SetRemoteContentHandler(RemoteContentHandler handler);
    void AllowRemoteContent(bool allow);
    bool IsRemoteContentAllowed() const;

    // Called when a top-level page has finished loading, with its target as
    // the navigation handler heard of it. Not called for navigations that were
    // cancelled, that failed, or that were not let onto the network.
    void SetPageLoadedHandler(PageLoadedHandler handler);

    // Called when the web process of the page ended before its time: it
    // crashed (or was killed), or it ran out of memory. The next page shown
    // starts a new one.
    void SetProcessEndedHandler(ProcessEndedHandler handler);

private:
    class Impl;
    std::unique_ptr<Impl> m_pImpl;
};

} // namespace platform
