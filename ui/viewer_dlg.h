// CViewerDlg: the main window. Toolbar, file-name label, tab strip and the
// browser control showing the selected page.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "controls.h"
#include "dialog.h"
#include "inline_parts.h"
#include "menu.h"
#include "message_pane.h"
#include "page_list.h"
#include "page_record.h"
#include "page_tab.h"
#include "viewer_commands.h"
#include "viewer_toolbar.h"
#include "web_browser.h"
#include "window_marker.h"

class CViewerDlg : public platform::CDialog, public render::PageList {
public:
    explicit CViewerDlg(platform::CWnd* pParent = nullptr);
    ~CViewerDlg() override;

    // The command line shown by OnInitDialog: the arguments after the program
    // name, joined with single spaces.
    void SetCommandLineArgs(std::vector<std::string> args) { m_args = std::move(args); }

    void RecalcLayout();
    void LayoutPageArea();

    // Pages.
    void AddPage(const std::string& path, const std::string& label,
                 std::uint32_t deleteOnClear) override;
    void AddPageWithCharset(const std::string& path, const std::string& label,
                            std::uint32_t deleteOnClear, const std::string& charset) override;
    void OnMailParsed(const std::string& path, const mail::MimePart& root) override;
    int GetPageCount() const override { return m_wndTabs.GetItemCount(); }
    void OnPageError(const render::PageError& error) override;
    void ClearPages();
    void ShowFile(const std::string& path);
    void NavigateToPage(const PageTab* pPage);

    // The document loader and page builder, writing into this window's pages.
    bool LoadMailFile(const std::string& path);

    // Stores the window rectangle, the tab position, the label and the toolbar
    // visibility (command 32774, and at closing when 32773 is checked).
    void SaveState();
    // Shows the About box modally, then sets the title again (command 32770).
    void OnAbout();

    // Marks the window for later copies of the program ("WndPemblor"); the
    // marker goes in OnDestroy. False when it cannot be made.
    bool SetWindowMarker();
    bool HasWindowMarker() const { return m_marker.IsSet(); }
    // A hand-over from a later copy: the window restores itself if minimised,
    // comes to the front and shows the text as a file; an empty text only
    // restores it.
    void OnHandOverFile(const std::string& text);

    // Controls, for the tests and the application object.
    const platform::CTabCtrl& GetTabs() const { return m_wndTabs; }
    const platform::CStatic& GetFileNameLabel() const { return m_wndFileName; }
    // Says why the pages of the shown file could not be written; hidden otherwise.
    const platform::CInfoBar& GetPageErrorBar() const { return m_wndPageError; }
    const CWebBrowser& GetBrowser() const { return m_browser; }
    const CViewerToolBar& GetToolBar() const { return m_wndToolBar; }
    int GetToolBarHeight() const { return m_nToolBarHeight; }
    bool IsFileNameShown() const { return m_bShowFileName != 0; }
    const CMessagePane& GetMessagePane() const { return m_pane; }
    CMessagePane& GetMessagePane() { return m_pane; }
    CViewerCommands& GetCommands() { return m_commands; }
    // The path of tab nItem; empty when there is no such tab.
    std::string GetPagePath(int nItem) const;

protected:
    void DoDataExchange(platform::CDataExchange* pDX) override;
    bool OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    void PostNcDestroy() override;
    void OnDestroy() override;
    void OnSize(platform::UINT nType, int cx, int cy) override;
    // The window's command table: the commands below, then IDOK and IDCANCEL.
    // What it does not handle goes on to the application object.
    void OnActivate(platform::UINT nState, platform::CWnd* pWndOther, bool bMinimized) override;
    bool OnCommand(platform::UINT nID) override;
    bool IsCommandHandled(platform::UINT nID) const override;
    bool OnNotify(platform::UINT nIDCtrl, platform::UINT nCode) override;
    // The tooltip of a toolbar button: the part of the command's string after
    // its first line feed, at most 79 characters; empty for a separator.
    bool OnToolTipText(platform::UINT nID, std::string& rText) override;
    // Shows the first dropped file, its path whole.
    void OnDropFiles(const std::vector<std::string>& files) override;

    void OnRefresh();
    void OnTabTop();
    void OnTabBottom();
    void OnShowFileName();
    void OnViewToolBar();
    void OnFontSize();

    void OnSelChangeTabs();
    void OnBeforeNavigate(const std::string& url, long flags, const std::string& targetFrameName,
                          const std::string& postData, const std::string& headers, bool* pCancel);

private:
    struct CommandEntry {
        platform::UINT nID;
        void (CViewerDlg::*pfnHandler)();
    };
    static const CommandEntry* FindCommand(platform::UINT nID);

    void RestoreSettings(platform::CMenu* pViewMenu, platform::CMenu* pTabMenu);
    platform::CMenu* GetViewMenu() const;
    PageTab* GetPageTab(int nItem) const;
    void ShowPageError();

    int m_nToolBarHeight;
    platform::WebView* m_pBrowser2 = nullptr;
    std::int32_t m_bShowFileName = 0;
    std::uint16_t m_nNextTextPage = 1;
    std::uint16_t m_nNextHtmlPage = 1;
    platform::CStatic m_wndFileName;
    platform::CTabCtrl m_wndTabs;
    CWebBrowser m_browser;
    CViewerToolBar m_wndToolBar;
    platform::HICON m_hIcon;
    std::vector<std::string> m_args;
    // The page files written, for the next start should this window be killed.
    platform::PageRecord m_pageRecord;
    std::string m_strPageError; // the first page error of the current load
    platform::CInfoBar m_wndPageError;
    platform::WindowMarker m_marker;
    // The parts of the shown mail that its pages may show by cid: reference.
    render::InlineParts m_inlineParts;
    CMessagePane m_pane;        // headers and attachments
    CViewerCommands m_commands; // File > Open, keys, find, print, zoom
};
