// CViewerDlg: the pages of the shown file on the tabs, from the loader and
// of the window's own (the images tab, the notices).
#include "viewer_dlg.h"

#include <cerrno>
#include <utility>

#include "image_tab.h"
#include "page_builder.h"
#include "plain_pages.h"
#include "text_file.h"
#include "texts.h"
#include "window_title.h"

using window_title::DisplayText;

// Pages.

std::string CViewerDlg::GetPagePath(int nItem) const {
    const PageTab* pPage = m_tabs ? m_tabs->Page(nItem) : nullptr;
    return pPage ? pPage->path : std::string();
}

void CViewerDlg::AddPage(render::PageInfo page) {
    if (m_tabs)
        InsertPage(m_tabs->Count(), std::move(page));
}

// Every way of adding a page ends here: AddPage appends, while SignedContentPages inserts at a
// chosen index so that the images tab stays last. The tab strip must exist, since only the callers
// check m_tabs.
void CViewerDlg::InsertPage(int at, render::PageInfo page) {
    using render::PageKind;
    // Only owned files are recorded, as they are the ones ClearPages deletes; a page that is
    // merely displayed keeps its file.
    if (page.owned)
        m_pageRecord.Add(page.path);
    // Text parts, error pages and notices are plain text; only the text
    // parts take the theme's colours.
    if (page.kind == PageKind::Text || page.kind == PageKind::Error ||
        page.kind == PageKind::Notice)
        m_shown.plainPages.push_back(page.path);
    // A Text page is thus in both lists, an Error or Notice page in plainPages alone.
    if (page.kind == PageKind::Text)
        m_shown.themedPages.push_back(page.path);
    // Taken before the call below, which moves page away together with its label.
    std::string label = DisplayText(page.label);
    m_tabs->Insert(at, std::move(label), std::move(page));
}

// True only while that page is the sole tab: once a second one is inserted the answer is false, so
// callers ask before they add anything.
bool CViewerDlg::ShowsNothing() const {
    using render::PageKind;
    const PageTab* pOnly = m_tabs && m_tabs->Count() == 1 ? m_tabs->Page(0) : nullptr;
    return pOnly && (pOnly->kind == PageKind::Error || pOnly->kind == PageKind::Notice);
}

void CViewerDlg::ClearPages() {
    if (!m_tabs)
        return;
    // The files go before the tabs do, because the paths are read from the tabs.
    for (int i = 0; i < m_tabs->Count(); ++i) {
        const PageTab* pPage = m_tabs->Page(i);
        if (pPage->owned && !platform::RemoveFile(pPage->path))
            g_debug("cannot delete page file %s: %s", pPage->path.c_str(), g_strerror(errno));
    }
    m_tabs->Clear();
    m_shown.plainPages.clear();
    m_shown.themedPages.clear();
    m_pageRecord.Clear();
    m_shown.invitations.clear();
    m_pane.OnPagesCleared();
}

// Keeps the mail in m_shown first: AddWindowPages and StartPendingCheck read its file and root
// from there later. The root must not be null.
void CViewerDlg::OnMailParsed(const render::ParsedMail& mail) {
    m_shown.mail = mail;
    m_shown.inlineParts.Take(mail.file, *mail.root);
    m_pane.SetMessage(mail);
    OnMailSecurity(mail.file, *mail.root);
}

// The first error wins; further ones are dropped while pageError holds a text.
void CViewerDlg::OnPageError(const render::PageError& error) {
    if (m_shown.pageError.empty())
        m_shown.pageError = texts::Format(_("cannot write a page file in %s: %s"),
                                          error.folder.c_str(), error.Reason().c_str());
}

bool CViewerDlg::LoadMailFile(const std::string& path) {
    // The loader reports back through this object as its PageList. AddSignedContentPages hands the
    // same two page counters to the builder later.
    const bool bOpened =
        render::LoadMailFile(path, *this, m_shown.nextTextPage, m_shown.nextHtmlPage);
    if (!bOpened)
        m_pane.SetMessage({path});
    return bOpened;
}

// Both lists are built afresh from the tabs, so this has to run again after tabs are added, as
// StartPendingCheck does.
void CViewerDlg::AllowPages(const std::string& folder) {
    // The pages may load one another (a file shown directly, its folder too).
    std::vector<std::string> pages;
    std::vector<std::pair<std::string, std::string>> charsets;
    for (int i = 0; i < m_tabs->Count(); ++i) {
        const PageTab* pPage = m_tabs->Page(i);
        pages.push_back(pPage->path);
        charsets.emplace_back(pPage->path, pPage->charset);
    }
    m_view->SetLocalAccess(pages, folder);
    m_view->SetDeclaredCharsets(charsets);
}

void CViewerDlg::UpdatePlainPages() {
    platform::SetPlainPages(m_view->Widget(), m_shown.plainPages, m_shown.themedPages,
                            ThemePageColours(GTK_WIDGET(m_ui.window)));
}

void CViewerDlg::NavigateToPage(const PageTab* pPage) {
    if (pPage)
        m_view->Navigate(pPage->path);
}

void CViewerDlg::OnSelChangeTabs() {
    NavigateToPage(m_tabs->Page(m_tabs->Selected()));
    // OnPlacePageChild derives the view's place from the selected tab, so a new selection needs a
    // new layout.
    gtk_widget_queue_resize(m_ui.pageArea);
}

// After the builder's pages: the tab of the attached images that no page
// shows; and for a mail without a page of its own, that tab or the word that
// it is encrypted instead of the nothing-to-show page.
void CViewerDlg::AddWindowPages() {
    // Asked before AddReaderPages, whose tabs would turn the answer to false.
    const bool bNothingToShow = ShowsNothing();
    std::vector<std::string> htmlPages;
    for (int i = 0; i < GetPageCount(); ++i)
        if (m_tabs->Page(i)->kind == render::PageKind::Html)
            htmlPages.push_back(m_tabs->Page(i)->path);
    m_shown.images = FindAttachedImages(m_pane.GetAttachmentList(), htmlPages);
    const int added = AddReaderPages();
    std::string page;
    std::string label;
    render::PageKind kind = render::PageKind::Images;
    // Attached images come first, even when reader pages were added; the encryption notice and the
    // contents page are only for a mail with nothing else to show.
    if (!m_shown.images.empty()) {
        TakeImages(m_shown.mail.file, m_shown.images, m_shown.imageParts);
        label = _(texts::kImagesTab);
        page = WriteWindowPage(ImagesPageHtml(m_shown.images, label));
    } else if (bNothingToShow && added == 0 && m_shown.security.encrypted) {
        kind = render::PageKind::Notice;
        page = WriteWindowPage(NoticePageHtml(mail::EncryptedMessageText()));
    } else if (bNothingToShow && added == 0) {
        kind = render::PageKind::Contents;
        page = ContentsPage();
        if (!page.empty())
            label = _(texts::kContentsTab);
    }
    // With no page written and no reader pages, the nothing-to-show page stays, so the strip is
    // not left empty. With two reader pages and no images, page is empty too, but the code goes on
    // and only removes the first tab.
    if (page.empty() && !(bNothingToShow && added > 0))
        return;
    if (bNothingToShow)
        RemoveNothingToShowPage(); // the window's pages take its place
    if (!page.empty())
        AddPage({.path = page, .kind = kind, .label = label, .charset = "UTF-8"});
}

// Expects the nothing-to-show page at index 0, which holds as new pages are inserted after it. Its
// path is used before Remove ends the tab; themedPages needs no change, since Error and Notice
// pages never enter it.
void CViewerDlg::RemoveNothingToShowPage() {
    const PageTab* pOnly = m_tabs->Page(0);
    std::erase(m_shown.plainPages, pOnly->path);
    if (pOnly->owned && !platform::RemoveFile(pOnly->path))
        g_debug("cannot delete page file %s: %s", pOnly->path.c_str(), g_strerror(errno));
    m_tabs->Remove(0);
    m_tabs->Select(0);
}
