// CWebBrowser: the browser control of the main window, a web view hosted in
// dialog control 1001.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "web_view.h"
#include "wnd.h"

class CWebBrowser : public platform::CWnd {
public:
    // Given the Content-ID of a part of the shown mail, the lookup that fills
    // in its type and decoded bytes on a worker thread; empty when there is none.
    using ContentIdHandler = platform::WebView::ContentIdHandler;
    using BeforeNavigateHandler =
        std::function<void(const std::string& url, long flags, const std::string& targetFrameName,
                           const std::string& postData, const std::string& headers, bool* pCancel)>;

    CWebBrowser();
    ~CWebBrowser() override;

    // Starts showing a path or URL; BeforeNavigate is raised first. The four
    // optional arguments are accepted and not used.
    void Navigate(const std::string& url, const void* pFlags = nullptr,
                  const void* pTargetFrameName = nullptr, const void* pPostData = nullptr,
                  const void* pHeaders = nullptr);
    // Reloads the document shown.
    void Refresh();
    // The local files that the pages shown next may load: the pages of one
    // load and, for an HTML file shown directly (shownFile), the regular files
    // below its folder. Called before navigating to the first of them.
    void SetLocalAccess(const std::vector<std::string>& pages, const std::string& shownFile = {});

    // The character sets that the mail parts of the pages declare, by path.
    void SetDeclaredCharsets(const std::vector<std::pair<std::string, std::string>>& charsets);

    void SetBeforeNavigateHandler(BeforeNavigateHandler handler) {
        m_fnBeforeNavigate = std::move(handler);
    }
    // Serves the pages' cid: references.
    void SetContentIdHandler(ContentIdHandler handler) { m_fnContentId = std::move(handler); }
    // The engine behind the control (not owned by the caller).
    platform::WebView* GetWebView() const { return m_pView.get(); }
    // The target of the page loaded last, the character set it was read in,
    // and the number of pages loaded.
    const std::string& GetLoadedTarget() const { return m_strLoaded; }
    const std::string& GetLoadedCharset() const { return m_strLoadedCharset; }
    int GetLoadCount() const { return m_nLoads; }

protected:
    // Puts the web view into the host control when the wrapper is bound.
    void PreSubclassWindow() override;

private:
    std::unique_ptr<platform::WebView> m_pView;
    BeforeNavigateHandler m_fnBeforeNavigate;
    ContentIdHandler m_fnContentId;
    std::string m_strLoaded;
    std::string m_strLoadedCharset;
    int m_nLoads = 0;
};
