// Resource, control and command ids of the program.
#pragma once

// Dialog templates.
inline constexpr unsigned int IDD_ABOUTBOX = 100;
inline constexpr unsigned int IDD_PEMBLOR_DIALOG = 102;

// Icon 128, toolbar and toolbar bitmap 130, menu 133.
inline constexpr unsigned int IDR_MAINFRAME = 128;
inline constexpr unsigned int IDR_TOOLBAR = 130;
inline constexpr unsigned int IDR_MENU = 133;

// Controls of the main window.
inline constexpr unsigned int IDC_TABS = 1000;
inline constexpr unsigned int IDC_BROWSER = 1001;
inline constexpr unsigned int IDC_FILENAME = 1002;

// Commands. 57665 (exit) and 59392 (toolbar) are the framework's ID_APP_EXIT and
// ID_VIEW_TOOLBAR.
inline constexpr unsigned int ID_ABOUT = 32770;
inline constexpr unsigned int ID_REFRESH = 32771;
inline constexpr unsigned int ID_FONT_SIZE = 32772;
inline constexpr unsigned int ID_SAVE_ON_EXIT = 32773;
inline constexpr unsigned int ID_SAVE_STATE = 32774;
inline constexpr unsigned int ID_TAB_TOP = 32775;
inline constexpr unsigned int ID_TAB_BOTTOM = 32776;
inline constexpr unsigned int ID_SHOW_FILENAME = 32777;
inline constexpr unsigned int ID_RECYCLE_WINDOW = 32788;

// Commands and controls that the main window adds to the resource's.
inline constexpr unsigned int ID_FILE_OPEN = 32800;
inline constexpr unsigned int ID_VIEW_HEADERS = 32801;
inline constexpr unsigned int ID_FIND = 32802;
inline constexpr unsigned int ID_PRINT = 32803;
inline constexpr unsigned int ID_ZOOM_IN = 32804;
inline constexpr unsigned int ID_ZOOM_OUT = 32805;
inline constexpr unsigned int ID_ZOOM_RESET = 32806;
inline constexpr unsigned int IDC_HEADERS = 1004;
inline constexpr unsigned int IDC_ATTACHMENTS = 1005;
inline constexpr unsigned int IDC_FIND_BAR = 1006;
