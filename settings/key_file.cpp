#include "key_file.h"
#include "write_all.h"

#include <glib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace settings {

namespace {

constexpr GKeyFileFlags kLoadFlags =
    static_cast<GKeyFileFlags>(G_KEY_FILE_KEEP_COMMENTS | G_KEY_FILE_KEEP_TRANSLATIONS);
// A larger file, or one of more lines, is not a settings file: it reads as
// empty and is never replaced. The line count bounds the parsed store (and the
// cost of a lookup in it), whatever the bytes.
constexpr std::size_t kMaxFileSize = 64u << 20;
constexpr std::size_t kMaxLines = 1u << 16;
// Group headers cost the parser most per byte; their share is bounded too.
constexpr std::size_t kMaxHeaderBytes = 4u << 20;
constexpr char kSoftware[] = "Software";

struct GFreeDeleter {
    void operator()(void* p) const { g_free(p); }
};
struct FreeDeleter {
    void operator()(char* p) const { std::free(p); }
};
struct StrvDeleter {
    void operator()(gchar** v) const { g_strfreev(v); }
};
using GCharPtr = std::unique_ptr<gchar, GFreeDeleter>;
using GStrvPtr = std::unique_ptr<gchar*, StrvDeleter>;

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
        const int fd = std::exchange(m_fd, -1);
        return fd < 0 || ::close(fd) == 0;
    }

private:
    int m_fd;
};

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
    return group.size() == path.size() || group[path.size()] == '\\';
}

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
std::optional<std::uint32_t> ParseHex32(std::string_view text) {
    if (text.empty() || text.size() > 8)
        return std::nullopt;
    std::uint32_t n = 0;
    for (char c : text) {
        const int d = HexDigit(c);
        if (d < 0)
            return std::nullopt;
        n = (n << 4) | static_cast<std::uint32_t>(d);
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

std::optional<std::vector<std::uint8_t>> ParseHexBytes(std::string_view text) {
    std::vector<std::uint8_t> bytes;
    text = TrimSpaces(text);
    if (text.empty())
        return bytes;
    for (;;) {
        const std::size_t comma = text.find(',');
        const std::string_view item = TrimSpaces(text.substr(0, comma));
        if (item.size() != 2 || HexDigit(item[0]) < 0 || HexDigit(item[1]) < 0)
            return std::nullopt;
        bytes.push_back(static_cast<std::uint8_t>(HexDigit(item[0]) * 16 + HexDigit(item[1])));
        if (comma == std::string_view::npos)
            return bytes;
        text.remove_prefix(comma + 1);
    }
}

bool LoadInto(GKeyFile* file, std::string_view text) {
    return g_key_file_load_from_data(file, text.data(), text.size(), kLoadFlags, nullptr);
}

bool LoadsAlone(std::string_view text) {
    GKeyFile* probe = g_key_file_new();
    const bool ok = LoadInto(probe, text);
    g_key_file_unref(probe);
    return ok;
}

// Text without control bytes (TAB aside) that is valid UTF-8.
bool IsPlainText(std::string_view text) {
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if ((u < 0x20 && u != '\t') || u == 0x7f)
            return false;
    }
    return g_utf8_validate_len(text.data(), text.size(), nullptr);
}

// A key of a key-value line: a name without brackets, optionally followed by
// "[locale]".
bool IsPlainKey(std::string_view key) {
    if (key.empty() || key.front() == ' ')
        return false;
    const std::size_t open = key.find('[');
    const std::string_view name = key.substr(0, open);
    if (name.empty() || name.back() == ' ' || name.find(']') != std::string_view::npos)
        return false;
    if (open == std::string_view::npos)
        return true;
    const std::string_view locale = key.substr(open + 1);
    if (locale.size() < 2 || locale.back() != ']')
        return false;
    for (const char c : locale.substr(0, locale.size() - 1)) {
        if (!g_ascii_isalnum(c) && c != '_' && c != '@' && c != '.' && c != '-')
            return false;
    }
    return true;
}

// What a line is by its first byte, and whether the parser surely takes it.
enum class LineKind { Blank, Header, Pair };

struct LineVerdict {
    LineKind kind;
    bool plain; // the quick checks pass: text the parser takes
};

// A quick look at one line (without its LF). It passes less than the parser
// takes, so what it does not pass has to be shown to the parser.
LineVerdict ClassifyLine(std::string_view line) {
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    std::string_view start = line;
    while (!start.empty() && g_ascii_isspace(start.front()))
        start.remove_prefix(1);
    const bool plain = IsPlainText(line);
    if (start.empty() || start.front() == '#')
        return {LineKind::Blank, plain};
    if (start.front() == '[') {
        while (!start.empty() && (start.back() == ' ' || start.back() == '\t'))
            start.remove_suffix(1);
        bool closed = start.size() >= 3 && start.back() == ']';
        for (const char c : start.substr(1, start.size() - 2))
            closed = closed && c != '[' && c != ']';
        return {LineKind::Header, plain && closed};
    }
    const std::size_t equals = start.find('=');
    if (equals == std::string_view::npos)
        return {LineKind::Pair, false};
    std::string_view key = start.substr(0, equals);
    while (!key.empty() && g_ascii_isspace(key.back()))
        key.remove_suffix(1);
    return {LineKind::Pair, plain && IsPlainKey(key)};
}

// True when the parser takes the line on its own (a value line as if in a group).
bool ParserTakes(std::string_view line, LineKind kind) {
    std::string text = kind == LineKind::Pair ? "[g]\n" : "";
    text.append(line);
    text.push_back('\n');
    return LoadsAlone(text);
}

// Marks in `good` the lines of [begin, end) that the parser takes, each on its
// own. A run that parses as a whole is taken whole, so that the cost stays
// close to linear while few lines are refused.
void CheckLines(const std::vector<std::string_view>& lines, std::size_t begin, std::size_t end,
                std::vector<bool>& good) {
    std::string text = "[g]\n";
    for (std::size_t i = begin; i < end; ++i) {
        text.append(lines[i]);
        text.push_back('\n');
    }
    if (LoadsAlone(text)) {
        std::fill(good.begin() + static_cast<std::ptrdiff_t>(begin),
                  good.begin() + static_cast<std::ptrdiff_t>(end), true);
        return;
    }
    if (end - begin == 1)
        return;
    const std::size_t middle = begin + (end - begin) / 2;
    CheckLines(lines, begin, middle, good);
    CheckLines(lines, middle, end, good);
}

struct TextLine {
    std::string_view text;
    LineKind kind;
};

// The lines that `good` marks, dropping the values under a header that is not
// good up to the next good header, and those before the first header.
std::string JoinKept(const std::vector<TextLine>& lines, const std::vector<bool>& good) {
    std::string kept;
    bool inGroup = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].kind == LineKind::Header)
            inGroup = good[i];
        if (!good[i] || (lines[i].kind == LineKind::Pair && !inGroup))
            continue;
        kept.append(lines[i].text);
        kept.push_back('\n');
    }
    return kept;
}

// Loads into `file` the lines of `text` that the parser takes on their own:
// all of them for a sound text. Lines with a zero byte are dropped, and after
// a damaged group header everything up to the next good header. False when
// even the lines kept do not load.
//
// The parser sees each byte about once: lines that pass the quick checks go to
// it together, the others one by one. Only when it refuses a line that passed
// are the lines checked in runs.
bool LoadLines(std::string_view text, GKeyFile* file) {
    std::vector<TextLine> lines;
    std::vector<bool> good;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.find('\0') != std::string_view::npos)
            continue;
        const LineVerdict verdict = ClassifyLine(line);
        lines.push_back({line, verdict.kind});
        good.push_back(verdict.plain || ParserTakes(line, verdict.kind));
    }
    if (LoadInto(file, JoinKept(lines, good)))
        return true;
    std::vector<std::string_view> texts;
    for (const auto& line : lines)
        texts.push_back(line.text);
    std::fill(good.begin(), good.end(), false);
    if (!texts.empty())
        CheckLines(texts, 0, texts.size(), good);
    return LoadInto(file, JoinKept(lines, good));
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
        if (c < 0x20 || c > 0x7e || c == '\\' || c == '[' || c == ']')
            return false;
    }
    return true;
}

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
    if (value.type == kDwordType && value.data.size() == 4) {
        const std::uint32_t n = static_cast<std::uint32_t>(value.data[0]) |
                                static_cast<std::uint32_t>(value.data[1]) << 8 |
                                static_cast<std::uint32_t>(value.data[2]) << 16 |
                                static_cast<std::uint32_t>(value.data[3]) << 24;
        std::snprintf(buffer, sizeof buffer, "dword:%08x", static_cast<unsigned>(n));
        return buffer;
    }
    std::string text;
    if (value.type == kBinaryType) {
        text = "hex:";
    } else {
        std::snprintf(buffer, sizeof buffer, "hex(%x):", static_cast<unsigned>(value.type));
        text = buffer;
    }
    text.reserve(text.size() + value.data.size() * 3);
    for (std::size_t i = 0; i < value.data.size(); ++i) {
        std::snprintf(buffer, sizeof buffer, i == 0 ? "%02x" : ",%02x",
                      static_cast<unsigned>(value.data[i]));
        text += buffer;
    }
    return text;
}

std::optional<StoredValue> DecodeValue(std::string_view text) {
    text = TrimSpaces(text);
    constexpr std::string_view kDword = "dword:";
    constexpr std::string_view kHex = "hex:";
    constexpr std::string_view kHexTyped = "hex(";
    if (text.starts_with(kDword)) {
        const auto n = ParseHex32(text.substr(kDword.size()));
        if (!n)
            return std::nullopt;
        return StoredValue{kDwordType,
                           {static_cast<std::uint8_t>(*n), static_cast<std::uint8_t>(*n >> 8),
                            static_cast<std::uint8_t>(*n >> 16),
                            static_cast<std::uint8_t>(*n >> 24)}};
    }
    if (text.starts_with(kHex)) {
        auto bytes = ParseHexBytes(text.substr(kHex.size()));
        if (!bytes)
            return std::nullopt;
        return StoredValue{kBinaryType, std::move(*bytes)};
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

KeyStore KeyStore::Parse(std::string_view text) {
    KeyStore store;
    if (!LoadLines(text, store.m_file.get()))
        return KeyStore();
    return store;
}

const std::vector<std::string>& KeyStore::Groups() const {
    if (!m_groups) {
        gsize count = 0;
        GStrvPtr groups(g_key_file_get_groups(m_file.get(), &count));
        m_groups.emplace();
        m_groups->reserve(count);
        for (gsize i = 0; i < count; ++i)
            m_groups->emplace_back(groups.get()[i]);
    }
    return *m_groups;
}

const std::vector<std::string>& KeyStore::Keys(const std::string& group) const {
    auto it = m_keys.find(group);
    if (it == m_keys.end()) {
        gsize count = 0;
        GStrvPtr keys(g_key_file_get_keys(m_file.get(), group.c_str(), &count, nullptr));
        std::vector<std::string> names;
        names.reserve(count);
        for (gsize i = 0; i < count; ++i)
            names.emplace_back(keys.get()[i]);
        it = m_keys.emplace(group, std::move(names)).first;
    }
    return it->second;
}

void KeyStore::Changed() {
    m_groups.reset();
    m_keys.clear();
}

std::optional<std::string> KeyStore::FindGroup(std::string_view path) const {
    const std::string* found = nullptr;
    for (const auto& group : Groups()) {
        if (group == path)
            return group;
        if (!found && EqualsNoCase(group, path))
            found = &group;
    }
    return found ? std::optional<std::string>(*found) : std::nullopt;
}

std::optional<std::string> KeyStore::FindKey(const std::string& group,
                                             std::string_view name) const {
    const std::string* found = nullptr;
    for (const auto& key : Keys(group)) {
        if (key == name)
            return key;
        if (!found && EqualsNoCase(key, name))
            found = &key;
    }
    return found ? std::optional<std::string>(*found) : std::nullopt;
}

bool KeyStore::KeyExists(const std::string& path) const {
    if (IsPredefined(path))
        return true;
    for (const auto& group : Groups()) {
        if (IsAtOrBelow(group, path))
            return true;
    }
    return false;
}

std::string KeyStore::Spelling(const std::string& path) const {
    const auto& groups = Groups();
    std::string spelled;
    std::size_t begin = 0;
    while (begin < path.size()) {
        std::size_t end = path.find('\\', begin);
        if (end == std::string::npos)
            end = path.size();
        std::string candidate = path.substr(0, end);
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

void KeyStore::CreateKey(const std::string& path) {
    const std::string spelled = Spelling(path);
    for (std::size_t end = 0; end != std::string::npos;) {
        end = spelled.find('\\', end + 1);
        const std::string prefix = spelled.substr(0, end);
        if (IsPredefined(prefix) || FindGroup(prefix))
            continue;
        // GKeyFile has no call that adds an empty group: add a group with one
        // value, then remove the value.
        g_key_file_set_value(m_file.get(), prefix.c_str(), "new", "");
        g_key_file_remove_key(m_file.get(), prefix.c_str(), "new", nullptr);
        Changed();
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
    g_key_file_set_value(m_file.get(), group.c_str(), key ? key->c_str() : name.c_str(),
                         encoded.c_str());
    Changed();
    return true;
}

std::string KeyStore::ToText() const {
    gsize length = 0;
    GCharPtr text(g_key_file_to_data(m_file.get(), &length, nullptr));
    return text ? std::string(text.get(), length) : std::string();
}

namespace {

// What identifies one state of a file: a change to it changes one of these,
// except for a rewrite within one tick of the file system's clock.
struct FileStamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    timespec changed{};

    static FileStamp Of(const struct stat& st) {
        return {st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
    }
    bool operator==(const FileStamp& other) const {
        return device == other.device && inode == other.inode && size == other.size &&
               modified.tv_sec == other.modified.tv_sec &&
               modified.tv_nsec == other.modified.tv_nsec &&
               changed.tv_sec == other.changed.tv_sec && changed.tv_nsec == other.changed.tv_nsec;
    }
};

std::int64_t Nanoseconds(const timespec& t) {
    return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

std::int64_t Now() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return Nanoseconds(now);
}

std::size_t HashText(std::string_view text) {
    return std::hash<std::string_view>{}(text);
}

enum class FileState {
    Missing,  // nothing at the path: reads as empty, may be created
    Read,     // read whole
    Unusable, // cannot be read whole: reads as empty, never replaced
};

// Where the store's content lives: the path itself, or the target of the
// symlink at the path. Unusable for a symlink that leads nowhere or in a loop,
// and when the path cannot be examined.
struct Target {
    FileState state = FileState::Missing;
    std::string path;
};

Target FindTarget() {
    Target target{FileState::Read, StorePath()};
    struct stat st {};
    if (::lstat(target.path.c_str(), &st) != 0) {
        target.state = errno == ENOENT ? FileState::Missing : FileState::Unusable;
        return target;
    }
    if (!S_ISLNK(st.st_mode))
        return target;
    const std::unique_ptr<char, FreeDeleter> resolved(::realpath(target.path.c_str(), nullptr));
    if (!resolved) {
        target.state = FileState::Unusable;
        return target;
    }
    target.path = resolved.get();
    return target;
}

struct FileContent {
    FileState state = FileState::Unusable;
    std::optional<FileStamp> stamp;
    std::string text;
};

// True when `text` has at most kMaxLines line ends and kMaxHeaderBytes bytes
// in lines that start a group.
bool IsOfSettingsSize(std::string_view text) {
    std::size_t lines = 0;
    std::size_t headerBytes = 0;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        const std::size_t blanks = line.find_first_not_of(" \t");
        if (blanks != std::string_view::npos && line[blanks] == '[')
            headerBytes += line.size();
        if (end == std::string_view::npos)
            break;
        if (++lines > kMaxLines || headerBytes > kMaxHeaderBytes)
            return false;
        text.remove_prefix(end + 1);
    }
    return headerBytes <= kMaxHeaderBytes;
}

// Reads a regular file whole, up to kMaxFileSize bytes, if it is of the size
// of a settings file.
FileContent ReadWhole(const std::string& path) {
    FileContent content;
    // O_NONBLOCK keeps a FIFO in the file's place from blocking the open.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!fd.valid()) {
        if (errno == ENOENT)
            content.state = FileState::Missing;
        return content;
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0)
        return content;
    content.stamp = FileStamp::Of(st);
    if (!S_ISREG(st.st_mode) || static_cast<std::size_t>(st.st_size) > kMaxFileSize)
        return content;
    // One byte more than the file holds tells whether it has grown.
    content.text.resize(static_cast<std::size_t>(st.st_size) + 1);
    std::size_t used = 0;
    for (;;) {
        if (used == content.text.size()) {
            if (used > kMaxFileSize) {
                content.text.clear();
                return content;
            }
            content.text.resize(std::min(used * 2, kMaxFileSize + 1));
        }
        const ssize_t n = ::read(fd.get(), content.text.data() + used, content.text.size() - used);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            content.text.clear();
            return content;
        }
        if (n == 0)
            break;
        used += static_cast<std::size_t>(n);
    }
    content.text.resize(used);
    if (!IsOfSettingsSize(content.text)) {
        content.text.clear();
        return content;
    }
    content.state = FileState::Read;
    return content;
}

// The store as last parsed, kept while the file stays the same.
class StoreCache {
public:
    std::mutex& Mutex() { return m_mutex; }

    // Brings the store up to date with the file; the caller holds Mutex().
    // The state of the file and where its content lives.
    Target Refresh() {
        Target target = FindTarget();
        if (target.state != FileState::Read) {
            Set(target, FileContent{target.state, std::nullopt, {}}, 0);
            return target;
        }
        struct stat st {};
        const bool same = m_valid && m_target.state != FileState::Missing &&
                          m_target.path == target.path && m_stamp &&
                          ::stat(target.path.c_str(), &st) == 0 && FileStamp::Of(st) == *m_stamp;
        if (same && !IsRecent(*m_stamp))
            return m_target;
        const std::int64_t readAt = Now();
        FileContent content = ReadWhole(target.path);
        // Too recent for the stamp to tell: the content does.
        if (same && content.state == m_target.state && content.stamp == m_stamp &&
            HashText(content.text) == m_hash) {
            m_readAt = readAt;
            return m_target;
        }
        target.state = content.state;
        Set(target, std::move(content), readAt);
        return m_target;
    }

    KeyStore& Store() { return m_store; }

    // Forgets the store, so that the next use reads the file again.
    void Invalidate() { m_valid = false; }

    // Records that the store's text, `text`, is now in the file at `path`.
    void Written(const std::string& path, std::string_view text) {
        const std::int64_t writtenAt = Now();
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
            m_valid = false;
            return;
        }
        m_target = Target{FileState::Read, path};
        m_stamp = FileStamp::Of(st);
        m_hash = HashText(text);
        m_readAt = writtenAt;
        m_valid = true;
    }

    std::size_t Parses() const { return m_parses.load(); }

private:
    // True when the file may have been changed after it was read without a
    // change to its stamp: its times are within a tick of the file system's
    // clock of the time of the read (a second where the times have no
    // fraction, as on file systems that keep only seconds).
    bool IsRecent(const FileStamp& stamp) const {
        const bool coarse = stamp.modified.tv_nsec == 0 && stamp.changed.tv_nsec == 0;
        const std::int64_t margin = coarse ? 2000000000 : 50000000;
        return std::max(Nanoseconds(stamp.modified), Nanoseconds(stamp.changed)) >=
               m_readAt - margin;
    }

    void Set(const Target& target, FileContent content, std::int64_t readAt) {
        m_target = target;
        m_stamp = content.stamp;
        m_readAt = readAt;
        m_hash = HashText(content.text);
        if (content.state == FileState::Read) {
            m_store = KeyStore::Parse(content.text);
            ++m_parses;
        } else {
            m_store = KeyStore();
        }
        m_valid = true;
    }

    std::mutex m_mutex;
    bool m_valid = false;
    Target m_target;
    std::optional<FileStamp> m_stamp;
    std::size_t m_hash = 0;
    std::int64_t m_readAt = 0;
    KeyStore m_store;
    std::atomic<std::size_t> m_parses{0};
};

StoreCache& Cache() {
    static StoreCache cache;
    return cache;
}

std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

} // namespace

void ReadStore(const std::function<void(const KeyStore&)>& read) {
    StoreCache& cache = Cache();
    std::lock_guard lock(cache.Mutex());
    cache.Refresh();
    read(cache.Store());
}

bool UpdateStore(const std::function<bool(KeyStore&)>& change) {
    const std::string folder = StoreFolder();
    if (g_mkdir_with_parents(folder.c_str(), 0700) != 0)
        return false;

    // The store itself is replaced by rename, so the lock lives in a file of its own.
    const std::string lockPath = folder + "/registry.lock";
    UniqueFd lock(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!lock.valid())
        return false;
    while (::flock(lock.get(), LOCK_EX) != 0) {
        if (errno != EINTR)
            return false;
    }

    StoreCache& cache = Cache();
    std::lock_guard guard(cache.Mutex());
    const Target target = cache.Refresh();
    // What cannot be read whole is not ours to replace.
    if (target.state == FileState::Unusable)
        return false;
    if (!change(cache.Store()))
        return true;
    const std::string text = cache.Store().ToText();
    // From here on the store holds what the file may not: read it again next time.
    cache.Invalidate();

    const std::string targetFolder = FolderOf(target.path);
    const std::string name = target.path.substr(target.path.rfind('/') + 1);
    std::string temp = targetFolder + "/." + name + ".XXXXXX";
    UniqueFd out(::mkostemp(temp.data(), O_CLOEXEC));
    if (!out.valid())
        return false;
    int err = 0;
    errno = 0;
    if (!platform::WriteAll(out.get(), text) || ::fsync(out.get()) != 0)
        err = errno ? errno : EIO;
    if (!out.Reset() && err == 0)
        err = errno;
    if (err == 0 && ::rename(temp.c_str(), target.path.c_str()) != 0)
        err = errno;
    if (err != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    cache.Written(target.path, text);
    // Make the rename itself durable.
    UniqueFd dir(::open(targetFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.valid())
        ::fsync(dir.get());
    return true;
}

std::size_t ParseCount() {
    return Cache().Parses();
}

} // namespace settings
