/*
 * Keeps two labels above the page area, one for the target of a link and one for a hint, and reads
 * the page's colours from the GTK theme. Create makes both labels hidden; until it has run, the
 * show methods do nothing and Place declines. Showing only changes text and visibility, while
 * Place works out each label's rectangle from the page's. ThemePageColours shares no state with
 * the labels.
 */
#include "page_overlays.h"

#include <algorithm>

#include "header_text.h"
#include "texts.h"

namespace {

GtkWidget* OverlayLabel(GtkOverlay* area, const char* styleClass) {
    GtkWidget* label = gtk_label_new(nullptr);
    gtk_style_context_add_class(gtk_widget_get_style_context(label), styleClass);
    // A gtk_widget_show_all on the window would otherwise reveal the label before there is
    // anything to show.
    gtk_widget_set_no_show_all(label, TRUE);
    gtk_overlay_add_overlay(area, label);
    // Lets pointer events through to the page beneath, so the label does not block clicks or
    // links.
    gtk_overlay_set_overlay_pass_through(area, label, TRUE);
    return label;
}

// GDK writes an opaque red as "rgb(255,0,0)", a form that CSS reads too.
std::string CssColour(const GdkRGBA& c) {
    gchar* text = gdk_rgba_to_string(&c);
    std::string css = text;
    g_free(text);
    return css;
}

} // namespace

void CPageOverlays::Create(GtkOverlay* pageArea) {
    m_pStatus = OverlayLabel(pageArea, "pemblor-link-status");
    gtk_label_set_ellipsize(GTK_LABEL(m_pStatus), PANGO_ELLIPSIZE_MIDDLE);
    gtk_label_set_single_line_mode(GTK_LABEL(m_pStatus), TRUE);
    gtk_label_set_xalign(GTK_LABEL(m_pStatus), 0.0f);
    m_pHint = OverlayLabel(pageArea, "pemblor-hint");
    gtk_label_set_text(GTK_LABEL(m_pHint), _(texts::kNoMailHint));
    gtk_label_set_line_wrap(GTK_LABEL(m_pHint), TRUE);
    gtk_label_set_justify(GTK_LABEL(m_pHint), GTK_JUSTIFY_CENTER);
}

std::string ShownLinkTarget(std::string_view uri) {
    if (uri.size() <= kMaxShownLinkBytes)
        return mail::ShownText(uri);
    // The start and the end of it, at characters.
    constexpr std::size_t kEnd = kMaxShownLinkBytes / 4;
    // Three quarters of the limit go to the start and one quarter to the end; a limit of 400 bytes
    // would give 300 and 100.
    std::size_t head = kMaxShownLinkBytes - kEnd;
    // Bytes of the form 10xxxxxx continue a UTF-8 character. If the cut falls on the second byte
    // of a two-byte character, head steps back and leaves that character out; tail steps forward
    // likewise, so neither piece holds half a character.
    while (head > 0 && (static_cast<unsigned char>(uri[head]) & 0xC0) == 0x80)
        --head;
    std::size_t tail = uri.size() - kEnd;
    while (tail < uri.size() && (static_cast<unsigned char>(uri[tail]) & 0xC0) == 0x80)
        ++tail;
    return mail::ShownText(uri.substr(0, head)) + "\u2026" + mail::ShownText(uri.substr(tail));
}

void CPageOverlays::ShowLinkTarget(const std::string& uri) {
    if (!m_pStatus)
        return;
    gtk_label_set_text(GTK_LABEL(m_pStatus), ShownLinkTarget(uri).c_str());
    gtk_widget_set_visible(m_pStatus, !uri.empty());
}

void CPageOverlays::ShowHint(bool bShow) {
    if (m_pHint)
        gtk_widget_set_visible(m_pHint, bShow);
}

std::string CPageOverlays::GetLinkStatusText() const {
    return m_pStatus && gtk_widget_get_visible(m_pStatus) ? gtk_label_get_text(GTK_LABEL(m_pStatus))
                                                          : std::string();
}

bool CPageOverlays::Place(GtkWidget* child, const GdkRectangle& page,
                          GdkRectangle& allocation) const {
    if (!child || (child != m_pStatus && child != m_pHint))
        return false;
    int minWidth = 0;
    int width = 0;
    gtk_widget_get_preferred_width(child, &minWidth, &width);
    // On a page 900 wide the status gets at most 600. The inner max keeps the upper bound from
    // dropping below minWidth on a narrow page, which std::clamp does not allow.
    if (child == m_pStatus) {
        // At most two thirds of the page's width; a longer target is cut in
        // its middle.
        width = std::clamp(width, minWidth, std::max(minWidth, page.width * 2 / 3));
        int minHeight = 0;
        int height = 0;
        gtk_widget_get_preferred_height_for_width(child, width, &minHeight, &height);
        // Sits at the lower left: 20 high on a page of 600, it starts 580 down. A label taller
        // than the page starts at the page's top.
        allocation = {page.x, page.y + std::max(0, page.height - height), width, height};
        return true;
    }
    // Leaves 12 on either side: a hint that wants 500 on a page of 400 gets 376. The minimum width
    // still wins on a very narrow page.
    width = std::min(width, std::max(minWidth, page.width - 24));
    int minHeight = 0;
    int height = 0;
    gtk_widget_get_preferred_height_for_width(child, width, &minHeight, &height);
    allocation = {page.x + (page.width - width) / 2, page.y + (page.height - height) / 2, width,
                  height};
    return true;
}

platform::PageColours ThemePageColours(GtkWidget* window) {
    platform::PageColours colours;
    if (!window)
        return colours;
    GtkStyleContext* style = gtk_widget_get_style_context(window);
    GdkRGBA fg{};
    GdkRGBA bg{};
    GdkRGBA link{};
    gtk_style_context_get_color(style, GTK_STATE_FLAG_NORMAL, &fg);
    // With neither colour in the theme the defaults are returned untouched, so a theme's text
    // colour is never paired with a default background.
    if (!gtk_style_context_lookup_color(style, "theme_base_color", &bg) &&
        !gtk_style_context_lookup_color(style, "theme_bg_color", &bg))
        return colours;
    if (!gtk_style_context_lookup_color(style, "theme_text_color", &fg))
        gtk_style_context_get_color(style, GTK_STATE_FLAG_NORMAL, &fg);
    colours.foreground = CssColour(fg);
    colours.background = CssColour(bg);
    // The state is changed only between save and restore, so the window's own style context is
    // left as it was.
    gtk_style_context_save(style);
    gtk_style_context_set_state(style, GTK_STATE_FLAG_LINK);
    gtk_style_context_get_color(style, GTK_STATE_FLAG_LINK, &link);
    gtk_style_context_restore(style);
    colours.link = CssColour(link);
    return colours;
}
