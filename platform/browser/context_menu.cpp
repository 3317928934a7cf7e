// The web view's context menu: the copy, edit and open-link items only.
#include "web_view_impl.h"

#include "navigation_target.h"

#include <utility>
#include <vector>

namespace platform {

using namespace web_view_parts;

namespace {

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

} // namespace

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
    Impl* impl = Of(WEBKIT_WEB_VIEW(view));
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

} // namespace platform
