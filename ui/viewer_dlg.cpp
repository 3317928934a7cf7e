#include "viewer_dlg.h"

#include <glib.h>

#include <cerrno>
#include <cstdio>
#include <memory>

#include "about_dlg.h"
#include "app.h"
#include "ascii.h"
#include "page_builder.h"
#include "resource.h"
#include "runtime_folder.h"
#include "settings_key.h"
#include "settings_keys.h"
#include "text_file.h"
#include "window_fit.h"

using namespace platform;

namespace {

constexpr DWORD kToolBarStyle = WS_CHILD | WS_VISIBLE | CBRS_TOP; // 0x50002800
constexpr DWORD kToolBarExtraStyle = CBRS_TOOLTIPS | CBRS_FLYBY | CBRS_SIZE_DYNAMIC;
constexpr int kLabelGap = 2;
constexpr UINT kPageErrorBarID = 1003;
// A tooltip keeps at most 79 characters, as the toolkit's tooltip buffer of 80.
constexpr glong kToolTipChars = 79;

// The text after the last "." of a path, or the whole path without one.
std::string Extension(const std::string& path) {
    const std::size_t dot = path.rfind('.');
    return dot == std::string::npos ? path : path.substr(dot + 1);
}

// A path as the label can show it: valid UTF-8.
std::string DisplayText(const std::string& path) {
    gchar* text = g_utf8_make_valid(path.c_str(), static_cast<gssize>(path.size()));
    std::string result = text;
    g_free(text);
    return result;
}

} // namespace

CViewerDlg::CViewerDlg(CWnd* pParent)
    : CDialog(IDD_PEMBLOR_DIALOG, pParent), m_hIcon(AfxLoadIcon(IDR_MAINFRAME)) {
    m_browser.SetBeforeNavigateHandler(
        [this](const std::string& url, long flags, const std::string& target,
               const std::string& postData, const std::string& headers, bool* pCancel) {
            OnBeforeNavigate(url, flags, target, postData, headers, pCancel);
        });
    // The lookup keeps the parts of the mail shown when it was asked for.
    m_browser.SetContentIdHandler([this](const std::string& id) {
        return [parts = m_inlineParts, id](platform::InlineContent& content) {
            return parts.Read(id, content.contentType, content.bytes);
        };
    });
}

CViewerDlg::~CViewerDlg() {
    if (IsWindow())
        DestroyWindow();
}

void CViewerDlg::DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_FILENAME, m_wndFileName);
    DDX_Control(pDX, IDC_TABS, m_wndTabs);
    DDX_Control(pDX, IDC_BROWSER, m_browser);
}

CMenu* CViewerDlg::GetViewMenu() const {
    CMenu* pMenu = GetMenu();
    return pMenu ? pMenu->GetSubMenu(1) : nullptr;
}

bool CViewerDlg::OnInitDialog() {
    CDialog::OnInitDialog();

    SetIcon(m_hIcon, true);
    SetIcon(m_hIcon, false);
    DragAcceptFiles(true);
    SetWindowText("Pemblor");

    m_wndToolBar.Create(this, kToolBarStyle, AFX_IDW_TOOLBAR);
    m_wndToolBar.LoadToolBar(IDR_TOOLBAR);
    m_wndToolBar.SetBarStyle(m_wndToolBar.GetBarStyle() | kToolBarExtraStyle);
    m_wndToolBar.SetButtonStyle(2, TBBS_CHECKBOX);
    m_wndToolBar.SetButtonStyle(4, TBBS_CHECKGROUP);
    m_wndToolBar.SetButtonStyle(5, TBBS_CHECKGROUP);
    m_wndToolBar.CheckButton(ID_TAB_TOP, true);

    CRect rcClient;
    GetClientRect(rcClient);
    CRect rcLeftOver;
    RepositionBars(AFX_IDW_CONTROLBAR_FIRST, AFX_IDW_CONTROLBAR_LAST, 0, reposQuery, &rcLeftOver);
    m_nToolBarHeight = rcLeftOver.top - rcClient.top;
    RepositionBars(AFX_IDW_CONTROLBAR_FIRST, AFX_IDW_CONTROLBAR_LAST, 0);
    m_wndPageError.Create(this, kPageErrorBarID);
    // Without a usable runtime folder the window keeps no record.
    m_pageRecord.Open();

    CMenu* pViewMenu = GetViewMenu();
    CMenu* pTabMenu = pViewMenu ? pViewMenu->GetSubMenu(1) : nullptr;
    RestoreSettings(pViewMenu, pTabMenu);
    m_pane.SetHandlers([this](const std::string& path) { ShowFile(path); },
                       [this] { RecalcLayout(); });
    m_pane.Create(this, pViewMenu);
    m_commands.Create(this, GetMenu() ? GetMenu()->GetSubMenu(0) : nullptr, m_browser,
                      [this](const std::string& path) { ShowFile(path); });

    RecalcLayout();
    ShowPageError(); // a runtime folder that is not the usual one
    m_browser.DragAcceptFiles(false);
    m_pBrowser2 = m_browser.GetWebView(); // works offline: it never reaches the network

    if (!m_args.empty()) {
        std::string joined = m_args.front();
        for (std::size_t i = 1; i < m_args.size(); ++i)
            joined += " " + m_args[i];
        ShowFile(joined);
    }
    return true;
}

void CViewerDlg::RestoreSettings(CMenu* pViewMenu, CMenu* pTabMenu) {
    using namespace settings;
    const SettingsRoot root(kMakerName, kProductName);
    const SettingsKey display = root.OpenSubKey(kDisplayKey, false);
    if (display.IsOpen()) {
        // Without a stored size (a key that another copy's start created
        // empty) the window keeps its first-start size and place.
        auto stored = [&](const DwordSetting& setting) {
            return display.QueryValue(setting.name, nullptr, nullptr, nullptr) ==
                   platform::ERROR_SUCCESS;
        };
        if (stored(kWindowWidth) && stored(kWindowHeight)) {
            const int x = display.ReadDword(kWindowX);
            const int y = display.ReadDword(kWindowY);
            const int cx = display.ReadDword(kWindowWidth);
            const int cy = display.ReadDword(kWindowHeight);
            // The whole window on a monitor, whatever the stored numbers say.
            const WindowPlacement place = FitOnMonitor(*this, {x, y, cx, cy});
            MoveWindow(place.x, place.y, place.cx, place.cy, true);
        }

        if (pViewMenu) {
            if (display.ReadDword(kSaveLastPosition) != 0) {
                pViewMenu->CheckMenuItem(ID_SAVE_ON_EXIT, MF_CHECKED);
                pViewMenu->EnableMenuItem(ID_SAVE_STATE, MF_GRAYED);
            } else {
                pViewMenu->EnableMenuItem(ID_SAVE_STATE, MF_ENABLED);
            }
        }
        if (display.ReadDword(kTabPosition) != 0) {
            m_wndTabs.ModifyStyle(0, TCS_BOTTOM);
            m_wndToolBar.CheckButton(ID_TAB_BOTTOM, true);
            if (pTabMenu) {
                pTabMenu->CheckMenuItem(ID_TAB_TOP, MF_UNCHECKED);
                pTabMenu->CheckMenuItem(ID_TAB_BOTTOM, MF_CHECKED);
            }
        } else {
            m_wndTabs.ModifyStyle(TCS_BOTTOM, 0);
            m_wndToolBar.CheckButton(ID_TAB_TOP, true);
            if (pTabMenu) {
                pTabMenu->CheckMenuItem(ID_TAB_TOP, MF_CHECKED);
                pTabMenu->CheckMenuItem(ID_TAB_BOTTOM, MF_UNCHECKED);
            }
        }
        m_bShowFileName = display.ReadDword(kShowFileName);
        m_wndFileName.ShowWindow(m_bShowFileName ? SW_SHOW : SW_HIDE);
        const bool bRecycle = display.ReadDword(kRecycleWindow) != 0;
        if (pViewMenu) {
            pViewMenu->CheckMenuItem(ID_SHOW_FILENAME, m_bShowFileName ? MF_CHECKED : MF_UNCHECKED);
            pViewMenu->CheckMenuItem(ID_RECYCLE_WINDOW, bRecycle ? MF_CHECKED : MF_UNCHECKED);
        }
    }
    m_wndToolBar.CheckButton(ID_SHOW_FILENAME, (m_bShowFileName & 0xFFFF) != 0);

    const SettingsKey toolBar = root.OpenSubKey(kToolBarKey, false);
    if (toolBar.IsOpen() && toolBar.ReadDword(kViewToolBar) == 0) {
        m_wndToolBar.ShowWindow(SW_HIDE);
        if (pViewMenu)
            pViewMenu->CheckMenuItem(ID_VIEW_TOOLBAR, MF_UNCHECKED);
    }
}

void CViewerDlg::RecalcLayout() {
    CRect rc;
    GetClientRect(rc);
    if (m_wndToolBar.GetStyle() & WS_VISIBLE)
        rc.top += m_nToolBarHeight;
    CRect rcLabel;
    if (m_bShowFileName) {
        CRect rcWindow;
        m_wndFileName.GetWindowRect(rcWindow);
        rcLabel.SetRect(rc.left, rc.top, rc.right, rc.top + rcWindow.Height());
        rc.top += rcWindow.Height() + kLabelGap;
    }
    if (m_wndPageError.GetStyle() & WS_VISIBLE) {
        const int nHeight = m_wndPageError.GetNeededHeight();
        m_wndPageError.MoveWindow(rc.left, rc.top, rc.Width(), nHeight, true);
        rc.top += nHeight;
    }
    m_pane.Layout(rc);
    m_wndTabs.MoveWindow(rc.left, rc.top, rc.Width(), rc.Height(), true);
    LayoutPageArea();
    if (m_bShowFileName)
        m_wndFileName.MoveWindow(rcLabel, true);
}

void CViewerDlg::LayoutPageArea() {
    CRect rc;
    m_wndTabs.GetWindowRect(rc);
    ScreenToClient(rc);
    CMenu* pViewMenu = GetViewMenu();
    if (m_wndTabs.GetItemCount() >= 2) {
        if (pViewMenu)
            pViewMenu->EnableMenuItem(1, MF_BYPOSITION | MF_ENABLED);
        m_wndTabs.ShowWindow(SW_SHOW);
        m_wndTabs.AdjustRect(false, rc);
    } else {
        if (pViewMenu)
            pViewMenu->EnableMenuItem(1, MF_BYPOSITION | MF_GRAYED);
        m_wndTabs.ShowWindow(SW_HIDE);
    }
    m_browser.MoveWindow(rc, true);
}

void CViewerDlg::OnSize(UINT nType, int cx, int cy) {
    CDialog::OnSize(nType, cx, cy);
    if (m_wndTabs.IsWindow()) {
        RepositionBars(AFX_IDW_CONTROLBAR_FIRST, AFX_IDW_CONTROLBAR_LAST, 0);
        RecalcLayout();
    }
}

void CViewerDlg::OnOK() {
    DestroyWindow();
}

void CViewerDlg::OnCancel() {
    DestroyWindow();
}

void CViewerDlg::OnDestroy() {
    CMenu* pViewMenu = GetViewMenu();
    if (pViewMenu && (pViewMenu->GetMenuState(ID_SAVE_ON_EXIT, MF_BYCOMMAND) & MF_CHECKED))
        SaveState();
    ClearPages();
    m_pageRecord.Close();
    m_pBrowser2 = nullptr;
    m_marker.Remove();
    CDialog::OnDestroy();
}

bool CViewerDlg::SetWindowMarker() {
    if (!IsWindow())
        return false;
    return m_marker.Set([this](const std::string& text) { OnHandOverFile(text); });
}

void CViewerDlg::OnActivate(UINT nState, CWnd* pWndOther, bool bMinimized) {
    CDialog::OnActivate(nState, pWndOther, bMinimized);
    // The stand-in for the Z order: the window last active comes first.
    if (nState != WA_INACTIVE)
        m_marker.Touch();
}

void CViewerDlg::OnHandOverFile(const std::string& text) {
    if (!IsWindow())
        return;
    g_debug("hand-over: %s", text.c_str());
    SetForegroundWindow();
    m_marker.Touch();
    if (!text.empty())
        ShowFile(text);
    // The bars are brought up to date as after any other message.
    if (CWinApp* pApp = AfxGetApp())
        pApp->RequestIdle();
}

// The owner of the object destroys it; nothing is left to do once the window
// is gone.
void CViewerDlg::PostNcDestroy() {
    CDialog::PostNcDestroy();
}

const CViewerDlg::CommandEntry* CViewerDlg::FindCommand(UINT nID) {
    static constexpr CommandEntry kCommands[] = {
        {ID_REFRESH, &CViewerDlg::OnRefresh},
        {ID_TAB_TOP, &CViewerDlg::OnTabTop},
        {ID_TAB_BOTTOM, &CViewerDlg::OnTabBottom},
        {ID_SAVE_STATE, &CViewerDlg::SaveState},
        {ID_SHOW_FILENAME, &CViewerDlg::OnShowFileName},
        {ID_VIEW_TOOLBAR, &CViewerDlg::OnViewToolBar},
        {ID_ABOUT, &CViewerDlg::OnAbout},
        {ID_FONT_SIZE, &CViewerDlg::OnFontSize},
    };
    for (const CommandEntry& entry : kCommands)
        if (entry.nID == nID)
            return &entry;
    return nullptr;
}

bool CViewerDlg::OnCommand(UINT nID) {
    if (const CommandEntry* pEntry = FindCommand(nID)) {
        (this->*pEntry->pfnHandler)();
        return true;
    }
    if (m_pane.OnCommand(nID) || m_commands.OnCommand(nID))
        return true;
    return CDialog::OnCommand(nID);
}

bool CViewerDlg::IsCommandHandled(UINT nID) const {
    return FindCommand(nID) != nullptr || CDialog::IsCommandHandled(nID);
}

// Commands.

void CViewerDlg::OnRefresh() {
    m_browser.Refresh();
}

void CViewerDlg::OnTabTop() {
    m_wndTabs.ModifyStyle(TCS_BOTTOM, 0);
    LayoutPageArea();
    if (CMenu* pViewMenu = GetViewMenu()) {
        pViewMenu->CheckMenuItem(ID_TAB_TOP, MF_CHECKED);
        pViewMenu->CheckMenuItem(ID_TAB_BOTTOM, MF_UNCHECKED);
        m_wndToolBar.CheckButton(ID_TAB_TOP, true);
    }
}

void CViewerDlg::OnTabBottom() {
    m_wndTabs.ModifyStyle(0, TCS_BOTTOM);
    LayoutPageArea();
    if (CMenu* pViewMenu = GetViewMenu()) {
        pViewMenu->CheckMenuItem(ID_TAB_BOTTOM, MF_CHECKED);
        pViewMenu->CheckMenuItem(ID_TAB_TOP, MF_UNCHECKED);
        m_wndToolBar.CheckButton(ID_TAB_BOTTOM, true);
    }
}

void CViewerDlg::OnShowFileName() {
    CMenu* pViewMenu = GetViewMenu();
    if (!pViewMenu)
        return;
    if (m_bShowFileName) {
        m_bShowFileName = 0;
        pViewMenu->CheckMenuItem(ID_SHOW_FILENAME, MF_UNCHECKED);
        m_wndFileName.ShowWindow(SW_HIDE);
    } else {
        m_bShowFileName = 1;
        pViewMenu->CheckMenuItem(ID_SHOW_FILENAME, MF_CHECKED);
        m_wndFileName.ShowWindow(SW_SHOW);
    }
    m_wndToolBar.CheckButton(ID_SHOW_FILENAME, (m_bShowFileName & 0xFFFF) != 0);
    RecalcLayout();
}

void CViewerDlg::OnViewToolBar() {
    CMenu* pViewMenu = GetViewMenu();
    if (m_wndToolBar.GetStyle() & WS_VISIBLE) {
        m_wndToolBar.ShowWindow(SW_HIDE);
        if (pViewMenu)
            pViewMenu->CheckMenuItem(ID_VIEW_TOOLBAR, MF_UNCHECKED);
    } else {
        m_wndToolBar.ShowWindow(SW_SHOW);
        if (pViewMenu)
            pViewMenu->CheckMenuItem(ID_VIEW_TOOLBAR, MF_CHECKED);
    }
    RepositionBars(AFX_IDW_CONTROLBAR_FIRST, AFX_IDW_CONTROLBAR_LAST, 0);
    RecalcLayout();
}

// The command has texts but nothing sends it; it does nothing.
void CViewerDlg::OnFontSize() {}

void CViewerDlg::OnAbout() {
    CAboutDlg dlgAbout;
    dlgAbout.DoModal();
    SetWindowText("Pemblor");
}

bool CViewerDlg::OnToolTipText(UINT nID, std::string& rText) {
    rText.clear();
    std::string strFull;
    if (nID != 0 && AfxLoadString(nID, strFull))
        AfxExtractSubString(rText, strFull, 1, '\n');
    if (g_utf8_validate(rText.data(), static_cast<gssize>(rText.size()), nullptr) &&
        g_utf8_strlen(rText.data(), static_cast<gssize>(rText.size())) > kToolTipChars)
        rText.resize(static_cast<std::size_t>(
            g_utf8_offset_to_pointer(rText.data(), kToolTipChars) - rText.data()));
    return true;
}

void CViewerDlg::OnDropFiles(const std::vector<std::string>& files) {
    if (!files.empty())
        ShowFile(files.front());
}

bool CViewerDlg::OnNotify(UINT nIDCtrl, UINT nCode) {
    if (nIDCtrl == IDC_TABS && nCode == TCN_SELCHANGE) {
        OnSelChangeTabs();
        return true;
    }
    return CDialog::OnNotify(nIDCtrl, nCode);
}

void CViewerDlg::SaveState() {
    using namespace settings;
    const SettingsRoot root(kMakerName, kProductName);
    const SettingsKey display = root.OpenSubKey(kDisplayKey, true);
    CRect rc;
    GetWindowRect(rc);
    display.WriteDword(kWindowX, rc.left);
    display.WriteDword(kWindowY, rc.top);
    display.WriteDword(kWindowWidth, rc.Width());
    display.WriteDword(kWindowHeight, rc.Height());
    display.WriteDword(kTabPosition, (m_wndTabs.GetStyle() & TCS_BOTTOM) ? 1 : 0);
    display.WriteDword(kShowFileName, m_bShowFileName ? 1 : 0);
    display.WriteDword(kShowHeaders, m_pane.IsShown() ? 1 : 0);
    const SettingsKey toolBar = root.OpenSubKey(kToolBarKey, true);
    toolBar.WriteDword(kViewToolBar, (m_wndToolBar.GetStyle() & WS_VISIBLE) ? 1 : 0);
}

// Pages.

PageTab* CViewerDlg::GetPageTab(int nItem) const {
    LPARAM data = 0;
    if (!m_wndTabs.GetItemData(nItem, data))
        return nullptr;
    return reinterpret_cast<PageTab*>(data);
}

std::string CViewerDlg::GetPagePath(int nItem) const {
    const PageTab* pPage = GetPageTab(nItem);
    return pPage ? pPage->path : std::string();
}

void CViewerDlg::AddPage(const std::string& path, const std::string& label,
                         std::uint32_t deleteOnClear) {
    AddPageWithCharset(path, label, deleteOnClear, {});
}

void CViewerDlg::AddPageWithCharset(const std::string& path, const std::string& label,
                                    std::uint32_t deleteOnClear, const std::string& charset) {
    const int n = m_wndTabs.GetItemCount();
    // The tab owns its PageTab until ClearPages frees it.
    auto pPage = std::make_unique<PageTab>(PageTab{path, deleteOnClear, charset});
    if (deleteOnClear)
        m_pageRecord.Add(path);
    if (m_wndTabs.InsertItem(n, DisplayText(label), reinterpret_cast<LPARAM>(pPage.get())) >= 0)
        pPage.release();
}

void CViewerDlg::ClearPages() {
    if (!m_wndTabs.IsWindow())
        return;
    const int n = m_wndTabs.GetItemCount();
    for (int i = 0; i < n; ++i) {
        std::unique_ptr<PageTab> pPage(GetPageTab(i));
        if (pPage && pPage->deleteOnClear && !RemoveFile(pPage->path))
            g_debug("cannot delete page file %s: %s", pPage->path.c_str(), g_strerror(errno));
    }
    m_wndTabs.DeleteAllItems();
    m_pageRecord.Clear();
    m_pane.OnPagesCleared();
}

void CViewerDlg::OnMailParsed(const std::string& path, const mail::MimePart& root) {
    m_inlineParts.Take(path, root);
    m_pane.SetMessage(path, root);
}

void CViewerDlg::OnPageError(const render::PageError& error) {
    if (m_strPageError.empty())
        m_strPageError = "cannot write a page file in " + error.folder + ": " + error.Reason();
}

// Tells on standard error and in the bar above the pages why the pages of the
// shown file are missing; else the bar tells that the runtime folder is not
// the usual one (said on standard error already); hidden otherwise.
void CViewerDlg::ShowPageError() {
    if (!m_strPageError.empty())
        std::fprintf(stderr, "pemblor: %s\n", m_strPageError.c_str());
    const std::string shown =
        m_strPageError.empty() ? platform::RuntimeFolderNotice() : m_strPageError;
    if (!shown.empty()) {
        std::string text = DisplayText(shown);
        text[0] = g_ascii_toupper(text[0]);
        m_wndPageError.SetMessage(text);
    }
    const bool bShow = !shown.empty();
    if (m_wndPageError.IsWindow() && bShow != ((m_wndPageError.GetStyle() & WS_VISIBLE) != 0)) {
        m_wndPageError.ShowWindow(bShow ? SW_SHOW : SW_HIDE);
        RecalcLayout();
    }
}

bool CViewerDlg::LoadMailFile(const std::string& path) {
    const bool bOpened = render::LoadMailFile(path, *this, m_nNextTextPage, m_nNextHtmlPage);
    if (!bOpened)
        m_pane.SetMessage(path, mail::MimePart());
    return bOpened;
}

void CViewerDlg::ShowFile(const std::string& path) {
    ClearPages();
    m_inlineParts.Clear();
    m_strPageError.clear();
    m_wndFileName.SetWindowText(DisplayText(path));
    const std::string extension = Extension(path);
    const bool bDirect =
        mail::EqualsNoCase(extension, "html") || mail::EqualsNoCase(extension, "htm");
    if (bDirect)
        AddPage(path, "HTML", 0);
    else
        LoadMailFile(path);
    ShowPageError();
    LayoutPageArea();
    // The pages may load one another (a file shown directly, its folder too).
    std::vector<std::string> pages;
    std::vector<std::pair<std::string, std::string>> charsets;
    for (int i = 0; i < m_wndTabs.GetItemCount(); ++i) {
        if (const PageTab* pPage = GetPageTab(i)) {
            pages.push_back(pPage->path);
            charsets.emplace_back(pPage->path, pPage->charset);
        }
    }
    m_browser.SetLocalAccess(pages, bDirect ? path : std::string());
    m_browser.SetDeclaredCharsets(charsets);
    NavigateToPage(GetPageTab(0));
}

void CViewerDlg::NavigateToPage(const PageTab* pPage) {
    if (pPage)
        m_browser.Navigate(pPage->path);
}

void CViewerDlg::OnSelChangeTabs() {
    NavigateToPage(GetPageTab(m_wndTabs.GetCurSel()));
}

// Web and mail links that the user follows never come here: the view hands
// them to the desktop and the pages stay.
void CViewerDlg::OnBeforeNavigate(const std::string& url, long, const std::string&,
                                  const std::string&, const std::string&, bool* pCancel) {
    *pCancel = false;
    const int n = m_wndTabs.GetItemCount();
    for (int i = 0; i < n; ++i) {
        const PageTab* pPage = GetPageTab(i);
        if (pPage && mail::EqualsNoCase(pPage->path, url))
            return;
    }
    *pCancel = true;
    ShowFile(url);
}
