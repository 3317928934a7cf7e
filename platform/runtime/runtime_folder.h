// The private runtime folder of this user, shared by all copies of the program:
// $XDG_RUNTIME_DIR/pemblor when XDG_RUNTIME_DIR names an absolute path, else
// /tmp/pemblor-UID. It is made with mode 0700 when missing and used only when it
// is a real folder (no symbolic link) owned by the user with mode 0700.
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

    // Opens the folder, making it when missing. Not open when it cannot be used;
    // Error() then tells why (an errno value: EPERM for a folder of another
    // owner or with another mode, ENOTDIR for anything else, a symbolic link
    // too).
    static RuntimeFolder Open();

    bool IsOpen() const { return m_fd >= 0; }
    // A descriptor of the folder for the *at() calls; valid while open.
    int Fd() const { return m_fd; }
    int Error() const { return m_nError; }
    // The folder's path with a trailing '/'.
    const std::string& Path() const { return m_path; }

private:
    int m_fd = -1;
    int m_nError = 0;
    std::string m_path;
};

// Where the runtime folder is, with a trailing '/', whether or not it exists.
std::string RuntimeFolderPath();

// A name for a new entry of the folder: `prefix` and 16 random hexadecimal
// digits.
std::string UniqueName(std::string_view prefix);

} // namespace platform
