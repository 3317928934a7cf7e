// CViewerCommands: the commands a desktop user reaches for, added to the main
// window: File > Open, the usual keys for closing and refreshing, a find bar
// over the page, printing and zooming.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "controls.h"
#include "dialog.h"
#include "menu.h"
#include "page_tools.h"
#include "web_browser.h"

class CViewerCommands {
public:
    using ShowFileHandler = std::function<void(const std::string& path)>;

    CViewerCommands();
    ~CViewerCommands();
    CViewerCommands(const CViewerCommands&) = delete;
    CViewerCommands& operator=(const CViewerCommands&) = delete;

    // Puts "開く(&O)..." at the top of the File menu, sets up the keys and makes
    // the find bar over the browser control.
    void Create(platform::CDialog* pDlg, platform::CMenu* pFileMenu, CWebBrowser& browser,
                ShowFileHandler showFile);
    bool OnCommand(unsigned nID);

    // The file chooser for mail files; the chosen file is shown.
    void OpenFile();
    void ShowFindBar();
    void CloseFindBar();
    bool IsFindBarShown() const;
    // The matches of the last search; -1 before any.
    int GetMatchCount() const { return m_nMatches; }
    const platform::CHostWnd& GetFindBar() const { return m_wndFindBar; }
    GtkWidget* GetFindEntry() const { return m_pEntry; }
    void Print();
    void Zoom(int nStep); // +1 in, -1 out, 0 back to 100 %

private:
    void PlaceFindBar();
    static void OnSearchChanged(GtkSearchEntry* pEntry, gpointer self);
    static gboolean OnEntryKey(GtkWidget* pEntry, GdkEventKey* pEvent, gpointer self);
    static void OnBrowserAllocate(GtkWidget*, GdkRectangle*, gpointer self);

    platform::CDialog* m_pDlg = nullptr;
    CWebBrowser* m_pBrowser = nullptr;
    ShowFileHandler m_fnShowFile;
    platform::CHostWnd m_wndFindBar;
    GtkWidget* m_pEntry = nullptr;
    GtkWidget* m_pCount = nullptr;
    std::unique_ptr<platform::PageFinder> m_pFinder;
    int m_nMatches = -1;
    GtkFileChooserNative* m_pOpenChooser = nullptr;
};
