// The settings kept below HKEY_CURRENT_USER\Software\Quor\Pemblor: key names,
// value names and the default each value takes when it cannot be read.
#pragma once

#include <array>
#include <cstdint>

namespace settings {

inline constexpr char kSoftwareKey[] = "Software";
inline constexpr char kMakerName[] = "Quor";
inline constexpr char kProductName[] = "Pemblor";

// Subkeys of the product key.
inline constexpr char kDisplayKey[] = "Display";
inline constexpr char kToolBarKey[] = "ToolBar";

// One REG_DWORD value, read back as a signed 32-bit number.
struct DwordSetting {
    const char* name;
    std::int32_t defaultValue;
};

// In "Display".
inline constexpr DwordSetting kWindowX{"x", 0};
inline constexpr DwordSetting kWindowY{"y", 0};
inline constexpr DwordSetting kWindowWidth{"Width", 100};
inline constexpr DwordSetting kWindowHeight{"Height", 100};
inline constexpr DwordSetting kSaveLastPosition{"SaveLastPosition", 0};
inline constexpr DwordSetting kTabPosition{"TabPosition", 0}; // 0 top, 1 bottom
inline constexpr DwordSetting kShowFileName{"ShowFileName", 1};
inline constexpr DwordSetting kRecycleWindow{"RecycleWindow", 0};
// Whether the headers and attachments pane is shown (on unless turned off);
// written with the rest of the window's state.
inline constexpr DwordSetting kShowHeaders{"ShowHeaders", 1};

// In "ToolBar".
inline constexpr DwordSetting kViewToolBar{"ViewToolBar", 1};

// The values of "Display" in the order the window reads them at start.
inline constexpr std::array<DwordSetting, 8> kDisplaySettings{
    kWindowX,          kWindowY,     kWindowWidth,  kWindowHeight,
    kSaveLastPosition, kTabPosition, kShowFileName, kRecycleWindow,
};

} // namespace settings
