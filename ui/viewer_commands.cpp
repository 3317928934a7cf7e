#include "viewer_commands.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "resource.h"

using namespace platform;

namespace {

constexpr char kOpenText[] = "開く(&O)...";
constexpr char kMailFilter[] = "メールファイル";
constexpr char kAllFilter[] = "すべてのファイル";
constexpr char kNotFound[] = "見つかりません";
constexpr int kFindBarWidth = 320;
constexpr UINT kExit = 57665; // the framework's exit command

// Zoom steps of the page.
constexpr std::array<double, 13> kZoomLevels = {0.3,  0.5, 0.67, 0.8, 0.9, 1.0, 1.1,
                                                1.25, 1.5, 1.75, 2.0, 2.5, 3.0};

struct Key {
    UINT nKey;
    UINT nMods;
    UINT nID;
};
constexpr Key kKeys[] = {
    {GDK_KEY_o, GDK_CONTROL_MASK, ID_FILE_OPEN},
    {GDK_KEY_w, GDK_CONTROL_MASK, kExit},
    {GDK_KEY_q, GDK_CONTROL_MASK, kExit},
    {GDK_KEY_F5, 0, ID_REFRESH},
    {GDK_KEY_r, GDK_CONTROL_MASK, ID_REFRESH},
    {GDK_KEY_f, GDK_CONTROL_MASK, ID_FIND},
    {GDK_KEY_p, GDK_CONTROL_MASK, ID_PRINT},
    {GDK_KEY_plus, GDK_CONTROL_MASK, ID_ZOOM_IN},
    {GDK_KEY_equal, GDK_CONTROL_MASK, ID_ZOOM_IN},
    {GDK_KEY_KP_Add, GDK_CONTROL_MASK, ID_ZOOM_IN},
    {GDK_KEY_minus, GDK_CONTROL_MASK, ID_ZOOM_OUT},
    {GDK_KEY_KP_Subtract, GDK_CONTROL_MASK, ID_ZOOM_OUT},
    {GDK_KEY_0, GDK_CONTROL_MASK, ID_ZOOM_RESET},
    {GDK_KEY_KP_0, GDK_CONTROL_MASK, ID_ZOOM_RESET},
};

} // namespace

CViewerCommands::CViewerCommands() = default;

CViewerCommands::~CViewerCommands() {
    if (m_pOpenChooser) {
        g_signal_handlers_disconnect_by_data(m_pOpenChooser, this);
        gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(m_pOpenChooser));
        g_object_unref(m_pOpenChooser);
    }
}

void CViewerCommands::Create(CDialog* pDlg, CMenu* pFileMenu, CWebBrowser& browser,
                             ShowFileHandler showFile) {
    m_pDlg = pDlg;
    m_pBrowser = &browser;
    m_fnShowFile = std::move(showFile);
    if (!pDlg)
        return;
    if (pFileMenu) {
        pFileMenu->InsertMenu(0, MF_BYPOSITION, ID_FILE_OPEN, kOpenText);
        pFileMenu->InsertMenu(1, MF_BYPOSITION | MF_SEPARATOR, 0, "");
    }
    for (const Key& key : kKeys)
        pDlg->AddAccelerator(key.nKey, key.nMods, key.nID);

    if (!m_wndFindBar.Create(pDlg, IDC_FIND_BAR))
        return;
    GtkWidget* frame = gtk_frame_new(nullptr);
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 4);
    gtk_container_set_border_width(GTK_CONTAINER(box), 3);
    m_pEntry = gtk_search_entry_new();
    gtk_widget_set_hexpand(m_pEntry, TRUE);
    m_pCount = gtk_label_new(nullptr);
    GtkWidget* close = gtk_button_new_from_icon_name("window-close-symbolic", GTK_ICON_SIZE_MENU);
    gtk_button_set_relief(GTK_BUTTON(close), GTK_RELIEF_NONE);
    gtk_widget_set_can_focus(close, FALSE);
    gtk_box_pack_start(GTK_BOX(box), m_pEntry, TRUE, TRUE, 0);
    gtk_box_pack_start(GTK_BOX(box), m_pCount, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), close, FALSE, FALSE, 0);
    gtk_container_add(GTK_CONTAINER(frame), box);
    gtk_widget_show_all(box);
    m_wndFindBar.HostWidget(frame);
    g_signal_connect(m_pEntry, "search-changed", G_CALLBACK(OnSearchChanged), this);
    g_signal_connect(m_pEntry, "key-press-event", G_CALLBACK(OnEntryKey), this);
    g_signal_connect_swapped(close, "clicked", G_CALLBACK(+[](gpointer self) {
                                 static_cast<CViewerCommands*>(self)->CloseFindBar();
                             }),
                             this);
    if (browser.m_hWnd)
        g_signal_connect_after(browser.m_hWnd, "size-allocate", G_CALLBACK(OnBrowserAllocate),
                               this);
    if (WebView* view = browser.GetWebView()) {
        m_pFinder = std::make_unique<PageFinder>(view->Widget());
        m_pFinder->SetResultHandler([this](unsigned matches) {
            m_nMatches = static_cast<int>(matches);
            const std::string text = matches ? std::to_string(matches) : kNotFound;
            gtk_label_set_text(GTK_LABEL(m_pCount), text.c_str());
        });
    }
}

bool CViewerCommands::OnCommand(unsigned nID) {
    switch (nID) {
    case ID_FILE_OPEN:
        OpenFile();
        return true;
    case ID_FIND:
        ShowFindBar();
        return true;
    case ID_PRINT:
        Print();
        return true;
    case ID_ZOOM_IN:
        Zoom(1);
        return true;
    case ID_ZOOM_OUT:
        Zoom(-1);
        return true;
    case ID_ZOOM_RESET:
        Zoom(0);
        return true;
    default:
        return false;
    }
}

void CViewerCommands::OpenFile() {
    if (!m_pDlg || !m_pDlg->m_hWnd)
        return;
    if (m_pOpenChooser) {
        gtk_native_dialog_show(GTK_NATIVE_DIALOG(m_pOpenChooser));
        return;
    }
    m_pOpenChooser = gtk_file_chooser_native_new(nullptr, GTK_WINDOW(m_pDlg->m_hWnd),
                                                 GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(m_pOpenChooser), TRUE);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(m_pOpenChooser);
    GtkFileFilter* mail = gtk_file_filter_new();
    gtk_file_filter_set_name(mail, kMailFilter);
    gtk_file_filter_add_pattern(mail, "*.eml");
    gtk_file_filter_add_pattern(mail, "*.EML");
    gtk_file_filter_add_mime_type(mail, "message/rfc822");
    gtk_file_chooser_add_filter(chooser, mail);
    GtkFileFilter* all = gtk_file_filter_new();
    gtk_file_filter_set_name(all, kAllFilter);
    gtk_file_filter_add_pattern(all, "*");
    gtk_file_chooser_add_filter(chooser, all);
    g_signal_connect(m_pOpenChooser, "response",
                     G_CALLBACK(+[](GtkNativeDialog* pDialog, gint response, gpointer self) {
                         auto* commands = static_cast<CViewerCommands*>(self);
                         if (response != GTK_RESPONSE_ACCEPT)
                             return;
                         gchar* path = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(pDialog));
                         if (path && commands->m_fnShowFile)
                             commands->m_fnShowFile(path);
                         g_free(path);
                     }),
                     this);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(m_pOpenChooser));
}

bool CViewerCommands::IsFindBarShown() const {
    return m_wndFindBar.IsWindow() && (m_wndFindBar.GetStyle() & WS_VISIBLE);
}

void CViewerCommands::PlaceFindBar() {
    if (!m_pBrowser || !m_pBrowser->IsWindow() || !m_pDlg)
        return;
    CRect rc;
    m_pBrowser->GetWindowRect(rc);
    m_pDlg->ScreenToClient(rc);
    int nMin = 0;
    int nHeight = 0;
    gtk_widget_get_preferred_height(m_wndFindBar.GetHostedWidget(), &nMin, &nHeight);
    const int cx = std::min(kFindBarWidth, rc.Width());
    m_wndFindBar.MoveWindow(rc.right - cx, rc.top, cx, nHeight, true);
}

void CViewerCommands::ShowFindBar() {
    if (!m_wndFindBar.IsWindow())
        return;
    PlaceFindBar();
    m_wndFindBar.ShowWindow(SW_SHOW);
    gtk_widget_grab_focus(m_pEntry);
    // The words of the last search are found again on this page.
    if (gtk_entry_get_text_length(GTK_ENTRY(m_pEntry)) > 0 && m_pFinder)
        m_pFinder->Search(gtk_entry_get_text(GTK_ENTRY(m_pEntry)));
}

void CViewerCommands::CloseFindBar() {
    if (!IsFindBarShown())
        return;
    m_wndFindBar.ShowWindow(SW_HIDE);
    if (m_pFinder)
        m_pFinder->Finish();
    if (m_pBrowser && m_pBrowser->GetWebView())
        gtk_widget_grab_focus(m_pBrowser->GetWebView()->Widget());
}

void CViewerCommands::OnSearchChanged(GtkSearchEntry* pEntry, gpointer self) {
    auto* commands = static_cast<CViewerCommands*>(self);
    const std::string text = gtk_entry_get_text(GTK_ENTRY(pEntry));
    if (text.empty()) {
        commands->m_nMatches = -1;
        gtk_label_set_text(GTK_LABEL(commands->m_pCount), "");
    }
    if (commands->m_pFinder)
        commands->m_pFinder->Search(text);
}

gboolean CViewerCommands::OnEntryKey(GtkWidget*, GdkEventKey* pEvent, gpointer self) {
    auto* commands = static_cast<CViewerCommands*>(self);
    const bool bShift = (pEvent->state & GDK_SHIFT_MASK) != 0;
    switch (pEvent->keyval) {
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
    case GDK_KEY_ISO_Enter:
        if (commands->m_pFinder) {
            if (bShift)
                commands->m_pFinder->Previous();
            else
                commands->m_pFinder->Next();
        }
        return TRUE;
    case GDK_KEY_Escape:
        commands->CloseFindBar();
        return TRUE;
    default:
        return FALSE;
    }
}

void CViewerCommands::OnBrowserAllocate(GtkWidget*, GdkRectangle*, gpointer self) {
    auto* commands = static_cast<CViewerCommands*>(self);
    if (commands->IsFindBarShown())
        commands->PlaceFindBar();
}

void CViewerCommands::Print() {
    if (m_pBrowser && m_pBrowser->GetWebView() && m_pDlg)
        PrintPage(m_pBrowser->GetWebView()->Widget(), m_pDlg->m_hWnd);
}

void CViewerCommands::Zoom(int nStep) {
    if (!m_pBrowser || !m_pBrowser->GetWebView())
        return;
    GtkWidget* view = m_pBrowser->GetWebView()->Widget();
    const double zoom = GetPageZoom(view);
    double next = 1.0;
    if (nStep > 0) {
        next = kZoomLevels.back();
        for (const double level : kZoomLevels)
            if (level > zoom + 1e-6) {
                next = level;
                break;
            }
    } else if (nStep < 0) {
        next = kZoomLevels.front();
        for (auto it = kZoomLevels.rbegin(); it != kZoomLevels.rend(); ++it)
            if (*it < zoom - 1e-6) {
                next = *it;
                break;
            }
    }
    SetPageZoom(view, next);
}
