// pemblor: the mail file viewer as the user starts it. It decides with GLib
// and GIO alone whether a running window takes the file; only a start that
// opens a window runs the window program (pemblor-window), which brings up
// the toolkit and the web engine, in its place.
#include <glib.h>
#include <glib/gi18n.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "runtime_folder.h"
#include "start_copy.h"
#include "text_domain.h"

namespace {

using GCharPtr = std::unique_ptr<char, decltype(&g_free)>;

bool IsBelow(const std::string& path, const std::string& folder) {
    return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
           path[folder.size()] == '/';
}

// The window program: where the install put it relative to this program; for
// a program of the build tree only, the tree's own. An installed program never
// takes the build tree's copy. Empty when it is missing.
std::string WindowProgram() {
    GCharPtr self(g_file_read_link("/proc/self/exe", nullptr), g_free);
    if (!self)
        return {};
    GCharPtr bin(g_path_get_dirname(self.get()), g_free);
    std::vector<std::string> candidates;
    GCharPtr installed(
        g_build_filename(bin.get(), PEMBLOR_WINDOW_FROM_BINDIR, PEMBLOR_WINDOW_FILE, nullptr),
        g_free);
    candidates.emplace_back(installed.get());
    const std::unique_ptr<char, void (*)(void*)> tree(realpath(PEMBLOR_BUILD_TREE, nullptr),
                                                      std::free);
    if (tree && IsBelow(self.get(), tree.get()))
        candidates.emplace_back(PEMBLOR_WINDOW_BUILT);
    for (const std::string& program : candidates) {
        if (g_file_test(program.c_str(), G_FILE_TEST_IS_REGULAR) &&
            g_file_test(program.c_str(), G_FILE_TEST_IS_EXECUTABLE))
            return program;
    }
    return {};
}

} // namespace

int main(int argc, char** argv) {
    platform::BindTextDomain();
    g_set_prgname(PEMBLOR_APP_ID);
    std::vector<std::string> args(argv, argv + argc);
    if (args.empty())
        args.emplace_back("pemblor");
    platform::InstanceLock lock;
    if (HandsOverToRunningWindow(args, lock))
        return 0;

    const std::string program = WindowProgram();
    if (program.empty()) {
        std::fprintf(stderr, _("pemblor: the window program %s is missing\n"), PEMBLOR_WINDOW_FILE);
        return 1;
    }
    // The same process goes on as the window, the lock held across the exec.
    WindowStart start;
    start.nLockFd = lock.KeepAcrossExec();
    start.notice = platform::RuntimeFolderNotice();
    start.args = std::move(args);
    std::vector<std::string> line = WindowCommandLine(start);
    std::vector<char*> cline;
    for (std::string& arg : line)
        cline.push_back(arg.data());
    cline.push_back(nullptr);
    ::execv(program.c_str(), cline.data());
    const int error = errno;
    std::fprintf(stderr, _("pemblor: cannot start %s: %s\n"), program.c_str(), g_strerror(error));
    return 1;
}
