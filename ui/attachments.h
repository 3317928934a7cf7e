// The attachments of the shown mail, apart from the widgets that show them:
// which parts they are, their names, types and sizes, whether one may be
// opened, and the files written for them in a private folder below the
// runtime folder (recorded, so that a killed window's files go at the next
// start). The pane lists them, the images tab and the windows of attached
// mails take their parts from here.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "mail_source.h"
#include "mime_part.h"
#include "page_record.h"

struct MailAttachment {
    const mail::MimePart* pPart = nullptr;
    bool bEndsAtDelimiter = true; // a body part; the root runs to the end
    std::string name;             // SafeFileName of the decoded name
    std::string type;             // "application/pdf"
    std::uint64_t size = 0;       // estimated from the byte range
    bool bSizeExact = false;      // size counts the decoded bytes
    std::string written;          // its file in the private folder, once opened
    bool bJudged = false;         // whether openType and refusal are known
    std::string openType;         // the type its name and bytes show
    std::string refusal;          // why it is not opened; empty when it may be
};

// A message/rfc822 part: an attached mail.
bool IsMessagePart(const mail::MimePart& part);

class MailAttachments {
public:
    MailAttachments() = default;
    ~MailAttachments();
    MailAttachments(const MailAttachments&) = delete;
    MailAttachments& operator=(const MailAttachments&) = delete;

    // The attachments of the mail in the order of the page walk: every leaf
    // that gets no page, and every part named as a file or marked as an
    // attachment. A short body is counted at once. None without a tree.
    void Collect(const mail::MailFile& file, std::shared_ptr<const mail::MimePart> root);
    // Forgets the mail and removes the files written for it but keep, the
    // folder too once it is empty.
    void Clear(const std::string& keep = {});

    const std::vector<MailAttachment>& Rows() const { return m_rows; }
    bool Has(int i) const { return i >= 0 && i < static_cast<int>(m_rows.size()); }
    const mail::MailFile& File() const { return m_file; }
    // The parsed tree; the rows' parts lie in it. Empty without a mail.
    const mail::MimePart& Root() const;

    // The decoded size of row i is known now.
    void SetExactSize(int i, std::uint64_t size);
    // Whether row i may be opened: a mail always (it is shown here), anything
    // else by its name, type and first bytes (read once).
    bool MayOpen(int i);
    // Records the file written for row i, opened again by that file.
    void SetWritten(int i, std::string path) {
        m_rows[static_cast<std::size_t>(i)].written = std::move(path);
    }

    // A file written into the private folder, or why not.
    struct Written {
        std::string path;                // empty when nothing was written
        std::string error;               // why nothing was written
        std::string notice;              // a file written short: the mail ends before the part
        std::uint64_t size = UINT64_MAX; // its decoded bytes, when the mail held them all
    };
    // Writes part (of this mail) into the private folder as name ("name
    // (2).ext" when taken), made when missing.
    Written WritePrivateFile(const mail::MimePart& part, bool bEndsAtDelimiter,
                             const std::string& name);
    // The same for row i; its size becomes exact.
    Written WritePrivateFile(int i);
    // The file belongs to another window now: it is not removed with these.
    void HandOver(const std::string& path);
    // The private folder, empty when none exists now.
    const std::string& Folder() const { return m_folder; }

private:
    void CollectParts(const mail::MimePart& part, bool bRoot, unsigned depth);
    void Judge(MailAttachment& row);

    mail::MailFile m_file;
    std::shared_ptr<const mail::MimePart> m_root;
    std::vector<MailAttachment> m_rows;
    std::string m_folder;
    std::vector<std::string> m_written; // files in the private folder
    // The folder and its files, for the next start should the window be killed.
    platform::PageRecord m_record;
};
