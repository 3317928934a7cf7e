/*
 * Decides whether an attachment may be opened by putting several content types through one table
 * of refused types. JudgeAttachment gathers four of them, from the name, the bytes, both together
 * and the declaration, and Refusal turns a type into a reason or an empty string. The first reason
 * found ends the search, and openable is simply the absence of one.
 */
#include "attachment_type.h"

#include <gio/gio.h>
#include <glib/gi18n.h>

#include <memory>

namespace {

struct GFreeDeleter {
    void operator()(gchar* p) const { g_free(p); }
};
using GCharPtr = std::unique_ptr<gchar, GFreeDeleter>;

// The types that run something when opened, and why each is refused.
struct RunningType {
    const char* type; // itself or any type derived from it
    // Marked with N_ only, so this and what Refusal returns is the untranslated message id.
    const char* reason;
};
constexpr RunningType kRunningTypes[] = {
    {"application/x-executable", N_("it is a program or a script")},
    {"application/x-sharedlib", N_("it is a program library")},
    {"application/x-pie-executable", N_("it is a program")},
    {"application/x-ms-dos-executable", N_("it is a Windows program")},
    {"application/x-msdownload", N_("it is a Windows program")},
    {"application/vnd.microsoft.portable-executable", N_("it is a Windows program")},
    {"application/x-msi", N_("it is a Windows installer")},
    {"application/x-ms-shortcut", N_("it is a Windows shortcut")},
    {"application/x-bat", N_("it is a Windows script")},
    {"text/vbscript", N_("it is a Windows script")},
    {"application/x-desktop", N_("it is a desktop entry that starts a program")},
    {"application/x-java-archive", N_("it is a Java program")},
    {"application/x-java-jnlp-file", N_("it starts a Java program")},
    {"application/vnd.appimage", N_("it is a program")},
    {"application/x-iso9660-appimage", N_("it is a program")},
    {"application/x-shellscript", N_("it is a script")},
};

// The reason a type is refused; empty when it is not.
std::string Refusal(const std::string& type) {
    if (type.empty())
        return {};
    if (g_str_has_prefix(type.c_str(), "inode/"))
        return N_("it is a folder or a special file");
    if (g_str_has_prefix(type.c_str(), "x-scheme-handler/"))
        return N_("it is a link handed to another program");
    // The first match wins, so a type derived from two entries gets the earlier one's reason.
    for (const RunningType& running : kRunningTypes)
        if (g_content_type_is_a(type.c_str(), running.type))
            return running.reason;
    return {};
}

std::string Guess(const char* name, std::string_view head) {
    // A null name leaves the bytes alone to decide, an empty head the name alone.
    GCharPtr type(g_content_type_guess(name, reinterpret_cast<const guchar*>(head.data()),
                                       head.size(), nullptr));
    return type ? type.get() : "";
}

} // namespace

AttachmentKind JudgeAttachment(std::string_view name, std::string_view declaredType,
                               std::string_view head) {
    const std::string fileName(name);
    head = head.substr(0, kAttachmentHeadSize);
    AttachmentKind kind;
    kind.type = Guess(fileName.c_str(), head);
    // A script, whatever the name says and whichever program it names.
    if (head.starts_with("#!"))
        kind.reason = N_("it is a program or a script");
    // The combined guess can hide what one source shows, so each is judged by itself too: with
    // image/png declared, the name run.desktop still gets the attachment refused.
    for (const std::string& type : {kind.type, std::string(declaredType),
                                    Guess(fileName.c_str(), {}), Guess(nullptr, head)}) {
        if (!kind.reason.empty())
            break;
        kind.reason = Refusal(type);
    }
    kind.openable = kind.reason.empty();
    return kind;
}
