#include "web_sandbox.h"

#include "runtime_folder.h"
#include "text_file.h"

#include <gdk/gdk.h>
#include <glib.h>
#include <glib/gstdio.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>

namespace platform {

namespace {

struct GFreeDeleter {
    void operator()(gpointer p) const { g_free(p); }
};
using GCharPtr = std::unique_ptr<char, GFreeDeleter>;

std::string Canonical(const std::string& path) {
    GCharPtr canonical(g_canonicalize_filename(path.c_str(), nullptr));
    std::string text = canonical.get();
    // Symbolic links resolved where the folder exists: the engine binds what
    // the kernel finds at the path.
    if (std::unique_ptr<char, void (*)(void*)> real(realpath(text.c_str(), nullptr), std::free);
        real)
        text = real.get();
    return text;
}

// Whether `inner` is `outer` or lies below it.
bool Within(const std::string& inner, const std::string& outer) {
    if (outer == "/")
        return true;
    return inner.compare(0, outer.size(), outer) == 0 &&
           (inner.size() == outer.size() || inner[outer.size()] == '/');
}

std::string WithoutSlash(std::string path) {
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

// Runs bwrap with the engine's layout in small: a fresh root, a fresh /tmp,
// the runtime folder made, the read-only folders, then a file bound in the
// runtime folder's webkitgtk/ and the cache folder bound, as the engine does.
// Empty when that works; else what went wrong.
std::string TryLayout(const char* bwrap, const std::vector<std::string>& folders,
                      const std::vector<std::string>& enginePlaces) {
    std::vector<std::string> args = {bwrap};
    for (const char* tree : {"/usr", "/lib", "/lib64", "/bin", "/etc"}) {
        args.insert(args.end(), {"--ro-bind-try", tree, tree});
    }
    args.insert(args.end(), {"--proc", "/proc", "--dev", "/dev", "--tmpfs", "/tmp"});
    if (!enginePlaces.empty())
        args.insert(args.end(), {"--dir", enginePlaces.front()});
    for (const std::string& folder : folders)
        args.insert(args.end(), {"--ro-bind", folder, folder});
    if (!enginePlaces.empty())
        args.insert(args.end(),
                    {"--ro-bind", "/dev/null", enginePlaces.front() + "/webkitgtk/pemblor-probe"});
    for (std::size_t i = 1; i < enginePlaces.size(); ++i)
        args.insert(args.end(), {"--bind-try", enginePlaces[i], enginePlaces[i]});
    args.insert(args.end(), {"--unshare-all", "--die-with-parent", "true"});
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    gint status = -1;
    GError* error = nullptr;
    const bool ran =
        g_spawn_sync(nullptr, argv.data(), nullptr,
                     GSpawnFlags(G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL), nullptr,
                     nullptr, nullptr, nullptr, &status, &error);
    std::string why;
    if (!ran)
        why = error ? error->message : "bwrap does not start";
    else if (!g_spawn_check_wait_status(status, nullptr))
        why = "bwrap cannot make its namespaces and mounts here";
    if (error)
        g_error_free(error);
    return why;
}

// Why the web process could not reach the display from inside the sandbox,
// where it has no network and sees only the engine's own binds: a display
// over TCP, a missing X socket, a Wayland socket given by a full path or
// not in the runtime folder. Empty when it can.
std::string DisplayUnreachable() {
    GdkDisplay* display = gdk_display_get_default();
    const std::string type = display ? G_OBJECT_TYPE_NAME(display) : "";
    if (type == "GdkWaylandDisplay") {
        const char* name = std::getenv("WAYLAND_DISPLAY");
        const std::string socket = name && *name ? name : "wayland-0";
        if (socket[0] == '/')
            return "the Wayland display is named by a full path (" + socket + ")";
        const std::string path = std::string(g_get_user_runtime_dir()) + "/" + socket;
        if (!g_file_test(path.c_str(), G_FILE_TEST_EXISTS))
            return "the Wayland socket " + path + " is missing";
        return {};
    }
    if (type == "GdkX11Display") {
        const std::string name = gdk_display_get_name(display);
        // ":N" or ":N.S", or "unix:N": a local socket in /tmp/.X11-unix.
        std::string rest = name.rfind("unix:", 0) == 0 ? name.substr(4) : name;
        if (rest.empty() || rest[0] != ':')
            return "the X display " + name + " is reached over the network";
        const std::string number = rest.substr(1, rest.find('.') - 1);
        const std::string path = "/tmp/.X11-unix/X" + number;
        if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos ||
            !g_file_test(path.c_str(), G_FILE_TEST_EXISTS))
            return "the X display " + name + " has no socket in /tmp/.X11-unix";
    }
    return {};
}

SandboxPlan MakePlan() {
    SandboxPlan plan;
    GCharPtr bwrap(g_find_program_in_path("bwrap"));
    GCharPtr proxy(g_find_program_in_path("xdg-dbus-proxy"));
    if (!bwrap || !proxy) {
        plan.whyNot = std::string(!bwrap ? "bwrap" : "xdg-dbus-proxy") + " is not installed";
        return plan;
    }
    if (plan.whyNot = DisplayUnreachable(); !plan.whyNot.empty())
        return plan;
    const std::string pageFolder = WithoutSlash(GetTempPath());
    std::vector<std::string> others;
    others.emplace_back("/tmp");
    GCharPtr current(g_get_current_dir());
    others.emplace_back(current.get());
    const std::string home = g_get_home_dir();
    if (GDir* dir = g_dir_open(home.c_str(), 0, nullptr)) {
        while (const char* name = g_dir_read_name(dir))
            if (name[0] != '.')
                others.push_back(home + "/" + name);
        g_dir_close(dir);
    }
    for (const char* media : {"/media", "/mnt", "/run/media"})
        others.emplace_back(media);
    const std::vector<std::string> places = EngineOwnedPlaces();
    plan.readOnlyFolders = SafeSandboxFolders(pageFolder, others, places, home);
    if (plan.readOnlyFolders.empty()) {
        plan.whyNot = "the folder of the page files, " + pageFolder +
                      ", holds the engine's runtime folder " + places.front();
        return plan;
    }
    // The same layout is tried once.
    static std::map<std::vector<std::string>, std::string> tried;
    std::vector<std::string> layout = plan.readOnlyFolders;
    layout.insert(layout.end(), places.begin(), places.end());
    layout.emplace_back(std::to_string(plan.readOnlyFolders.size()));
    auto found = tried.find(layout);
    if (found == tried.end())
        found = tried.emplace(layout, TryLayout(bwrap.get(), plan.readOnlyFolders, places)).first;
    plan.whyNot = found->second;
    plan.usable = plan.whyNot.empty();
    if (!plan.usable)
        plan.readOnlyFolders.clear();
    return plan;
}

} // namespace

std::vector<std::string> EngineOwnedPlaces() {
    // The engine asks GLib, which gives the cache folder when XDG_RUNTIME_DIR
    // is unset. The cache folder in its own right is bound where it is.
    std::vector<std::string> places = {Canonical(g_get_user_runtime_dir())};
    if (const std::string cache = Canonical(g_get_user_cache_dir()); cache != places[0])
        places.push_back(cache);
    return places;
}

std::vector<std::string> SafeSandboxFolders(const std::string& pageFolder,
                                            const std::vector<std::string>& others,
                                            const std::vector<std::string>& enginePlaces,
                                            const std::string& home) {
    std::vector<std::string> folders;
    const std::string ownRuntime = Canonical(WithoutSlash(RuntimeFolderPath()));
    const std::string homeFolder = home.empty() ? std::string() : Canonical(home);
    auto safe = [&](const std::string& folder) {
        for (const char* refused : {"/", "/proc", "/sys", "/dev", "/home", "/root", "/run"})
            if (folder == refused)
                return false;
        for (const char* system : {"/proc", "/sys", "/dev"})
            if (Within(folder, system))
                return false;
        if (!homeFolder.empty() && folder == homeFolder)
            return false;
        // The runtime folder is made and bound into; inside it are the
        // windows' sockets and records.
        if (!enginePlaces.empty() &&
            (Within(enginePlaces[0], folder) || Within(folder, enginePlaces[0])))
            return false;
        return !Within(folder, ownRuntime);
    };
    auto add = [&](const std::string& path) {
        if (path.empty() || path[0] != '/' || !g_file_test(path.c_str(), G_FILE_TEST_IS_DIR))
            return false;
        const std::string folder = Canonical(path);
        if (!safe(folder))
            return false;
        if (std::find(folders.begin(), folders.end(), folder) == folders.end())
            folders.push_back(folder);
        return true;
    };
    if (!add(pageFolder))
        return {};
    for (const std::string& path : others)
        add(path);
    return folders;
}

SandboxPlan WebSandbox() {
    SandboxPlan plan = MakePlan();
    // Each reason once, however many views are made.
    static std::set<std::string> said;
    if (!plan.usable && said.insert(plan.whyNot).second)
        std::fprintf(stderr, "pemblor: the web process runs without its sandbox: %s\n",
                     plan.whyNot.c_str());
    return plan;
}

void RemoveSandboxRecords(bool deadOnly) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || runtime[0] != '/')
        return;
    const std::string folder = std::string(runtime) + "/.flatpak";
    GDir* dir = g_dir_open(folder.c_str(), 0, nullptr);
    if (!dir)
        return;
    const std::string own = "webkit-" + std::to_string(::getpid()) + "-";
    while (const char* name = g_dir_read_name(dir)) {
        // webkit-PID-N, PID being the process that started the sandbox.
        const std::string entry = name;
        if (entry.rfind("webkit-", 0) != 0)
            continue;
        char* end = nullptr;
        errno = 0;
        const long pid = std::strtol(entry.c_str() + 7, &end, 10);
        if (errno != 0 || pid <= 0 || end == entry.c_str() + 7 || *end != '-' ||
            !g_ascii_isdigit(end[1]))
            continue;
        if (deadOnly ? (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH)
                     : entry.rfind(own, 0) != 0)
            continue;
        // Only the engine's record file, never anything else found there.
        const std::string path = folder + "/" + entry;
        GStatBuf info;
        if (g_lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) ||
            info.st_uid != ::getuid())
            continue;
        if (GDir* record = g_dir_open(path.c_str(), 0, nullptr)) {
            while (const char* file = g_dir_read_name(record))
                if (g_strcmp0(file, "bwrapinfo.json") == 0)
                    g_remove((path + "/" + file).c_str());
            g_dir_close(record);
        }
        g_rmdir(path.c_str());
    }
    g_dir_close(dir);
}

} // namespace platform
