// CPageOverlays: what lies over the page area besides the page and the find
// bar: the target of the link under the pointer along the page's bottom edge,
// as browsers show it, and a hint in the middle of a window without a mail.
// Neither takes the pointer: clicks and scrolling go to the page under them.
#pragma once

#include <gtk/gtk.h>

#include <string>
#include <string_view>

#include "plain_pages.h"

// A link target as the status shows it: cleaned as the mail's texts are, and
// at most this long, its middle cut out and marked with an ellipsis.
inline constexpr std::size_t kMaxShownLinkBytes = 4096;
std::string ShownLinkTarget(std::string_view uri);

class CPageOverlays {
public:
    CPageOverlays() = default;
    CPageOverlays(const CPageOverlays&) = delete;
    CPageOverlays& operator=(const CPageOverlays&) = delete;

    void Create(GtkOverlay* pageArea);
    // The link target shown; empty hides it.
    void ShowLinkTarget(const std::string& uri);
    void ShowHint(bool bShow);
    GtkWidget* GetLinkStatus() const { return m_pStatus; }
    GtkWidget* GetHint() const { return m_pHint; }
    std::string GetLinkStatusText() const;
    // The place of child (one of ours) inside the page's rectangle; false for
    // another child.
    bool Place(GtkWidget* child, const GdkRectangle& page, GdkRectangle& allocation) const;

private:
    GtkWidget* m_pStatus = nullptr;
    GtkWidget* m_pHint = nullptr;
};

// The colours of the window's theme for the plain-text pages: its text and
// the background of text views.
platform::PageColours ThemePageColours(GtkWidget* window);
