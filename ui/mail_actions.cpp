/*
 * Carries out commands on the current mail: replying through the user's mail program and saving
 * attachments through the message pane. Create must come first; until then, and after Destroy, the
 * commands do nothing. Window and pane are borrowed, so Destroy must run before either goes away.
 */
#include "mail_actions.h"

#include <cstdio>

#include "mail_source.h"
#include "texts.h"

CMailActions::CMailActions() = default;

CMailActions::~CMailActions() {
    Destroy();
}

void CMailActions::Create(GtkWindow* window, CMessagePane& pane) {
    m_pWindow = window;
    m_pPane = &pane;
}

void CMailActions::Destroy() {
    m_pWindow = nullptr;
    m_pPane = nullptr;
}

// Keeps and logs the message even without a window. The dialog does not block: it closes itself on
// a response or with its parent. The "%s" keeps percent signs in the text from being read as
// formats.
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
    // The shown mail is read through its load's handle, with its tree.
    const MailAttachments* shown = m_pPane ? &m_pPane->GetAttachmentList() : nullptr;
    reply::MailFacts facts;
    // The pane's tree is used only if it belongs to this very mail and has been parsed; otherwise
    // the file is opened and parsed afresh.
    if (shown && shown->File().Path() == m_strMail && !shown->Root().contentType.value.empty()) {
        if (!shown->File().Open()) {
            Report(texts::Format(_("cannot read %s"), m_strMail.c_str()));
            return false;
        }
        facts = reply::ReadMailFacts(shown->File(), shown->Root());
    } else {
        mail::MailSource source;
        if (!source.Open(m_strMail) || !source.Parse()) {
            Report(texts::Format(_("cannot read %s"), m_strMail.c_str()));
            return false;
        }
        // Moved out before Close, so the tree no longer depends on the source.
        const mail::MimePart root = std::move(source.root);
        source.Close();
        facts = reply::ReadMailFacts(m_strMail, root);
    }
    std::string error;
    if (reply::HandToMailProgram(facts, kind, m_strMail, m_pWindow, &error))
        return true;
    Report(texts::Format(_("cannot start the mail program: %s"), error.c_str()));
    return false;
}

void CMailActions::SaveAttachments() {
    if (m_pPane && !m_pPane->GetAttachments().empty())
        m_pPane->SaveAllAs();
}

int CMailActions::SaveAttachmentsTo(const std::string& folder) {
    if (!m_pPane || folder.empty())
        return 0;
    return m_pPane->SaveAll(folder).saved;
}
