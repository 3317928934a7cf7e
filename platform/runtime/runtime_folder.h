// The private runtime folder of this user, shared by all copies of the program:
// $XDG_RUNTIME_DIR/pemblor when XDG_RUNTIME_DIR names an absolute path, else
// /tmp/pemblor-UID. It is made with mode 0700 when missing and used only when it
// is a real folder (no symbolic link) owned by the user with mode 0700. When it
// cannot be used (another user made it first, say), a folder below the user's
// own cache folder that no one else can make takes its place; the first time
// in a process this is said on standard error.
#pragma once

#include <string>
#include <string_view>

namespace platform {

class RuntimeFolder {
public:
    RuntimeFolder() = default;
    ~RuntimeFolder();
    RuntimeFolder(RuntimeFolder&& other) noexcept;
    RuntimeFolder& operator=(RuntimeFolder&& other) noexcept;
    RuntimeFolder(const RuntimeFolder&) = delete;
    RuntimeFolder& operator=(const RuntimeFolder&) = delete;

    // Opens the folder, making it when missing, else the fall-back folder.
    // Error() tells why the first could not be used (an errno value: EPERM
    // for a folder of another owner or with another mode, ENOTDIR for anything
    // else, a symbolic link too); not open when neither can be used.
    static RuntimeFolder Open();
    // Whether the fall-back folder is the one open.
    bool IsFallback() const { return m_bFallback; }

    bool IsOpen() const { return m_fd >= 0; }
    // A descriptor of the folder for the *at() calls; valid while open.
    int Fd() const { return m_fd; }
    int Error() const { return m_nError; }
    // The folder's path with a trailing '/'.
    const std::string& Path() const { return m_path; }

private:
    static RuntimeFolder OpenAt(std::string path, bool makeParents);

    int m_fd = -1;
    int m_nError = 0;
    bool m_bFallback = false;
    std::string m_path;
};

// Where the runtime folder is, with a trailing '/', whether or not it exists.
std::string RuntimeFolderPath();

// The fall-back folder: ${XDG_STATE_HOME:-$HOME/.local/state}/pemblor/runtime-HOST/
// (never in the cache folder, which the web sandbox may write),
// HOST being this machine's name (a home may be shared between machines);
// empty when there is no home.
std::string RuntimeFallbackPath();

// What was said on standard error about the runtime folder, for the window to
// show; empty while the runtime folder itself has been used.
std::string RuntimeFolderNotice();
// The notice an earlier program image of this process said (before an exec):
// kept for the window and not said again.
void CarryRuntimeFolderNotice(std::string notice);

// A name for a new entry of the folder: `prefix` and 16 random hexadecimal
// digits.
std::string UniqueName(std::string_view prefix);

} // namespace platform
