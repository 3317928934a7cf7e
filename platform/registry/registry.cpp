/*
 * Carries out the registry calls on top of the key file. A handle is only a number, which
 * HandleTable maps to a key path and the access rights asked for at opening. Opening and creating
 * turn handle and sub-key into one full path, find or make that key in the store and issue a new
 * handle for it. Reading and storing values look the handle up, check its rights and then go to
 * the store through ReadStore or UpdateStore. The handle table is the state these calls share, and
 * it has a mutex of its own.
 */
#include "registry.h"

#include "registry_store.h"

#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace platform {

using registry_store::KeyStore;
using registry_store::StoredValue;

namespace {

// The rights of HKEY_CURRENT_USER itself. They include KEY_CREATE_SUB_KEY, so keys can be created
// directly below it.
constexpr REGSAM kAllAccess = KEY_READ | KEY_WRITE;

// What a handle stands for: the key's path below HKEY_CURRENT_USER, looked up
// in the file again at every use.
struct OpenKey {
    // In the store's spelling at the time of opening; empty when the handle stands for
    // HKEY_CURRENT_USER opened again.
    std::string path;
    // Kept as the caller asked for it. It is tested when a value is read or stored and when a
    // missing sub-key has to be created, not at opening.
    REGSAM access = 0;
};

class HandleTable {
public:
    // After a wrap-around, numbers still in use are skipped, so two open handles never share one.
    // 0 is left out because it is the null handle.
    HKEY Add(std::string path, REGSAM access) {
        std::lock_guard lock(m_mutex);
        // Numbers count up from 1 and stay below the predefined handles.
        while (m_next == 0 || m_next >= HKEY_CURRENT_USER.id() || m_keys.contains(m_next))
            m_next = (m_next == 0 || m_next >= HKEY_CURRENT_USER.id()) ? 1 : m_next + 1;
        const std::uint32_t id = m_next++;
        m_keys.emplace(id, OpenKey{std::move(path), access});
        return HKEY(id);
    }

    // Returns a copy, so the caller can go on using the entry after the lock is released, even if
    // another thread closes the handle meanwhile. The null handle is never in the table and gives
    // nullopt.
    std::optional<OpenKey> Find(HKEY key) const {
        if (key == HKEY_CURRENT_USER)
            return OpenKey{std::string(), kAllAccess};
        std::lock_guard lock(m_mutex);
        const auto it = m_keys.find(key.id());
        if (it == m_keys.end())
            return std::nullopt;
        return it->second;
    }

    bool Remove(HKEY key) {
        std::lock_guard lock(m_mutex);
        return m_keys.erase(key.id()) != 0;
    }

    std::size_t Count() const {
        std::lock_guard lock(m_mutex);
        return m_keys.size();
    }

private:
    mutable std::mutex m_mutex;
    std::unordered_map<std::uint32_t, OpenKey> m_keys;
    std::uint32_t m_next = 1;
};

// A function-local static is built at the first call, and the language makes that safe between
// threads.
HandleTable& Handles() {
    static HandleTable table;
    return table;
}

// Appends the relative path `subKey` to `parent`; false when a part of it is
// empty or holds a byte that a key name cannot hold.
bool JoinPath(const std::string& parent, const char* subKey, std::string& path) {
    path = parent;
    if (subKey == nullptr || subKey[0] == '\0')
        return true;
    std::string_view rest = subKey;
    for (;;) {
        const std::size_t slash = rest.find('\\');
        const std::string_view part = rest.substr(0, slash);
        // Catches doubled, leading and trailing backslashes too, as each leaves an empty part:
        // "App\" gives "App" and then "". `path` is half built when this fails.
        if (!registry_store::IsValidKeyPart(part))
            return false;
        // Below HKEY_CURRENT_USER the path starts empty and must not begin with a backslash:
        // "App\New" stays as it is there, but becomes "Software\App\New" below "Software".
        if (!path.empty())
            path += '\\';
        path += part;
        if (slash == std::string_view::npos)
            return true;
        rest.remove_prefix(slash + 1);
    }
}

// The checks that opening and creating a key share: the result pointer, the
// parent handle, the options (`optionsValid`) and the sub-key path. On success
// `parent` is what the handle stands for and `path` the sub-key's full path.
LONG ResolveSubKey(HKEY key, const char* subKey, bool optionsValid, HKEY* result, OpenKey& parent,
                   std::string& path) {
    // The null handle is stored before the other checks, so whichever of them fails, the caller is
    // not left with an old handle in *result.
    if (result == nullptr)
        return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    auto found = Handles().Find(key);
    if (!found)
        return ERROR_INVALID_HANDLE;
    parent = std::move(*found);
    if (!optionsValid || !JoinPath(parent.path, subKey, path))
        return ERROR_INVALID_PARAMETER;
    return ERROR_SUCCESS;
}

} // namespace

LONG RegOpenKeyExA(HKEY key, const char* subKey, DWORD options, REGSAM access, HKEY* result) {
    OpenKey parent;
    std::string path;
    if (const LONG status = ResolveSubKey(key, subKey, options == 0, result, parent, path);
        status != ERROR_SUCCESS)
        return status;
    bool exists = false;
    std::string spelled;
    // Existence and spelling are taken from the same view of the store, so they cannot disagree.
    registry_store::ReadStore([&](const KeyStore& store) {
        exists = store.KeyExists(path);
        if (exists)
            spelled = store.Spelling(path);
    });
    if (!exists)
        return ERROR_FILE_NOT_FOUND;
    *result = Handles().Add(std::move(spelled), access);
    return ERROR_SUCCESS;
}

LONG RegCreateKeyExA(HKEY key, const char* subKey, DWORD reserved, char* /*keyClass*/,
                     DWORD options, REGSAM access, const SECURITY_ATTRIBUTES* security,
                     HKEY* result, DWORD* disposition) {
    OpenKey parent;
    std::string path;
    const bool optionsValid =
        reserved == 0 && options == REG_OPTION_NON_VOLATILE && security == nullptr;
    if (const LONG status = ResolveSubKey(key, subKey, optionsValid, result, parent, path);
        status != ERROR_SUCCESS)
        return status;

    // An existing key needs no write (and no writable folder).
    bool existed = false;
    std::string spelled;
    registry_store::ReadStore([&](const KeyStore& store) {
        existed = store.KeyExists(path);
        spelled = store.Spelling(path);
    });
    if (!existed) {
        // The right is needed only when the key is missing; an existing key opens without it.
        if ((parent.access & KEY_CREATE_SUB_KEY) == 0)
            return ERROR_ACCESS_DENIED;
        const LONG status = registry_store::UpdateStore([&](KeyStore& store) {
            // Looked up again because another process may have created the key since the read
            // above. In that case nothing is written and the disposition reports an existing key.
            existed = store.KeyExists(path);
            if (!existed)
                store.CreateKey(path);
            spelled = store.Spelling(path);
            return !existed;
        });
        if (status != ERROR_SUCCESS)
            return status;
    }
    *result = Handles().Add(std::move(spelled), access);
    if (disposition != nullptr)
        *disposition = existed ? REG_OPENED_EXISTING_KEY : REG_CREATED_NEW_KEY;
    return ERROR_SUCCESS;
}

LONG RegQueryValueExA(HKEY key, const char* name, DWORD* reserved, DWORD* type, BYTE* data,
                      DWORD* size) {
    if (reserved != nullptr || (data != nullptr && size == nullptr))
        return ERROR_INVALID_PARAMETER;
    const auto open = Handles().Find(key);
    if (!open)
        return ERROR_INVALID_HANDLE;
    if ((open->access & KEY_QUERY_VALUE) == 0)
        return ERROR_ACCESS_DENIED;
    // A name the file cannot hold names no stored value.
    if (name == nullptr || !registry_store::IsValidValueName(name))
        return ERROR_FILE_NOT_FOUND;
    std::optional<StoredValue> value;
    registry_store::ReadStore(
        [&](const KeyStore& store) { value = store.GetValue(open->path, name); });
    // A missing key, a missing value and stored text that does not decode all end here.
    if (!value)
        return ERROR_FILE_NOT_FOUND;
    const auto stored = static_cast<DWORD>(value->data.size());
    if (type != nullptr)
        *type = value->type;
    // A question for the size only. With `size` null as well, the call just tells whether the
    // value exists, and its type.
    if (data == nullptr) {
        if (size != nullptr)
            *size = stored;
        return ERROR_SUCCESS;
    }
    // With 4 bytes stored and a buffer of 2, *size becomes 4 and nothing is copied; *type has been
    // set by then.
    if (*size < stored) {
        *size = stored;
        return ERROR_MORE_DATA;
    }
    // An empty vector may give a null data pointer, which memcpy must not get even for a length of
    // 0.
    if (stored != 0)
        std::memcpy(data, value->data.data(), stored);
    *size = stored;
    return ERROR_SUCCESS;
}

LONG RegSetValueExA(HKEY key, const char* name, DWORD /*reserved*/, DWORD type, const BYTE* data,
                    DWORD size) {
    const auto open = Handles().Find(key);
    if (!open)
        return ERROR_INVALID_HANDLE;
    if ((open->access & KEY_SET_VALUE) == 0)
        return ERROR_ACCESS_DENIED;
    // HKEY_CURRENT_USER itself holds no values here: its file group would have no name.
    if (open->path.empty())
        return ERROR_ACCESS_DENIED;
    // Null data is accepted with size 0 and stores an empty value.
    if (name == nullptr || !registry_store::IsValidValueName(name) ||
        (data == nullptr && size != 0))
        return ERROR_INVALID_PARAMETER;
    StoredValue value{type, {}};
    if (size != 0)
        value.data.assign(data, data + size);
    const std::string valueName = name;
    // If the key has vanished from the file since it was opened, PutValue adds it again. Storing
    // what is already there succeeds without a write.
    return registry_store::UpdateStore(
        [&](KeyStore& store) { return store.PutValue(open->path, valueName, value); });
}

LONG RegCloseKey(HKEY key) {
    if (key == HKEY_CURRENT_USER)
        return ERROR_SUCCESS;
    return Handles().Remove(key) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

std::size_t RegOpenHandleCount() {
    return Handles().Count();
}

std::size_t RegStoreParseCount() {
    return registry_store::ParseCount();
}

} // namespace platform
