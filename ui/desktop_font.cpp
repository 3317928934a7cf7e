/*
 * Turns the desktop's font setting into a style sheet for one style class and installs it once a
 * screen. FollowDesktopFont marks a widget with the class and stops there if its screen already
 * carries a provider. The first call on a screen makes the provider, fills it through
 * UpdateProvider and connects the change signal, so that a new font rewrites the same provider for
 * the widgets marked there.
 */
#include "desktop_font.h"

#include <pango/pango.h>

namespace {

// Both the style class and the key under which a screen keeps its provider.
constexpr char kClass[] = "pemblor-desktop-font";

void UpdateProvider(GtkSettings* settings, GtkCssProvider* provider) {
    gchar* name = nullptr;
    g_object_get(settings, "gtk-font-name", &name, nullptr);
    const std::string css = DesktopFontStyle(name ? name : "");
    g_free(name);
    // Loading replaces the former rules, so an empty sheet takes the font off again.
    gtk_css_provider_load_from_data(provider, css.c_str(), -1, nullptr);
}

} // namespace

std::string DesktopFontStyle(const std::string& fontName) {
    PangoFontDescription* font = pango_font_description_from_string(fontName.c_str());
    std::string css;
    const char* family = pango_font_description_get_family(font);
    if (family && *family) {
        std::string quoted;
        for (const char* p = family; *p; ++p) {
            // A quote or backslash in the family name would otherwise end or alter the CSS string.
            if (*p == '"' || *p == '\\')
                quoted += '\\';
            quoted += *p;
        }
        css = std::string(".") + kClass + ", ." + kClass + " * { font-family: \"" + quoted + "\";";
        const int size = pango_font_description_get_size(font);
        if (size > 0) {
            // Pango counts in units of 1/1024: "Cantarell 11" gives 11264, written as 11.00pt.
            const double units = static_cast<double>(size) / PANGO_SCALE;
            gchar number[G_ASCII_DTOSTR_BUF_SIZE];
            // Writes a point in any locale; a decimal comma would make the CSS invalid.
            g_ascii_formatd(number, sizeof number, "%.2f", units);
            css += std::string(" font-size: ") + number +
                   (pango_font_description_get_size_is_absolute(font) ? "px;" : "pt;");
        }
        css += " }";
    }
    pango_font_description_free(font);
    return css;
}

void FollowDesktopFont(GtkWidget* widget) {
    gtk_style_context_add_class(gtk_widget_get_style_context(widget), kClass);
    GdkScreen* screen = gtk_widget_get_screen(widget);
    if (!screen || g_object_get_data(G_OBJECT(screen), kClass))
        return;
    // One sheet a screen, above the window's own (style.css); it lives with
    // the screen.
    GtkCssProvider* provider = gtk_css_provider_new();
    // The screen takes over the first reference, so the provider is not released here.
    g_object_set_data_full(G_OBJECT(screen), kClass, provider, g_object_unref);
    GtkSettings* settings = gtk_settings_get_for_screen(screen);
    UpdateProvider(settings, provider);
    g_signal_connect_object(
        settings, "notify::gtk-font-name",
        G_CALLBACK(+[](GtkSettings* s, GParamSpec*, GtkCssProvider* p) { UpdateProvider(s, p); }),
        provider, GConnectFlags(0));
    gtk_style_context_add_provider_for_screen(screen, GTK_STYLE_PROVIDER(provider),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 1);
}
