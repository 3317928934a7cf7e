// What the main window keeps between runs: its rectangle, the tab position,
// the file-name label, the headers pane, the toolbar, and the Save at exit
// and Reuse Window choices. Every settings read and write of the window is
// here.
#pragma once

#include <cstdint>
#include <optional>

#include "window_fit.h"

struct WindowState {
    // The stored rectangle; none before one is stored (the window keeps the
    // size and place of a first start).
    std::optional<WindowPlacement> placement;
    bool saveOnExit = false;
    bool tabsAtBottom = false;
    // None while not stored: the label stays as it starts.
    std::optional<std::int32_t> showFileName;
    bool recycleWindow = false;
    bool showHeaders = true;
    bool viewToolBar = true;

    // The stored state; what is not stored keeps the values above.
    static WindowState Load();
    // Stores the rectangle, the tab position, the label, the pane and the
    // toolbar (Save state now, and at closing when Save at exit is checked).
    void Save() const;
    // Stores the Save at exit choice at once.
    static void StoreSaveOnExit(bool on);
    // Turns the stored Reuse Window choice over; the new choice.
    static bool ToggleRecycleWindow();
};
