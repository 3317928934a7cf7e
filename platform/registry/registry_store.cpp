/*
 * Keeps keys and values in a GKeyFile: each group is a key, named by its full path, and each entry
 * is a value in encoded text. Parse loads such text and falls back to SalvageLines for a damaged
 * file. Lookups ignore ASCII case through FindGroup and FindKey, while Spelling makes new paths
 * follow the case already stored. UpdateStore runs a change under a file lock, from loading the
 * store to putting the new file in place by rename, so that readers see either the old or the new
 * content.
 */
#include "registry_store.h"

#include <glib.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace platform::registry_store {

namespace {

// Without these flags GLib drops comments and translated entries on loading, and the next rewrite
// would lose them from the file.
constexpr GKeyFileFlags kLoadFlags =
    static_cast<GKeyFileFlags>(G_KEY_FILE_KEEP_COMMENTS | G_KEY_FILE_KEEP_TRANSLATIONS);
// A larger file is not a settings file; it reads as empty.
constexpr std::size_t kMaxFileSize = 64u << 20;
// The spelling used for this key as long as no group in the file spells it otherwise.
constexpr char kSoftware[] = "Software";

// Memory that GLib hands out must go back through GLib's own functions, so the two pointer types
// below carry these deleters.
struct GFreeDeleter {
    void operator()(void* p) const { g_free(p); }
};
struct StrvDeleter {
    void operator()(gchar** v) const { g_strfreev(v); }
};
using GCharPtr = std::unique_ptr<gchar, GFreeDeleter>;
using GStrvPtr = std::unique_ptr<gchar*, StrvDeleter>;

// Owns one descriptor; -1 means none. It can be neither copied nor moved, so each descriptor has a
// single owner that closes it.
class UniqueFd {
public:
    explicit UniqueFd(int fd = -1) : m_fd(fd) {}
    ~UniqueFd() { Reset(); }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    // Closes now; false when close reported an error.
    bool Reset() {
        // The member is cleared before closing, so the destructor cannot close the same number
        // again after it may have been reused.
        const int fd = std::exchange(m_fd, -1);
        return fd < 0 || ::close(fd) == 0;
    }

private:
    int m_fd;
};

// Changes only A to Z, whatever the locale, so names compare alike in every process.
char LowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && EqualsNoCase(text.substr(0, prefix.size()), prefix);
}

// True when `group` is `path` itself or lies below it.
bool IsAtOrBelow(std::string_view group, std::string_view path) {
    if (!StartsWithNoCase(group, path))
        return false;
    // The backslash test keeps "Software\Apple" from counting as below "Software\App". The index
    // is in range because the group is longer than the path here.
    return group.size() == path.size() || group[path.size()] == '\\';
}

// These keys exist without a group in the file, so KeyExists accepts them at once and CreateKey
// adds nothing for them.
bool IsPredefined(std::string_view path) {
    return path.empty() || EqualsNoCase(path, kSoftware);
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Parses 1 to 8 hex digits, the whole of `text`.
std::optional<DWORD> ParseHex32(std::string_view text) {
    // Eight digits fill 32 bits exactly, so the shifts below cannot push a digit out.
    if (text.empty() || text.size() > 8)
        return std::nullopt;
    DWORD n = 0;
    for (char c : text) {
        const int d = HexDigit(c);
        if (d < 0)
            return std::nullopt;
        n = (n << 4) | static_cast<DWORD>(d);
    }
    return n;
}

std::string_view TrimSpaces(std::string_view s) {
    while (!s.empty() && g_ascii_isspace(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && g_ascii_isspace(s.back()))
        s.remove_suffix(1);
    return s;
}

// Parses two-digit hex bytes separated by commas, with spaces allowed around each: "0a, ff" gives
// 10 and 255. Empty text is a valid empty value, but a trailing comma leaves an empty item and
// fails the whole list.
std::optional<std::vector<BYTE>> ParseHexBytes(std::string_view text) {
    std::vector<BYTE> bytes;
    text = TrimSpaces(text);
    if (text.empty())
        return bytes;
    for (;;) {
        const std::size_t comma = text.find(',');
        const std::string_view item = TrimSpaces(text.substr(0, comma));
        if (item.size() != 2 || HexDigit(item[0]) < 0 || HexDigit(item[1]) < 0)
            return std::nullopt;
        bytes.push_back(static_cast<BYTE>(HexDigit(item[0]) * 16 + HexDigit(item[1])));
        if (comma == std::string_view::npos)
            return bytes;
        text.remove_prefix(comma + 1);
    }
}

LONG StatusFromErrno(int err) {
    return (err == EACCES || err == EPERM || err == EROFS) ? ERROR_ACCESS_DENIED
                                                           : ERROR_WRITE_FAULT;
}

// Reads a regular file whole; nullopt when it cannot be read.
std::optional<std::string> ReadRegularFile(const std::string& path) {
    // O_NONBLOCK keeps a FIFO in the file's place from blocking the open.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!fd.valid())
        return std::nullopt;
    struct stat st {};
    // Checked on the open descriptor rather than the path, so the answer is about the very file
    // that is read.
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
        static_cast<std::size_t>(st.st_size) > kMaxFileSize)
        return std::nullopt;
    std::string text;
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            return text;
        text.append(buffer, static_cast<std::size_t>(n));
        // The file may grow while it is read, so the limit is tested again on what has arrived.
        if (text.size() > kMaxFileSize)
            return std::nullopt;
    }
}

// write may take only part of the bytes, so this goes on with the rest, and repeats a call that a
// signal interrupted.
bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Tries the text in a throw-away GKeyFile, so the parser that loads the store also decides what is
// good.
bool LoadsAlone(std::string_view text) {
    GKeyFile* probe = g_key_file_new();
    const bool ok = g_key_file_load_from_data(probe, text.data(), text.size(), kLoadFlags, nullptr);
    g_key_file_unref(probe);
    return ok;
}

// Keeps the lines of a damaged file that parse on their own. After a damaged
// group header, everything up to the next good header is dropped.
std::string SalvageLines(std::string_view text) {
    std::string kept;
    // Value lines are kept only while this is true; otherwise the values of a dropped group would
    // land in the group before it.
    bool inGroup = false; // the last header seen was good
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);

        std::string_view start = line;
        while (!start.empty() && g_ascii_isspace(start.front()))
            start.remove_prefix(1);
        const bool hasZero = line.find('\0') != std::string_view::npos;
        bool keep = false;
        if (!start.empty() && start.front() == '[') {
            inGroup = !hasZero && LoadsAlone(std::string(line) + "\n");
            keep = inGroup;
        } else if (start.empty() || start.front() == '#') {
            // Comments and blank lines need no group, so they stay even while values are being
            // dropped.
            keep = !hasZero;
        } else if (inGroup && !hasZero) {
            // A value line does not parse without a group above it, so a made-up header stands in
            // for the real one.
            keep = LoadsAlone("[g]\n" + std::string(line) + "\n");
        }
        if (keep) {
            kept.append(line);
            kept.push_back('\n');
        }
    }
    return kept;
}

} // namespace

bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (LowerAscii(a[i]) != LowerAscii(b[i]))
            return false;
    }
    return true;
}

bool IsValidKeyPart(std::string_view part) {
    if (part.empty() || part.size() > 255)
        return false;
    for (char c : part) {
        // Brackets would break the group header and a backslash separates parts. Bytes from 0x80
        // up are refused whether char is signed (negative, below 0x20) or unsigned (above 0x7e).
        if (c < 0x20 || c > 0x7e || c == '\\' || c == '[' || c == ']')
            return false;
    }
    return true;
}

// Refuses names that would not come back from the file unchanged: "=" ends a name, "#" starts a
// comment, and spaces at either end are lost in parsing.
bool IsValidValueName(std::string_view name) {
    if (name.empty() || name.size() > 16383 || name.front() == '#' || name.front() == ' ' ||
        name.back() == ' ')
        return false;
    for (char c : name) {
        if (c < 0x20 || c > 0x7e || c == '=' || c == '[' || c == ']')
            return false;
    }
    return true;
}

std::string EncodeValue(const StoredValue& value) {
    char buffer[32];
    // Only a REG_DWORD of exactly 4 bytes gets the short form, least significant byte first: 01 02
    // 00 00 becomes "dword:00000201". With any other length it is written as "hex(4):" and its
    // bytes, which keeps the length.
    if (value.type == REG_DWORD && value.data.size() == 4) {
        const DWORD n = static_cast<DWORD>(value.data[0]) | static_cast<DWORD>(value.data[1]) << 8 |
                        static_cast<DWORD>(value.data[2]) << 16 |
                        static_cast<DWORD>(value.data[3]) << 24;
        std::snprintf(buffer, sizeof buffer, "dword:%08x", static_cast<unsigned>(n));
        return buffer;
    }
    std::string text;
    if (value.type == REG_BINARY) {
        text = "hex:";
    } else {
        std::snprintf(buffer, sizeof buffer, "hex(%x):", static_cast<unsigned>(value.type));
        text = buffer;
    }
    // Each byte takes two digits and a comma, so three characters per byte are enough.
    text.reserve(text.size() + value.data.size() * 3);
    for (std::size_t i = 0; i < value.data.size(); ++i) {
        std::snprintf(buffer, sizeof buffer, i == 0 ? "%02x" : ",%02x",
                      static_cast<unsigned>(value.data[i]));
        text += buffer;
    }
    return text;
}

// The reverse of EncodeValue. "hex(1):41,00" gives type 1 with the bytes 0x41 and 0x00; text in
// none of the three forms, or with a bad digit, gives nullopt.
std::optional<StoredValue> DecodeValue(std::string_view text) {
    text = TrimSpaces(text);
    constexpr std::string_view kDword = "dword:";
    constexpr std::string_view kHex = "hex:";
    constexpr std::string_view kHexTyped = "hex(";
    if (text.starts_with(kDword)) {
        const auto n = ParseHex32(text.substr(kDword.size()));
        if (!n)
            return std::nullopt;
        // Splits the number back into bytes, least significant first, as EncodeValue joined them.
        return StoredValue{REG_DWORD,
                           {static_cast<BYTE>(*n), static_cast<BYTE>(*n >> 8),
                            static_cast<BYTE>(*n >> 16), static_cast<BYTE>(*n >> 24)}};
    }
    if (text.starts_with(kHex)) {
        auto bytes = ParseHexBytes(text.substr(kHex.size()));
        if (!bytes)
            return std::nullopt;
        return StoredValue{REG_BINARY, std::move(*bytes)};
    }
    if (text.starts_with(kHexTyped)) {
        text.remove_prefix(kHexTyped.size());
        const std::size_t close = text.find("):");
        if (close == std::string_view::npos)
            return std::nullopt;
        const auto type = ParseHex32(text.substr(0, close));
        auto bytes = ParseHexBytes(text.substr(close + 2));
        if (!type || !bytes)
            return std::nullopt;
        return StoredValue{*type, std::move(*bytes)};
    }
    return std::nullopt;
}

std::string StoreFolder() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    std::string base;
    // A relative XDG_CONFIG_HOME is ignored, as the XDG base directory rules ask; it would make
    // the store depend on the current folder.
    if (config && config[0] == '/') {
        base = config;
    } else {
        const char* home = std::getenv("HOME");
        base = std::string(home && home[0] ? home : g_get_home_dir()) + "/.config";
    }
    return base + "/pemblor";
}

std::string StorePath() {
    return StoreFolder() + "/registry";
}

void KeyStore::Unref::operator()(GKeyFile* file) const {
    g_key_file_unref(file);
}

KeyStore::KeyStore() : m_file(g_key_file_new()) {}
KeyStore::~KeyStore() = default;
KeyStore::KeyStore(KeyStore&&) noexcept = default;
KeyStore& KeyStore::operator=(KeyStore&&) noexcept = default;

KeyStore KeyStore::Load() {
    const auto text = ReadRegularFile(StorePath());
    return text ? Parse(*text) : KeyStore();
}

KeyStore KeyStore::Parse(std::string_view text) {
    KeyStore store;
    // Text with a zero byte skips the normal load and goes to line-by-line salvage, which drops
    // the lines holding one.
    if (text.find('\0') == std::string_view::npos &&
        g_key_file_load_from_data(store.m_file.get(), text.data(), text.size(), kLoadFlags,
                                  nullptr))
        return store;
    // The salvaged lines go into a new store, so nothing from the failed load above can remain in
    // the result.
    KeyStore salvaged;
    const std::string kept = SalvageLines(text);
    if (!g_key_file_load_from_data(salvaged.m_file.get(), kept.data(), kept.size(), kLoadFlags,
                                   nullptr))
        return KeyStore();
    return salvaged;
}

std::vector<std::string> KeyStore::Groups() const {
    gsize count = 0;
    GStrvPtr groups(g_key_file_get_groups(m_file.get(), &count));
    std::vector<std::string> names;
    names.reserve(count);
    for (gsize i = 0; i < count; ++i)
        names.emplace_back(groups.get()[i]);
    return names;
}

// An exact match wins wherever it stands; otherwise the first group that differs only in case is
// taken. This matters when a file holds both "Software\App" and "Software\APP".
std::optional<std::string> KeyStore::FindGroup(std::string_view path) const {
    std::optional<std::string> found;
    for (auto& group : Groups()) {
        if (group == path)
            return group;
        if (!found && EqualsNoCase(group, path))
            found = std::move(group);
    }
    return found;
}

// Chooses as FindGroup does: the exact name first, then the first that differs only in case.
std::optional<std::string> KeyStore::FindKey(const std::string& group,
                                             std::string_view name) const {
    gsize count = 0;
    GStrvPtr keys(g_key_file_get_keys(m_file.get(), group.c_str(), &count, nullptr));
    std::optional<std::string> found;
    for (gsize i = 0; i < count; ++i) {
        const std::string_view key = keys.get()[i];
        if (key == name)
            return std::string(key);
        if (!found && EqualsNoCase(key, name))
            found = std::string(key);
    }
    return found;
}

bool KeyStore::KeyExists(const std::string& path) const {
    if (IsPredefined(path))
        return true;
    // A group further down is enough: "Software\App\New" alone in the file makes "Software\App"
    // exist too.
    for (const auto& group : Groups()) {
        if (IsAtOrBelow(group, path))
            return true;
    }
    return false;
}

// Takes over the stored case one part at a time. With the group "Software\App" in the file,
// "software\app\new" becomes "Software", then "Software\App", then "Software\App\new", where the
// last part keeps the caller's case because no group matches it.
std::string KeyStore::Spelling(const std::string& path) const {
    const auto groups = Groups();
    std::string spelled;
    std::size_t begin = 0;
    while (begin < path.size()) {
        std::size_t end = path.find('\\', begin);
        if (end == std::string::npos)
            end = path.size();
        std::string candidate = path.substr(0, end);
        // Puts the part already settled in place of the caller's. Spellings differ only in case,
        // so the lengths are equal and the offsets into `path` stay valid.
        candidate.replace(0, spelled.size(), spelled);
        bool matched = false;
        for (const auto& group : groups) {
            if (IsAtOrBelow(group, candidate)) {
                candidate = group.substr(0, candidate.size());
                matched = true;
                break;
            }
        }
        if (!matched && begin == 0 && EqualsNoCase(candidate, kSoftware))
            candidate = kSoftware;
        spelled = std::move(candidate);
        begin = end + 1;
    }
    return spelled;
}

// Goes through the prefixes from the top down and adds a group for each that has none. For
// "Software\App\New" that is "Software\App" and then the whole path, "Software" being predefined.
void KeyStore::CreateKey(const std::string& path) {
    const std::string spelled = Spelling(path);
    for (std::size_t end = 0; end != std::string::npos;) {
        // The search starts one past the last backslash; when none is left, `end` is npos and
        // substr gives the whole path as the last round.
        end = spelled.find('\\', end + 1);
        const std::string prefix = spelled.substr(0, end);
        if (IsPredefined(prefix) || FindGroup(prefix))
            continue;
        // GKeyFile has no call that adds an empty group: add a group with one
        // value, then remove the value.
        g_key_file_set_value(m_file.get(), prefix.c_str(), "new", "");
        g_key_file_remove_key(m_file.get(), prefix.c_str(), "new", nullptr);
    }
}

std::optional<StoredValue> KeyStore::GetValue(const std::string& path,
                                              std::string_view name) const {
    const auto group = FindGroup(path);
    if (!group)
        return std::nullopt;
    const auto key = FindKey(*group, name);
    if (!key)
        return std::nullopt;
    GCharPtr text(g_key_file_get_value(m_file.get(), group->c_str(), key->c_str(), nullptr));
    if (!text)
        return std::nullopt;
    return DecodeValue(text.get());
}

// Returns false when the stored text is already the same, which lets UpdateStore leave the file
// alone. The comparison is on text, so "hex:0A" typed by hand counts as different from "hex:0a".
bool KeyStore::PutValue(const std::string& path, const std::string& name,
                        const StoredValue& value) {
    std::string group;
    if (auto found = FindGroup(path)) {
        group = std::move(*found);
    } else {
        // Setting the value adds the group itself; the keys above it need theirs.
        CreateKey(path);
        group = Spelling(path);
    }
    const std::string encoded = EncodeValue(value);
    const auto key = FindKey(group, name);
    if (key) {
        GCharPtr old(g_key_file_get_value(m_file.get(), group.c_str(), key->c_str(), nullptr));
        if (old && encoded == old.get())
            return false;
    }
    // An existing entry keeps its own spelling; using the caller's would add a second entry that
    // differs only in case.
    g_key_file_set_value(m_file.get(), group.c_str(), key ? key->c_str() : name.c_str(),
                         encoded.c_str());
    return true;
}

std::string KeyStore::ToText() const {
    gsize length = 0;
    GCharPtr text(g_key_file_to_data(m_file.get(), &length, nullptr));
    return text ? std::string(text.get(), length) : std::string();
}

LONG UpdateStore(const std::function<bool(KeyStore&)>& change) {
    const std::string folder = StoreFolder();
    if (g_mkdir_with_parents(folder.c_str(), 0700) != 0)
        return StatusFromErrno(errno);

    // The store itself is replaced by rename, so the lock lives in a file of its own.
    const std::string lockPath = folder + "/registry.lock";
    UniqueFd lock(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!lock.valid())
        return StatusFromErrno(errno);
    // flock is tied to the open descriptor, so the lock lasts until `lock` is destroyed on return,
    // whichever way the function ends. It covers loading, changing and renaming, so two writers
    // cannot overwrite each other's changes.
    while (::flock(lock.get(), LOCK_EX) != 0) {
        if (errno != EINTR)
            return StatusFromErrno(errno);
    }

    KeyStore store = KeyStore::Load();
    if (!change(store))
        return ERROR_SUCCESS;
    const std::string text = store.ToText();

    const std::string path = StorePath();
    // The temporary file is made in the store's own folder because rename cannot cross file
    // systems. mkostemp replaces the X's in this string with the name it chose.
    std::string temp = folder + "/.registry.XXXXXX";
    UniqueFd out(::mkostemp(temp.data(), O_CLOEXEC));
    if (!out.valid())
        return StatusFromErrno(errno);
    int err = 0;
    // Cleared because a write that returns 0 sets no errno; such a failure is then reported as
    // EIO.
    errno = 0;
    if (!WriteAll(out.get(), text) || ::fsync(out.get()) != 0)
        err = errno ? errno : EIO;
    // Closing can report a late write error, so it comes before the rename. An earlier error is
    // kept, as it is the real cause.
    if (!out.Reset() && err == 0)
        err = errno;
    if (err == 0 && ::rename(temp.c_str(), path.c_str()) != 0)
        err = errno;
    if (err != 0) {
        ::unlink(temp.c_str());
        return StatusFromErrno(err);
    }
    // Make the rename itself durable.
    UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // The new file is already in place at this point, so a folder that cannot be opened or synced
    // does not turn the result into a failure.
    if (dir.valid())
        ::fsync(dir.get());
    return ERROR_SUCCESS;
}

} // namespace platform::registry_store
