/*
 * Loads the style, icons and images from the program's GResource, and adjusts and finds items in
 * menus built from a GMenuModel. LoadStyle registers the resource, so it comes before the
 * functions that load images. ScaledImage keeps the image's name on the widget itself, where the
 * update after a change of scale factor reads it again. FindSubmenuItem works in two passes: it
 * gathers labels from the model, then follows them through the widgets.
 */
#include "ui_resources.h"

#include <fontconfig/fontconfig.h>

#include <string>

extern "C" void pemblor_register_resource(void);

namespace ui_resources {

namespace {

constexpr char kPrefix[] = "/org/quor/Pemblor/";

// Null when the resource is missing or cannot be decoded; otherwise the caller owns the reference.
GdkPixbuf* LoadPixbuf(const std::string& name) {
    return gdk_pixbuf_new_from_resource((kPrefix + name).c_str(), nullptr);
}

void UpdateScaledImage(GtkWidget* image) {
    const char* name =
        static_cast<const char*>(g_object_get_data(G_OBJECT(image), "pemblor-image"));
    const int scale = gtk_widget_get_scale_factor(image) >= 2 ? 2 : 1;
    const std::string file = std::string("icons/") + name + (scale == 2 ? "@2x.png" : ".png");
    GdkPixbuf* pixbuf = LoadPixbuf(file);
    if (!pixbuf)
        return;
    // The surface carries the scale, so a 48 pixel wide @2x image takes up 24 logical pixels.
    cairo_surface_t* surface = gdk_cairo_surface_create_from_pixbuf(pixbuf, scale, nullptr);
    gtk_image_set_from_surface(GTK_IMAGE(image), surface);
    cairo_surface_destroy(surface);
    g_object_unref(pixbuf);
}

} // namespace

void LoadStyle() {
    // The static's initializer makes this run once; later calls find it set and do nothing, even
    // if the first had no screen.
    static const bool loaded = [] {
        pemblor_register_resource();
        if (GBytes* rules = g_resources_lookup_data("/org/quor/Pemblor/fonts.conf",
                                                    G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr)) {
            // Copied into a string because the parser takes no length and needs a terminating
            // zero, which the GBytes data does not promise.
            const std::string text(static_cast<const char*>(g_bytes_get_data(rules, nullptr)),
                                   g_bytes_get_size(rules));
            if (FcConfig* config = FcConfigGetCurrent()) {
                FcConfigParseAndLoadFromMemory(
                    config, reinterpret_cast<const FcChar8*>(text.c_str()), FcTrue);
                // A rescan would drop the rules loaded from memory.
                FcConfigSetRescanInterval(config, 0);
            }
            g_bytes_unref(rules);
        }
        if (GdkScreen* screen = gdk_screen_get_default()) {
            GtkCssProvider* provider = gtk_css_provider_new();
            gtk_css_provider_load_from_resource(provider, "/org/quor/Pemblor/style.css");
            gtk_style_context_add_provider_for_screen(screen, GTK_STYLE_PROVIDER(provider),
                                                      GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
            // The screen holds its own reference to the provider.
            g_object_unref(provider);
        }
        return true;
    }();
    (void)loaded;
}

PixbufList ProgramIcons() {
    // Prepending turns the order round: the 32 pixel icon ends up first. An icon that fails to
    // load is left out.
    GList* list = nullptr;
    for (const char* name : {"icons/pemblor-16.png", "icons/pemblor-32.png"})
        if (GdkPixbuf* pixbuf = LoadPixbuf(name))
            list = g_list_prepend(list, pixbuf);
    return PixbufList(list);
}

GtkWidget* ScaledImage(const char* name) {
    GtkWidget* image = gtk_image_new();
    // The widget owns a copy of the name and frees it with itself, so the caller's string need not
    // live on. It must be set before the first update, which reads it.
    g_object_set_data_full(G_OBJECT(image), "pemblor-image", g_strdup(name), g_free);
    UpdateScaledImage(image);
    g_signal_connect(
        image, "notify::scale-factor",
        G_CALLBACK(+[](GtkWidget* widget, GParamSpec*, gpointer) { UpdateScaledImage(widget); }),
        nullptr);
    gtk_widget_show(image);
    return image;
}

void DrawRadioItemsAsChecks(GtkWidget* menuShell) {
    // The list is ours to free, the widgets in it stay the container's.
    GList* children = gtk_container_get_children(GTK_CONTAINER(menuShell));
    for (GList* p = children; p; p = p->next) {
        GtkWidget* item = GTK_WIDGET(p->data);
        if (GTK_IS_CHECK_MENU_ITEM(item))
            gtk_check_menu_item_set_draw_as_radio(GTK_CHECK_MENU_ITEM(item), FALSE);
        if (GTK_IS_MENU_ITEM(item))
            if (GtkWidget* submenu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(item)))
                DrawRadioItemsAsChecks(submenu);
    }
    g_list_free(children);
}

namespace {

// Looks at the items of this level and, by recursion, of its sections, but not into submenus:
// those are left to SubmenuLabels.
bool HoldsAction(GMenuModel* model, const char* action) {
    for (int i = 0; i < g_menu_model_get_n_items(model); ++i) {
        gchar* name = nullptr;
        const bool found =
            g_menu_model_get_item_attribute(model, i, G_MENU_ATTRIBUTE_ACTION, "s", &name) &&
            g_strcmp0(name, action) == 0;
        g_free(name);
        // The link comes with a reference of its own, which has to be dropped before either
        // return.
        GMenuModel* section = g_menu_model_get_item_link(model, i, G_MENU_LINK_SECTION);
        const bool inSection = section && HoldsAction(section, action);
        if (section)
            g_object_unref(section);
        if (found || inSection)
            return true;
    }
    return false;
}

// The labels that lead from model to the submenu that holds action.
bool SubmenuLabels(GMenuModel* model, const char* action, std::vector<std::string>& labels) {
    for (int i = 0; i < g_menu_model_get_n_items(model); ++i) {
        bool found = false;
        if (GMenuModel* section = g_menu_model_get_item_link(model, i, G_MENU_LINK_SECTION)) {
            // A section adds no label, since its items appear in the same menu as those around it.
            found = SubmenuLabels(section, action, labels);
            g_object_unref(section);
        } else if (GMenuModel* submenu =
                       g_menu_model_get_item_link(model, i, G_MENU_LINK_SUBMENU)) {
            gchar* label = nullptr;
            g_menu_model_get_item_attribute(model, i, G_MENU_ATTRIBUTE_LABEL, "s", &label);
            // Pushed before the search and popped when it fails, so that a dead end leaves the
            // path as it was. For an action in submenu B of submenu A the result is {A, B}.
            labels.emplace_back(label ? label : "");
            g_free(label);
            found = HoldsAction(submenu, action) || SubmenuLabels(submenu, action, labels);
            if (!found)
                labels.pop_back();
            g_object_unref(submenu);
        }
        if (found)
            return true;
    }
    return false;
}

} // namespace

GtkWidget* FindSubmenuItem(GtkWidget* menuShell, GMenuModel* model, const char* action) {
    std::vector<std::string> path;
    if (!SubmenuLabels(model, action, path))
        return nullptr;
    GtkWidget* found = nullptr;
    // Each label picks the first item that bears it, then the search goes down into that item's
    // submenu. A label without a match, or a missing submenu with labels still to go, ends in
    // null.
    for (const std::string& label : path) {
        if (!menuShell)
            return nullptr;
        found = nullptr;
        GList* children = gtk_container_get_children(GTK_CONTAINER(menuShell));
        for (GList* p = children; p && !found; p = p->next)
            if (GTK_IS_MENU_ITEM(p->data) &&
                label == gtk_menu_item_get_label(GTK_MENU_ITEM(p->data)))
                found = GTK_WIDGET(p->data);
        g_list_free(children);
        if (!found)
            return nullptr;
        menuShell = gtk_menu_item_get_submenu(GTK_MENU_ITEM(found));
    }
    return found;
}

} // namespace ui_resources
