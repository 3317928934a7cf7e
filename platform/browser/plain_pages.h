// The view's plain-text pages (text parts and error pages): their addresses
// are links, and the text parts' colours are those of the desktop's theme;
// and what the pointer points at.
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
// count from the current directory), in place of those named before; those
// of them in `themed` are drawn in `colours`, the others as their files say.
void SetPlainPages(GtkWidget* pView, const std::vector<std::string>& paths,
                   const std::vector<std::string>& themed, const PageColours& colours);

// Called with the target of the link under the pointer whenever it changes,
// an empty text once the pointer leaves the link.
void SetLinkHoverHandler(GtkWidget* pView, std::function<void(const std::string& uri)> handler);

} // namespace platform
