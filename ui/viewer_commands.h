// CViewerCommands: the commands a desktop user reaches for, on the main
// window: File > Open, a find bar over the page, printing and zooming. The
// window's actions (open, find, print, zoom-*) run them.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <string>

#include "page_tools.h"
#include "web_view.h"

class CViewerCommands {
public:
    using ShowFileHandler = std::function<void(const std::string& path)>;

    CViewerCommands();
    ~CViewerCommands();
    CViewerCommands(const CViewerCommands&) = delete;
    CViewerCommands& operator=(const CViewerCommands&) = delete;

    // Makes the find bar on the page area of window, over view.
    void Create(GtkWindow* window, GtkOverlay* pageArea, platform::WebView& view,
                ShowFileHandler showFile);
    // The window is going: nothing is shown or asked any more.
    void Destroy();

    // The file chooser for mail files, in the folder of the file shown (else
    // the home folder); the chosen file is shown.
    void OpenFile();
    // The file the window shows; empty for none.
    void SetShownFile(const std::string& path) { m_strShownFile = path; }
    // The name of a printout of the shown file (its subject), without extension.
    void SetPrintName(std::string name) { m_strPrintName = std::move(name); }
    const std::string& GetPrintName() const { return m_strPrintName; }
    GtkFileChooserNative* GetOpenChooser() const { return m_pOpenChooser; }
    void ShowFindBar();
    void CloseFindBar();
    bool IsFindBarShown() const;
    // The matches of the last search; -1 before any.
    int GetMatchCount() const { return m_nMatches; }
    // Which of them is the current one, from 1; 0 with none.
    int GetCurrentMatch() const { return m_nCurrent; }
    // What the bar says of them: "n of N", "Not found".
    std::string GetMatchText() const {
        return m_pCount ? gtk_label_get_text(GTK_LABEL(m_pCount)) : std::string();
    }
    GtkWidget* GetFindBar() const { return m_pFindBar; }
    GtkWidget* GetFindEntry() const { return m_pEntry; }
    // Whether widget lies in the find bar.
    bool HasFocus(GtkWidget* widget) const;
    // The place of the find bar (when child is it) at the top right of the
    // page's rectangle; false for another child.
    bool PlaceFindBar(GtkWidget* child, const GdkRectangle& page, GdkRectangle& allocation) const;
    void Print();
    void Zoom(int nStep); // +1 in, -1 out, 0 back to 100 %

private:
    static void OnSearchChanged(GtkSearchEntry* pEntry, gpointer self);
    static gboolean OnEntryKey(GtkWidget* pEntry, GdkEventKey* pEvent, gpointer self);

    GtkWindow* m_pWindow = nullptr;
    platform::WebView* m_pView = nullptr;
    ShowFileHandler m_fnShowFile;
    GtkWidget* m_pFindBar = nullptr;
    GtkWidget* m_pEntry = nullptr;
    GtkWidget* m_pCount = nullptr;
    std::unique_ptr<platform::PageFinder> m_pFinder;
    int m_nMatches = -1;
    int m_nCurrent = 0;
    GtkFileChooserNative* m_pOpenChooser = nullptr;
    std::string m_strShownFile;
    std::string m_strPrintName;
};

// The folder File > Open starts in: that of shown when it is a folder that
// exists, else the home folder.
std::string OpenStartFolder(const std::string& shown);
