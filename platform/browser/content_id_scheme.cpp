// The cid: scheme of the web view: the parts of the shown mail, read on a
// worker thread and served up to the page's share, images measured first.
#include "web_view_impl.h"

#include "navigation_target.h"

#include <algorithm>
#include <utility>

namespace platform {

using namespace web_view_parts;

void WebView::Impl::OnContentIdRequest(WebKitURISchemeRequest* request, gpointer) {
    Impl* impl = Of(webkit_uri_scheme_request_get_web_view(request));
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
    Impl* impl = Of(webkit_uri_scheme_request_get_web_view(request));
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

} // namespace platform
