// The shapes of the program's resources: dialog templates, menus, toolbars,
// images, icons and the string table. The program's resource module (res/)
// defines the data and GetResourceTable(); the window classes look resources up
// by id through it.
#pragma once

#include "wintypes.h"

#include <span>
#include <string_view>

namespace platform {

// Window class names a dialog item may carry. Any other class name that starts
// with '{' (a control class id) makes a control host: an empty container that
// the owner fills with a widget of its own (CWnd::HostWidget).
inline constexpr std::string_view kButtonClass = "Button";
inline constexpr std::string_view kStaticClass = "Static";
inline constexpr std::string_view kTabControlClass = "SysTabControl32";

struct DialogItemTemplate {
    std::string_view strClass;
    std::string_view strText; // window text, UTF-8; '&' marks a button's mnemonic
    UINT nID;
    DWORD dwStyle;
    short x, y, cx, cy; // dialog units
    UINT nImageID = 0;  // icon shown by an SS_ICON static
};

struct DialogTemplate {
    UINT nID;
    DWORD dwStyle;
    DWORD dwExStyle;
    short x, y, cx, cy; // dialog units; cx and cy are the client size
    int nPointSize;
    std::string_view strFaceName;
    std::string_view strCaption;
    UINT nMenuID;                              // 0: no menu bar
    std::span<const DialogItemTemplate> items; // in Z order, the first on top
};

struct MenuItemTemplate {
    UINT nFlags;              // MF_POPUP, MF_SEPARATOR, MF_CHECKED, MF_GRAYED
    UINT nID;                 // command id; 0 for popups and separators
    std::string_view strText; // UTF-8; '&' marks the mnemonic, "&&" is a plain '&'
    bool bCheckItem = false;  // shown with a check mark indicator
    std::span<const MenuItemTemplate> popup = {};
};

struct MenuTemplate {
    UINT nID;
    std::span<const MenuItemTemplate> items;
};

// A 16-colour image as rows of characters, one per pixel: '0'..'9', 'A'..'F' index
// the standard 16-colour palette (0 black, 7 light gray, 8 dark gray, B yellow,
// F white, ...) and '.' is transparent.
struct ImageTemplate {
    int cx, cy;
    std::span<const std::string_view> rows;
};

// A bitmap made of equally high images laid side by side, left to right.
struct BitmapTemplate {
    UINT nID;
    std::span<const ImageTemplate> tiles;
};

struct IconTemplate {
    UINT nID;
    std::span<const ImageTemplate> images; // one per size
};

// Button commands in button order; 0 is a separator. Button i (separators not
// counted) shows image i of the bitmap with the same id; its light gray (palette
// index 7) is the button face and drawn transparent.
struct ToolBarTemplate {
    UINT nID;
    int cxButton, cyButton; // image size in pixels
    std::span<const UINT> items;
};

struct StringTemplate {
    UINT nID;
    std::string_view strText;
};

struct ResourceTable {
    std::span<const DialogTemplate> dialogs;
    std::span<const MenuTemplate> menus;
    std::span<const ToolBarTemplate> toolBars;
    std::span<const BitmapTemplate> bitmaps;
    std::span<const IconTemplate> icons;
    std::span<const StringTemplate> strings;
    std::string_view strFontConfig; // fontconfig rules loaded at start (font aliases)
};

// Defined by the program's resource module.
const ResourceTable& GetResourceTable();

const DialogTemplate* FindDialogTemplate(UINT nID);
const MenuTemplate* FindMenuTemplate(UINT nID);
const ToolBarTemplate* FindToolBarTemplate(UINT nID);
const BitmapTemplate* FindBitmapTemplate(UINT nID);
const IconTemplate* FindIconTemplate(UINT nID);

} // namespace platform
