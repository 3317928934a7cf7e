/*
 * Runs the open, find, print and zoom commands of a window on its web view. Create() has to come
 * first, since it stores the window, view and file handler that the commands work on; before it
 * and after Destroy() the commands do nothing, as they test these pointers. Typed search words go
 * from the entry through OnSearchChanged() to the page finder, whose result handler stores the
 * counts and writes the label.
 */
#include "viewer_commands.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "accessible.h"
#include "reader_texts.h"
#include "save_places.h"
#include "text_find_bar.h"
#include "texts.h"

namespace {

constexpr int kFindBarWidth = 320;

// Zoom steps of the page.
constexpr std::array<double, 13> kZoomLevels = {0.3,  0.5, 0.67, 0.8, 0.9, 1.0, 1.1,
                                                1.25, 1.5, 1.75, 2.0, 2.5, 3.0};

} // namespace

CViewerCommands::CViewerCommands() = default;

CViewerCommands::~CViewerCommands() {
    Destroy();
}

// May run twice, as the destructor calls it too. The find bar's widgets are only forgotten here:
// they belong to the overlay and go with it.
void CViewerCommands::Destroy() {
    if (m_pOpenChooser) {
        // Disconnected first, so that no late response reaches this object.
        g_signal_handlers_disconnect_by_data(m_pOpenChooser, this);
        gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(m_pOpenChooser));
        // Destroying a native dialog does not release the reference from
        // gtk_file_chooser_native_new(), so it is dropped here.
        g_object_unref(m_pOpenChooser);
        m_pOpenChooser = nullptr;
    }
    // The finder goes before m_pCount is cleared, because its result handler writes to that label.
    m_pFinder.reset();
    m_pWindow = nullptr;
    m_pView = nullptr;
    m_pFindBar = nullptr;
    m_pEntry = nullptr;
    m_pCount = nullptr;
}

// Keeps plain pointers to window and view, so both must live until Destroy().
void CViewerCommands::Create(GtkWindow* window, GtkOverlay* pageArea, platform::WebView& view,
                             ShowFileHandler showFile) {
    m_pWindow = window;
    m_pView = &view;
    m_fnShowFile = std::move(showFile);

    m_pFindBar = gtk_frame_new(nullptr);
    const FindBarRow row = MakeFindBarRow(true);
    m_pEntry = row.entry;
    m_pCount = row.count;
    GtkWidget* close = row.close;
    gtk_container_add(GTK_CONTAINER(m_pFindBar), row.box);
    gtk_overlay_add_overlay(pageArea, m_pFindBar);
    g_signal_connect(m_pEntry, "search-changed", G_CALLBACK(OnSearchChanged), this);
    g_signal_connect(m_pEntry, "key-press-event", G_CALLBACK(OnEntryKey), this);
    // Swapped, so the lambda's one argument is this object and not the button.
    g_signal_connect_swapped(close, "clicked", G_CALLBACK(+[](gpointer self) {
                                 static_cast<CViewerCommands*>(self)->CloseFindBar();
                             }),
                             this);
    m_pFinder = std::make_unique<platform::PageFinder>(view.Widget());
    m_pFinder->SetResultHandler([this](unsigned matches, unsigned current) {
        m_nMatches = static_cast<int>(matches);
        m_nCurrent = static_cast<int>(current);
        gtk_label_set_text(GTK_LABEL(m_pCount), MatchText(matches, current).c_str());
    });
}

void CViewerCommands::OpenFile() {
    if (!m_pWindow)
        return;
    // The chooser is made once and then reused, which keeps the filters and the response handler
    // from being added twice. Only the folder is set anew, as another file may be shown by now.
    if (m_pOpenChooser) {
        gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(m_pOpenChooser),
                                            OpenStartFolder(m_strShownFile).c_str());
        gtk_native_dialog_show(GTK_NATIVE_DIALOG(m_pOpenChooser));
        return;
    }
    m_pOpenChooser = gtk_file_chooser_native_new(_(texts::kOpenMailTitle), m_pWindow,
                                                 GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(m_pOpenChooser), TRUE);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(m_pOpenChooser);
    GtkFileFilter* mail = gtk_file_filter_new();
    gtk_file_filter_set_name(mail, _(texts::kMailFilter));
    gtk_file_filter_add_pattern(mail, "*.eml");
    // Patterns are case-sensitive: "a.Eml" matches neither and passes this filter only by its MIME
    // type.
    gtk_file_filter_add_pattern(mail, "*.EML");
    gtk_file_filter_add_mime_type(mail, "message/rfc822");
    gtk_file_chooser_add_filter(chooser, mail);
    GtkFileFilter* all = gtk_file_filter_new();
    gtk_file_filter_set_name(all, _(texts::kAllFilter));
    gtk_file_filter_add_pattern(all, "*");
    gtk_file_chooser_add_filter(chooser, all);
    g_signal_connect(m_pOpenChooser, "response",
                     G_CALLBACK(+[](GtkNativeDialog* pDialog, gint response, gpointer self) {
                         auto* commands = static_cast<CViewerCommands*>(self);
                         if (response != GTK_RESPONSE_ACCEPT)
                             return;
                         // The path is null for a choice that has no local file name; g_free()
                         // accepts that.
                         gchar* path = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(pDialog));
                         if (path && commands->m_fnShowFile)
                             commands->m_fnShowFile(path);
                         g_free(path);
                     }),
                     this);
    gtk_file_chooser_set_current_folder(chooser, OpenStartFolder(m_strShownFile).c_str());
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(m_pOpenChooser));
}

// For "mail/a.eml" the directory "mail" is made absolute against the current directory. Only the
// folder has to exist, so a file deleted since still leads to its old folder.
std::string OpenStartFolder(const std::string& shown) {
    std::string folder;
    if (!shown.empty()) {
        gchar* dir = g_path_get_dirname(shown.c_str());
        gchar* absolute = g_canonicalize_filename(dir, nullptr);
        if (g_file_test(absolute, G_FILE_TEST_IS_DIR))
            folder = absolute;
        g_free(absolute);
        g_free(dir);
    }
    return folder.empty() ? g_get_home_dir() : folder;
}

bool CViewerCommands::IsFindBarShown() const {
    return m_pFindBar && gtk_widget_get_visible(m_pFindBar);
}

// Tests the widget passed in and does not ask GTK for the focus; null, as for a window without
// focus, gives false.
bool CViewerCommands::HasFocus(GtkWidget* widget) const {
    return widget && m_pFindBar &&
           (widget == m_pFindBar || gtk_widget_is_ancestor(widget, m_pFindBar));
}

bool CViewerCommands::PlaceFindBar(GtkWidget* child, const GdkRectangle& page,
                                   GdkRectangle& allocation) const {
    if (!m_pFindBar || child != m_pFindBar)
        return false;
    int nMin = 0;
    int nHeight = 0;
    gtk_widget_get_preferred_height(m_pFindBar, &nMin, &nHeight);
    int nMinWidth = 0;
    int nNatural = 0;
    gtk_widget_get_preferred_width(m_pFindBar, &nMinWidth, &nNatural);
    // The minimum width wins over the page's. With a minimum of 200, a page 800 wide gives 320 at
    // x + 480, one 250 wide gives 250, and one 150 wide gives 200, starting 50 left of the page.
    const int width = std::max(nMinWidth, std::min(kFindBarWidth, page.width));
    allocation = {page.x + page.width - width, page.y, width, nHeight};
    return true;
}

void CViewerCommands::ShowFindBar() {
    if (!m_pFindBar)
        return;
    gtk_widget_show(m_pFindBar);
    gtk_widget_grab_focus(m_pEntry);
    // The words of the last search are found again on this page.
    if (gtk_entry_get_text_length(GTK_ENTRY(m_pEntry)) > 0 && m_pFinder)
        m_pFinder->Search(gtk_entry_get_text(GTK_ENTRY(m_pEntry)));
}

// A hidden bar returns early, so the focus is not pulled to the page from elsewhere. The entry
// keeps its words for the next ShowFindBar().
void CViewerCommands::CloseFindBar() {
    if (!IsFindBarShown())
        return;
    gtk_widget_hide(m_pFindBar);
    if (m_pFinder)
        m_pFinder->Finish();
    if (m_pView)
        gtk_widget_grab_focus(m_pView->Widget());
}

// GTK sends "search-changed" after a short pause in typing, not for every key. Empty text puts the
// counts back to their values before any search, and is still passed to the finder.
void CViewerCommands::OnSearchChanged(GtkSearchEntry* pEntry, gpointer self) {
    auto* commands = static_cast<CViewerCommands*>(self);
    const std::string text = gtk_entry_get_text(GTK_ENTRY(pEntry));
    if (text.empty()) {
        commands->m_nMatches = -1;
        commands->m_nCurrent = 0;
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
        // TRUE keeps the key from the entry's own handling, even without a finder.
        return TRUE;
    case GDK_KEY_Escape:
        commands->CloseFindBar();
        return TRUE;
    default:
        return FALSE;
    }
}

void CViewerCommands::Print() {
    if (m_pView && m_pWindow)
        platform::PrintPage(m_pView->Widget(), GTK_WIDGET(m_pWindow), m_strPrintName,
                            PrintFolder());
}

// Only the sign of nStep counts. The page's zoom need not be one of the levels: from 1.2, in gives
// 1.25 and out gives 1.1. Both loops rely on kZoomLevels being in ascending order.
void CViewerCommands::Zoom(int nStep) {
    if (!m_pView)
        return;
    GtkWidget* view = m_pView->Widget();
    const double zoom = platform::GetPageZoom(view);
    double next = 1.0;
    if (nStep > 0) {
        // Stands when no level is higher, so 3.0 stays 3.0. The 1e-6 margin absorbs rounding:
        // 1.0999999 counts as 1.1 and steps to 1.25.
        next = kZoomLevels.back();
        for (const double level : kZoomLevels)
            if (level > zoom + 1e-6) {
                next = level;
                break;
            }
    } else if (nStep < 0) {
        next = kZoomLevels.front();
        // Walks from the largest down, so the first hit is the nearest lower level: 1.0 gives 0.9.
        for (auto it = kZoomLevels.rbegin(); it != kZoomLevels.rend(); ++it)
            if (*it < zoom - 1e-6) {
                next = *it;
                break;
            }
    }
    platform::SetPageZoom(view, next);
}
