// The window's resources in the program's GResource (res/): .ui files, the
// style sheet, the font aliases and the images.
#pragma once

#include <gtk/gtk.h>

#include <memory>
#include <string>
#include <vector>

namespace ui_resources {

inline constexpr char kMainWindowUi[] = "/org/quor/Pemblor/ui/viewer_dlg.ui";
inline constexpr char kMenusUi[] = "/org/quor/Pemblor/ui/menus.ui";
inline constexpr char kAboutUi[] = "/org/quor/Pemblor/ui/about_dlg.ui";

// Adds the font aliases (fonts.conf) to fontconfig's configuration and the
// style sheet to the default screen. Runs once; call it before the first
// window is made.
void LoadStyle();

struct PixbufListDeleter {
    void operator()(GList* list) const { g_list_free_full(list, g_object_unref); }
};
using PixbufList = std::unique_ptr<GList, PixbufListDeleter>;

// The program's icon at 32 and 16 pixels, for a window's icon list.
PixbufList ProgramIcons();

// An image of the resource icons/NAME.png (icons/NAME@2x.png at a scale
// factor of 2 or more), drawn at the widget's scale factor and kept sharp
// when that changes.
GtkWidget* ScaledImage(const char* name);

// Radio items of a menu built from a model drawn with check marks, as the
// program's menus have them.
void DrawRadioItemsAsChecks(GtkWidget* menuShell);

// The item of a menu built from model whose submenu holds the items of
// action (such as "win.tab-position"); null when there is none.
GtkWidget* FindSubmenuItem(GtkWidget* menuShell, GMenuModel* model, const char* action);

} // namespace ui_resources
