// The program's settings: integers by name in one per-user key file,
// ${XDG_CONFIG_HOME:-$HOME/.config}/pemblor/pemblor.conf (a relative
// XDG_CONFIG_HOME is ignored), in the groups [Display] and [ToolBar].
//
// A value that is missing or not an integer in the range of int32 reads as
// absent. A file that is not a regular file, is over 1 MiB, cannot be read or
// is a symlink that leads nowhere reads as empty and is never replaced; a
// symlink that leads to a file is followed and its target replaced. Lines the
// parser refuses are dropped (with the values under a damaged group header);
// everything else in the file, comments and unknown keys included, is kept.
//
// Without the file, the values of the earlier file "registry" beside it (groups
// [Software\Quor\Pemblor\Display] and ...\ToolBar], "name=dword:hex") are
// written to it once, and "registry" is renamed "registry.imported".
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace settings {

enum class Setting {
    WindowX,
    WindowY,
    WindowWidth,
    WindowHeight,
    SaveLastPosition,
    TabPosition, // 0 top, 1 bottom
    ShowFileName,
    RecycleWindow,
    ShowHeaders, // the headers and attachments pane
    ViewToolBar,
};

struct SettingInfo {
    const char* group;
    const char* name;
    std::int32_t defaultValue;
};

// Indexed by Setting: one row each, in its order.
inline constexpr auto kSettings = std::to_array<SettingInfo>({
    {"Display", "x", 0},
    {"Display", "y", 0},
    {"Display", "Width", 100},
    {"Display", "Height", 100},
    {"Display", "SaveLastPosition", 0},
    {"Display", "TabPosition", 0},
    {"Display", "ShowFileName", 1},
    {"Display", "RecycleWindow", 0},
    {"Display", "ShowHeaders", 1},
    {"ToolBar", "ViewToolBar", 1},
});
static_assert(kSettings.size() == static_cast<std::size_t>(Setting::ViewToolBar) + 1);

inline const SettingInfo& InfoOf(Setting s) {
    return kSettings[static_cast<std::size_t>(s)];
}

// One state of the settings: a value or none for each.
class Settings {
public:
    std::optional<std::int32_t> Get(Setting s) const { return m_values[Index(s)]; }
    // The stored value, else the default.
    std::int32_t Value(Setting s) const { return Get(s).value_or(InfoOf(s).defaultValue); }
    void Set(Setting s, std::int32_t value) { m_values[Index(s)] = value; }
    bool operator==(const Settings&) const = default;

private:
    static std::size_t Index(Setting s) { return static_cast<std::size_t>(s); }
    std::array<std::optional<std::int32_t>, kSettings.size()> m_values{};
};

std::string StoreFolder(); // the folder of the file
std::string StorePath();

// The settings as the file holds them now (after the import of the earlier
// file when there is none yet).
Settings Load();

// Read-modify-write: under an exclusive lock on "pemblor.conf.lock" beside the
// file, reads the file, runs `change` on its settings and, when they changed,
// replaces the file atomically (through a temporary file in the folder of the
// file, or of a symlink's target); the folder is created mode 0700. False when
// the file could not be replaced or must not be (`change` is then not run, or
// its change is lost).
bool Update(const std::function<void(Settings&)>& change);

} // namespace settings
