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

// A path as the label can show it: valid UTF-8.
std::string DisplayText(const std::string& path) {
    gchar* text = g_utf8_make_valid(path.c_str(), static_cast<gssize>(path.size()));
    std::string result = text;
    g_free(text);
    return result;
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

bool IsInside(GtkWidget* widget, GtkWidget* container) {
    return widget && container &&
           (widget == container || gtk_widget_is_ancestor(widget, container));
}

} // namespace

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

    // The web view lies over the strip's display area, the find bar at its
    // top right.
    m_view = std::make_unique<platform::WebView>();
    m_view->SetBeforeNavigateHandler([this](platform::BeforeNavigateArgs& args) {
        const std::string postData(args.postData.begin(), args.postData.end());
        bool cancel = args.cancel;
        OnBeforeNavigate(args.url, args.flags, args.targetFrameName, postData, args.headers,
                         &cancel);
        args.cancel = cancel;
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
    g_object_unref(builder);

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

// One row a command: its action's name, parameter type and initial state
// (GVariant text; stateful actions run on a change of state), what it does,
// and its keys (accelerator names, the first shown in the menu; bound on the
// window unless the focused widget takes them, as Ctrl+C). A new command is
// its row here and its menu item.
struct CViewerDlg::Command {
    const char* name;
    const char* parameterType;
    const char* state;
    void (*run)(CViewerDlg& dlg, GSimpleAction* action, GVariant* value);
    std::vector<const char*> keys = {};
    bool bKeysOfTheWindow = true;
};

const std::vector<CViewerDlg::Command>& CViewerDlg::Commands() {
    using D = CViewerDlg;
    static const std::vector<Command> commands = {
        {"open",
         nullptr,
         nullptr,
         [](D& d, GSimpleAction*, GVariant*) { d.m_commands.OpenFile(); },
         {"<Primary>o"}},
        {"exit",
         nullptr,
         nullptr,
         [](D& d, GSimpleAction*, GVariant*) { d.Close(); },
         {"<Primary>w", "<Primary>q"}},
        {"about", nullptr, nullptr, [](D& d, GSimpleAction*, GVariant*) { d.OnAbout(); }},
        {"refresh",
         nullptr,
         nullptr,
         [](D& d, GSimpleAction*, GVariant*) { d.OnRefresh(); },
         {"F5"}},
        {"tab-position", "s", "'top'",
         [](D& d, GSimpleAction* action, GVariant* value) {
             // A click on the checked button has unchecked it: the state is
             // announced again, so that the buttons show it.
             GVariant* current = g_action_get_state(G_ACTION(action));
             if (g_variant_equal(current, value))
                 g_simple_action_set_state(action, g_variant_new_string(""));
             g_variant_unref(current);
             if (g_strcmp0(g_variant_get_string(value, nullptr), "bottom") == 0)
                 d.OnTabBottom();
             else
                 d.OnTabTop();
         }},
        // The Tab position submenu: enabled with two pages or more.
        {"tab-menu", nullptr, nullptr, nullptr},
        {"show-file-name", nullptr, "false",
         [](D& d, GSimpleAction*, GVariant*) { d.OnShowFileName(); }},
        {"view-toolbar", nullptr, "true",
         [](D& d, GSimpleAction*, GVariant*) { d.OnViewToolBar(); }},
        {"recycle-window", nullptr, "false",
         [](D& d, GSimpleAction*, GVariant*) { d.OnRecycleWindow(); }},
        {"save-on-exit", nullptr, "false",
         [](D& d, GSimpleAction*, GVariant*) { d.OnSaveOnExit(); }},
        {"save-state", nullptr, nullptr, [](D& d, GSimpleAction*, GVariant*) { d.SaveState(); }},
        {"show-headers", nullptr, "false",
         [](D& d, GSimpleAction*, GVariant* value) {
             d.m_pane.Show(g_variant_get_boolean(value));
         }},
        {"find",
         nullptr,
         nullptr,
         [](D& d, GSimpleAction*, GVariant*) { d.m_commands.ShowFindBar(); },
         {"<Primary>f"}},
        {"print",
         nullptr,
         nullptr,
         [](D& d, GSimpleAction*, GVariant*) { d.m_commands.Print(); },
         {"<Primary>p"}},
        {"zoom-in",
         nullptr,
         nullptr,
         [](D& d, GSimpleAction*, GVariant*) { d.m_commands.Zoom(1); },
         {"<Primary>plus", "<Primary>equal", "<Primary>KP_Add"}},
        {"zoom-out",
         nullptr,
         nullptr,
         [](D& d, GSimpleAction*, GVariant*) { d.m_commands.Zoom(-1); },
         {"<Primary>minus", "<Primary>KP_Subtract"}},
        {"zoom-reset",
         nullptr,
         nullptr,
         [](D& d, GSimpleAction*, GVariant*) { d.m_commands.Zoom(0); },
         {"<Primary>0", "<Primary>KP_0"}},
        {"message-source",
         nullptr,
         nullptr,
         [](D& d, GSimpleAction*, GVariant*) { d.OnMessageSource(); },
         {"<Primary>u"}},
        // Edit, the Message menu and File > Save Attachments.
        {"copy",
         nullptr,
         nullptr,
         [](D& d, GSimpleAction*, GVariant*) { platform::CopySelection(d.m_view->Widget()); },
         {"<Primary>c"},
         false},
        {"select-all",
         nullptr,
         nullptr,
         [](D& d, GSimpleAction*, GVariant*) { platform::SelectAll(d.m_view->Widget()); },
         {"<Primary>a"},
         false},
        {"reply",
         nullptr,
         nullptr,
         [](D& d, GSimpleAction*, GVariant*) { d.m_mailActions.Reply(reply::Kind::Reply); },
         {"<Primary>r"}},
        {"reply-all",
         nullptr,
         nullptr,
         [](D& d, GSimpleAction*, GVariant*) { d.m_mailActions.Reply(reply::Kind::ReplyAll); },
         {"<Primary><Shift>r"}},
        {"forward",
         nullptr,
         nullptr,
         [](D& d, GSimpleAction*, GVariant*) { d.m_mailActions.Reply(reply::Kind::Forward); },
         {"<Primary>l"}},
        {"save-attachments", nullptr, nullptr,
         [](D& d, GSimpleAction*, GVariant*) { d.m_mailActions.SaveAttachments(); }},
        {"open-in-calendar", nullptr, nullptr,
         [](D& d, GSimpleAction*, GVariant*) { d.OpenInCalendar(); }},
    };
    return commands;
}

void CViewerDlg::AddActions() {
    for (const Command& command : Commands()) {
        const GVariantType* type =
            command.parameterType ? G_VARIANT_TYPE(command.parameterType) : nullptr;
        GSimpleAction* action =
            command.state ? g_simple_action_new_stateful(
                                command.name, type, g_variant_new_parsed(command.state, nullptr))
                          : g_simple_action_new(command.name, type);
        g_object_set_data(G_OBJECT(action), "pemblor-command", const_cast<Command*>(&command));
        g_signal_connect(action, command.state ? "change-state" : "activate",
                         G_CALLBACK(+[](GSimpleAction* a, GVariant* value, gpointer self) {
                             const auto* row = static_cast<const Command*>(
                                 g_object_get_data(G_OBJECT(a), "pemblor-command"));
                             if (row && row->run)
                                 row->run(*static_cast<CViewerDlg*>(self), a, value);
                         }),
                         this);
        g_action_map_add_action(G_ACTION_MAP(m_ui.window), G_ACTION(action));
        g_object_unref(action);
    }
}

void CViewerDlg::AddKeys() {
    GtkAccelGroup* group = gtk_accel_group_new();
    for (const Command& command : Commands()) {
        if (!command.bKeysOfTheWindow)
            continue;
        for (const char* name : command.keys) {
            guint key = 0;
            GdkModifierType mods = GdkModifierType(0);
            gtk_accelerator_parse(name, &key, &mods);
            GClosure* closure = g_cclosure_new(
                G_CALLBACK(+[](GtkAccelGroup*, GObject* window, guint, GdkModifierType,
                               gpointer action) -> gboolean {
                    g_action_group_activate_action(G_ACTION_GROUP(window),
                                                   static_cast<const char*>(action), nullptr);
                    return TRUE;
                }),
                const_cast<char*>(command.name), nullptr);
            gtk_accel_group_connect(group, key, mods, GtkAccelFlags(0), closure);
        }
    }
    gtk_window_add_accel_group(m_ui.window, group);
    g_object_unref(group);
}

// The menus show each command's first key: written into the model's items
// before the menu bar is made of it.
void CViewerDlg::ShowKeysInMenus(GMenuModel* model) {
    GMenu* menu = G_IS_MENU(model) ? G_MENU(model) : nullptr;
    for (int i = 0; i < g_menu_model_get_n_items(model); ++i) {
        GMenuLinkIter* links = g_menu_model_iterate_item_links(model, i);
        GMenuModel* linked = nullptr;
        while (g_menu_link_iter_get_next(links, nullptr, &linked)) {
            ShowKeysInMenus(linked);
            g_object_unref(linked);
        }
        g_object_unref(links);
        gchar* action = nullptr;
        if (!menu ||
            !g_menu_model_get_item_attribute(model, i, G_MENU_ATTRIBUTE_ACTION, "s", &action))
            continue;
        const std::string name = g_str_has_prefix(action, "win.") ? action + 4 : action;
        g_free(action);
        for (const Command& command : Commands()) {
            if (name != command.name || command.keys.empty())
                continue;
            GMenuItem* item = g_menu_item_new_from_model(model, i);
            g_menu_item_set_attribute(item, "accel", "s", command.keys.front());
            g_menu_remove(menu, i);
            g_menu_insert_item(menu, i, item);
            g_object_unref(item);
            break;
        }
    }
}

void CViewerDlg::SetActionState(const char* name, GVariant* state) {
    GAction* action =
        m_ui.window ? g_action_map_lookup_action(G_ACTION_MAP(m_ui.window), name) : nullptr;
    if (action)
        g_simple_action_set_state(G_SIMPLE_ACTION(action), state);
    else
        g_variant_unref(g_variant_ref_sink(state));
}

void CViewerDlg::SetActionEnabled(const char* name, bool enabled) {
    if (GAction* action = g_action_map_lookup_action(G_ACTION_MAP(m_ui.window), name))
        g_simple_action_set_enabled(G_SIMPLE_ACTION(action), enabled);
}

bool CViewerDlg::ActionChecked(const char* name) const {
    GVariant* state =
        m_ui.window ? g_action_group_get_action_state(G_ACTION_GROUP(m_ui.window), name) : nullptr;
    const bool checked = state && g_variant_get_boolean(state);
    if (state)
        g_variant_unref(state);
    return checked;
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

// The web view takes the strip's display area (all of the page area while
// the strip is hidden); the find bar lies at the web view's top right.
gboolean CViewerDlg::OnPlacePageChild(GtkOverlay*, GtkWidget* child, GdkRectangle* allocation,
                                      gpointer self) {
    auto* dlg = static_cast<CViewerDlg*>(self);
    GdkRectangle page{0, 0, gtk_widget_get_allocated_width(dlg->m_ui.pageArea),
                      gtk_widget_get_allocated_height(dlg->m_ui.pageArea)};
    GtkWidget* strip = dlg->m_tabs->Widget();
    GtkNotebook* notebook = GTK_NOTEBOOK(strip);
    const int current = gtk_notebook_get_current_page(notebook);
    if (gtk_widget_get_visible(strip) && current >= 0) {
        GtkWidget* shown = gtk_notebook_get_nth_page(notebook, current);
        int x = 0;
        int y = 0;
        if (gtk_widget_translate_coordinates(shown, dlg->m_ui.pageArea, 0, 0, &x, &y))
            page = {x, y, gtk_widget_get_allocated_width(shown),
                    gtk_widget_get_allocated_height(shown)};
    }
    if (child == dlg->m_view->Widget()) {
        *allocation = page;
        return TRUE;
    }
    if (dlg->m_commands.PlaceFindBar(child, page, *allocation))
        return TRUE;
    if (dlg->m_overlays.Place(child, page, *allocation))
        return TRUE;
    return FALSE;
}

// Tab and Shift+Tab go through the page area as it is seen: the tab strip,
// then the page, then the find bar.
gboolean CViewerDlg::OnPageAreaFocus(GtkWidget* area, GtkDirectionType direction, gpointer self) {
    if (direction != GTK_DIR_TAB_FORWARD && direction != GTK_DIR_TAB_BACKWARD)
        return FALSE;
    auto* dlg = static_cast<CViewerDlg*>(self);
    std::vector<GtkWidget*> order{dlg->m_tabs->Widget(), dlg->m_view->Widget()};
    if (GtkWidget* bar = dlg->m_commands.GetFindBar())
        order.push_back(bar);
    if (direction == GTK_DIR_TAB_BACKWARD)
        std::reverse(order.begin(), order.end());
    GtkWidget* current = gtk_container_get_focus_child(GTK_CONTAINER(area));
    auto it = std::find(order.begin(), order.end(), current);
    if (it == order.end())
        it = order.begin();
    // The area decides alone: no other order after this one.
    g_signal_stop_emission_by_name(area, "focus");
    for (; it != order.end(); ++it)
        if (gtk_widget_is_visible(*it) && gtk_widget_child_focus(*it, direction))
            return TRUE;
    return FALSE;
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

// Enter and Escape close the window, as they end a dialog, unless the page,
// the pane or the find bar has the focus.
gboolean CViewerDlg::OnKeyPress(GtkWidget*, GdkEventKey* event, gpointer self) {
    auto* dlg = static_cast<CViewerDlg*>(self);
    if (dlg->SwitchTabByKey(event) || dlg->ScrollPageByKey(event))
        return TRUE;
    if (event->state & (GDK_CONTROL_MASK | GDK_MOD1_MASK | GDK_SUPER_MASK))
        return FALSE;
    const guint key = event->keyval;
    const bool enter = key == GDK_KEY_Return || key == GDK_KEY_KP_Enter || key == GDK_KEY_ISO_Enter;
    if (!enter && key != GDK_KEY_Escape)
        return FALSE;
    GtkWidget* focus = gtk_window_get_focus(dlg->m_ui.window);
    if (IsInside(focus, dlg->m_view->Widget()) || dlg->m_commands.HasFocus(focus) ||
        dlg->m_pane.HasFocus(focus))
        return FALSE;
    dlg->Close();
    return TRUE;
}

bool CViewerDlg::ScrollPageByKey(const GdkEventKey* event) {
    const auto mods = event->state & (GDK_CONTROL_MASK | GDK_SHIFT_MASK | GDK_MOD1_MASK |
                                      GDK_SUPER_MASK | GDK_META_MASK);
    if (mods != GDK_CONTROL_MASK)
        return false;
    int where = 0;
    if (event->keyval == GDK_KEY_Home || event->keyval == GDK_KEY_KP_Home)
        where = -1;
    else if (event->keyval == GDK_KEY_End || event->keyval == GDK_KEY_KP_End)
        where = 1;
    if (where == 0)
        return false;
    // Text fields and the pane's lists keep the keys for themselves.
    GtkWidget* focus = gtk_window_get_focus(m_ui.window);
    if (focus && !IsInside(focus, m_view->Widget()) &&
        (GTK_IS_EDITABLE(focus) || GTK_IS_TEXT_VIEW(focus) || GTK_IS_TREE_VIEW(focus)))
        return false;
    platform::ScrollPage(m_view->Widget(), where);
    return true;
}

bool CViewerDlg::SwitchTabByKey(const GdkEventKey* event) {
    const auto mods = event->state & (GDK_CONTROL_MASK | GDK_SHIFT_MASK | GDK_MOD1_MASK |
                                      GDK_SUPER_MASK | GDK_META_MASK);
    int step = 0;
    switch (event->keyval) {
    case GDK_KEY_Page_Up:
    case GDK_KEY_KP_Page_Up:
        step = mods == GDK_CONTROL_MASK ? -1 : 0;
        break;
    case GDK_KEY_Page_Down:
    case GDK_KEY_KP_Page_Down:
        step = mods == GDK_CONTROL_MASK ? 1 : 0;
        break;
    case GDK_KEY_Tab:
    case GDK_KEY_KP_Tab:
    case GDK_KEY_ISO_Left_Tab:
        if (mods == GDK_CONTROL_MASK)
            step = event->keyval == GDK_KEY_ISO_Left_Tab ? -1 : 1;
        else if (mods == (GDK_CONTROL_MASK | GDK_SHIFT_MASK))
            step = -1;
        break;
    default:
        break;
    }
    if (step == 0)
        return false;
    // As the strip's own Ctrl+Page Up / Page Down: around the ends.
    const int count = GetPageCount();
    if (count >= 2) {
        const int next = (std::max(m_tabs->Selected(), 0) + step + count) % count;
        m_tabs->Select(next);
        OnSelChangeTabs();
    }
    return true;
}

gboolean CViewerDlg::OnPageScroll(GtkWidget*, GdkEventScroll* event, gpointer self) {
    auto* dlg = static_cast<CViewerDlg*>(self);
    if ((event->state & gtk_accelerator_get_default_mod_mask()) != GDK_CONTROL_MASK)
        return FALSE;
    switch (event->direction) {
    case GDK_SCROLL_UP:
        dlg->m_commands.Zoom(1);
        break;
    case GDK_SCROLL_DOWN:
        dlg->m_commands.Zoom(-1);
        break;
    case GDK_SCROLL_SMOOTH:
        // A wheel's notch is 1; a touchpad's small deltas add up to one.
        dlg->m_ui.scrollZoom += event->delta_y;
        for (; dlg->m_ui.scrollZoom <= -1; dlg->m_ui.scrollZoom += 1)
            dlg->m_commands.Zoom(1);
        for (; dlg->m_ui.scrollZoom >= 1; dlg->m_ui.scrollZoom -= 1)
            dlg->m_commands.Zoom(-1);
        break;
    default:
        break;
    }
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

void CViewerDlg::OnFilesDropped(const std::vector<std::string>& files) {
    if (!files.empty())
        ShowFile(files.front());
}

void CViewerDlg::OnDragDataReceived(GtkWidget*, GdkDragContext*, gint, gint, GtkSelectionData* data,
                                    guint info, guint, gpointer self) {
    const std::vector<std::string> files = file_drop::LocalPaths(data, info);
    if (!files.empty())
        static_cast<CViewerDlg*>(self)->OnFilesDropped(files);
}

void CViewerDlg::SaveState() {
    CurrentState().Save();
}

// Pages.

std::string CViewerDlg::GetPagePath(int nItem) const {
    const PageTab* pPage = m_tabs ? m_tabs->Page(nItem) : nullptr;
    return pPage ? pPage->path : std::string();
}

void CViewerDlg::AddPage(render::PageInfo page) {
    if (m_tabs)
        InsertPage(m_tabs->Count(), std::move(page));
}

void CViewerDlg::InsertPage(int at, render::PageInfo page) {
    using render::PageKind;
    if (page.owned)
        m_pageRecord.Add(page.path);
    // Text parts, error pages and notices are plain text; only the text
    // parts take the theme's colours.
    if (page.kind == PageKind::Text || page.kind == PageKind::Error ||
        page.kind == PageKind::Notice)
        m_shown.plainPages.push_back(page.path);
    if (page.kind == PageKind::Text)
        m_shown.themedPages.push_back(page.path);
    std::string label = DisplayText(page.label);
    m_tabs->Insert(at, std::move(label), std::move(page));
}

bool CViewerDlg::ShowsNothing() const {
    using render::PageKind;
    const PageTab* pOnly = m_tabs && m_tabs->Count() == 1 ? m_tabs->Page(0) : nullptr;
    return pOnly && (pOnly->kind == PageKind::Error || pOnly->kind == PageKind::Notice);
}

void CViewerDlg::ClearPages() {
    if (!m_tabs)
        return;
    for (int i = 0; i < m_tabs->Count(); ++i) {
        const PageTab* pPage = m_tabs->Page(i);
        if (pPage->owned && !platform::RemoveFile(pPage->path))
            g_debug("cannot delete page file %s: %s", pPage->path.c_str(), g_strerror(errno));
    }
    m_tabs->Clear();
    m_shown.plainPages.clear();
    m_shown.themedPages.clear();
    m_pageRecord.Clear();
    m_shown.invitations.clear();
    m_pane.OnPagesCleared();
}

void CViewerDlg::OnMailParsed(const render::ParsedMail& mail) {
    m_shown.file = mail.file;
    m_shown.root = mail.root;
    m_shown.inlineParts.Take(mail.file, *mail.root);
    m_pane.SetMessage(mail.file, mail.root);
    OnMailSecurity(mail.file.Path(), *mail.root);
}

void CViewerDlg::OnPageError(const render::PageError& error) {
    if (m_shown.pageError.empty())
        m_shown.pageError = texts::Format(_("cannot write a page file in %s: %s"),
                                          error.folder.c_str(), error.Reason().c_str());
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

bool CViewerDlg::LoadMailFile(const std::string& path) {
    const bool bOpened =
        render::LoadMailFile(path, *this, m_shown.nextTextPage, m_shown.nextHtmlPage);
    if (!bOpened)
        m_pane.SetMessage(path, nullptr);
    return bOpened;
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

void CViewerDlg::AllowPages(const std::string& folder) {
    // The pages may load one another (a file shown directly, its folder too).
    std::vector<std::string> pages;
    std::vector<std::pair<std::string, std::string>> charsets;
    for (int i = 0; i < m_tabs->Count(); ++i) {
        const PageTab* pPage = m_tabs->Page(i);
        pages.push_back(pPage->path);
        charsets.emplace_back(pPage->path, pPage->charset);
    }
    m_view->SetLocalAccess(pages, folder);
    m_view->SetDeclaredCharsets(charsets);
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

void CViewerDlg::UpdatePlainPages() {
    platform::SetPlainPages(m_view->Widget(), m_shown.plainPages, m_shown.themedPages,
                            ThemePageColours(GTK_WIDGET(m_ui.window)));
}

void CViewerDlg::NavigateToPage(const PageTab* pPage) {
    if (pPage)
        m_view->Navigate(pPage->path);
}

void CViewerDlg::OnSelChangeTabs() {
    NavigateToPage(m_tabs->Page(m_tabs->Selected()));
    gtk_widget_queue_resize(m_ui.pageArea);
}

// Web and mail links that the user follows never come here: the view hands
// them to the desktop and the pages stay.
void CViewerDlg::OnBeforeNavigate(const std::string& url, long, const std::string&,
                                  const std::string&, const std::string&, bool* pCancel) {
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
                                  [](const auto& window) { return !window->IsWindow(); });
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

// The signatures and the encryption of the mail just parsed: what the tree
// tells at once, the signatures once they are checked.
void CViewerDlg::OnMailSecurity(const std::string& path, const mail::MimePart& root) {
    m_securityCheck.Cancel();
    m_shown.security = SurveyMailSecurity(path, root);
    // GnuPG runs once the page has loaded: a process the web view starts
    // meanwhile would inherit GnuPG's pipes and hold the check up.
    m_shown.bCheckPending = !m_shown.security.signedParts.empty();
    UpdateSecurityLines();
}

void CViewerDlg::UpdateSecurityLines() {
    // Each tab by the part of its page; the images tab by each of its images.
    std::vector<std::string> labels;
    std::vector<std::optional<std::uint64_t>> offsets;
    for (int i = 0; m_tabs && i < m_tabs->Count(); ++i) {
        if (m_tabs->Page(i)->kind == render::PageKind::Images) {
            for (const AttachedImage& image : m_shown.images) {
                labels.push_back(m_tabs->Label(i));
                offsets.push_back(image.pPart ? std::optional(image.pPart->bodyOffset)
                                              : std::nullopt);
            }
            continue;
        }
        labels.push_back(m_tabs->Label(i));
        offsets.push_back(m_tabs->Page(i)->partOffset);
    }
    const ShownPages pages = CoverTabs(m_shown.security, labels, offsets);
    for (int i = 0; m_tabs && i < m_tabs->Count(); ++i) {
        const bool bUnsigned = !m_shown.security.signedParts.empty() &&
                               std::find(pages.unsignedTabs.begin(), pages.unsignedTabs.end(),
                                         m_tabs->Label(i)) != pages.unsignedTabs.end();
        m_tabs->SetNote(i, bUnsigned ? _(texts::kUnsignedTabNote) : "");
    }
    if (!IsCheckingSignatures()) {
        m_pane.SetSecurityLines(SecurityLines(m_shown.security, pages));
        return;
    }
    mail::MailSecurity checking = m_shown.security;
    checking.signatures.clear();
    checking.notShown = 0;
    std::vector<SecurityLine> lines{CheckingLine()};
    for (SecurityLine& line : SecurityLines(checking, pages))
        lines.push_back(std::move(line));
    m_pane.SetSecurityLines(std::move(lines));
}

void CViewerDlg::StartPendingCheck() {
    if (!m_shown.bCheckPending)
        return;
    m_shown.bCheckPending = false;
    m_securityCheck.Start(m_shown.path, m_shown.root, [this](const mail::MailSecurity& security) {
        m_shown.security = security;
        if (AddSignedContentPages()) {
            AllowPages({});
            UpdatePageExtras(m_shown.path);
        }
        UpdateSecurityLines();
    });
}

// Hands the pages of one opaque signed part's content to the window, marked
// as that part's.
class CViewerDlg::SignedContentPages : public render::PageList {
public:
    SignedContentPages(CViewerDlg& dlg, int at, std::uint64_t partOffset)
        : m_dlg(dlg), m_at(at), m_partOffset(partOffset) {}
    void AddPage(render::PageInfo page) override {
        page.partOffset = m_partOffset;
        m_dlg.InsertPage(m_at++, std::move(page));
        ++m_count;
    }
    int GetPageCount() const override { return m_count; }
    int Next() const { return m_at; }

private:
    CViewerDlg& m_dlg;
    int m_at;
    std::uint64_t m_partOffset;
    int m_count = 0;
};

bool CViewerDlg::AddSignedContentPages() {
    if (!m_tabs)
        return false;
    // Before the images tab, which stays last.
    int at = m_tabs->Count();
    if (at > 0 && m_tabs->Page(at - 1)->kind == render::PageKind::Images)
        --at;
    const bool bNothingToShow = ShowsNothing();
    const int before = m_tabs->Count();
    for (const mail::SignedPart& part : m_shown.security.signedParts) {
        if (!part.opaque || part.content.empty())
            continue;
        // The content goes to a file of its own for the page builder; its
        // name goes as soon as it is open, so that nothing is left behind.
        const std::string folder = platform::GetTempPath();
        std::string file = folder + "signed-XXXXXX.eml";
        const int fd = g_mkstemp_full(file.data(), O_RDWR | O_CLOEXEC, 0600);
        if (fd < 0)
            continue;
        const bool written = ::write(fd, part.content.data(), part.content.size()) ==
                             static_cast<ssize_t>(part.content.size());
        ::close(fd);
        if (written) {
            mail::MailSource source;
            const bool opened = source.Open(file);
            ::unlink(file.c_str());
            if (opened && source.Parse()) {
                SignedContentPages pages(*this, at, part.begin);
                render::PageBuildContext context{pages, m_shown.nextTextPage, m_shown.nextHtmlPage,
                                                 1, folder};
                render::BuildPages(source, source.root, context);
                at = pages.Next();
            }
            source.Close();
        }
        ::unlink(file.c_str());
    }
    const int added = m_tabs->Count() - before;
    if (added == 0)
        return false;
    if (bNothingToShow) {
        // The signed text takes the place of the nothing-to-show page.
        const PageTab* pOnly = m_tabs->Page(0);
        std::erase(m_shown.plainPages, pOnly->path);
        if (pOnly->owned && !platform::RemoveFile(pOnly->path))
            g_debug("cannot delete page file %s: %s", pOnly->path.c_str(), g_strerror(errno));
        m_tabs->Remove(0);
        m_tabs->Select(0);
        NavigateToPage(m_tabs->Page(0));
    }
    return true;
}

// After the builder's pages: the tab of the attached images that no page
// shows; and for a mail without a page of its own, that tab or the word that
// it is encrypted instead of the nothing-to-show page.
void CViewerDlg::AddWindowPages() {
    const bool bNothingToShow = ShowsNothing();
    std::vector<std::string> htmlPages;
    for (int i = 0; i < GetPageCount(); ++i)
        if (m_tabs->Page(i)->kind == render::PageKind::Html)
            htmlPages.push_back(m_tabs->Page(i)->path);
    m_shown.images = FindAttachedImages(m_shown.file, m_pane.GetAttachments(), htmlPages);
    const int added = AddReaderPages();
    std::string page;
    std::string label;
    render::PageKind kind = render::PageKind::Images;
    if (!m_shown.images.empty()) {
        TakeImages(m_shown.file, m_shown.images, m_shown.imageParts);
        label = _(texts::kImagesTab);
        page = WriteWindowPage(ImagesPageHtml(m_shown.images, label));
    } else if (bNothingToShow && added == 0 && m_shown.security.encrypted) {
        kind = render::PageKind::Notice;
        page = WriteWindowPage(NoticePageHtml(mail::EncryptedMessageText()));
    } else if (bNothingToShow && added == 0) {
        kind = render::PageKind::Contents;
        page = ContentsPage();
        if (!page.empty())
            label = _(texts::kContentsTab);
    }
    if (page.empty() && !(bNothingToShow && added > 0))
        return;
    if (bNothingToShow) {
        // The window's pages take the place of the nothing-to-show page.
        const PageTab* pOnly = m_tabs->Page(0);
        std::erase(m_shown.plainPages, pOnly->path);
        if (pOnly->owned && !platform::RemoveFile(pOnly->path))
            g_debug("cannot delete page file %s: %s", pOnly->path.c_str(), g_strerror(errno));
        m_tabs->Remove(0);
        m_tabs->Select(0);
    }
    if (!page.empty())
        AddPage({.path = page, .kind = kind, .label = label, .charset = "UTF-8"});
}
