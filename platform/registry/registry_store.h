// The key file behind the registry functions.
//
// The file is in GKeyFile syntax. Each key below HKEY_CURRENT_USER is a group
// named by its path ("[Software\Quor\Pemblor\Display]"); a key without values
// is an empty group. Each value is one line "name=encoding":
//
//   dword:0000012c     REG_DWORD of 4 bytes: the number, eight lower-case hex digits
//   hex:00,ff,10       REG_BINARY: the bytes, two hex digits each, comma-separated
//   hex(1):41,42       any other type (here REG_SZ "AB", no terminator), or a
//                      REG_DWORD whose size is not 4: the type number in hex, then
//                      the bytes as for hex:
//
// This is the notation of .reg files, so every byte and the type survive as
// given; no text is converted. On reading, hex digits of either case are
// accepted, "dword:" takes one to eight digits, and any other text makes the
// value unreadable (it is treated as absent, but kept in the file). Lines the
// parser cannot take are dropped, and so are the values under a damaged group
// header, so that they never land in the preceding key.
//
// The predefined keys (HKEY_CURRENT_USER itself and its "Software") exist
// without a group. A key also exists when a group below it exists.
#pragma once

#include "registry.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

typedef struct _GKeyFile GKeyFile;

namespace platform::registry_store {

struct StoredValue {
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
};

std::string EncodeValue(const StoredValue& value);
std::optional<StoredValue> DecodeValue(std::string_view text);

// Compares ASCII letters without regard to case, all other bytes exactly.
bool EqualsNoCase(std::string_view a, std::string_view b);

// True for a key name part or a value name that the file can hold: printable
// ASCII without backslash or brackets for a key part (1 to 255 bytes); for a
// value name also without '=', not starting with '#' and without spaces at
// either end (1 to 16383 bytes).
bool IsValidKeyPart(std::string_view part);
bool IsValidValueName(std::string_view name);

// ${XDG_CONFIG_HOME:-$HOME/.config}/pemblor (a relative XDG_CONFIG_HOME is
// ignored), and the file in it.
std::string StoreFolder();
std::string StorePath();

// One snapshot of the file's content. Key paths are relative to
// HKEY_CURRENT_USER, parts joined by backslashes; "" is HKEY_CURRENT_USER.
class KeyStore {
public:
    KeyStore();
    ~KeyStore();
    KeyStore(KeyStore&&) noexcept;
    KeyStore& operator=(KeyStore&&) noexcept;

    // The file as it is now; empty when it is missing, unreadable or not a
    // regular file.
    static KeyStore Load();
    static KeyStore Parse(std::string_view text);

    bool KeyExists(const std::string& path) const;
    // The path spelled as the keys already stored spell it, part by part.
    std::string Spelling(const std::string& path) const;
    // Adds a group for the key and for each missing key above it.
    void CreateKey(const std::string& path);

    std::optional<StoredValue> GetValue(const std::string& path, std::string_view name) const;
    // Stores the value (creating its key when needed); false when the same
    // value was already stored.
    bool PutValue(const std::string& path, const std::string& name, const StoredValue& value);

    std::string ToText() const;

private:
    std::optional<std::string> FindGroup(std::string_view path) const;
    std::optional<std::string> FindKey(const std::string& group, std::string_view name) const;
    std::vector<std::string> Groups() const;

    struct Unref {
        void operator()(GKeyFile* file) const;
    };
    std::unique_ptr<GKeyFile, Unref> m_file;
};

// Read-modify-write: under an exclusive lock on the lock file beside the
// store, loads the store, runs `change`, and when it reports a change replaces
// the file atomically. The folder is created (mode 0700) when missing.
// ERROR_SUCCESS, or ERROR_ACCESS_DENIED / ERROR_WRITE_FAULT when the file could
// not be replaced (nothing is then changed).
LONG UpdateStore(const std::function<bool(KeyStore&)>& change);

} // namespace platform::registry_store
