#include "window_state.h"

#include "settings.h"

using settings::Setting;

WindowState WindowState::Load() {
    WindowState state;
    const settings::Settings saved = settings::Load();
    if (saved.Get(Setting::WindowWidth) && saved.Get(Setting::WindowHeight))
        state.placement =
            WindowPlacement{saved.Value(Setting::WindowX), saved.Value(Setting::WindowY),
                            saved.Value(Setting::WindowWidth), saved.Value(Setting::WindowHeight)};
    state.saveOnExit = saved.Value(Setting::SaveLastPosition) != 0;
    state.tabsAtBottom = saved.Value(Setting::TabPosition) != 0;
    // Without a stored value (Reuse Window and Save at exit are stored as soon
    // as they change) the label stays as it starts.
    state.showFileName = saved.Get(Setting::ShowFileName);
    state.recycleWindow = saved.Value(Setting::RecycleWindow) != 0;
    // On unless turned off, also before anything is stored.
    state.showHeaders = saved.Value(Setting::ShowHeaders) != 0;
    state.viewToolBar = saved.Value(Setting::ViewToolBar) != 0;
    return state;
}

void WindowState::Save() const {
    const WindowPlacement rc = placement.value_or(WindowPlacement{});
    settings::Update([&](settings::Settings& s) {
        s.Set(Setting::WindowX, rc.x);
        s.Set(Setting::WindowY, rc.y);
        s.Set(Setting::WindowWidth, rc.width);
        s.Set(Setting::WindowHeight, rc.height);
        s.Set(Setting::TabPosition, tabsAtBottom ? 1 : 0);
        s.Set(Setting::ShowFileName, showFileName.value_or(0) ? 1 : 0);
        s.Set(Setting::ShowHeaders, showHeaders ? 1 : 0);
        s.Set(Setting::ViewToolBar, viewToolBar ? 1 : 0);
    });
}

void WindowState::StoreSaveOnExit(bool on) {
    settings::Update([on](settings::Settings& s) { s.Set(Setting::SaveLastPosition, on ? 1 : 0); });
}

bool WindowState::ToggleRecycleWindow() {
    std::optional<bool> on;
    // Read and turned over under one lock: a copy starting meanwhile sees
    // one choice or the other.
    settings::Update([&](settings::Settings& s) {
        on = s.Value(Setting::RecycleWindow) == 0;
        s.Set(Setting::RecycleWindow, *on ? 1 : 0);
    });
    // A file that may not be replaced: the choice as it reads, turned over.
    return on.value_or(settings::Load().Value(Setting::RecycleWindow) == 0);
}
