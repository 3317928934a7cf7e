#include "viewer_dlg.h"

#include "accessible.h"

#include <fcntl.h>
#include <glib.h>
#include <unistd.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <optional>
#include <utility>

#include "about_dlg.h"
#include "ascii.h"
#include "file_drop.h"
#include "image_tab.h"
#include "page_builder.h"
#include "page_tools.h"
#include "plain_pages.h"
#include "print_header.h"
#include "runtime_folder.h"
#include "text_file.h"
#include "texts.h"
#include "ui_resources.h"
#include "window_title.h"

namespace {

// The text after the last "." of a path, or the whole path without one.
std::string Extension(const std::string& path) {
    const std::size_t dot = path.rfind('.');
    return dot == std::string::npos ? path : path.substr(dot + 1);
}

// The toolbar's buttons and their images.
struct ButtonImage {
    const char* id;
    const char* image;
};
constexpr ButtonImage kButtonImages[] = {
    {"refresh_button", "refresh"}, {"file_name_button", "file-name"},
    {"tab_top_button", "tab-top"}, {"tab_bottom_button", "tab-bottom"},
    {"about_button", "about"},
};

GtkWidget* Object(GtkBuilder* builder, const char* id) {
    return GTK_WIDGET(gtk_builder_get_object(builder, id));
}

} // namespace

using window_title::DisplayText;

CViewerDlg::CViewerDlg() = default;

CViewerDlg::~CViewerDlg() {
    if (m_ui.window)
        Close();
    if (m_own.reapSource)
        g_source_remove(m_own.reapSource);
}
bool CViewerDlg::Create(GtkApplication* app) {
    if (m_ui.window)
        return false;
    ui_resources::LoadStyle();
    GtkBuilder* builder = gtk_builder_new_from_resource(ui_resources::kMainWindowUi);
    gtk_builder_add_from_resource(builder, ui_resources::kMenusUi, nullptr);
    m_ui.window = GTK_WINDOW(Object(builder, "window"));
    g_object_ref_sink(m_ui.window);
    if (app)
        gtk_application_add_window(app, m_ui.window);
    m_shown.title = texts::kWindowTitle;
    gtk_window_set_title(m_ui.window, m_shown.title.c_str());
    gtk_window_set_icon_list(m_ui.window, ui_resources::ProgramIcons().get());

    GMenuModel* menus = G_MENU_MODEL(gtk_builder_get_object(builder, "menu_bar"));
    BuildFrame(builder, menus);
    CreateView();
    CreateParts(builder, menus);
    g_object_unref(builder);
    ConnectWindow();

    // Without a usable runtime folder the window keeps no record.
    m_pageRecord.Open();
    SetActionEnabled("tab-menu", false);
    SetActionEnabled("message-source", false);
    UpdateMailActions({});
    SetActionEnabled("open-in-calendar", false);
    RestoreSettings();
    ShowPageError(); // a runtime folder that is not the usual one
    UpdatePageArea();
    m_overlays.ShowHint(true);
    // The page has the keyboard: keys scroll it, and Escape and Enter go to
    // it rather than closing the window.
    gtk_window_set_focus(m_ui.window, m_view->Widget());
    gtk_widget_show(GTK_WIDGET(m_ui.window));

    if (!m_args.empty()) {
        std::string joined = m_args.front();
        for (std::size_t i = 1; i < m_args.size(); ++i)
            joined += " " + m_args[i];
        ShowFile(joined);
    }
    return true;
}

// The menu bar, the toolbar, the labels and bars above the pages, the strip.
void CViewerDlg::BuildFrame(GtkBuilder* builder, GMenuModel* menus) {
    ShowKeysInMenus(menus);
    m_ui.menuBar = gtk_menu_bar_new_from_model(menus);
    GtkWidget* frame = Object(builder, "frame");
    gtk_box_pack_start(GTK_BOX(frame), m_ui.menuBar, FALSE, FALSE, 0);
    gtk_box_reorder_child(GTK_BOX(frame), m_ui.menuBar, 0);
    gtk_widget_show_all(m_ui.menuBar);

    m_ui.toolBar = GTK_TOOLBAR(Object(builder, "toolbar"));
    int minimum = 0;
    gtk_widget_get_preferred_height(GTK_WIDGET(m_ui.toolBar), &minimum, &m_ui.toolBarHeight);
    for (const ButtonImage& button : kButtonImages)
        gtk_tool_button_set_icon_widget(GTK_TOOL_BUTTON(Object(builder, button.id)),
                                        ui_resources::ScaledImage(button.image));
    accessible::NameToolButtons(m_ui.toolBar, menus);
    m_ui.fileNameFrame = Object(builder, "file_name_frame");
    m_ui.fileName = GTK_LABEL(Object(builder, "file_name"));
    m_ui.pageErrorBar = Object(builder, "page_error_bar");
    m_ui.pageError = GTK_LABEL(Object(builder, "page_error"));
    m_ui.pageArea = Object(builder, "page_area");
    m_tabs = std::make_unique<PageStrip>(GTK_NOTEBOOK(Object(builder, "tabs")));
    accessible::SetName(Object(builder, "tabs"), _(texts::kPagesName));
    m_tabs->SetSelectHandler([this](int) { OnSelChangeTabs(); });
}

void CViewerDlg::CreateView() {
    // The web view lies over the strip's display area, the find bar at its
    // top right.
    m_view = std::make_unique<platform::WebView>();
    m_view->SetNavigationHandler([this](platform::NavigationRequest& request) {
        OnBeforeNavigate(request.target, &request.cancel);
    });
    m_view->SetProcessEndedHandler([this](bool crashed) {
        m_shown.pageError = _(crashed ? texts::kWebProcessCrashed : texts::kWebProcessOutOfMemory);
        ShowPageError();
    });
    m_view->SetPageLoadedHandler([this](const std::string& target) {
        // A page shown again after its web process ended: the bar has said it.
        if (m_shown.pageError == _(texts::kWebProcessCrashed) ||
            m_shown.pageError == _(texts::kWebProcessOutOfMemory)) {
            m_shown.pageError.clear();
            ShowPageError();
        }
        m_loads.target = target;
        m_loads.charset = m_view->LoadedCharset();
        ++m_loads.count;
        StartPendingCheck();
        g_debug("page loaded: %s (charset %s)", target.c_str(), m_loads.charset.c_str());
    });
    // The lookup keeps the parts of the mail shown when it was asked for, and
    // the images of the window's own tab.
    m_view->SetContentIdHandler([this](const std::string& id) {
        return [parts = m_shown.inlineParts, images = m_shown.imageParts, id,
                name = ImagePartName(id, m_shown.images, m_pane.GetAttachments())](
                   platform::InlineContent& content) {
            content.name = name;
            return parts.Read(id, content.contentType, content.bytes) ||
                   images.Read(id, content.contentType, content.bytes);
        };
    });
    m_view->SetImagePlaceholderHandler(ImagePlaceholderSvg);
    m_view->SetLinkTooLongHandler([this](std::size_t length) {
        gchar* size = g_format_size(length);
        ShowNotice(texts::Format(_(texts::kLinkTooLong), size));
        g_free(size);
    });
    gtk_overlay_add_overlay(GTK_OVERLAY(m_ui.pageArea), m_view->Widget());
    gtk_widget_show(m_view->Widget());
    g_signal_connect(m_ui.pageArea, "get-child-position", G_CALLBACK(OnPlacePageChild), this);
    g_signal_connect(m_ui.pageArea, "focus", G_CALLBACK(OnPageAreaFocus), this);
    g_signal_connect(m_view->Widget(), "scroll-event", G_CALLBACK(OnPageScroll), this);
}

// The commands, the pane, the overlays and bars over the pages.
void CViewerDlg::CreateParts(GtkBuilder* builder, GMenuModel* menus) {
    AddActions();
    AddKeys();
    // Once the items know their actions' roles.
    ui_resources::DrawRadioItemsAsChecks(m_ui.menuBar);
    // A submenu has no action of its own: its item is grayed with tab-menu.
    m_ui.tabMenuItem = ui_resources::FindSubmenuItem(m_ui.menuBar, menus, "win.tab-position");
    g_signal_connect_swapped(
        m_ui.window, "action-enabled-changed::tab-menu", G_CALLBACK(+[](CViewerDlg* self) {
            if (self->m_ui.tabMenuItem)
                gtk_widget_set_sensitive(self->m_ui.tabMenuItem,
                                         g_action_group_get_action_enabled(
                                             G_ACTION_GROUP(self->m_ui.window), "tab-menu"));
        }),
        this);
    m_commands.Create(m_ui.window, GTK_OVERLAY(m_ui.pageArea), *m_view,
                      [this](const std::string& path) { ShowFile(path); });
    m_overlays.Create(GTK_OVERLAY(m_ui.pageArea));
    platform::SetLinkHoverHandler(
        m_view->Widget(), [this](const std::string& uri) { m_overlays.ShowLinkTarget(uri); });
    // A theme changed while a page is shown: its plain-text pages follow.
    g_signal_connect_swapped(m_ui.window, "style-updated", G_CALLBACK(+[](CViewerDlg* self) {
                                 if (!self->m_shown.plainPages.empty())
                                     self->UpdatePlainPages();
                             }),
                             this);
    m_pane.Create(m_ui.window, GTK_BOX(Object(builder, "headers_slot")),
                  GTK_BOX(Object(builder, "attachments_slot")));
    m_pane.SetHandlers(
        [this](const std::string& path) { ShowFile(path); },
        [this](bool shown) { SetActionState("show-headers", g_variant_new_boolean(shown)); });
    m_pane.SetOpenMessageHandler([this](const std::string& path) { OpenMessageWindow(path); });
    m_mailActions.Create(m_ui.window, m_pane);
    // Remote images and styles: for the mail shown, once asked.
    m_remoteBar.Create(GTK_BOX(Object(builder, "headers_slot")),
                       [this] { m_view->AllowRemoteContent(true); });
    m_view->SetRemoteContentHandler([this](unsigned) { m_remoteBar.Show(); });
}

// What the window itself hears: drops, closing, keys, moves, activation.
void CViewerDlg::ConnectWindow() {
    // A file manager offers text/uri-list; a terminal or an editor a path as
    // text. Copy only: a finished move would have the source delete the file.
    gtk_drag_dest_set(GTK_WIDGET(m_ui.window), GTK_DEST_DEFAULT_ALL, file_drop::kTargets,
                      file_drop::kTargetCount, GDK_ACTION_COPY);
    g_signal_connect(m_ui.window, "drag-data-received", G_CALLBACK(OnDragDataReceived), this);
    g_signal_connect(m_ui.window, "delete-event", G_CALLBACK(OnDeleteEvent), this);
    g_signal_connect(m_ui.window, "key-press-event", G_CALLBACK(OnKeyPress), this);
    g_signal_connect(m_ui.window, "configure-event", G_CALLBACK(OnConfigure), this);
    g_signal_connect_swapped(m_ui.window, "notify::is-active", G_CALLBACK(+[](CViewerDlg* self) {
                                 // The stand-in for the Z order: the window last active comes
                                 // first.
                                 if (self->m_ui.window && gtk_window_is_active(self->m_ui.window))
                                     self->m_marker.Touch();
                             }),
                             this);
    // A first start puts the window at the top left, as the window's own
    // position (0, 0) says; a stored rectangle moves it.
    gtk_window_move(m_ui.window, 0, 0);
    m_frame.Attach(m_ui.window);
}

void CViewerDlg::RestoreSettings() {
    const WindowState state = WindowState::Load();
    SetActionState("save-on-exit", g_variant_new_boolean(state.saveOnExit));
    SetActionEnabled("save-state", !state.saveOnExit);
    m_tabs->SetAtBottom(state.tabsAtBottom);
    SetActionState("tab-position", g_variant_new_string(state.tabsAtBottom ? "bottom" : "top"));
    if (state.showFileName) {
        m_bShowFileName = *state.showFileName;
        gtk_widget_set_visible(m_ui.fileNameFrame, m_bShowFileName != 0);
        SetActionState("show-file-name", g_variant_new_boolean(m_bShowFileName != 0));
    }
    SetActionState("recycle-window", g_variant_new_boolean(state.recycleWindow));
    if (state.showHeaders)
        m_pane.Show(true);
    if (!state.viewToolBar) {
        gtk_widget_hide(GTK_WIDGET(m_ui.toolBar));
        SetActionState("view-toolbar", g_variant_new_boolean(false));
    }
    // The whole window on a monitor, whatever the stored numbers say, with
    // the parts shown that make its smallest size.
    if (state.placement)
        PlaceWindow(FitOnMonitor(m_ui.window, *state.placement));
}

WindowState CViewerDlg::CurrentState() const {
    WindowState state;
    state.placement = GetPlacement();
    state.saveOnExit = ActionChecked("save-on-exit");
    state.tabsAtBottom = m_tabs->AtBottom();
    state.showFileName = m_bShowFileName;
    state.showHeaders = m_pane.IsShown();
    state.viewToolBar = gtk_widget_get_visible(GTK_WIDGET(m_ui.toolBar));
    return state;
}

void CViewerDlg::UpdatePageArea() {
    const bool strip = GetPageCount() >= 2;
    SetActionEnabled("tab-menu", strip);
    gtk_widget_set_visible(m_tabs->Widget(), strip);
    gtk_widget_queue_resize(m_ui.pageArea);
}

std::string CViewerDlg::GetFileNameText() const {
    return m_ui.fileName ? gtk_label_get_text(m_ui.fileName) : std::string();
}

std::string CViewerDlg::GetPageErrorText() const {
    return m_ui.pageError ? gtk_label_get_text(m_ui.pageError) : std::string();
}

WindowPlacement CViewerDlg::GetPlacement() const {
    return m_frame.Rect();
}

void CViewerDlg::PlaceWindow(const WindowPlacement& place) {
    m_frame.Move(place);
}

gboolean CViewerDlg::OnConfigure(GtkWidget*, GdkEventConfigure*, gpointer self) {
    static_cast<CViewerDlg*>(self)->m_frame.OnConfigure();
    return FALSE;
}

gboolean CViewerDlg::OnDeleteEvent(GtkWidget*, GdkEvent*, gpointer self) {
    static_cast<CViewerDlg*>(self)->Close();
    return TRUE;
}

void CViewerDlg::Close() {
    if (!m_ui.window || m_bClosing)
        return;
    m_bClosing = true;
    OnDestroy();
    GtkWindow* window = m_ui.window;
    m_ui.window = nullptr;
    m_frame.Detach();
    gtk_widget_destroy(GTK_WIDGET(window));
    g_object_unref(window);
    // Gone from the screen now, not with the next request to the server.
    if (GdkDisplay* display = gdk_display_get_default())
        gdk_display_flush(display);
    m_ui.menuBar = nullptr;
    m_ui.tabMenuItem = nullptr;
    m_ui.toolBar = nullptr;
    m_bClosing = false;
    if (m_fnClosed)
        m_fnClosed();
}

void CViewerDlg::OnDestroy() {
    // The window of an attached mail leaves the stored state to the main one.
    if (ActionChecked("save-on-exit") && m_strOwnedFile.empty())
        SaveState();
    ClearPages();
    RemoveOwnedFile();
    m_pageRecord.Close();
    m_marker.Remove();
    m_commands.Destroy();
    m_mailActions.Destroy();
    m_pane.Destroy();
    CloseOwnWindows();
}

bool CViewerDlg::SetWindowMarker() {
    if (!m_ui.window)
        return false;
    return m_marker.Set([this](const std::string& text) { OnHandOverFile(text); });
}

void CViewerDlg::BringToFront() {
    if (!m_ui.window)
        return;
    GtkWidget* widget = GTK_WIDGET(m_ui.window);
    GdkWindow* gdkWindow = gtk_widget_get_window(widget);
    if (gdkWindow && (gdk_window_get_state(gdkWindow) & GDK_WINDOW_STATE_ICONIFIED))
        gtk_window_deiconify(m_ui.window);
    guint32 time = GDK_CURRENT_TIME;
#ifdef GDK_WINDOWING_X11
    // A time of the X server's own: window managers refuse to raise a window
    // for a request without one (focus stealing prevention). The time comes
    // with a property change, which the window must hear of.
    if (gdkWindow && GDK_IS_X11_WINDOW(gdkWindow)) {
        gdk_window_set_events(
            gdkWindow,
            static_cast<GdkEventMask>(gdk_window_get_events(gdkWindow) | GDK_PROPERTY_CHANGE_MASK));
        time = gdk_x11_get_server_time(gdkWindow);
    }
#endif
    gtk_window_present_with_time(m_ui.window, time);
    // A modal box that the window owns stays in front of it with the focus.
    GList* windows = gtk_window_list_toplevels();
    for (GList* p = windows; p; p = p->next) {
        GtkWindow* other = GTK_WINDOW(p->data);
        if (other != m_ui.window && gtk_window_get_transient_for(other) == m_ui.window &&
            gtk_window_get_modal(other) && gtk_widget_get_visible(GTK_WIDGET(other)))
            gtk_window_present_with_time(other, time);
    }
    g_list_free(windows);
}

void CViewerDlg::OnHandOverFile(const std::string& text) {
    if (!m_ui.window)
        return;
    g_debug("hand-over: %s", text.c_str());
    BringToFront();
    m_marker.Touch();
    if (!text.empty())
        ShowFile(text);
}

// Commands.

void CViewerDlg::OnRefresh() {
    m_view->Refresh();
}

void CViewerDlg::OnTabTop() {
    m_tabs->SetAtBottom(false);
    SetActionState("tab-position", g_variant_new_string("top"));
    gtk_widget_queue_resize(m_ui.pageArea);
}

void CViewerDlg::OnTabBottom() {
    m_tabs->SetAtBottom(true);
    SetActionState("tab-position", g_variant_new_string("bottom"));
    gtk_widget_queue_resize(m_ui.pageArea);
}

void CViewerDlg::OnShowFileName() {
    m_bShowFileName = m_bShowFileName ? 0 : 1;
    gtk_widget_set_visible(m_ui.fileNameFrame, m_bShowFileName != 0);
    SetActionState("show-file-name", g_variant_new_boolean(m_bShowFileName != 0));
}

void CViewerDlg::OnViewToolBar() {
    const bool show = !gtk_widget_get_visible(GTK_WIDGET(m_ui.toolBar));
    gtk_widget_set_visible(GTK_WIDGET(m_ui.toolBar), show);
    SetActionState("view-toolbar", g_variant_new_boolean(show));
}

void CViewerDlg::OnSaveOnExit() {
    const bool on = !ActionChecked("save-on-exit");
    SetActionState("save-on-exit", g_variant_new_boolean(on));
    SetActionEnabled("save-state", !on);
    WindowState::StoreSaveOnExit(on);
}

void CViewerDlg::OnRecycleWindow() {
    SetActionState("recycle-window", g_variant_new_boolean(WindowState::ToggleRecycleWindow()));
}

void CViewerDlg::OnAbout() {
    if (!m_ui.window)
        return;
    CAboutDlg about;
    about.Run(m_ui.window);
    if (m_ui.window)
        gtk_window_set_title(m_ui.window, m_shown.title.c_str());
}

void CViewerDlg::SaveState() {
    CurrentState().Save();
}

// Tells on standard error and in the bar above the pages why the pages of the
// shown file are missing; else the bar tells that the runtime folder is not
// the usual one (said on standard error already); hidden otherwise.
void CViewerDlg::ShowPageError() {
    if (!m_shown.pageError.empty())
        std::fprintf(stderr, "pemblor: %s\n", m_shown.pageError.c_str());
    const std::string shown =
        m_shown.pageError.empty() ? platform::RuntimeFolderNotice() : m_shown.pageError;
    std::string text = DisplayText(shown);
    if (!text.empty())
        text[0] = g_ascii_toupper(text[0]);
    gtk_label_set_text(m_ui.pageError, text.c_str());
    gtk_widget_set_visible(m_ui.pageErrorBar, !shown.empty());
}

// A notice in the bar above the pages, until the next file is shown.
void CViewerDlg::ShowNotice(const std::string& text) {
    gtk_label_set_text(m_ui.pageError, text.c_str());
    gtk_widget_set_visible(m_ui.pageErrorBar, TRUE);
}

void CViewerDlg::ShowFile(const std::string& path) {
    if (!m_ui.window)
        return;
    ClearPages();
    // Remote content was let through for the mail shown until now only.
    m_view->AllowRemoteContent(false);
    m_remoteBar.Hide();
    m_securityCheck.Cancel();
    m_shown = ShownMail{};
    gtk_label_set_text(m_ui.fileName, DisplayText(path).c_str());
    const std::string extension = Extension(path);
    const bool bDirect =
        mail::EqualsNoCase(extension, "html") || mail::EqualsNoCase(extension, "htm");
    bool bMail = false;
    if (bDirect)
        AddPage({.path = path, .kind = render::PageKind::Html, .label = "HTML", .owned = false});
    else if ((bMail = LoadMailFile(path)))
        AddWindowPages();
    UpdateMailActions(bMail ? path : std::string());
    ShowPageError();
    m_shown.path = path;
    SetActionEnabled("message-source", true);
    UpdatePageArea();
    std::string folder;
    if (bDirect) {
        gchar* dir = g_path_get_dirname(path.c_str());
        folder = dir;
        g_free(dir);
    }
    AllowPages(folder);
    UpdateSecurityLines();
    UpdatePageExtras(path);
    UpdateTitle(path, !bDirect);
    // The loader's preferred alternative, once; the tabs keep their order.
    int first = 0;
    if (m_shown.preferredPage > 0 && m_shown.preferredPage < m_tabs->Count() &&
        m_tabs->Select(m_shown.preferredPage))
        first = m_shown.preferredPage;
    NavigateToPage(m_tabs->Page(first));
}

void CViewerDlg::UpdateTitle(const std::string& path, bool bMail) {
    m_shown.title = window_title::ForFile(path, bMail ? m_pane.ReadSubject() : std::string());
    gtk_window_set_title(m_ui.window, m_shown.title.c_str());
}

void CViewerDlg::UpdatePageExtras(const std::string& path) {
    std::vector<platform::PrintHeaderLine> lines;
    for (const CMessagePane::HeaderLine& line : m_pane.ReadHeaderLines())
        lines.push_back({line.label, line.value});
    platform::SetPrintHeader(m_view->Widget(), lines);
    UpdatePlainPages();
    m_commands.SetShownFile(path);
    m_commands.SetPrintName(PrintName(path, m_pane.ReadSubject()));
    m_overlays.ShowLinkTarget({});
    m_overlays.ShowHint(GetPageCount() == 0);
}

// Web and mail links that the user follows never come here: the view hands
// them to the desktop and the pages stay.
void CViewerDlg::OnBeforeNavigate(const std::string& url, bool* pCancel) {
    *pCancel = false;
    for (std::size_t i = 0; i < m_shown.invitations.size(); ++i)
        if (m_shown.invitations[i].openTarget == url) {
            *pCancel = true;
            OpenInCalendar(static_cast<int>(i));
            return;
        }
    for (int i = 0; i < m_tabs->Count(); ++i) {
        const PageTab* pPage = m_tabs->Page(i);
        if (mail::EqualsNoCase(pPage->path, url))
            return;
    }
    *pCancel = true;
    ShowFile(url);
}

// The commands on the shown mail: there with a mail; Save Attachments with
// an attachment.
void CViewerDlg::UpdateMailActions(const std::string& mail) {
    m_mailActions.SetShownMail(mail);
    for (const char* name : {"reply", "reply-all", "forward"})
        SetActionEnabled(name, !mail.empty());
    SetActionEnabled("save-attachments", !mail.empty() && !m_pane.GetAttachments().empty());
}
