/*
 * Builds an info bar with a load button and keeps it hidden until Show; a press on the button
 * hides the bar and then runs the callback. Show and Hide do nothing before Create or after the
 * bar is destroyed.
 */
#include "remote_content_bar.h"

#include "reader_texts.h"

void CRemoteContentBar::Create(GtkBox* slot, std::function<void()> load) {
    m_fnLoad = std::move(load);
    m_pBar = gtk_info_bar_new();
    gtk_info_bar_set_message_type(GTK_INFO_BAR(m_pBar), GTK_MESSAGE_INFO);
    GtkWidget* label = gtk_label_new(_(texts::kRemoteBlocked));
    gtk_label_set_xalign(GTK_LABEL(label), 0.0f);
    gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
    gtk_container_add(GTK_CONTAINER(gtk_info_bar_get_content_area(GTK_INFO_BAR(m_pBar))), label);
    m_pButton =
        gtk_info_bar_add_button(GTK_INFO_BAR(m_pBar), _(texts::kLoadRemote), GTK_RESPONSE_OK);
    g_signal_connect(m_pBar, "response", G_CALLBACK(+[](GtkInfoBar*, gint, gpointer self) {
                         auto* bar = static_cast<CRemoteContentBar*>(self);
                         bar->Hide();
                         if (bar->m_fnLoad)
                             bar->m_fnLoad();
                     }),
                     this);
    // The bar goes away with its slot; clearing both pointers keeps later calls off the destroyed
    // widgets.
    g_signal_connect(m_pBar, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                         auto* bar = static_cast<CRemoteContentBar*>(self);
                         bar->m_pBar = nullptr;
                         bar->m_pButton = nullptr;
                     }),
                     this);
    // The children are made visible first; no_show_all then keeps a show_all on the window from
    // revealing the bar.
    gtk_widget_show_all(m_pBar);
    gtk_widget_set_no_show_all(m_pBar, TRUE);
    gtk_widget_hide(m_pBar);
    gtk_box_pack_end(slot, m_pBar, FALSE, FALSE, 0);
}

void CRemoteContentBar::Show() {
    if (m_pBar)
        gtk_widget_show(m_pBar);
}

void CRemoteContentBar::Hide() {
    if (m_pBar)
        gtk_widget_hide(m_pBar);
}
