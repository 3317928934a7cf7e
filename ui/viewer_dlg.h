// CViewerDlg: the main window, built from viewer_dlg.ui: menu bar, toolbar,
// file-name label, page error bar, the headers pane, the tab strip and the web
// view showing the selected page. Its commands are the actions of the window
// (win.*); menu checks and toolbar buttons follow their states.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "image_tab.h"
#include "inline_parts.h"
#include "mail_actions.h"
#include "mail_security.h"
#include "message_pane.h"
#include "page_list.h"
#include "page_overlays.h"
#include "page_record.h"
#include "page_strip.h"
#include "remote_content_bar.h"
#include "shown_mail.h"
#include "source_window.h"
#include "viewer_commands.h"
#include "web_view.h"
#include "window_fit.h"
#include "window_marker.h"
#include "window_state.h"

// What the web view has shown: the target of the page loaded last, the
// character set it was read in, and the number of pages loaded.
struct PageLoads {
    std::string target;
    std::string charset;
    int count = 0;
};

class CViewerDlg : public render::PageList {
public:
    CViewerDlg();
    ~CViewerDlg() override;
    CViewerDlg(const CViewerDlg&) = delete;
    CViewerDlg& operator=(const CViewerDlg&) = delete;

    // The command line shown by Create: the arguments after the program name,
    // joined with single spaces.
    void SetCommandLineArgs(std::vector<std::string> args) { m_args = std::move(args); }

    // Builds the window, restores the stored state, shows the window and then
    // the command-line file. The window belongs to app when one is given.
    // False when it exists already.
    bool Create(GtkApplication* app = nullptr);
    GtkWindow* GetWindow() const { return m_ui.window; }
    bool HasWindow() const { return m_ui.window != nullptr; }
    // Closes the window as its close box does: the state is saved when that is
    // chosen, the page files are deleted, the marker goes.
    void Close();
    // Called once the window is gone.
    void SetClosedHandler(std::function<void()> handler) { m_fnClosed = std::move(handler); }

    // The window's outer rectangle, frame included, in screen pixels, and
    // moving and sizing it by that rectangle.
    WindowPlacement GetPlacement() const;
    void PlaceWindow(const WindowPlacement& place);

    // Pages.
    void AddPage(render::PageInfo page) override;
    void OnMailParsed(const render::ParsedMail& mail) override;
    int GetPageCount() const override { return m_tabs ? m_tabs->Count() : 0; }
    // The tab to select when the pages are shown, instead of the first.
    void OnPreferredPage(int index) override { m_shown.preferredPage = index; }
    void OnPageError(const render::PageError& error) override;
    void ClearPages();
    void ShowFile(const std::string& path);
    void NavigateToPage(const PageTab* pPage);
    // The document loader and page builder, writing into this window's pages.
    bool LoadMailFile(const std::string& path);

    // Stores the window rectangle, the tab position, the label, the pane and
    // the toolbar visibility (Save state now, and at closing when Save at exit
    // is checked).
    void SaveState();
    // Shows the About box modally, then sets the title again.
    void OnAbout();

    // Marks the window for later copies of the program ("WndPemblor"); the
    // marker goes with the window. False when it cannot be made.
    bool SetWindowMarker();
    bool HasWindowMarker() const { return m_marker.IsSet(); }
    // A hand-over from a later copy: the window restores itself if minimised,
    // comes to the front and shows the text as a file; an empty text only
    // restores it.
    void OnHandOverFile(const std::string& text);
    // Restores the window if minimised and brings it (and a modal box it
    // owns) to the front.
    void BringToFront();

    // The commands. Those of the check items and toolbar toggles apply their
    // action's new state.
    void OnRefresh();
    void OnTabTop();
    void OnTabBottom();
    void OnShowFileName();
    void OnViewToolBar();
    // Toggles saving the state at exit by its check mark, grays or enables
    // Save state now and stores SaveLastPosition.
    void OnSaveOnExit();
    // Toggles window recycling by the stored RecycleWindow value and sets the
    // check mark to match.
    void OnRecycleWindow();
    // View > Message Source: the raw mail shown now in a window of its own.
    void OnMessageSource();
    const std::vector<std::unique_ptr<CSourceWindow>>& GetSourceWindows() const {
        return m_own.sources;
    }
    // An attached mail in a window of its own, from its file in the private
    // folder, which that window removes when it closes; it closes with this one.
    void OpenMessageWindow(const std::string& path);
    const std::vector<std::unique_ptr<CViewerDlg>>& GetMessageWindows() const {
        return m_own.messages;
    }
    // The shown file and what was read from it: its images tab's images, its
    // invitations, its signatures and encryption as far as known now.
    const ShownMail& GetShownMail() const { return m_shown; }
    // Hands invitation i to the desktop's calendar program (-1: the one of
    // the selected tab, else the first).
    bool OpenInCalendar(int i = -1);
    bool IsCheckingSignatures() const {
        return m_shown.bCheckPending || m_securityCheck.IsRunning();
    }

    // The window's parts, for the tests and the application object.
    GActionGroup* GetActions() const { return m_ui.window ? G_ACTION_GROUP(m_ui.window) : nullptr; }
    GtkWidget* GetMenuBar() const { return m_ui.menuBar; }
    GtkToolbar* GetToolBar() const { return m_ui.toolBar; }
    // The toolbar's height, measured while it was shown.
    int GetToolBarHeight() const { return m_ui.toolBarHeight; }
    const PageStrip& GetTabs() const { return *m_tabs; }
    PageStrip& GetTabs() { return *m_tabs; }
    GtkWidget* GetFileNameLabel() const { return m_ui.fileNameFrame; }
    std::string GetFileNameText() const;
    bool IsFileNameShown() const { return m_bShowFileName != 0; }
    // Says why the pages of the shown file could not be written; hidden otherwise.
    GtkWidget* GetPageErrorBar() const { return m_ui.pageErrorBar; }
    std::string GetPageErrorText() const;
    GtkWidget* GetPageArea() const { return m_ui.pageArea; }
    platform::WebView& GetWebView() const { return *m_view; }
    const PageLoads& GetLoads() const { return m_loads; }
    const CMessagePane& GetMessagePane() const { return m_pane; }
    CMessagePane& GetMessagePane() { return m_pane; }
    CViewerCommands& GetCommands() { return m_commands; }
    CMailActions& GetMailActions() { return m_mailActions; }
    const CPageOverlays& GetOverlays() const { return m_overlays; }
    // The bar on the shown mail's remote images and styles.
    const CRemoteContentBar& GetRemoteContentBar() const { return m_remoteBar; }
    // The path of tab nItem; empty when there is no such tab.
    std::string GetPagePath(int nItem) const;

protected:
    void OnSelChangeTabs();
    // Every top-level navigation the user starts; cancels what is not one of
    // the pages and shows it as a file.
    void OnBeforeNavigate(const std::string& url, bool* pCancel);
    // Shows the first dropped file, its path whole.
    void OnFilesDropped(const std::vector<std::string>& files);

private:
    // The steps of Create, in their order.
    void BuildFrame(GtkBuilder* builder, GMenuModel* menus);
    void CreateView();
    void CreateParts(GtkBuilder* builder, GMenuModel* menus);
    void ConnectWindow();
    void AddActions();
    void AddKeys();
    static void ShowKeysInMenus(GMenuModel* model);
    void RestoreSettings();
    // The state Save state stores: the window as it is now.
    WindowState CurrentState() const;
    void SetActionState(const char* name, GVariant* state);
    void SetActionEnabled(const char* name, bool enabled);
    bool ActionChecked(const char* name) const;
    // Shows the strip with two pages or more and grays the Tab position
    // submenu otherwise.
    void UpdatePageArea();
    void ShowPageError();
    void ShowNotice(const std::string& text);
    // What goes with the pages of the file just shown: the print header, the
    // plain-text pages, the folder of File > Open, the hint over an empty area.
    void UpdatePageExtras(const std::string& path);
    void UpdatePlainPages();
    // Reply, forward and save the attachments of mail (empty: none shown).
    void UpdateMailActions(const std::string& mail);
    void OnDestroy();
    // The title names the shown file: its subject, else its name.
    void UpdateTitle(const std::string& path, bool bMail);
    // Ctrl+Page Up / Page Down, Ctrl+Tab / Ctrl+Shift+Tab: the previous or
    // next tab, around the ends. False for any other key.
    bool SwitchTabByKey(const GdkEventKey* event);
    // Ctrl+Home / Ctrl+End: the top or the end of the page, unless a text
    // field or a list has the focus. False for any other key.
    bool ScrollPageByKey(const GdkEventKey* event);
    // Ctrl+scroll over the page zooms it by the steps of Ctrl+plus/minus.
    static gboolean OnPageScroll(GtkWidget*, GdkEventScroll* event, gpointer self);
    // Closes the windows this one opened (message source, attached mails).
    void CloseOwnWindows();
    void RemoveOwnedFile();
    void OnMailSecurity(const mail::MailFile& mail, const mail::MimePart& root);
    void AddWindowPages();
    // The invitation cards and the forwarded mails' pages, after the
    // builder's; the number of tabs added.
    int AddReaderPages();
    // The page of a mail that holds only attachments; empty when it is not one.
    std::string ContentsPage();
    // Removes the first tab, the nothing-to-show page, and its file; selects
    // the tab that is first then.
    void RemoveNothingToShowPage();
    void StartPendingCheck();
    // The pane's signature lines and the tabs' notes for what is signed now.
    void UpdateSecurityLines();
    // The pages of the opaque S/MIME parts that verified, from their signed
    // content, in place of the nothing-to-show page; true when any was added.
    bool AddSignedContentPages();
    // Lets the view load the tabs' pages, with the character sets they
    // declare; `folder` too for a file shown directly.
    void AllowPages(const std::string& folder);
    void InsertPage(int at, render::PageInfo page);
    // The only page says that there is nothing to show (an error or a notice).
    bool ShowsNothing() const;
    class SignedContentPages;

    struct Command;
    static const std::vector<Command>& Commands();
    static gboolean OnDeleteEvent(GtkWidget*, GdkEvent*, gpointer self);
    static gboolean OnKeyPress(GtkWidget*, GdkEventKey* event, gpointer self);
    static gboolean OnConfigure(GtkWidget*, GdkEventConfigure*, gpointer self);
    static gboolean OnPageAreaFocus(GtkWidget* area, GtkDirectionType direction, gpointer self);
    static gboolean OnPlacePageChild(GtkOverlay*, GtkWidget* child, GdkRectangle* allocation,
                                     gpointer self);
    static void OnDragDataReceived(GtkWidget*, GdkDragContext*, gint, gint, GtkSelectionData* data,
                                   guint info, guint, gpointer self);

    // The widgets of viewer_dlg.ui.
    struct Widgets {
        GtkWindow* window = nullptr;
        GtkWidget* menuBar = nullptr;
        GtkWidget* tabMenuItem = nullptr; // the Tab position submenu's item
        GtkToolbar* toolBar = nullptr;
        int toolBarHeight = 0;
        GtkWidget* fileNameFrame = nullptr;
        GtkLabel* fileName = nullptr;
        GtkWidget* pageErrorBar = nullptr;
        GtkLabel* pageError = nullptr;
        GtkWidget* pageArea = nullptr;
        double scrollZoom = 0; // smooth Ctrl+scroll not yet turned into zoom steps
    };
    // The windows this one opened; they close with it.
    struct OwnWindows {
        std::vector<std::unique_ptr<CSourceWindow>> sources;
        std::vector<std::unique_ptr<CViewerDlg>> messages;
        unsigned reapSource = 0; // tidies away the closed ones
    };

    Widgets m_ui;
    std::unique_ptr<PageStrip> m_tabs;
    std::unique_ptr<platform::WebView> m_view;
    FrameTracker m_frame;
    PageLoads m_loads;
    std::int32_t m_bShowFileName = 0;
    std::vector<std::string> m_args;
    // The page files written, for the next start should this window be killed.
    platform::PageRecord m_pageRecord;
    platform::WindowMarker m_marker;
    ShownMail m_shown;
    CMessagePane m_pane;           // headers and attachments
    CViewerCommands m_commands;    // File > Open, keys, find, print, zoom
    CMailActions m_mailActions;    // reply, forward, save the attachments
    CPageOverlays m_overlays;      // link target, hint of an empty window
    CRemoteContentBar m_remoteBar; // remote images and styles not loaded
    SecurityCheck m_securityCheck;
    OwnWindows m_own;
    std::string m_strOwnedFile; // the attached mail this window shows, removed with it
    std::function<void()> m_fnClosed;
    bool m_bClosing = false;
};
