// Helpers of the viewer tests: private settings and temporary folders, a main
// window made as the application makes it, and waits on the main loop.
#pragma once

#include <sys/inotify.h>
#include <unistd.h>

#include <gtk/gtk.h>

#include "input_events.h"
#include "runtime_folder.h"
#include "scoped_env.h"
#include "test_files.h"
#include "viewer_dlg.h"
#include "window_test_util.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace viewer_test {

using testing_support::TempDir;
using window_test::Settle;
using window_test::WaitUntil;

using testing_support::ScopedEnv;

// A rectangle by its edges, for comparing where widgets lie.
struct Rect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    Rect() = default;
    Rect(int l, int t, int r, int b) : left(l), top(t), right(r), bottom(b) {}
    static Rect Of(const WindowPlacement& p) { return {p.x, p.y, p.x + p.width, p.y + p.height}; }
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    bool operator==(const Rect&) const = default;
};
inline void PrintTo(const Rect& r, std::ostream* os) {
    *os << "(" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << ")";
}

// The window's client area: everything below the menu bar.
inline GtkWidget* ClientArea(const CViewerDlg& dlg) {
    return gtk_widget_get_parent(GTK_WIDGET(dlg.GetToolBar()));
}

// A widget's rectangle in the coordinates of the window's client area.
inline Rect ClientRect(const CViewerDlg& dlg, GtkWidget* widget) {
    int x = 0;
    int y = 0;
    gtk_widget_translate_coordinates(widget, ClientArea(dlg), 0, 0, &x, &y);
    return {x, y, x + gtk_widget_get_allocated_width(widget),
            y + gtk_widget_get_allocated_height(widget)};
}
// A widget's rectangle on the screen.
inline Rect ScreenRect(GtkWidget* widget) {
    GtkWidget* top = gtk_widget_get_toplevel(widget);
    int x = 0;
    int y = 0;
    gtk_widget_translate_coordinates(widget, top, 0, 0, &x, &y);
    int ox = 0;
    int oy = 0;
    if (GdkWindow* window = gtk_widget_get_window(top))
        gdk_window_get_origin(window, &ox, &oy);
    return {ox + x, oy + y, ox + x + gtk_widget_get_allocated_width(widget),
            oy + y + gtk_widget_get_allocated_height(widget)};
}
inline Rect ClientSize(const CViewerDlg& dlg) {
    GtkWidget* client = ClientArea(dlg);
    return {0, 0, gtk_widget_get_allocated_width(client), gtk_widget_get_allocated_height(client)};
}
inline Rect WindowRect(const CViewerDlg& dlg) {
    return Rect::Of(dlg.GetPlacement());
}
// Where the web view shows the page.
inline GtkWidget* PageView(const CViewerDlg& dlg) {
    return dlg.GetWebView().Widget();
}
inline bool Visible(GtkWidget* widget) {
    return widget && gtk_widget_get_visible(widget);
}

// The state of a window action: checked for a check item, the tab position.
inline bool Checked(const CViewerDlg& dlg, const char* action) {
    GVariant* state = g_action_group_get_action_state(dlg.GetActions(), action);
    const bool checked = state && g_variant_get_boolean(state);
    if (state)
        g_variant_unref(state);
    return checked;
}
inline bool TabsAtBottom(const CViewerDlg& dlg) {
    GVariant* state = g_action_group_get_action_state(dlg.GetActions(), "tab-position");
    const bool bottom = state && g_strcmp0(g_variant_get_string(state, nullptr), "bottom") == 0;
    if (state)
        g_variant_unref(state);
    return bottom;
}
inline bool Enabled(const CViewerDlg& dlg, const char* action) {
    return g_action_group_get_action_enabled(dlg.GetActions(), action);
}

// The item of the menu bar reached through the labels of path (as the menus
// spell them, mnemonics included); null when there is none.
inline GtkWidget* MenuItem(const CViewerDlg& dlg, const std::vector<const char*>& path) {
    GtkWidget* shell = dlg.GetMenuBar();
    GtkWidget* found = nullptr;
    for (const char* label : path) {
        if (!shell)
            return nullptr;
        found = nullptr;
        GList* children = gtk_container_get_children(GTK_CONTAINER(shell));
        for (GList* p = children; p && !found; p = p->next)
            if (GTK_IS_MENU_ITEM(p->data) &&
                g_strcmp0(gtk_menu_item_get_label(GTK_MENU_ITEM(p->data)), label) == 0)
                found = GTK_WIDGET(p->data);
        g_list_free(children);
        if (!found)
            return nullptr;
        shell = gtk_menu_item_get_submenu(GTK_MENU_ITEM(found));
    }
    return found;
}
inline bool TabMenuGrayed(const CViewerDlg& dlg) {
    GtkWidget* item = MenuItem(dlg, {"表示(_V)", "タブの位置(_P)"});
    return item && !gtk_widget_is_sensitive(item);
}
// The bytes in base64, in lines of 76 characters each ending in CR LF.
inline std::string Base64Lines(const std::string& bytes) {
    gchar* text = g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
    std::string all = text;
    g_free(text);
    std::string lines;
    for (std::size_t i = 0; i < all.size(); i += 76)
        lines += all.substr(i, 76) + "\r\n";
    return lines;
}

// The labels of the submenu of a menu item in order, "-" for a separator.
inline std::vector<std::string> SubmenuLabels(GtkWidget* item) {
    std::vector<std::string> labels;
    GtkWidget* menu = item ? gtk_menu_item_get_submenu(GTK_MENU_ITEM(item)) : nullptr;
    if (!menu)
        return labels;
    GList* items = gtk_container_get_children(GTK_CONTAINER(menu));
    for (GList* p = items; p; p = p->next)
        labels.push_back(GTK_IS_SEPARATOR_MENU_ITEM(p->data)
                             ? "-"
                             : gtk_menu_item_get_label(GTK_MENU_ITEM(p->data)));
    g_list_free(items);
    return labels;
}

// The check mark a menu item shows.
inline bool MenuChecked(GtkWidget* item) {
    return item && GTK_IS_CHECK_MENU_ITEM(item) &&
           gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(item));
}

// The toolbar's button of an action (and target, for the tab position).
inline GtkToolItem* ToolButton(const CViewerDlg& dlg, const char* action,
                               const char* target = nullptr) {
    GtkToolbar* bar = dlg.GetToolBar();
    for (int i = 0; i < gtk_toolbar_get_n_items(bar); ++i) {
        GtkToolItem* item = gtk_toolbar_get_nth_item(bar, i);
        if (!GTK_IS_ACTIONABLE(item))
            continue;
        const char* name = gtk_actionable_get_action_name(GTK_ACTIONABLE(item));
        GVariant* value = gtk_actionable_get_action_target_value(GTK_ACTIONABLE(item));
        const bool targetMatches =
            target ? value && g_strcmp0(g_variant_get_string(value, nullptr), target) == 0 : !value;
        if (g_strcmp0(name, (std::string("win.") + action).c_str()) == 0 && targetMatches)
            return item;
    }
    return nullptr;
}
inline bool ButtonChecked(const CViewerDlg& dlg, const char* action, const char* target = nullptr) {
    GtkToolItem* item = ToolButton(dlg, action, target);
    return item && GTK_IS_TOGGLE_TOOL_BUTTON(item) &&
           gtk_toggle_tool_button_get_active(GTK_TOGGLE_TOOL_BUTTON(item));
}

// The last shown top-level window of the type (a dialog, a chooser); null
// while there is none.
inline GtkWidget* VisibleToplevel(GType type) {
    GtkWidget* found = nullptr;
    GList* windows = gtk_window_list_toplevels();
    for (GList* p = windows; p; p = p->next)
        if (G_TYPE_CHECK_INSTANCE_TYPE(p->data, type) &&
            gtk_widget_get_visible(GTK_WIDGET(p->data)))
            found = GTK_WIDGET(p->data);
    g_list_free(windows);
    return found;
}

// Feeds a key press to the main window as GTK gets it from the display.
inline void PressKey(const CViewerDlg& dlg, guint keyval, GdkModifierType mods) {
    input_events::PressKey(GTK_WIDGET(dlg.GetWindow()), keyval, mods);
}

// Presses and releases the first mouse button at a point of the page.
inline void ClickPage(const CViewerDlg& dlg, double x, double y) {
    input_events::Click(dlg.GetWebView().Widget(), x, y);
}

// Each test gets its own settings file and temporary directory.
class ViewerTest : public ::testing::Test {
protected:
    // GLib fixes its temporary folder at the first use; let that be the real one
    // and not the folder of the first test, which goes with it.
    static void SetUpTestSuite() { g_get_tmp_dir(); }

    ViewerTest()
        : m_configEnv("XDG_CONFIG_HOME", m_config.path().string()),
          m_tmpEnv("TMPDIR", m_tmp.path().string()),
          m_runtimeEnv("XDG_RUNTIME_DIR", m_runtime.path().string()),
          m_cacheEnv("XDG_CACHE_HOME", m_cache.path().string()),
          m_stateEnv("XDG_STATE_HOME", m_state.path().string()) {
        // The compositor's socket where the engine looks for it: in the
        // runtime folder of the moment.
        const char* wayland = std::getenv("WAYLAND_DISPLAY");
        const std::string session = m_runtime.path().parent_path().string();
        if (wayland && wayland[0] != '/' && !session.empty()) {
            std::error_code ec;
            std::filesystem::create_symlink(session + "/" + wayland, m_runtime.path() / wayland,
                                            ec);
        }
    }

    static std::filesystem::path RuntimeBase() {
        const char* session = std::getenv("XDG_RUNTIME_DIR");
        return session ? session : "";
    }

    // Writes the settings file as a user's earlier runs would have left it.
    void WriteSettings(const std::string& text) {
        std::filesystem::create_directories(m_config.path() / "pemblor");
        std::ofstream(m_config.path() / "pemblor" / "pemblor.conf") << text;
    }
    std::string ReadSettings() const {
        return testing_support::ReadAll(m_config.path() / "pemblor" / "pemblor.conf");
    }

    // Makes the main window with these command-line arguments and waits until
    // its first page has loaded (when it shows any).
    std::unique_ptr<CViewerDlg> Open(std::vector<std::string> args = {}) {
        auto dlg = std::make_unique<CViewerDlg>();
        dlg->SetCommandLineArgs(std::move(args));
        EXPECT_TRUE(dlg->Create());
        Settle();
        if (dlg->GetPageCount() > 0) {
            EXPECT_TRUE(WaitForLoads(*dlg, 1));
        }
        return dlg;
    }

    static bool WaitForLoads(const CViewerDlg& dlg, int count) {
        return WaitUntil([&] { return dlg.GetLoads().count >= count; }, 20000);
    }

    std::vector<std::string> Labels(const CViewerDlg& dlg) const {
        std::vector<std::string> labels;
        for (int i = 0; i < dlg.GetTabs().Count(); ++i)
            labels.push_back(dlg.GetTabs().Label(i));
        return labels;
    }

    std::string Mail(const std::string& name, const std::string& bytes) {
        return m_mails.Write(name, bytes);
    }

    // What the runtime folder holds: the window's page records among them.
    std::vector<std::string> RuntimeEntries() const {
        std::vector<std::string> names;
        std::error_code ec;
        for (const auto& entry :
             std::filesystem::directory_iterator(m_runtime.path() / "pemblor", ec))
            names.push_back(entry.path().filename().string());
        return names;
    }

    // The page records among them; the lock and the window markers lie beside.
    std::vector<std::string> PageRecords() const {
        std::vector<std::string> names;
        for (const std::string& name : RuntimeEntries())
            if (name.rfind("pages-", 0) == 0)
                names.push_back(name);
        return names;
    }

    TempDir m_config;
    TempDir m_tmp;
    TempDir m_mails;
    // XDG_RUNTIME_DIR, inside the session's (where desktops have it, not in /tmp)
    TempDir m_runtime{RuntimeBase()};
    TempDir m_cache; // XDG_CACHE_HOME
    TempDir m_state; // XDG_STATE_HOME, where the runtime folder's fall-back is

    // The runtime folder's fall-back, with a trailing '/'.
    std::string FallbackFolder() const { return platform::RuntimeFallbackPath(); }

private:
    ScopedEnv m_configEnv;
    ScopedEnv m_tmpEnv;
    ScopedEnv m_runtimeEnv;
    ScopedEnv m_cacheEnv;
    ScopedEnv m_stateEnv;
};

// A mail of n small plain-text parts.
inline std::string ManyParts(int n) {
    std::string mail = "Content-Type: multipart/mixed; boundary=b\r\n\r\n";
    for (int i = 0; i < n; ++i)
        mail += "--b\r\nContent-Type: text/plain\r\n\r\npart " + std::to_string(i) + "\r\n";
    return mail + "--b--\r\n";
}

// Two pages, the first shown first (mixed: no preferred alternative).
inline const std::string kTwoParts = "Content-Type: multipart/mixed; boundary=b\r\n\r\n"
                                     "--b\r\nContent-Type: text/plain\r\n\r\nplain\r\n"
                                     "--b\r\nContent-Type: text/html\r\n\r\n<p>html</p>\r\n"
                                     "--b--\r\n";

} // namespace viewer_test

namespace testing_support {

// Counts the opens of one file by any process, from inotify's IN_OPEN. Reads
// and closes are watched too: inotify merges an event with the one queued
// just before it when both are the same, so that two opens in a row would
// count as one.
class OpenCounter {
public:
    explicit OpenCounter(const std::string& path)
        : m_fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)),
          m_watch(m_fd < 0
                      ? -1
                      : inotify_add_watch(m_fd, path.c_str(), IN_OPEN | IN_ACCESS | IN_CLOSE)) {}
    ~OpenCounter() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    OpenCounter(const OpenCounter&) = delete;
    OpenCounter& operator=(const OpenCounter&) = delete;
    bool Watching() const { return m_watch >= 0; }
    int Count() {
        alignas(inotify_event) char buffer[4096];
        for (ssize_t n; (n = ::read(m_fd, buffer, sizeof buffer)) > 0;)
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                m_count += (event->mask & IN_OPEN) != 0;
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        return m_count;
    }

private:
    int m_fd;
    int m_watch;
    int m_count = 0;
};

} // namespace testing_support
