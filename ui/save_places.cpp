#include "save_places.h"

#include <glib.h>

#include "message_pane.h"

namespace {

std::string SpecialFolder(GUserDirectory directory) {
    const char* folder = g_get_user_special_dir(directory);
    if (folder && g_file_test(folder, G_FILE_TEST_IS_DIR))
        return folder;
    return g_get_home_dir();
}

} // namespace

std::string SaveStartFolder() {
    return SpecialFolder(G_USER_DIRECTORY_DOWNLOAD);
}

std::string PrintFolder() {
    return SpecialFolder(G_USER_DIRECTORY_DOCUMENTS);
}

std::string FileNameForSubject(const std::string& subject) {
    std::string name = subject;
    for (char& c : name)
        if (c == '/' || c == '\\')
            c = '-';
    return SafeFileName(name, "message");
}

std::string PrintName(const std::string& path, const std::string& subject) {
    if (!subject.empty())
        return FileNameForSubject(subject);
    gchar* base = g_path_get_basename(path.c_str());
    std::string name = base;
    g_free(base);
    if (const std::size_t dot = name.rfind('.'); dot != std::string::npos && dot > 0)
        name.resize(dot);
    return SafeFileName(name, "message");
}

std::string NumberedName(const std::string& name, int n) {
    // The extension stays last: "report (2).pdf".
    const std::size_t dot = name.rfind('.');
    const bool bExtension = dot != std::string::npos && dot > 0 && name.size() - dot <= 32;
    const std::string stem = bExtension ? name.substr(0, dot) : name;
    const std::string extension = bExtension ? name.substr(dot) : std::string();
    return stem + " (" + std::to_string(n) + ")" + extension;
}
