// Reference-counted handles on open keys of the per-user registry.
#pragma once

#include "registry.h"
#include "settings_keys.h"

#include <atomic>
#include <cstdint>

namespace settings {

// The record that all copies of one SettingsKey share.
struct SharedKey {
    explicit SharedKey(platform::HKEY key) : handle(key) {}

    platform::HKEY handle; // null when the key is not open
    std::atomic<std::int32_t> shareCount{1};
};

// A value-like handle on one open key. Copies share one SharedKey; the last
// copy to go closes the key. Failures are silent: a read on a key that is not
// open gives the default, a write on it fails. Copies may live on different
// threads; Close and assignment on copies of one record must not race.
class SettingsKey {
public:
    // A key that is not open.
    SettingsKey();
    // Takes over `handle` (null for a key that is not open).
    explicit SettingsKey(platform::HKEY handle);
    // Shares the other's record.
    SettingsKey(const SettingsKey& other);
    // Shares the other's record and releases the one held before (closing its
    // key when this was its last holder). Assigning a copy of itself keeps it.
    SettingsKey& operator=(const SettingsKey& other);
    virtual ~SettingsKey();

    // A new key on the subkey `name` (a relative path), created when missing
    // and `create` is set; not open when it could be neither opened nor created.
    SettingsKey OpenSubKey(const char* name, bool create) const;
    bool IsOpen() const { return static_cast<bool>(shared->handle); }

    // The stored value as a signed 32-bit number, or `defaultValue` when it
    // cannot be read. The stored type is not examined; data shorter than 4
    // bytes replaces only the low-order bytes of the default, longer data
    // gives the default.
    std::int32_t ReadDword(const char* name, std::int32_t defaultValue) const;
    std::int32_t ReadDword(const DwordSetting& setting) const {
        return ReadDword(setting.name, setting.defaultValue);
    }
    // Stores `value` as REG_DWORD; true when it was stored.
    bool WriteDword(const char* name, std::int32_t value) const;
    bool WriteDword(const DwordSetting& setting, std::int32_t value) const {
        return WriteDword(setting.name, value);
    }

    // The registry status of reading `name` into `data` (*size bytes on entry;
    // the stored size on return). Without `data`, only *type and *size are
    // reported. ERROR_MORE_DATA when the value does not fit.
    platform::LONG QueryValue(const char* name, platform::DWORD* type, void* data,
                              platform::DWORD* size) const;
    // Stores `size` bytes of `data` as `name` with `type`; true when stored.
    bool SetValue(const char* name, platform::DWORD type, const void* data,
                  platform::DWORD size) const;

    // Closes the key for every copy of this record.
    void Close();

    // The number of SettingsKey objects holding this record.
    std::int32_t ShareCount() const { return shared->shareCount.load(); }
    platform::HKEY Handle() const { return shared->handle; }

protected:
    // Never null. Owned jointly by the objects that shareCount counts.
    SharedKey* shared;

private:
    void Release();
};

// HKEY_CURRENT_USER\Software\maker\product, opened or created. Not open when
// "Software" cannot be opened or either key can be neither opened nor created.
class SettingsRoot : public SettingsKey {
public:
    SettingsRoot(const char* maker, const char* product);
};

} // namespace settings
