// The pages that the window adds to a mail's own as a reader expects them:
// calendar invitations as cards, forwarded mails and a digest's mails each on
// a tab, and for a mail of attachments only what it holds (CViewerDlg's
// AddReaderPages and ContentsPage are defined beside these).
#pragma once

#include <string>
#include <utility>
#include <vector>

// The page of a mail that holds attachments and no text: each attachment by
// its name and size (UTF-8).
std::string ContentsPageHtml(const std::vector<std::pair<std::string, std::string>>& attachments,
                             const std::string& title);
