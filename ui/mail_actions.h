// CMailActions: what a reader does with the shown mail from the window's
// menus: Reply, Reply All and Forward through the desktop's mail program,
// Save Attachments into a folder, and the names that printing and saving
// start from.
#pragma once

#include <gtk/gtk.h>

#include <memory>
#include <string>

#include "message_pane.h"
#include "reply_message.h"

class CMailActions {
public:
    CMailActions();
    ~CMailActions();
    CMailActions(const CMailActions&) = delete;
    CMailActions& operator=(const CMailActions&) = delete;

    void Create(GtkWindow* window, CMessagePane& pane);
    // The window is going: nothing is shown or asked any more.
    void Destroy();

    // The mail now shown; empty for none (a page shown directly, a file that
    // was not found).
    void SetShownMail(const std::string& path) { m_strMail = path; }
    bool HasMail() const { return !m_strMail.empty(); }

    // Prepares the reply, reply to all or forward of the shown mail and hands
    // it to the mail program; false (and a message) when none was started.
    bool Reply(reply::Kind kind);

    // Asks for a folder ("Save Attachments", starting in the Downloads
    // folder) and saves every attachment of the shown mail there.
    void SaveAttachments();
    GtkFileChooserNative* GetFolderChooser() const { return m_pFolderChooser; }
    // Saves every attachment into folder under its safe name. Two of the same
    // name get numbered names ("a (2).txt"); for a file that exists there the
    // user chooses: replace it, keep both (a numbered name) or skip. Returns
    // the number of attachments saved.
    int SaveAttachmentsTo(const std::string& folder);

    // The last message shown to the user.
    const std::string& GetLastMessage() const { return m_strMessage; }

private:
    enum class Clash { Replace, KeepBoth, Skip };
    Clash AskOnClash(const std::string& name, const std::string& folder);
    void Report(const std::string& text);

    GtkWindow* m_pWindow = nullptr;
    CMessagePane* m_pPane = nullptr;
    std::string m_strMail;
    std::string m_strMessage;
    GtkFileChooserNative* m_pFolderChooser = nullptr;
    std::shared_ptr<CMailActions*> m_pAlive; // for answers that come late
};

// The folder a save starts in: the user's Downloads folder, else the home
// folder.
std::string SaveStartFolder();
// The folder a printout to a file goes to: the user's Documents folder, else
// the home folder.
std::string PrintFolder();
// A subject as a file name: no path separators, no control characters, not
// empty ("message" then).
std::string FileNameForSubject(const std::string& subject);
// The name of a printout of the file at path: its subject as a file name,
// else the file's name without its extension.
std::string PrintName(const std::string& path, const std::string& subject);
// The name numbered n: "stem (n).ext".
std::string NumberedName(const std::string& name, int n);
