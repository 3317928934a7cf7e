// The settings file: every key below the user's branch, in one key file.
//
// The file is in GKeyFile syntax. Each key of the user's branch is a group
// named by its path ("[Software\Quor\Pemblor\Display]"); a key without values
// is an empty group. Each value is one line "name=encoding":
//
//   dword:0000012c     a 32-bit number (type 4, 4 bytes), eight lower-case hex digits
//   hex:00,ff,10       bytes (type 3), two hex digits each, comma-separated
//   hex(1):41,42       any other type (here 1, a string "AB" without terminator), or
//                      a type-4 value whose size is not 4: the type number in hex, then
//                      the bytes as for hex:
//
// This is the notation of .reg files, so every byte and the type survive as
// given; no text is converted. On reading, hex digits of either case are
// accepted, "dword:" takes one to eight digits, and any other text makes the
// value unreadable (it is treated as absent, but kept in the file). Lines the
// parser cannot take are dropped, and so are the values under a damaged group
// header, so that they never land in the preceding key.
//
// The file is parsed once and kept in memory while it stays the same (same
// file, size and times; content compared when the times are too recent to
// tell). A file that cannot be read whole (over 64 MiB, 65 536 line ends or
// 4 MiB of group header lines, not a regular file, a read error, a symlink
// that leads nowhere) reads as empty and is never replaced. A symlink at the path is followed: its
// target is replaced.
//
// The top of the branch ("") and its "Software" key exist without a group. A key also exists when a
// group below it exists.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

typedef struct _GKeyFile GKeyFile;

namespace settings {

// The type numbers the file spells by name; any other is kept as it is.
inline constexpr std::uint32_t kBinaryType = 3;
inline constexpr std::uint32_t kDwordType = 4;

struct StoredValue {
    std::uint32_t type = 0;
    std::vector<std::uint8_t> data;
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
// the top of the user's branch, parts joined by backslashes; "" is the top.
class KeyStore {
public:
    KeyStore();
    ~KeyStore();
    KeyStore(KeyStore&&) noexcept;
    KeyStore& operator=(KeyStore&&) noexcept;

    // The content of `text`; what a damaged text still holds (see above).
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
    // The names as the file holds them, in its order; kept until a change.
    const std::vector<std::string>& Groups() const;
    const std::vector<std::string>& Keys(const std::string& group) const;
    void Changed();

    struct Unref {
        void operator()(GKeyFile* file) const;
    };
    std::unique_ptr<GKeyFile, Unref> m_file;
    mutable std::optional<std::vector<std::string>> m_groups;
    mutable std::unordered_map<std::string, std::vector<std::string>> m_keys;
};

// Runs `read` on the store as the file holds it now. `read` must not call
// back into the store.
void ReadStore(const std::function<void(const KeyStore&)>& read);

// Read-modify-write: under an exclusive lock on the lock file beside the
// store, brings the store up to date with the file, runs `change`, and when it
// reports a change replaces the file atomically (through a temporary file in
// the folder of the file, or of a symlink's target). The folder is created
// (mode 0700) when missing. False when the file could not be replaced or
// must not be (nothing is then changed).
bool UpdateStore(const std::function<bool(KeyStore&)>& change);

// How often the file's content has been parsed in this process, for checks.
std::size_t ParseCount();

} // namespace settings
