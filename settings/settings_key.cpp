#include "settings_key.h"

#include <string_view>

namespace settings {

namespace {

// `parent` joined with the relative path `name`; none when a part of it is
// empty or holds a byte that a key name cannot hold.
std::optional<std::string> JoinPath(const std::string& parent, const char* name) {
    std::string path = parent;
    std::string_view rest = name ? name : "";
    if (rest.empty())
        return path;
    for (;;) {
        const std::size_t slash = rest.find('\\');
        const std::string_view part = rest.substr(0, slash);
        if (!IsValidKeyPart(part))
            return std::nullopt;
        if (!path.empty())
            path += '\\';
        path += part;
        if (slash == std::string_view::npos)
            return path;
        rest.remove_prefix(slash + 1);
    }
}

// The key at `path`, created when missing and `create` is set; an existing
// key needs no write (and no writable folder). None when it is not there.
std::optional<std::string> FindKey(const std::string& path, bool create) {
    bool exists = false;
    std::string spelled;
    ReadStore([&](const KeyStore& store) {
        exists = store.KeyExists(path);
        spelled = store.Spelling(path);
    });
    if (exists)
        return spelled;
    if (!create)
        return std::nullopt;
    const bool stored = UpdateStore([&](KeyStore& store) {
        const bool existed = store.KeyExists(path);
        if (!existed)
            store.CreateKey(path);
        spelled = store.Spelling(path);
        return !existed;
    });
    return stored ? std::optional<std::string>(spelled) : std::nullopt;
}

} // namespace

SettingsKey SettingsKey::OpenSubKey(const char* name, bool create) const {
    if (!m_open)
        return {};
    const auto path = JoinPath(m_path, name);
    if (!path)
        return {};
    auto found = FindKey(*path, create);
    return found ? SettingsKey(std::move(*found)) : SettingsKey();
}

std::optional<StoredValue> SettingsKey::ReadValue(const char* name) const {
    // A name the file cannot hold names no stored value.
    if (!m_open || !name || !IsValidValueName(name))
        return std::nullopt;
    std::optional<StoredValue> value;
    ReadStore([&](const KeyStore& store) { value = store.GetValue(m_path, name); });
    return value;
}

std::int32_t SettingsKey::ReadDword(const char* name, std::int32_t defaultValue) const {
    const auto value = ReadValue(name);
    if (!value || value->data.size() > 4)
        return defaultValue;
    // Little-endian over the default, so a shorter value keeps its high bytes.
    auto n = static_cast<std::uint32_t>(defaultValue);
    for (std::size_t i = 0; i < value->data.size(); ++i)
        n = (n & ~(0xffu << (8 * i))) | static_cast<std::uint32_t>(value->data[i]) << (8 * i);
    return static_cast<std::int32_t>(n);
}

bool SettingsKey::WriteDword(const char* name, std::int32_t value) const {
    // The top of the branch holds no values: its group would have no name.
    if (!m_open || m_path.empty() || !name || !IsValidValueName(name))
        return false;
    const auto n = static_cast<std::uint32_t>(value);
    const StoredValue stored{kDwordType,
                             {static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8),
                              static_cast<std::uint8_t>(n >> 16),
                              static_cast<std::uint8_t>(n >> 24)}};
    const std::string valueName = name;
    return UpdateStore([&](KeyStore& store) { return store.PutValue(m_path, valueName, stored); });
}

SettingsRoot::SettingsRoot(const char* maker, const char* product) : SettingsKey() {
    const SettingsKey software{std::string(kSoftwareKey)};
    const SettingsKey makerKey = software.OpenSubKey(maker, true);
    static_cast<SettingsKey&>(*this) = makerKey.OpenSubKey(product, true);
}

} // namespace settings
