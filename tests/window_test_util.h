// Helpers of the window tests: running the GTK main loop until a condition
// holds, synthetic key presses, and a dialog that records what reaches it.
#pragma once

#include "afxwin.h"
#include "main_loop_util.h"
#include "resource.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace platform {
inline void PrintTo(const CRect& r, std::ostream* os) {
    *os << "(" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << ")";
}
inline void PrintTo(const CSize& s, std::ostream* os) {
    *os << s.cx << " x " << s.cy;
}
inline void PrintTo(const CPoint& p, std::ostream* os) {
    *os << "(" << p.x << ", " << p.y << ")";
}
} // namespace platform

namespace window_test {

using namespace platform;

// Handles what is pending.
inline void PumpEvents() {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
}

// Runs the main loop until pred holds, at most nTimeoutMs; returns pred().
inline bool WaitUntil(const std::function<bool()>& pred, int nTimeoutMs = 5000) {
    return testing_support::RunLoopUntil(pred, nTimeoutMs);
}

// Lets GTK lay out and draw what changed: a few frames' worth of main loop.
inline void Settle(int nMs = 120) {
    testing_support::RunLoopFor(nMs);
}

// A key press delivered to a top-level window as the X server would.
inline void SendKey(GtkWidget* pWindow, guint keyval) {
    GdkEvent* event = gdk_event_new(GDK_KEY_PRESS);
    event->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(pWindow)));
    event->key.send_event = TRUE;
    event->key.time = GDK_CURRENT_TIME;
    event->key.keyval = keyval;
    GdkDisplay* display = gdk_display_get_default();
    GdkKeymapKey* keys = nullptr;
    gint nKeys = 0;
    if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), keyval, &keys,
                                          &nKeys) &&
        nKeys > 0)
        event->key.hardware_keycode = static_cast<guint16>(keys[0].keycode);
    g_free(keys);
    gdk_event_set_device(event, gdk_seat_get_keyboard(gdk_display_get_default_seat(display)));
    gtk_main_do_event(event);
    gdk_event_free(event);
}

// Runs fn once from the main loop, as soon as it is idle.
inline void RunSoon(std::function<void()> fn) {
    auto* pFn = new std::function<void()>(std::move(fn));
    g_idle_add_full(
        G_PRIORITY_DEFAULT_IDLE,
        [](gpointer p) -> gboolean {
            (*static_cast<std::function<void()>*>(p))();
            return G_SOURCE_REMOVE;
        },
        pFn, [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
}

// The main window's template with its three controls bound, recording the calls
// that reach it. OK and Cancel only count unless bCloseOnOKCancel.
class RecordingDialog : public CDialog {
public:
    explicit RecordingDialog(UINT nIDTemplate = IDD_PEMBLOR_DIALOG, CWnd* pParent = nullptr)
        : CDialog(nIDTemplate, pParent) {}

    CStatic m_wndFileName;
    CTabCtrl m_wndTabs;
    CWnd m_browser;

    bool bCloseOnOKCancel = false;
    std::vector<std::string>* pEvents = &events;
    std::vector<std::string> events;
    std::vector<UINT> commands;
    std::vector<std::pair<UINT, UINT>> notifications;
    std::vector<CSize> sizes;
    std::vector<std::vector<std::string>> drops;
    std::function<void()> onInit;
    std::function<void()> onDestroy;
    std::function<bool(UINT, std::string&)> toolTip;

    bool OnInitDialog() override {
        CDialog::OnInitDialog();
        pEvents->push_back("OnInitDialog");
        if (onInit)
            onInit();
        return true;
    }

protected:
    void DoDataExchange(CDataExchange* pDX) override {
        pEvents->push_back("DoDataExchange");
        if (GetTemplateID() != IDD_PEMBLOR_DIALOG)
            return;
        DDX_Control(pDX, IDC_FILENAME, m_wndFileName);
        DDX_Control(pDX, IDC_TABS, m_wndTabs);
        DDX_Control(pDX, IDC_BROWSER, m_browser);
    }
    bool OnCommand(UINT nID) override {
        commands.push_back(nID);
        return CDialog::OnCommand(nID);
    }
    bool OnNotify(UINT nIDCtrl, UINT nCode) override {
        notifications.emplace_back(nIDCtrl, nCode);
        return true;
    }
    bool OnToolTipText(UINT nID, std::string& rText) override {
        return toolTip ? toolTip(nID, rText) : false;
    }
    void OnDropFiles(const std::vector<std::string>& files) override { drops.push_back(files); }
    void OnSize(UINT nType, int cx, int cy) override {
        CDialog::OnSize(nType, cx, cy);
        sizes.emplace_back(cx, cy);
    }
    void OnOK() override {
        pEvents->push_back("OnOK");
        if (bCloseOnOKCancel)
            CDialog::OnOK();
    }
    void OnCancel() override {
        pEvents->push_back("OnCancel");
        if (bCloseOnOKCancel)
            CDialog::OnCancel();
    }
    void OnDestroy() override {
        pEvents->push_back("OnDestroy");
        if (onDestroy)
            onDestroy();
        CDialog::OnDestroy();
    }
    void PostNcDestroy() override {
        pEvents->push_back("PostNcDestroy");
        CDialog::PostNcDestroy();
    }
};

// Creates the dialog and waits until it is shown and laid out.
inline bool CreateShown(CDialog& dlg) {
    if (!dlg.Create())
        return false;
    return WaitUntil([&] {
        return dlg.m_hWnd && gtk_widget_get_mapped(dlg.m_hWnd) &&
               gtk_widget_get_allocated_width(dlg.m_hWnd) > 1;
    });
}

} // namespace window_test
