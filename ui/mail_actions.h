// CMailActions: what a reader does with the shown mail from the window's
// menus: Reply, Reply All and Forward through the desktop's mail program, and
// Save Attachments into a folder (the pane's Save All).
#pragma once

#include <gtk/gtk.h>

#include <memory>
#include <string>

#include "message_pane.h"
#include "reply_message.h"
#include "save_places.h"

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

    // Asks for a folder (starting in the Downloads folder) and saves every
    // attachment of the shown mail there, as the pane's Save All does.
    void SaveAttachments();
    // Saves every attachment into folder (CMessagePane::SaveAll); the number
    // saved.
    int SaveAttachmentsTo(const std::string& folder);

    // The last message shown to the user.
    const std::string& GetLastMessage() const { return m_strMessage; }

private:
    void Report(const std::string& text);

    GtkWindow* m_pWindow = nullptr;
    CMessagePane* m_pPane = nullptr;
    std::string m_strMail;
    std::string m_strMessage;
};
