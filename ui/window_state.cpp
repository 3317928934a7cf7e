#include "window_state.h"

#include "settings_key.h"
#include "settings_keys.h"

WindowState WindowState::Load() {
    using namespace settings;
    WindowState state;
    const SettingsRoot root(kMakerName, kProductName);
    const SettingsKey display = root.OpenSubKey(kDisplayKey, false);
    if (display.IsOpen() && display.ReadValue(kWindowWidth.name) &&
        display.ReadValue(kWindowHeight.name))
        state.placement =
            WindowPlacement{display.ReadDword(kWindowX), display.ReadDword(kWindowY),
                            display.ReadDword(kWindowWidth), display.ReadDword(kWindowHeight)};
    if (display.IsOpen()) {
        state.saveOnExit = display.ReadDword(kSaveLastPosition) != 0;
        state.tabsAtBottom = display.ReadDword(kTabPosition) != 0;
        // A key that holds other values only (Reuse Window and Save at exit
        // are stored as soon as they change) leaves the label as it starts.
        if (display.ReadValue(kShowFileName.name))
            state.showFileName = display.ReadDword(kShowFileName);
        state.recycleWindow = display.ReadDword(kRecycleWindow) != 0;
    }
    // On unless turned off, also before anything is stored.
    state.showHeaders = display.ReadDword(kShowHeaders) != 0;
    const SettingsKey toolBar = root.OpenSubKey(kToolBarKey, false);
    state.viewToolBar = !(toolBar.IsOpen() && toolBar.ReadDword(kViewToolBar) == 0);
    return state;
}

void WindowState::Save() const {
    using namespace settings;
    const SettingsRoot root(kMakerName, kProductName);
    const SettingsKey display = root.OpenSubKey(kDisplayKey, true);
    const WindowPlacement rc = placement.value_or(WindowPlacement{});
    display.WriteDword(kWindowX, rc.x);
    display.WriteDword(kWindowY, rc.y);
    display.WriteDword(kWindowWidth, rc.width);
    display.WriteDword(kWindowHeight, rc.height);
    display.WriteDword(kTabPosition, tabsAtBottom ? 1 : 0);
    display.WriteDword(kShowFileName, showFileName.value_or(0) ? 1 : 0);
    display.WriteDword(kShowHeaders, showHeaders ? 1 : 0);
    const SettingsKey toolBar = root.OpenSubKey(kToolBarKey, true);
    toolBar.WriteDword(kViewToolBar, viewToolBar ? 1 : 0);
}

void WindowState::StoreSaveOnExit(bool on) {
    using namespace settings;
    const SettingsRoot root(kMakerName, kProductName);
    root.OpenSubKey(kDisplayKey, true).WriteDword(kSaveLastPosition, on ? 1 : 0);
}

bool WindowState::ToggleRecycleWindow() {
    using namespace settings;
    const SettingsRoot root(kMakerName, kProductName);
    const SettingsKey display = root.OpenSubKey(kDisplayKey, true);
    const bool on = display.ReadDword(kRecycleWindow) == 0;
    display.WriteDword(kRecycleWindow, on ? 1 : 0);
    return on;
}
