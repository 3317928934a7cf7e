// What a screen reader says of the window's controls: names, descriptions and
// which label belongs to which value.
#pragma once

#include <gtk/gtk.h>

#include <string>

namespace accessible {

// Sets the name a screen reader speaks for the widget, and its description
// when one is given that says more than the name.
void SetName(GtkWidget* widget, const std::string& name, const std::string& description = {});

// Tells that the caption labels the value (spoken together).
void SetLabelFor(GtkWidget* caption, GtkWidget* value);

// A menu item's label as a name: its mnemonic left out ("_Refresh" gives
// "Refresh", "表示の更新(_R)" gives "表示の更新").
std::string WithoutMnemonic(const std::string& label);

// Names each button of the toolbar as the menu item of the same action and
// target is labelled, described by its tooltip.
void NameToolButtons(GtkToolbar* toolbar, GMenuModel* menus);

} // namespace accessible
