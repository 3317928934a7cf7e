#include "mail_actions.h"

#include <sys/stat.h>

#include <cstdio>
#include <set>

#include "mail_source.h"
#include "texts.h"

namespace {

std::string SpecialFolder(GUserDirectory directory) {
    const char* folder = g_get_user_special_dir(directory);
    if (folder && g_file_test(folder, G_FILE_TEST_IS_DIR))
        return folder;
    return g_get_home_dir();
}

// Whether anything stands at path, a dangling link too.
bool Exists(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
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

CMailActions::CMailActions() : m_pAlive(std::make_shared<CMailActions*>(this)) {}

CMailActions::~CMailActions() {
    Destroy();
}

void CMailActions::Create(GtkWindow* window, CMessagePane& pane) {
    m_pWindow = window;
    m_pPane = &pane;
}

void CMailActions::Destroy() {
    if (m_pFolderChooser) {
        g_signal_handlers_disconnect_by_data(m_pFolderChooser, this);
        gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(m_pFolderChooser));
        g_object_unref(m_pFolderChooser);
        m_pFolderChooser = nullptr;
    }
    m_pWindow = nullptr;
    m_pPane = nullptr;
}

void CMailActions::Report(const std::string& text) {
    m_strMessage = text;
    std::fprintf(stderr, "pemblor: %s\n", text.c_str());
    if (!m_pWindow)
        return;
    GtkWidget* dialog =
        gtk_message_dialog_new(m_pWindow, GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_WARNING,
                               GTK_BUTTONS_CLOSE, "%s", text.c_str());
    g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
    gtk_widget_show(dialog);
}

bool CMailActions::Reply(reply::Kind kind) {
    if (!m_pWindow || m_strMail.empty())
        return false;
    mail::MailSource source;
    if (!source.Open(m_strMail) || !source.Parse()) {
        Report(texts::Format(_("cannot read %s"), m_strMail.c_str()));
        return false;
    }
    const mail::MimePart root = source.root;
    source.Close();
    const reply::MailFacts facts = reply::ReadMailFacts(m_strMail, root);
    std::string error;
    if (reply::HandToMailProgram(facts, kind, m_strMail, m_pWindow, &error))
        return true;
    Report(texts::Format(_("cannot start the mail program: %s"), error.c_str()));
    return false;
}

void CMailActions::SaveAttachments() {
    if (!m_pWindow || !m_pPane || m_pPane->GetAttachments().empty())
        return;
    if (!m_pFolderChooser) {
        m_pFolderChooser =
            gtk_file_chooser_native_new(_("Save Attachments"), m_pWindow,
                                        GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, nullptr, nullptr);
        gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(m_pFolderChooser), TRUE);
        g_signal_connect(m_pFolderChooser, "response",
                         G_CALLBACK(+[](GtkNativeDialog* pDialog, gint response, gpointer self) {
                             auto* actions = static_cast<CMailActions*>(self);
                             if (response != GTK_RESPONSE_ACCEPT)
                                 return;
                             gchar* folder =
                                 gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(pDialog));
                             if (folder)
                                 actions->SaveAttachmentsTo(folder);
                             g_free(folder);
                         }),
                         this);
    }
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(m_pFolderChooser),
                                        SaveStartFolder().c_str());
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(m_pFolderChooser));
}

CMailActions::Clash CMailActions::AskOnClash(const std::string& name, const std::string& folder) {
    if (!m_pWindow)
        return Clash::Skip;
    gchar* shownFolder = g_filename_display_name(folder.c_str());
    GtkWidget* dialog = gtk_message_dialog_new(
        m_pWindow, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
        GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE, _("A file named “%s” already exists in %s."),
        name.c_str(), shownFolder);
    g_free(shownFolder);
    gtk_message_dialog_format_secondary_text(
        GTK_MESSAGE_DIALOG(dialog), "%s",
        _("Replace it, keep both (the attachment gets a numbered name) or skip this attachment?"));
    gtk_dialog_add_buttons(GTK_DIALOG(dialog), _("_Skip"), GTK_RESPONSE_CANCEL, _("_Keep Both"),
                           GTK_RESPONSE_NO, _("_Replace"), GTK_RESPONSE_YES, nullptr);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_NO);
    // The answer is needed before the next attachment: a loop of its own.
    const std::weak_ptr<CMailActions*> alive = m_pAlive;
    g_object_ref(dialog);
    const int response = gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
    g_object_unref(dialog);
    if (alive.expired())
        return Clash::Skip;
    switch (response) {
    case GTK_RESPONSE_YES:
        return Clash::Replace;
    case GTK_RESPONSE_NO:
        return Clash::KeepBoth;
    default:
        return Clash::Skip;
    }
}

int CMailActions::SaveAttachmentsTo(const std::string& folder) {
    if (!m_pPane || folder.empty())
        return 0;
    const std::weak_ptr<CMailActions*> alive = m_pAlive;
    const std::string mail = m_strMail;
    std::set<std::string> used; // the names of this run
    int saved = 0;
    const int count = static_cast<int>(m_pPane->GetAttachments().size());
    for (int i = 0; i < count; ++i) {
        // The user's answer may have come after the window went or moved on.
        if (alive.expired() || !m_pPane || m_strMail != mail ||
            i >= static_cast<int>(m_pPane->GetAttachments().size()))
            break;
        const std::string name =
            SafeFileName(m_pPane->GetAttachments()[static_cast<std::size_t>(i)].name);
        std::string chosen = name;
        for (int n = 2; used.count(chosen); ++n)
            chosen = NumberedName(name, n);
        std::string path = folder + "/" + chosen;
        if (Exists(path)) {
            struct stat info {};
            const bool bRegular = ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
            // A link or anything but a plain file is never written through.
            const Clash answer = bRegular ? AskOnClash(chosen, folder) : Clash::KeepBoth;
            if (alive.expired() || !m_pPane || m_strMail != mail)
                break;
            if (answer == Clash::Skip) {
                used.insert(chosen);
                continue;
            }
            if (answer == Clash::KeepBoth) {
                for (int n = 2; used.count(chosen) || Exists(folder + "/" + chosen); ++n)
                    chosen = NumberedName(name, n);
                path = folder + "/" + chosen;
            }
        }
        used.insert(chosen);
        if (m_pPane->SaveAttachment(i, path))
            ++saved;
    }
    return saved;
}
