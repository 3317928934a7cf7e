#include "settings.h"

#include <glib.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace settings {

namespace {

// A larger file is not a settings file: it reads as empty and is never replaced.
constexpr std::size_t kMaxFileSize = 1u << 20;
constexpr GKeyFileFlags kLoadFlags =
    static_cast<GKeyFileFlags>(G_KEY_FILE_KEEP_COMMENTS | G_KEY_FILE_KEEP_TRANSLATIONS);
// The file of earlier versions, in the same folder, and its groups' common part.
constexpr char kOldName[] = "registry";
constexpr std::string_view kOldGroupPrefix = "Software\\Quor\\Pemblor\\";

struct KeyFileUnref {
    void operator()(GKeyFile* file) const { g_key_file_unref(file); }
};
using KeyFilePtr = std::unique_ptr<GKeyFile, KeyFileUnref>;

class UniqueFd {
public:
    explicit UniqueFd(int fd) : m_fd(fd) {}
    ~UniqueFd() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

enum class FileState {
    Missing,  // nothing at the path: reads as empty, may be created
    Read,     // read whole
    Unusable, // cannot be read whole: reads as empty, never replaced
};

struct FileContent {
    FileState state = FileState::Unusable;
    std::string path; // where the content lives: the path, or a symlink's target
    std::string text;
};

// The regular file at `path` or at the end of the symlink there, read whole
// when it holds at most kMaxFileSize bytes.
FileContent ReadFile(const std::string& path) {
    FileContent content{FileState::Unusable, path, {}};
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        if (errno == ENOENT)
            content.state = FileState::Missing;
        return content;
    }
    if (S_ISLNK(st.st_mode)) {
        const std::unique_ptr<char, decltype(&std::free)> target(::realpath(path.c_str(), nullptr),
                                                                 &std::free);
        if (!target)
            return content;
        content.path = target.get();
    }
    // O_NONBLOCK keeps a FIFO in the file's place from blocking the open.
    const UniqueFd fd(::open(content.path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
        static_cast<std::size_t>(st.st_size) > kMaxFileSize)
        return content;
    // One byte more than the limit tells a file that has grown past it.
    content.text.resize(kMaxFileSize + 1);
    std::size_t used = 0;
    for (ssize_t n = -1; n != 0 && used < content.text.size();) {
        n = ::read(fd.get(), content.text.data() + used, content.text.size() - used);
        if (n < 0 && errno != EINTR)
            return content;
        used += n > 0 ? static_cast<std::size_t>(n) : 0;
    }
    if (used > kMaxFileSize)
        return content;
    content.text.resize(used);
    content.state = FileState::Read;
    return content;
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && g_ascii_isspace(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && g_ascii_isspace(s.back()))
        s.remove_suffix(1);
    return s;
}

// Splits off the first line of `text` (without its LF).
std::string_view NextLine(std::string_view& text) {
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    return line;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && g_ascii_strncasecmp(a.data(), b.data(), a.size()) == 0;
}

bool LoadInto(GKeyFile* file, std::string_view text) {
    return g_key_file_load_from_data(file, text.data(), text.size(), kLoadFlags, nullptr);
}

// The lines of a text the parser refuses as a whole that it takes each on its
// own, without the values under a header it refuses or before any header.
std::string Salvage(std::string_view text) {
    const KeyFilePtr probe(g_key_file_new());
    std::string kept;
    bool inGroup = false;
    while (!text.empty()) {
        const std::string_view line = NextLine(text);
        const std::string_view start = Trim(line);
        const bool blank = start.empty() || start.front() == '#';
        const bool header = !blank && start.front() == '[';
        // A header without its bracket or a value line without '=' is refused unseen.
        const bool good =
            (header ? start.back() == ']' : blank || start.find('=') != std::string_view::npos) &&
            line.find('\0') == std::string_view::npos &&
            LoadInto(probe.get(), (header || blank ? "" : "[g]\n") + std::string(line));
        if (header)
            inGroup = good;
        if (good && (blank || inGroup))
            (kept += line) += '\n';
    }
    return kept;
}

// The key file of `content`: empty when it was not read, what the parser takes
// of a damaged one.
KeyFilePtr Parse(const FileContent& content) {
    KeyFilePtr file(g_key_file_new());
    if (content.state != FileState::Read ||
        (content.text.find('\0') == std::string::npos && LoadInto(file.get(), content.text)))
        return file;
    file.reset(g_key_file_new());
    if (!LoadInto(file.get(), Salvage(content.text)))
        file.reset(g_key_file_new());
    return file;
}

Settings FromKeyFile(GKeyFile* file) {
    Settings settings;
    for (std::size_t i = 0; i < kSettings.size(); ++i) {
        GError* error = nullptr;
        const gint n = g_key_file_get_integer(file, kSettings[i].group, kSettings[i].name, &error);
        if (error)
            g_error_free(error);
        else
            settings.Set(static_cast<Setting>(i), n);
    }
    return settings;
}

// Stores in `file` each value that `after` sets to other than `before` has.
void Apply(GKeyFile* file, const Settings& before, const Settings& after) {
    for (std::size_t i = 0; i < kSettings.size(); ++i) {
        const auto value = after.Get(static_cast<Setting>(i));
        if (value && value != before.Get(static_cast<Setting>(i)))
            g_key_file_set_integer(file, kSettings[i].group, kSettings[i].name, *value);
    }
}

std::string OldPath() {
    return StoreFolder() + "/" + kOldName;
}

// The "dword:" values of the earlier file's Display and ToolBar keys (group and
// value names in any case, one to eight hex digits read as a signed 32-bit
// number); none when that file cannot be read whole.
std::optional<Settings> ReadOld() {
    const FileContent content = ReadFile(OldPath());
    if (content.state != FileState::Read)
        return std::nullopt;
    Settings settings;
    std::string_view text = content.text;
    std::string_view group; // below the product key; empty outside its subkeys
    while (!text.empty()) {
        const std::string_view line = Trim(NextLine(text));
        if (line.starts_with('[')) {
            const std::string_view path =
                line.ends_with(']') ? line.substr(1, line.size() - 2) : "";
            const bool below =
                path.size() > kOldGroupPrefix.size() &&
                EqualsNoCase(path.substr(0, kOldGroupPrefix.size()), kOldGroupPrefix);
            group = below ? path.substr(kOldGroupPrefix.size()) : std::string_view();
            continue;
        }
        const std::size_t equals = line.find('=');
        const std::string_view value =
            equals == std::string_view::npos ? "" : Trim(line.substr(equals + 1));
        if (group.empty() || !value.starts_with("dword:") || value.size() > 14)
            continue;
        std::uint32_t n = 0;
        const auto [end, error] =
            std::from_chars(value.data() + 6, value.data() + value.size(), n, 16);
        if (value.size() == 6 || error != std::errc() || end != value.data() + value.size())
            continue;
        const std::string_view name = Trim(line.substr(0, equals));
        for (std::size_t i = 0; i < kSettings.size(); ++i) {
            if (EqualsNoCase(group, kSettings[i].group) && EqualsNoCase(name, kSettings[i].name))
                settings.Set(static_cast<Setting>(i), static_cast<std::int32_t>(n));
        }
    }
    return settings;
}

bool WriteFile(const std::string& path, GKeyFile* file) {
    gsize length = 0;
    const std::unique_ptr<gchar, decltype(&g_free)> text(g_key_file_to_data(file, &length, nullptr),
                                                         &g_free);
    return text && g_file_set_contents_full(
                       path.c_str(), text.get(), static_cast<gssize>(length),
                       static_cast<GFileSetContentsFlags>(G_FILE_SET_CONTENTS_CONSISTENT |
                                                          G_FILE_SET_CONTENTS_DURABLE),
                       0600, nullptr);
}

} // namespace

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
    return StoreFolder() + "/pemblor.conf";
}

Settings Load() {
    const FileContent content = ReadFile(StorePath());
    if (content.state != FileState::Missing)
        return FromKeyFile(Parse(content).get());
    const std::optional<Settings> old = ReadOld();
    if (!old)
        return {};
    // Imported under the lock; what the earlier file holds when that fails.
    Settings now = *old;
    Update([&](Settings& settings) { now = settings; });
    return now;
}

bool Update(const std::function<void(Settings&)>& change) {
    if (g_mkdir_with_parents(StoreFolder().c_str(), 0700) != 0)
        return false;
    // The file itself is replaced by rename, so the lock lives in a file of its own.
    const UniqueFd lock(
        ::open((StorePath() + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (lock.get() < 0)
        return false;
    while (::flock(lock.get(), LOCK_EX) != 0) {
        if (errno != EINTR)
            return false;
    }
    const FileContent content = ReadFile(StorePath());
    // What cannot be read whole is not ours to replace.
    if (content.state == FileState::Unusable)
        return false;
    const KeyFilePtr file = Parse(content);
    const Settings stored = FromKeyFile(file.get());
    // Without a file yet, the earlier file's values come over, once.
    const std::optional<Settings> imported =
        content.state == FileState::Missing ? ReadOld() : std::nullopt;
    Settings settings = imported.value_or(stored);
    change(settings);
    if (!imported && settings == stored)
        return true;
    Apply(file.get(), stored, settings);
    // The earlier file stays as it was, for an earlier version.
    return WriteFile(content.path, file.get());
}

} // namespace settings
