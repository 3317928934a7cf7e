/*
 * Turns dropped data into local file paths. LocalPaths picks the parser by the target's info
 * number, and TextToLocalPaths hands its file: lines on to UriListToLocalPaths, so both routes
 * decide in the same place which URIs are local. Entries that do not qualify are left out without
 * an error, and order and duplicates are kept.
 */
#include "file_drop.h"

namespace file_drop {

const GtkTargetEntry kTargets[] = {
    {const_cast<gchar*>("text/uri-list"), 0, kUriList},
    {const_cast<gchar*>("text/plain;charset=utf-8"), 0, kText},
    {const_cast<gchar*>("UTF8_STRING"), 0, kText},
    {const_cast<gchar*>("text/plain"), 0, kText},
};
const guint kTargetCount = G_N_ELEMENTS(kTargets);

std::vector<std::string> UriListToLocalPaths(std::string_view uriList) {
    std::vector<std::string> paths;
    const std::string text(uriList);
    gchar** uris = g_uri_list_extract_uris(text.c_str());
    if (!uris)
        return paths;
    for (gchar** p = uris; *p; ++p) {
        gchar* hostname = nullptr;
        gchar* filename = g_filename_from_uri(*p, &hostname, nullptr);
        const bool local = !hostname || g_strcmp0(hostname, "localhost") == 0 ||
                           g_strcmp0(hostname, g_get_host_name()) == 0;
        if (filename && local)
            paths.emplace_back(filename);
        g_free(filename);
        g_free(hostname);
    }
    g_strfreev(uris);
    return paths;
}

std::vector<std::string> TextToLocalPaths(std::string_view text) {
    std::vector<std::string> paths;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string line(text.substr(start, end - start));
        // One past the newline; after a last line without one this is text.size() + 1, which ends
        // the loop.
        start = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.rfind("file:", 0) == 0) {
            std::vector<std::string> named = UriListToLocalPaths(line);
            paths.insert(paths.end(), named.begin(), named.end());
        } else if (g_path_is_absolute(line.c_str()) && line.find('\0') == std::string::npos &&
                   g_file_test(line.c_str(), G_FILE_TEST_EXISTS)) {
            // A line holding a NUL does not get here, since the GLib tests see only the part
            // before it.
            paths.push_back(std::move(line));
        }
    }
    return paths;
}

std::vector<std::string> LocalPaths(GtkSelectionData* data, guint info) {
    const guchar* bytes = gtk_selection_data_get_data(data);
    const gint length = gtk_selection_data_get_length(data);
    if (!bytes || length <= 0)
        return {};
    if (info == kText) {
        std::vector<std::string> files;
        // GTK converts the text to UTF-8 in a new buffer, which is freed here; null when it
        // cannot.
        if (guchar* text = gtk_selection_data_get_text(data)) {
            files = TextToLocalPaths(reinterpret_cast<const char*>(text));
            g_free(text);
        }
        return files;
    }
    return UriListToLocalPaths(std::string_view(reinterpret_cast<const char*>(bytes), length));
}

} // namespace file_drop
