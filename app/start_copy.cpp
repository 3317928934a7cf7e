/*
 * Decides whether a start gives its file to a running window, and carries that decision across an
 * exec when it does not. The instance lock tells a first copy from a later one; a later copy, with
 * recycling on, turns its arguments into one text and passes it to a window. Otherwise
 * WindowCommandLine packs the lock's descriptor, the notice and the arguments into a command line,
 * which ParseWindowCommandLine unpacks in the new program. Those two must agree on the order and
 * spelling of the leading options.
 */
#include "start_copy.h"

#include <glib.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>

#include "settings.h"

namespace {

// Arrays, not pointers: the parser takes sizeof less one as the prefix length.
constexpr char kLockFdOption[] = "--lock-fd=";
constexpr char kNoticeOption[] = "--runtime-notice=";

bool StartsWith(const std::string& text, const char* prefix) {
    return text.rfind(prefix, 0) == 0;
}

} // namespace

// Lets an unquoted name with spaces arrive whole: "my" and "mail.eml" become "my mail.eml".
std::string JoinedArguments(const std::vector<std::string>& args) {
    std::string joined;
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (i > 1)
            joined += ' ';
        joined += args[i];
    }
    return joined;
}

std::string HandOverText(const std::string& joined) {
    if (joined.empty() || joined.front() == '/')
        return joined;
    struct stat st {};
    // A URI normally fails this test and so is passed on unchanged.
    if (::stat(joined.c_str(), &st) != 0)
        return joined;
    // No working directory (it was deleted): the text goes as it is.
    std::error_code ec;
    const std::filesystem::path cwd = std::filesystem::current_path(ec);
    if (ec || !cwd.is_absolute())
        return joined;
    return (cwd / joined).string();
}

void HandOverToWindow(platform::RunningWindow& window, const std::string& joined) {
    // The window restores itself; a failure is not reported.
    if (!window.HandOver(joined))
        g_debug("hand-over to %s failed", window.Name().c_str());
}

bool HandsOverToRunningWindow(const std::vector<std::string>& args, platform::InstanceLock& lock) {
    lock.Create(kInstanceMutexName);
    if (!lock.AlreadyExisted())
        return false;
    // Read only once another copy is known to hold the lock; a first start never gets here.
    if (settings::Load().Value(settings::Setting::RecycleWindow) == 0)
        return false;
    const std::string joined = HandOverText(JoinedArguments(args));
    // The most recently active window only.
    platform::VisitRunningWindows([&joined](platform::RunningWindow& window) {
        HandOverToWindow(window, joined);
        return false;
    });
    return true;
}

std::vector<std::string> WindowCommandLine(const WindowStart& start) {
    std::vector<std::string> line;
    line.push_back(start.args.empty() ? std::string("pemblor") : start.args.front());
    line.push_back(kLockFdOption + std::to_string(start.nLockFd));
    // Added even when the notice is empty, since the parser finds each option by its position.
    line.push_back(kNoticeOption + start.notice);
    line.emplace_back("--");
    if (!start.args.empty())
        line.insert(line.end(), start.args.begin() + 1, start.args.end());
    return line;
}

std::optional<WindowStart> ParseWindowCommandLine(const std::vector<std::string>& argv) {
    if (argv.size() < 4 || !StartsWith(argv[1], kLockFdOption) ||
        !StartsWith(argv[2], kNoticeOption) || argv[3] != "--")
        return std::nullopt;
    const std::string number = argv[1].substr(sizeof kLockFdOption - 1);
    char* end = nullptr;
    errno = 0;
    const long fd = std::strtol(number.c_str(), &end, 10);
    // strtol reads an empty text as 0 without complaint, hence the separate test; "7x" is caught
    // by *end, an overflow by errno. -1 is valid and means no lock.
    if (number.empty() || *end || errno || fd < -1 || fd > 1 << 20)
        return std::nullopt;
    WindowStart start;
    start.nLockFd = static_cast<int>(fd);
    start.notice = argv[2].substr(sizeof kNoticeOption - 1);
    start.args.push_back(argv[0]);
    start.args.insert(start.args.end(), argv.begin() + 4, argv.end());
    return start;
}
