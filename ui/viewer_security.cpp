// CViewerDlg: the signatures and the encryption of the shown mail, and the
// pages of what an opaque signature holds.
#include "viewer_dlg.h"

#include <fcntl.h>
#include <glib.h>
#include <unistd.h>

#include <algorithm>

#include "page_builder.h"
#include "text_file.h"
#include "texts.h"

// The signatures and the encryption of the mail just parsed: what the tree
// tells at once, the signatures once they are checked.
void CViewerDlg::OnMailSecurity(const mail::MailFile& mail, const mail::MimePart& root) {
    m_securityCheck.Cancel();
    m_shown.security = SurveyMailSecurity(mail, root);
    // GnuPG runs once the page has loaded: a process the web view starts
    // meanwhile would inherit GnuPG's pipes and hold the check up.
    m_shown.bCheckPending = !m_shown.security.signedParts.empty();
    UpdateSecurityLines();
}

void CViewerDlg::UpdateSecurityLines() {
    // Each tab by the part of its page; the images tab by each of its images.
    std::vector<std::string> labels;
    std::vector<std::optional<std::uint64_t>> offsets;
    for (int i = 0; m_tabs && i < m_tabs->Count(); ++i) {
        if (m_tabs->Page(i)->kind == render::PageKind::Images) {
            for (const AttachedImage& image : m_shown.images) {
                labels.push_back(m_tabs->Label(i));
                offsets.push_back(image.pPart ? std::optional(image.pPart->bodyOffset)
                                              : std::nullopt);
            }
            continue;
        }
        labels.push_back(m_tabs->Label(i));
        offsets.push_back(m_tabs->Page(i)->partOffset);
    }
    const ShownPages pages = CoverTabs(m_shown.security, labels, offsets);
    for (int i = 0; m_tabs && i < m_tabs->Count(); ++i) {
        const bool bUnsigned = !m_shown.security.signedParts.empty() &&
                               std::find(pages.unsignedTabs.begin(), pages.unsignedTabs.end(),
                                         m_tabs->Label(i)) != pages.unsignedTabs.end();
        m_tabs->SetNote(i, bUnsigned ? _(texts::kUnsignedTabNote) : "");
    }
    if (!IsCheckingSignatures()) {
        m_pane.SetSecurityLines(SecurityLines(m_shown.security, pages));
        return;
    }
    mail::MailSecurity checking = m_shown.security;
    checking.signatures.clear();
    checking.notShown = 0;
    std::vector<SecurityLine> lines{CheckingLine()};
    for (SecurityLine& line : SecurityLines(checking, pages))
        lines.push_back(std::move(line));
    m_pane.SetSecurityLines(std::move(lines));
}

void CViewerDlg::StartPendingCheck() {
    if (!m_shown.bCheckPending)
        return;
    m_shown.bCheckPending = false;
    m_securityCheck.Start(m_shown.mail.file, m_shown.mail.root,
                          [this](const mail::MailSecurity& security) {
                              m_shown.security = security;
                              if (AddSignedContentPages()) {
                                  AllowPages({});
                                  UpdatePageExtras(m_shown.path);
                              }
                              UpdateSecurityLines();
                          });
}

// Hands the pages of one opaque signed part's content to the window, marked
// as that part's.
class CViewerDlg::SignedContentPages : public render::PageList {
public:
    SignedContentPages(CViewerDlg& dlg, int at, std::uint64_t partOffset)
        : m_dlg(dlg), m_at(at), m_partOffset(partOffset) {}
    void AddPage(render::PageInfo page) override {
        page.partOffset = m_partOffset;
        m_dlg.InsertPage(m_at++, std::move(page));
        ++m_count;
    }
    int GetPageCount() const override { return m_count; }
    int Next() const { return m_at; }

private:
    CViewerDlg& m_dlg;
    int m_at;
    std::uint64_t m_partOffset;
    int m_count = 0;
};

bool CViewerDlg::AddSignedContentPages() {
    if (!m_tabs)
        return false;
    // Before the images tab, which stays last.
    int at = m_tabs->Count();
    if (at > 0 && m_tabs->Page(at - 1)->kind == render::PageKind::Images)
        --at;
    const bool bNothingToShow = ShowsNothing();
    const int before = m_tabs->Count();
    for (const mail::SignedPart& part : m_shown.security.signedParts) {
        if (!part.opaque || part.content.empty())
            continue;
        // The content goes to a file of its own for the page builder; its
        // name goes as soon as it is open, so that nothing is left behind.
        const std::string folder = platform::GetTempPath();
        std::string file = folder + "signed-XXXXXX.eml";
        const int fd = g_mkstemp_full(file.data(), O_RDWR | O_CLOEXEC, 0600);
        if (fd < 0)
            continue;
        const bool written = ::write(fd, part.content.data(), part.content.size()) ==
                             static_cast<ssize_t>(part.content.size());
        ::close(fd);
        if (written) {
            mail::MailSource source;
            const bool opened = source.Open(file);
            ::unlink(file.c_str());
            if (opened && source.Parse()) {
                SignedContentPages pages(*this, at, part.begin);
                render::PageBuildContext context{pages, m_shown.nextTextPage, m_shown.nextHtmlPage,
                                                 1, folder};
                render::BuildPages(source, source.root, context);
                at = pages.Next();
            }
            source.Close();
        }
        ::unlink(file.c_str());
    }
    const int added = m_tabs->Count() - before;
    if (added == 0)
        return false;
    if (bNothingToShow) {
        RemoveNothingToShowPage(); // the signed text takes its place
        NavigateToPage(m_tabs->Page(0));
    }
    return true;
}
