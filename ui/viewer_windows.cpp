// CViewerDlg: the windows this one opens (message source, attached mails),
// which close with it.
#include "viewer_dlg.h"

#include <unistd.h>

#include <cerrno>

// Windows of the window's own.

void CViewerDlg::OnMessageSource() {
    if (!m_ui.window || m_shown.path.empty())
        return;
    std::erase_if(m_own.sources, [](const auto& window) { return !window->IsOpen(); });
    auto window = std::make_unique<CSourceWindow>();
    window->Create(m_shown.path, gtk_window_get_application(m_ui.window));
    m_own.sources.push_back(std::move(window));
}

void CViewerDlg::CloseOwnWindows() {
    for (auto& window : m_own.sources)
        window->Close();
    m_own.sources.clear();
    // Moved out first: a closing window asks for the list to be tidied.
    std::vector<std::unique_ptr<CViewerDlg>> messages = std::move(m_own.messages);
    m_own.messages.clear();
    for (auto& window : messages)
        window->Close();
    messages.clear();
    if (m_own.reapSource) {
        g_source_remove(m_own.reapSource);
        m_own.reapSource = 0;
    }
}

void CViewerDlg::OpenMessageWindow(const std::string& path) {
    auto window = std::make_unique<CViewerDlg>();
    window->m_strOwnedFile = path;
    if (!m_ui.window) {
        window->RemoveOwnedFile();
        return;
    }
    window->SetCommandLineArgs({path});
    window->SetClosedHandler([this] {
        // Tidied once the closing window has returned.
        if (!m_own.reapSource)
            m_own.reapSource = g_idle_add(
                +[](gpointer self) -> gboolean {
                    auto* dlg = static_cast<CViewerDlg*>(self);
                    dlg->m_own.reapSource = 0;
                    std::erase_if(dlg->m_own.messages,
                                  [](const auto& window) { return !window->HasWindow(); });
                    return G_SOURCE_REMOVE;
                },
                this);
    });
    CViewerDlg* shown = window.get();
    m_own.messages.push_back(std::move(window));
    // Where it is seen beside this one: a little down and to the right.
    const WindowPlacement rc = GetPlacement();
    if (!shown->Create(gtk_window_get_application(m_ui.window)))
        return;
    shown->PlaceWindow({rc.x + 40, rc.y + 40, rc.width, rc.height});
}

void CViewerDlg::RemoveOwnedFile() {
    if (m_strOwnedFile.empty())
        return;
    if (::unlink(m_strOwnedFile.c_str()) != 0 && errno != ENOENT)
        g_debug("cannot delete %s: %s", m_strOwnedFile.c_str(), g_strerror(errno));
    // Its folder goes with its last file.
    gchar* folder = g_path_get_dirname(m_strOwnedFile.c_str());
    ::rmdir(folder);
    g_free(folder);
    m_strOwnedFile.clear();
}
