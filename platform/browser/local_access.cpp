/*
 * Judges each request of a page by its scheme and, for file: URIs, by the canonical path behind
 * it. A LocalAccess crosses to the web process as a GVariant and becomes a LocalAccessRules there,
 * whose constructor resolves the listed paths once. MayRequest turns the URI into a path, passes
 * it through ReadableFile and then asks IsPageDocument and the rules. Both sides of every rule
 * comparison are resolved paths, so symbolic links and ".." parts are gone before prefixes are
 * compared.
 */
#include "local_access.h"

#include "html_pieces.h"
#include "text_pieces.h"

#include <glib.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace platform {

namespace {

struct GFreeDeleter {
    void operator()(gpointer p) const { g_free(p); }
};
using GCharPtr = std::unique_ptr<char, GFreeDeleter>;

// Matches whole path components: "/proc" covers "/proc" and "/proc/1" but not "/process". An equal
// prefix means path has at least n characters, so path[n] is read only where it exists.
bool IsBelow(const std::string& path, const char* folder) {
    const std::size_t n = std::strlen(folder);
    return path.compare(0, n, folder) == 0 && (path.size() == n || path[n] == '/');
}

// Kernel file systems whose "regular" files never end or change as read.
bool IsKernelFileSystem(const std::string& path) {
    struct statfs fs {};
    // A file system that cannot be queried counts as a kernel one, so the file is refused.
    if (statfs(path.c_str(), &fs) != 0)
        return true;
    switch (static_cast<unsigned long>(fs.f_type)) {
    case PROC_SUPER_MAGIC:
    case SYSFS_MAGIC:
    case DEBUGFS_MAGIC:
    case TRACEFS_MAGIC:
    case SECURITYFS_MAGIC:
    case CGROUP_SUPER_MAGIC:
    case CGROUP2_SUPER_MAGIC:
    case BPF_FS_MAGIC:
    case DEVPTS_SUPER_MAGIC:
    case EFIVARFS_MAGIC:
        return true;
    default:
        return false;
    }
}

std::string Resolve(const std::string& path) {
    if (path.empty() || path[0] != '/')
        return {};
    char buf[PATH_MAX];
    if (!realpath(path.c_str(), buf))
        return {};
    return buf;
}

bool HasScheme(const char* uri, const char* scheme) {
    const std::size_t n = std::strlen(scheme);
    return g_ascii_strncasecmp(uri, scheme, n) == 0 && uri[n] == ':';
}

// The URI up to its query or fragment: the part that names the file read.
std::string FilePart(const char* uri) {
    return std::string(uri, std::strcspn(uri, "?#"));
}

} // namespace

GVariant* LocalAccessToVariant(const LocalAccess& access) {
    GVariantBuilder files;
    g_variant_builder_init(&files, G_VARIANT_TYPE("as"));
    for (const std::string& file : access.files)
        g_variant_builder_add(&files, "s", file.c_str());
    // g_variant_new consumes the builder, so it is neither ended nor cleared here.
    return g_variant_new("(ass)", &files, access.folder.c_str());
}

LocalAccess LocalAccessFromVariant(GVariant* variant) {
    LocalAccess access;
    if (!variant || !g_variant_is_of_type(variant, G_VARIANT_TYPE("(ass)")))
        return access;
    GVariantIter* files = nullptr;
    const char* folder = nullptr;
    // The "&s" strings point into the variant and are copied before returning; the iterator is
    // allocated and must be freed.
    g_variant_get(variant, "(as&s)", &files, &folder);
    const char* file = nullptr;
    while (g_variant_iter_next(files, "&s", &file))
        access.files.emplace_back(file);
    g_variant_iter_free(files);
    access.folder = folder;
    return access;
}

std::string ReadableFile(const std::string& path) {
    std::string resolved = Resolve(path);
    if (resolved.empty() || IsBelow(resolved, "/proc") || IsBelow(resolved, "/sys") ||
        IsBelow(resolved, "/dev"))
        return {};
    struct stat st {};
    // The file system check also catches kernel mounts outside the three folders tested above.
    if (stat(resolved.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || IsKernelFileSystem(resolved))
        return {};
    return resolved;
}

LocalAccessRules::LocalAccessRules(const LocalAccess& access) {
    for (const std::string& file : access.files) {
        std::string readable = ReadableFile(file);
        if (!readable.empty())
            m_files.insert(std::move(readable));
    }
    std::string folder = Resolve(access.folder);
    struct stat st {};
    // The closing slash keeps "/home/a" from admitting "/home/ab/x"; "/" already has one.
    if (!folder.empty() && stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
        !IsBelow(folder, "/proc") && !IsBelow(folder, "/sys") && !IsBelow(folder, "/dev"))
        m_folder = folder == "/" ? folder : folder + "/";
}

bool LocalAccessRules::Allows(const std::string& readable) const {
    if (readable.empty())
        return false;
    if (m_files.count(readable))
        return true;
    // An empty m_folder would be a prefix of every path, hence the first test.
    return !m_folder.empty() && readable.size() > m_folder.size() &&
           readable.compare(0, m_folder.size(), m_folder) == 0;
}

bool MayRequest(const LocalAccessRules& rules, const char* uri, const char* pageUri) {
    if (!uri)
        return false;
    if (HasScheme(uri, "data") || HasScheme(uri, "cid") || HasScheme(uri, "about"))
        return true;
    // A page that the view serves in blocks: as a document only.
    if (HasScheme(uri, kTextPiecesScheme) || HasScheme(uri, kHtmlPiecesScheme))
        return pageUri && std::strcmp(uri, pageUri) == 0;
    if (!HasScheme(uri, "file"))
        return false;
    const std::string target = FilePart(uri);
    char* rawHost = nullptr;
    GCharPtr path(g_filename_from_uri(target.c_str(), &rawHost, nullptr));
    GCharPtr host(rawHost);
    if (!path || (host && g_ascii_strcasecmp(host.get(), "localhost") != 0))
        return false;
    // Checked before the document test, so even the page's own file must be a readable regular
    // file.
    const std::string readable = ReadableFile(path.get());
    if (readable.empty())
        return false;
    // The document itself: the window chose to show it.
    if (IsPageDocument(uri, pageUri))
        return true;
    return rules.Allows(readable);
}

// Compares spellings exactly, without decoding escapes or resolving paths.
bool IsPageDocument(const char* uri, const char* pageUri) {
    return uri && pageUri && FilePart(uri) == FilePart(pageUri);
}

} // namespace platform
