#include "page_tools.h"

#include <webkit2/webkit2.h>

#include <algorithm>
#include <climits>

namespace platform {

PageFinder::PageFinder(GtkWidget* pView) {
    if (!pView || !WEBKIT_IS_WEB_VIEW(pView))
        return;
    m_pController = webkit_web_view_get_find_controller(WEBKIT_WEB_VIEW(pView));
    g_object_ref(m_pController);
    m_nFailed = g_signal_connect(m_pController, "failed-to-find-text", G_CALLBACK(OnFailed), this);
    m_nCounted = g_signal_connect(m_pController, "counted-matches", G_CALLBACK(OnCounted), this);
}

PageFinder::~PageFinder() {
    if (!m_pController)
        return;
    g_signal_handler_disconnect(m_pController, m_nFailed);
    g_signal_handler_disconnect(m_pController, m_nCounted);
    g_object_unref(m_pController);
}

// The count comes from "counted-matches": what "found-text" tells after a
// step to the next match is 1, not the page's count.
void PageFinder::OnCounted(WebKitFindController*, unsigned matches, gpointer self) {
    auto* finder = static_cast<PageFinder*>(self);
    if (finder->m_fnResult)
        finder->m_fnResult(matches);
}

void PageFinder::OnFailed(WebKitFindController*, gpointer self) {
    auto* finder = static_cast<PageFinder*>(self);
    if (finder->m_fnResult)
        finder->m_fnResult(0);
}

void PageFinder::Search(const std::string& text) {
    if (!m_pController)
        return;
    if (text.empty()) {
        webkit_find_controller_search_finish(m_pController);
        return;
    }
    const guint32 options = WEBKIT_FIND_OPTIONS_CASE_INSENSITIVE | WEBKIT_FIND_OPTIONS_WRAP_AROUND;
    webkit_find_controller_search(m_pController, text.c_str(), options, G_MAXUINT);
    webkit_find_controller_count_matches(m_pController, text.c_str(), options, G_MAXUINT);
}

void PageFinder::Next() {
    if (m_pController && webkit_find_controller_get_search_text(m_pController))
        webkit_find_controller_search_next(m_pController);
}

void PageFinder::Previous() {
    if (m_pController && webkit_find_controller_get_search_text(m_pController))
        webkit_find_controller_search_previous(m_pController);
}

void PageFinder::Finish() {
    if (m_pController)
        webkit_find_controller_search_finish(m_pController);
}

bool PrintPage(GtkWidget* pView, GtkWidget* pParentWindow) {
    if (!pView || !WEBKIT_IS_WEB_VIEW(pView))
        return false;
    WebKitPrintOperation* operation = webkit_print_operation_new(WEBKIT_WEB_VIEW(pView));
    GtkWindow* parent =
        pParentWindow && GTK_IS_WINDOW(pParentWindow) ? GTK_WINDOW(pParentWindow) : nullptr;
    const WebKitPrintOperationResponse response =
        webkit_print_operation_run_dialog(operation, parent);
    g_object_unref(operation);
    return response == WEBKIT_PRINT_OPERATION_RESPONSE_PRINT;
}

double GetPageZoom(GtkWidget* pView) {
    if (!pView || !WEBKIT_IS_WEB_VIEW(pView))
        return 1.0;
    return webkit_web_view_get_zoom_level(WEBKIT_WEB_VIEW(pView));
}

void SetPageZoom(GtkWidget* pView, double zoom) {
    if (pView && WEBKIT_IS_WEB_VIEW(pView))
        webkit_web_view_set_zoom_level(WEBKIT_WEB_VIEW(pView), std::clamp(zoom, 0.25, 5.0));
}

} // namespace platform
