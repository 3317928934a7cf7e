/*
 * Builds the version box anew from the UI resource on each call, runs it in a nested main loop
 * until a response comes, and destroys it before returning, so no dialog outlives the call.
 */
#include "about_dlg.h"

#include "ui_resources.h"

int CAboutDlg::Run(GtkWindow* parent) {
    ui_resources::LoadStyle();
    GtkBuilder* builder = gtk_builder_new_from_resource(ui_resources::kAboutUi);
    GtkDialog* dialog = GTK_DIALOG(gtk_builder_get_object(builder, "about"));
    GtkWidget* slot = GTK_WIDGET(gtk_builder_get_object(builder, "icon_slot"));
    GtkWidget* ok = GTK_WIDGET(gtk_builder_get_object(builder, "ok"));
    if (!dialog || !slot || !ok) {
        g_object_unref(builder);
        return GTK_RESPONSE_NONE;
    }
    // Our own reference keeps the dialog valid once the builder is released, and through
    // gtk_widget_destroy until the unref at the end.
    g_object_ref_sink(dialog);
    g_object_unref(builder);
    GtkWidget* icon = ui_resources::ScaledImage("pemblor-32");
    gtk_widget_set_halign(icon, GTK_ALIGN_START);
    gtk_widget_set_valign(icon, GTK_ALIGN_START);
    gtk_box_pack_start(GTK_BOX(slot), icon, FALSE, FALSE, 0);
    if (parent)
        gtk_window_set_transient_for(GTK_WINDOW(dialog), parent);
    // Swapped, so the handler gets the dialog as its first argument, not the button.
    g_signal_connect_swapped(
        ok, "clicked", G_CALLBACK(+[](GtkDialog* d) { gtk_dialog_response(d, GTK_RESPONSE_OK); }),
        dialog);
    gtk_window_set_default(GTK_WINDOW(dialog), ok);
    gtk_widget_grab_focus(ok);
    const int response = gtk_dialog_run(dialog);
    gtk_widget_destroy(GTK_WIDGET(dialog));
    g_object_unref(dialog);
    return response;
}
