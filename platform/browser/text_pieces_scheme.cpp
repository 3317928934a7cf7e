// The pemblor-text: and pemblor-html: schemes of the web view: a large
// plain-text or HTML page, planned when its load is let through and served in
// blocks (text_pieces.h, html_pieces.h).
#include "web_view_impl.h"

#include "html_pieces.h"
#include "local_access.h"
#include "navigation_target.h"
#include "pieces_copy.h"
#include "text_pieces.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>

namespace platform {

using namespace web_view_parts;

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
        std::optional<HtmlPieces> pieces = CutHtmlIntoPieces(page, kHtmlPieceSize);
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
    Impl* impl = Of(webkit_uri_scheme_request_get_web_view(request));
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
    m_pieceTurns = m_textPieces->html
                       ? std::make_shared<EngineTurns>(m_view.get(), EngineTurns::Ask::AtOnce,
                                                       kHtmlBytesPerTurn)
                       : std::make_shared<EngineTurns>(m_view.get());
    const std::size_t group = m_textPieces->html ? kHtmlBlocksPerGroup : 0;
    GObjectPtr<GInputStream> stream(NewTextPiecesStream(fd, m_textPieces->size, m_textPieces->cuts,
                                                        m_textPieces->rows, m_pieceTurns, group));
    webkit_uri_scheme_request_finish(
        request, stream.get(),
        static_cast<gint64>(PiecesSize(m_textPieces->size, m_textPieces->cuts, group)),
        "text/html");
    return true;
}

} // namespace platform
