// The desktop's font for parts of the window that are read at length (the
// headers pane, the attachments list, the tab strip), over the window's own
// 9-point font of style.css. It follows the desktop's setting as it changes.
#pragma once

#include <gtk/gtk.h>

#include <string>

// Marks widget (and all inside it) to be drawn in the desktop's font.
void FollowDesktopFont(GtkWidget* widget);

// The style sheet that sets the font named as GTK names it ("Cantarell 11")
// for the marked widgets; empty for a name that gives no family.
std::string DesktopFontStyle(const std::string& fontName);
