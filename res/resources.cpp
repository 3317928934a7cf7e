// The program's dialog templates, menu, toolbar and string table.
#include "resource.h"
#include "resource_images.h"
#include "resource_types.h"

#include <string_view>

namespace platform {
namespace {

using namespace std::string_view_literals;

// Main window: 286 x 372 units, menu 133, the browser host above the tab strip.
constexpr DialogItemTemplate kMainItems[] = {
    {"{EAB22AC3-30C1-11CF-A7EB-0000C05BAE0B}", "", IDC_BROWSER, WS_CHILD | WS_VISIBLE, 35, 156, 159,
     111},
    {kTabControlClass, "Tab1", IDC_TABS, WS_CHILD | WS_VISIBLE, 4, 37, 197, 108},
    {kStaticClass, "Static", IDC_FILENAME,
     WS_CHILD | WS_GROUP | SS_SUNKEN | SS_CENTERIMAGE | SS_LEFTNOWORDWRAP, 0, 10, 189, 13},
};

// About box: 193 x 35 units; its controls end 28 units below the top, which
// leaves the same 7-unit margin below them as above.
constexpr DialogItemTemplate kAboutItems[] = {
    {kStaticClass, "", IDC_STATIC, WS_CHILD | WS_VISIBLE | SS_ICON, 7, 7, 20, 21, IDR_MAINFRAME},
    {kStaticClass, "Pemblor Version 2.0", IDC_STATIC,
     WS_CHILD | WS_VISIBLE | WS_GROUP | SS_CENTERIMAGE | SS_LEFT, 35, 10, 100, 8},
    {kButtonClass, "OK", IDOK, WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_GROUP | BS_DEFPUSHBUTTON,
     148, 7, 32, 14},
};

// Fields are positional: the third is the extended style, which is 0 for the About box and
// WS_EX_APPWINDOW for the main window, and the next to last is the menu id. The About box gives 0
// there and so names no menu, while the main window's IDR_MENU has to match the id in kMenus.
constexpr DialogTemplate kDialogs[] = {
    {IDD_ABOUTBOX, WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT, 0, 0, 0, 193,
     35, 9, "ＭＳ Ｐゴシック", "ﾊﾞｰｼﾞｮﾝ情報 Pemblor", 0, kAboutItems},
    {IDD_PEMBLOR_DIALOG,
     WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX |
         WS_MAXIMIZEBOX | DS_SETFONT,
     WS_EX_APPWINDOW, 0, 0, 286, 372, 9, "ＭＳ Ｐゴシック", "Pemblor", IDR_MENU, kMainItems},
};

// Each leaf entry carries the command id it sends; the & in a label marks its mnemonic, so letters
// should stay distinct within one menu.
constexpr MenuItemTemplate kFileMenu[] = {
    {0, ID_APP_EXIT, "終了(&X)"},
    {0, ID_ABOUT, "ﾊﾞｰｼﾞｮﾝ情報(&A)"},
};

// The two entries are alternatives, so just one starts with MF_CHECKED: the top position.
constexpr MenuItemTemplate kTabPositionMenu[] = {
    {MF_CHECKED, ID_TAB_TOP, "上(&T)", true},
    {0, ID_TAB_BOTTOM, "下(&B)", true},
};

// Popup and separator rows have id 0 because neither sends a command. The submenu array has to be
// defined above this one, since the popup row refers to it by name.
constexpr MenuItemTemplate kViewMenu[] = {
    {0, ID_REFRESH, "表示の更新(&R)"},
    {MF_POPUP, 0, "タブの位置(&P)", false, kTabPositionMenu},
    {0, ID_SHOW_FILENAME, "ﾌｧｲﾙ名(&F)", true},
    {MF_SEPARATOR, 0, ""},
    {MF_CHECKED, ID_VIEW_TOOLBAR, "ﾂｰﾙ ﾊﾞｰ(&T)", true},
    {MF_SEPARATOR, 0, ""},
    {0, ID_RECYCLE_WINDOW, "ｳｨﾝﾄﾞｳをﾘｻｲｸﾙする(&C)", true},
    {MF_SEPARATOR, 0, ""},
    {0, ID_SAVE_ON_EXIT, "終了時の状態を保存する(&S)", true},
    {0, ID_SAVE_STATE, "現在の状態を保存(&N)"},
};

constexpr MenuItemTemplate kMenuBar[] = {
    {MF_POPUP, 0, "ﾌｧｲﾙ(&F)", false, kFileMenu},
    {MF_POPUP, 0, "表示(&V)", false, kViewMenu},
};

constexpr MenuTemplate kMenus[] = {{IDR_MENU, kMenuBar}};

// Zeros are not commands but gaps between groups: refresh, file name, the two tab positions, then
// About. The ids are those of the menu entries, so a button and its entry send the same command.
constexpr UINT kToolBarItems[] = {
    ID_REFRESH, 0, ID_SHOW_FILENAME, 0, ID_TAB_TOP, ID_TAB_BOTTOM, 0, ID_ABOUT,
};

// Shares IDR_TOOLBAR with the entry in kBitmaps; renumbering one means renumbering the other.
constexpr ToolBarTemplate kToolBars[] = {{IDR_TOOLBAR, 21, 16, kToolBarItems}};

constexpr BitmapTemplate kBitmaps[] = {{IDR_TOOLBAR, kToolBarImages}};

// The icon control of the About box names this same id.
constexpr IconTemplate kIcons[] = {{IDR_MAINFRAME, kMainIconImages}};

// Each entry: the prompt, a line feed, the tooltip.
constexpr StringTemplate kStrings[] = {
    {ID_ABOUT, "ﾊﾞｰｼﾞｮﾝ情報の表示\nﾊﾞｰｼﾞｮﾝ情報"},
    {ID_REFRESH, "表示の更新\n表示の更新"},
    {ID_FONT_SIZE, "ﾌｫﾝﾄｻｲｽﾞ変更\nﾌｫﾝﾄｻｲｽﾞ変更"},
    {ID_SAVE_ON_EXIT, "終了時のウィンドウの状態を保存する\n終了時の状態を保存"},
    {ID_SAVE_STATE, "現在のウィンドウの状態を保存する\n現在の状態を保存"},
    {ID_TAB_TOP, "ﾀﾌﾞを上部に表示\nﾀﾌﾞを上部に表示"},
    {ID_TAB_BOTTOM, "ﾀﾌﾞを下部に表示\nﾀﾌﾞを下部に表示"},
    {ID_SHOW_FILENAME, "ﾌｧｲﾙ名\nﾌｧｲﾙ名の表示/非表示"},
    {ID_RECYCLE_WINDOW, "ｳｨﾝﾄﾞｳをﾘｻｲｸﾙする\nｳｨﾝﾄﾞｳﾘｻｲｸﾙ"},
    {ID_APP_EXIT, "Pemblorを終了\n終了"},
    {ID_VIEW_TOOLBAR, "ﾂｰﾙ ﾊﾞｰの表示/非表示\nﾂｰﾙ ﾊﾞｰの表示/非表示"},
};

} // namespace

// fonts.conf, compiled in by the build (fonts_conf.cpp).
extern const std::string_view kFontConfigText;

// The arrays above have internal linkage, so other source files reach them through this table.
const ResourceTable& GetResourceTable() {
    // Built on the first call, once even when threads race, and the arguments are positional.
    // Later calls return the same object.
    static const ResourceTable table{kDialogs, kMenus,   kToolBars,      kBitmaps,
                                     kIcons,   kStrings, kFontConfigText};
    return table;
}

} // namespace platform
