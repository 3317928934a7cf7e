// The view's plain-text pages (text parts and error pages): their addresses
// are links, their colours are those of the desktop's theme; and what the
// pointer points at.
#pragma once

#include <functional>
#include <string>
#include <vector>

typedef struct _GtkWidget GtkWidget;

namespace platform {

struct PageColours {
    std::string foreground; // CSS colours, such as "rgb(255,255,255)"
    std::string background;
    std::string link;
};

// The style sheet that gives a page these colours; empty without both of
// foreground and background.
std::string PageColourStyleSheet(const PageColours& colours);

// The pages shown from now on that are plain text (local paths; relative ones
// count from the current directory), in place of those named before.
void SetPlainPages(GtkWidget* pView, const std::vector<std::string>& paths,
                   const PageColours& colours);

// Called with the target of the link under the pointer whenever it changes,
// an empty text once the pointer leaves the link.
void SetLinkHoverHandler(GtkWidget* pView, std::function<void(const std::string& uri)> handler);

} // namespace platform
