// The program's settings: keys below Software\maker\product in the settings
// file (key_file.h), read and written one operation at a time.
#pragma once

#include "key_file.h"
#include "settings_keys.h"

#include <cstdint>
#include <optional>
#include <string>

namespace settings {

// One key of the settings file. A key object names its key; every read and
// write goes to the file as it is at that moment. Failures are silent: a read
// on a key that is not open gives the default, a write on it fails.
class SettingsKey {
public:
    // A key that is not open.
    SettingsKey() = default;

    // The subkey `name` (a relative path, parts separated by backslashes),
    // created when missing and `create` is set; not open when it could be
    // neither found nor created, or when the name cannot be a key's.
    SettingsKey OpenSubKey(const char* name, bool create) const;
    bool IsOpen() const { return m_open; }
    // The key's path below the top of the user's branch, as the file spells it.
    const std::string& Path() const { return m_path; }

    // The stored value as a signed 32-bit number, or `defaultValue` when it
    // cannot be read. The stored type is not examined; data shorter than 4
    // bytes replaces only the low-order bytes of the default, longer data
    // gives the default.
    std::int32_t ReadDword(const char* name, std::int32_t defaultValue) const;
    std::int32_t ReadDword(const DwordSetting& setting) const {
        return ReadDword(setting.name, setting.defaultValue);
    }
    // Stores `value` as a 32-bit number; true when it was stored.
    bool WriteDword(const char* name, std::int32_t value) const;
    bool WriteDword(const DwordSetting& setting, std::int32_t value) const {
        return WriteDword(setting.name, value);
    }

    // The value `name` with its type and bytes; none when it cannot be read.
    std::optional<StoredValue> ReadValue(const char* name) const;

private:
    friend class SettingsRoot;
    explicit SettingsKey(std::string path) : m_path(std::move(path)), m_open(true) {}

    std::string m_path;
    bool m_open = false;
};

// Software\maker\product, opened or created. Not open when either key can be
// neither found nor created.
class SettingsRoot : public SettingsKey {
public:
    SettingsRoot(const char* maker, const char* product);
};

} // namespace settings
