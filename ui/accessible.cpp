/*
 * Gives widgets their accessible names through ATK and derives toolbar names from the menus.
 * NameToolButtons first has CollectLabels walk the whole menu tree into a map from action and
 * target to cleaned label, then looks each tool button up by the same key, so both sides must
 * build it with KeyOf. Nothing is kept between calls.
 */
#include "accessible.h"

#include <map>
#include <utility>

namespace accessible {

namespace {

using ActionKey = std::pair<std::string, std::string>; // action, printed target

// The target is printed without type annotations, so a string target "date" gives the key part
// 'date' with its quotes. No target gives an empty string, which differs from an empty string
// target, printed as two quotes.
ActionKey KeyOf(const char* action, GVariant* target) {
    std::string printed;
    if (target) {
        gchar* text = g_variant_print(target, FALSE);
        printed = text;
        g_free(text);
    }
    return {action ? action : "", printed};
}

// Recurses into each linked model, sections as well as submenus. emplace keeps the first label
// found for a key, so an item's own label wins over a later duplicate.
void CollectLabels(GMenuModel* model, std::map<ActionKey, std::string>& labels) {
    const int n = g_menu_model_get_n_items(model);
    for (int i = 0; i < n; ++i) {
        gchar* action = nullptr;
        gchar* label = nullptr;
        g_menu_model_get_item_attribute(model, i, G_MENU_ATTRIBUTE_ACTION, "s", &action);
        g_menu_model_get_item_attribute(model, i, G_MENU_ATTRIBUTE_LABEL, "s", &label);
        GVariant* target =
            g_menu_model_get_item_attribute_value(model, i, G_MENU_ATTRIBUTE_TARGET, nullptr);
        if (action && label)
            labels.emplace(KeyOf(action, target), WithoutMnemonic(label));
        if (target)
            g_variant_unref(target);
        g_free(action);
        g_free(label);
        GMenuLinkIter* links = g_menu_model_iterate_item_links(model, i);
        GMenuModel* linked = nullptr;
        // Each linked model comes with a reference of its own, released after the recursion.
        while (g_menu_link_iter_get_next(links, nullptr, &linked)) {
            CollectLabels(linked, labels);
            g_object_unref(linked);
        }
        g_object_unref(links);
    }
}

} // namespace

void SetName(GtkWidget* widget, const std::string& name, const std::string& description) {
    if (!widget)
        return;
    AtkObject* object = gtk_widget_get_accessible(widget);
    if (!object)
        return;
    atk_object_set_name(object, name.c_str());
    // A description equal to the name would only make the reader say the same thing twice.
    if (!description.empty() && description != name)
        atk_object_set_description(object, description.c_str());
}

void SetLabelFor(GtkWidget* caption, GtkWidget* value) {
    AtkObject* captionObject = gtk_widget_get_accessible(caption);
    AtkObject* valueObject = gtk_widget_get_accessible(value);
    if (!captionObject || !valueObject)
        return;
    // ATK records a relation only on the object it is added to, so both directions are set.
    atk_object_add_relationship(captionObject, ATK_RELATION_LABEL_FOR, valueObject);
    atk_object_add_relationship(valueObject, ATK_RELATION_LABELLED_BY, captionObject);
}

// Works on bytes: the bracketed suffix is cut first, then underscores, then dots. "_Save As..."
// becomes "Save As" and "A__B" becomes "A_B". An underscore at the very end stays, and a label
// that is just "..." is left whole.
std::string WithoutMnemonic(const std::string& label) {
    std::string text = label;
    // "(_X)" after the text, as Japanese labels have it.
    if (text.size() >= 4 && text.compare(text.size() - 4, 2, "(_") == 0 && text.back() == ')')
        text.erase(text.size() - 4);
    std::string plain;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '_' && i + 1 < text.size()) {
            plain += text[++i]; // "__" is one underscore; "_R" is R
            continue;
        }
        plain += text[i];
    }
    // "Open..." is spoken as "Open".
    while (plain.size() > 3 && plain.compare(plain.size() - 3, 3, "...") == 0)
        plain.erase(plain.size() - 3);
    return plain;
}

void NameToolButtons(GtkToolbar* toolbar, GMenuModel* menus) {
    std::map<ActionKey, std::string> labels;
    CollectLabels(menus, labels);
    const int n = gtk_toolbar_get_n_items(toolbar);
    for (int i = 0; i < n; ++i) {
        GtkToolItem* item = gtk_toolbar_get_nth_item(toolbar, i);
        if (!GTK_IS_TOOL_BUTTON(item))
            continue;
        GtkActionable* actionable = GTK_ACTIONABLE(item);
        const auto found = labels.find(KeyOf(gtk_actionable_get_action_name(actionable),
                                             gtk_actionable_get_action_target_value(actionable)));
        // A button whose action and target no menu item has keeps the name it had.
        if (found == labels.end())
            continue;
        gchar* tip = gtk_widget_get_tooltip_text(GTK_WIDGET(item));
        const std::string description = tip ? tip : "";
        g_free(tip);
        // The button inside the item takes the focus; the item names it too.
        SetName(gtk_bin_get_child(GTK_BIN(item)), found->second, description);
        SetName(GTK_WIDGET(item), found->second, description);
    }
}

} // namespace accessible
