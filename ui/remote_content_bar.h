// CRemoteContentBar: says, above the page, that the shown mail names remote
// images and styles that were not loaded, with a button that loads them for
// this mail, this time only (nothing is remembered).
#pragma once

#include <gtk/gtk.h>

#include <functional>

class CRemoteContentBar {
public:
    CRemoteContentBar() = default;
    CRemoteContentBar(const CRemoteContentBar&) = delete;
    CRemoteContentBar& operator=(const CRemoteContentBar&) = delete;

    // Makes the bar (hidden) at the end of slot; load runs when the button
    // is pressed, after the bar is hidden.
    void Create(GtkBox* slot, std::function<void()> load);
    void Show();
    void Hide();
    bool IsShown() const { return m_pBar && gtk_widget_get_visible(m_pBar); }
    GtkWidget* GetBar() const { return m_pBar; }
    GtkWidget* GetLoadButton() const { return m_pButton; }

private:
    GtkWidget* m_pBar = nullptr; // owned by its slot
    GtkWidget* m_pButton = nullptr;
    std::function<void()> m_fnLoad;
};
