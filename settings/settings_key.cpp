#include "settings_key.h"

#include <memory>

namespace settings {

using namespace platform;

namespace {

constexpr REGSAM kAccess = KEY_READ | KEY_WRITE;

void StoreLittleEndian(std::int32_t value, BYTE (&bytes)[4]) {
    const auto n = static_cast<std::uint32_t>(value);
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<BYTE>(n >> (8 * i));
}

std::int32_t LoadLittleEndian(const BYTE (&bytes)[4]) {
    std::uint32_t n = 0;
    for (int i = 0; i < 4; ++i)
        n |= static_cast<std::uint32_t>(bytes[i]) << (8 * i);
    return static_cast<std::int32_t>(n);
}

} // namespace

SettingsKey::SettingsKey() : SettingsKey(HKEY()) {}

SettingsKey::SettingsKey(HKEY handle) : shared(std::make_unique<SharedKey>(handle).release()) {}

SettingsKey::SettingsKey(const SettingsKey& other) : shared(other.shared) {
    ++shared->shareCount;
}

SettingsKey& SettingsKey::operator=(const SettingsKey& other) {
    if (shared != other.shared) {
        ++other.shared->shareCount;
        Release();
        shared = other.shared;
    }
    return *this;
}

SettingsKey::~SettingsKey() {
    Release();
}

void SettingsKey::Release() {
    if (--shared->shareCount == 0) {
        Close();
        std::unique_ptr<SharedKey> last(shared);
    }
    shared = nullptr;
}

void SettingsKey::Close() {
    if (shared->handle) {
        RegCloseKey(shared->handle);
        shared->handle = nullptr;
    }
}

SettingsKey SettingsKey::OpenSubKey(const char* name, bool create) const {
    HKEY key = nullptr;
    if (RegOpenKeyExA(shared->handle, name, 0, kAccess, &key) != ERROR_SUCCESS)
        key = nullptr;
    if (!key && create) {
        DWORD disposition = 0;
        if (RegCreateKeyExA(shared->handle, name, 0, nullptr, REG_OPTION_NON_VOLATILE, kAccess,
                            nullptr, &key, &disposition) != ERROR_SUCCESS)
            key = nullptr;
    }
    return SettingsKey(key);
}

LONG SettingsKey::QueryValue(const char* name, DWORD* type, void* data, DWORD* size) const {
    // The first step reports into locals so that the caller's buffer size is
    // what the read below is given.
    DWORD storedType = REG_NONE;
    DWORD storedSize = 0;
    const LONG status =
        RegQueryValueExA(shared->handle, name, nullptr, &storedType, nullptr, &storedSize);
    if (status != ERROR_SUCCESS)
        return status;
    if (data == nullptr) {
        if (type != nullptr)
            *type = storedType;
        if (size != nullptr)
            *size = storedSize;
        return ERROR_SUCCESS;
    }
    return RegQueryValueExA(shared->handle, name, nullptr, type, static_cast<BYTE*>(data), size);
}

std::int32_t SettingsKey::ReadDword(const char* name, std::int32_t defaultValue) const {
    // The buffer starts out as the default, so a shorter value keeps its high bytes.
    BYTE bytes[4];
    StoreLittleEndian(defaultValue, bytes);
    DWORD size = sizeof bytes;
    if (QueryValue(name, nullptr, bytes, &size) != ERROR_SUCCESS)
        return defaultValue;
    return LoadLittleEndian(bytes);
}

bool SettingsKey::WriteDword(const char* name, std::int32_t value) const {
    BYTE bytes[4];
    StoreLittleEndian(value, bytes);
    return SetValue(name, REG_DWORD, bytes, sizeof bytes);
}

bool SettingsKey::SetValue(const char* name, DWORD type, const void* data, DWORD size) const {
    return RegSetValueExA(shared->handle, name, 0, type, static_cast<const BYTE*>(data), size) ==
           ERROR_SUCCESS;
}

SettingsRoot::SettingsRoot(const char* maker, const char* product) {
    HKEY software = nullptr;
    HKEY makerKey = nullptr;
    DWORD disposition = 0;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, kSoftwareKey, 0, kAccess, &software) == ERROR_SUCCESS &&
        RegCreateKeyExA(software, maker, 0, nullptr, REG_OPTION_NON_VOLATILE, kAccess, nullptr,
                        &makerKey, &disposition) == ERROR_SUCCESS) {
        HKEY productKey = nullptr;
        if (RegCreateKeyExA(makerKey, product, 0, nullptr, REG_OPTION_NON_VOLATILE, kAccess,
                            nullptr, &productKey, &disposition) == ERROR_SUCCESS)
            shared->handle = productKey;
    }
    if (makerKey)
        RegCloseKey(makerKey);
    if (software)
        RegCloseKey(software);
}

} // namespace settings
