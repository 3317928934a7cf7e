// Per-user registry: the HKEY_CURRENT_USER branch kept in one key file.
//
// Keys and values live in ${XDG_CONFIG_HOME:-$HOME/.config}/pemblor/registry
// (see registry_store.h for the file format). Every call sees the file as it is
// now (parsed once while it stays the same); every change rewrites it under a
// lock, so several processes may share it. A file that cannot be read whole
// reads as empty and is never replaced: changes then fail.
// Key and value names compare without regard to ASCII case.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

using LONG = std::int32_t;
using DWORD = std::uint32_t;
using BYTE = std::uint8_t;
using REGSAM = DWORD;

// An open key. Handles are numbers issued by this module; the null handle
// (default-constructed or from nullptr) names no key.
class HKEY {
public:
    constexpr HKEY() = default;
    constexpr HKEY(std::nullptr_t) {}
    constexpr explicit HKEY(std::uint32_t id) : m_id(id) {}

    constexpr std::uint32_t id() const { return m_id; }
    constexpr explicit operator bool() const { return m_id != 0; }
    friend constexpr bool operator==(HKEY, HKEY) = default;

private:
    std::uint32_t m_id = 0;
};

// Predefined; never needs to be opened or closed. Its subkey "Software" always
// exists, even before anything has been stored.
inline constexpr HKEY HKEY_CURRENT_USER{0x80000001u};

// Opaque; only a null pointer is accepted.
struct SECURITY_ATTRIBUTES;

// Status codes.
inline constexpr LONG ERROR_SUCCESS = 0;
inline constexpr LONG ERROR_FILE_NOT_FOUND = 2;
inline constexpr LONG ERROR_ACCESS_DENIED = 5;
inline constexpr LONG ERROR_INVALID_HANDLE = 6;
inline constexpr LONG ERROR_WRITE_FAULT = 29;
inline constexpr LONG ERROR_INVALID_PARAMETER = 87;
inline constexpr LONG ERROR_MORE_DATA = 234;

// Value types. Any other number is kept as given.
inline constexpr DWORD REG_NONE = 0;
inline constexpr DWORD REG_SZ = 1;
inline constexpr DWORD REG_EXPAND_SZ = 2;
inline constexpr DWORD REG_BINARY = 3;
inline constexpr DWORD REG_DWORD = 4;
inline constexpr DWORD REG_MULTI_SZ = 7;
inline constexpr DWORD REG_QWORD = 11;

// Access rights. Reading values needs KEY_QUERY_VALUE, storing them
// KEY_SET_VALUE, creating subkeys KEY_CREATE_SUB_KEY.
inline constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
inline constexpr REGSAM KEY_SET_VALUE = 0x0002;
inline constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
inline constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
inline constexpr REGSAM KEY_NOTIFY = 0x0010;
inline constexpr REGSAM READ_CONTROL = 0x00020000;
inline constexpr REGSAM KEY_READ =
    READ_CONTROL | KEY_QUERY_VALUE | KEY_ENUMERATE_SUB_KEYS | KEY_NOTIFY;
inline constexpr REGSAM KEY_WRITE = READ_CONTROL | KEY_SET_VALUE | KEY_CREATE_SUB_KEY;

// Key options: only non-volatile keys are supported.
inline constexpr DWORD REG_OPTION_NON_VOLATILE = 0;

// Dispositions reported by RegCreateKeyExA.
inline constexpr DWORD REG_CREATED_NEW_KEY = 1;
inline constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

// Opens the existing key `subKey` below `key` (a relative path whose parts are
// separated by backslashes; null or "" opens `key` itself again). On failure
// *result is the null handle: ERROR_FILE_NOT_FOUND when the key does not exist,
// ERROR_INVALID_HANDLE for a null or closed `key`, ERROR_INVALID_PARAMETER for
// a malformed name.
LONG RegOpenKeyExA(HKEY key, const char* subKey, DWORD options, REGSAM access, HKEY* result);

// Opens `subKey` below `key`, creating it and any missing keys on its path.
// `reserved` must be 0, `keyClass` is ignored, `security` must be null.
// *disposition (when given) tells whether the key was created or existed.
LONG RegCreateKeyExA(HKEY key, const char* subKey, DWORD reserved, char* keyClass, DWORD options,
                     REGSAM access, const SECURITY_ATTRIBUTES* security, HKEY* result,
                     DWORD* disposition);

// Reads the value `name` of `key`. `reserved` must be null. *type receives the
// stored type when `type` is given. Without `data`, *size receives the size of
// the stored data. With `data`, *size is the buffer's size on entry: when the
// data does not fit the result is ERROR_MORE_DATA, *size the size needed and
// the buffer untouched; otherwise the data is copied and *size set to its size.
LONG RegQueryValueExA(HKEY key, const char* name, DWORD* reserved, DWORD* type, BYTE* data,
                      DWORD* size);

// Stores `size` bytes of `data` as the value `name` of `key` with `type`,
// replacing any value of that name.
LONG RegSetValueExA(HKEY key, const char* name, DWORD reserved, DWORD type, const BYTE* data,
                    DWORD size);

// Releases a handle. Closing HKEY_CURRENT_USER does nothing.
LONG RegCloseKey(HKEY key);

// Number of handles currently open (issued and not yet closed), for checks.
std::size_t RegOpenHandleCount();

// Number of times this process has parsed the file's content, for checks.
std::size_t RegStoreParseCount();

} // namespace platform
