// The text of the window's page as a user copies it: Select All, then Copy,
// read back from the clipboard.
#pragma once

#include "viewer_test_util.h"

#include <webkit2/webkit2.h>

#include <string>

namespace viewer_test {

// Empty when nothing reached the clipboard within nTimeoutMs.
inline std::string CopyAll(const CViewerDlg& dlg, int nTimeoutMs) {
    WebKitWebView* view = WEBKIT_WEB_VIEW(dlg.GetWebView().Widget());
    webkit_web_view_execute_editing_command(view, WEBKIT_EDITING_COMMAND_SELECT_ALL);
    Settle(200);
    GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    gtk_clipboard_set_text(clipboard, "", 0);
    webkit_web_view_execute_editing_command(view, WEBKIT_EDITING_COMMAND_COPY);
    std::string text;
    WaitUntil(
        [&] {
            gchar* copied = gtk_clipboard_wait_for_text(clipboard);
            text = copied ? copied : "";
            g_free(copied);
            return !text.empty();
        },
        nTimeoutMs);
    return text;
}

} // namespace viewer_test
