// CViewerDlg: the window's commands as actions (win.*), their keys and the
// menus that show them.
#include "viewer_dlg.h"

// One row a command: its action's name, parameter type and initial state
// (GVariant text; stateful actions run on a change of state), what it does,
// and its keys (accelerator names, the first shown in the menu; bound on the
// window unless the focused widget takes them, as Ctrl+C). A new command is
// its row here and its menu item.
struct CViewerDlg::Command {
    // Without the win. prefix. AddKeys hands this pointer to its closures, so it has to be a
    // literal or live as long as they do.
    const char* name;
    const char* parameterType;
    // Null makes a stateless action that runs on activate. Otherwise the text's type becomes the
    // state's type: "false" a boolean, "'top'" with its inner quotes a string.
    const char* state;
    // Null for an action that only carries an enabled state. value is the requested state of a
    // stateful action, else the activation's parameter.
    void (*run)(CViewerDlg& dlg, GSimpleAction* action, GVariant* value);
    std::vector<const char*> keys = {};
    // False keeps AddKeys from binding the keys; the menu still shows the first.
    bool bKeysOfTheWindow = true;
};

const std::vector<CViewerDlg::Command>& CViewerDlg::Commands() {
    using D = CViewerDlg;
    // Built once and not changed afterwards: AddActions stores the rows' addresses in the actions,
    // and a growing vector would move them.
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
             // GSimpleAction announces a state only when it differs from the one held. With 'top'
             // chosen while 'top' is set, the empty string in between makes the next 'top' a
             // change.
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
        // A handler for change-state replaces the default one, so the state stays as it is until
        // g_simple_action_set_state is called. Activating a stateful action needs no handler: by
        // default GSimpleAction turns it into a request to flip a boolean state, or to take the
        // parameter as the new state, which ends up here.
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

// Gives a command one closure for each of its keys: zoom-in gets three, which activate the same
// action.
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
                    // Goes by name and without a parameter, so a command with a parameter type,
                    // such as tab-position, cannot get a key this way. A disabled action does not
                    // run, yet the TRUE below uses up the key.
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
    // Only a GMenu can be edited; in another kind of model the items stay, but the menus linked
    // from them are still searched.
    GMenu* menu = G_IS_MENU(model) ? G_MENU(model) : nullptr;
    for (int i = 0; i < g_menu_model_get_n_items(model); ++i) {
        // Sections and submenus hang on an item as links, so the walk goes down through them; the
        // iterator hands out a reference to each, released after the visit.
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
        // "win.open" becomes "open", as the rows name it. An action with another prefix keeps it
        // and so matches no row.
        const std::string name = g_str_has_prefix(action, "win.") ? action + 4 : action;
        g_free(action);
        for (const Command& command : Commands()) {
            if (name != command.name || command.keys.empty())
                continue;
            // Items of a GMenu cannot be altered in place, so a copy that keeps the item's links
            // and attributes takes its place with the key added. Removed and inserted at the same
            // index, it leaves the positions and the count for the outer loop as they were.
            GMenuItem* item = g_menu_item_new_from_model(model, i);
            g_menu_item_set_attribute(item, "accel", "s", command.keys.front());
            g_menu_remove(menu, i);
            g_menu_insert_item(menu, i, item);
            g_object_unref(item);
            break;
        }
    }
}

// Sets the state directly, without change-state, so the command's run is not called. A floating
// state is used up in either case.
void CViewerDlg::SetActionState(const char* name, GVariant* state) {
    GAction* action =
        m_ui.window ? g_action_map_lookup_action(G_ACTION_MAP(m_ui.window), name) : nullptr;
    // Without a window or such an action the floating state has no taker; sinking it and dropping
    // the reference frees it.
    if (action)
        g_simple_action_set_state(G_SIMPLE_ACTION(action), state);
    else
        g_variant_unref(g_variant_ref_sink(state));
}

// A disabled action greys out its menu items and ignores activation, so its keys do nothing
// either. An unknown name is passed over.
void CViewerDlg::SetActionEnabled(const char* name, bool enabled) {
    if (GAction* action = g_action_map_lookup_action(G_ACTION_MAP(m_ui.window), name))
        g_simple_action_set_enabled(G_SIMPLE_ACTION(action), enabled);
}

// False too without a window or for an action without a state. The state has to be a boolean, so
// tab-position with its string must not be asked for here.
bool CViewerDlg::ActionChecked(const char* name) const {
    GVariant* state =
        m_ui.window ? g_action_group_get_action_state(G_ACTION_GROUP(m_ui.window), name) : nullptr;
    const bool checked = state && g_variant_get_boolean(state);
    if (state)
        g_variant_unref(state);
    return checked;
}
