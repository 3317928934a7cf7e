// The signatures and the encryption of the shown mail, as the window tells
// them: lines for the headers pane and the check that runs off the main loop.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "mail_source.h"
#include "mime_part.h"
#include "signatures.h"

// One line of the pane: label and value, and GnuPG's own words for a tooltip.
struct SecurityLine {
    std::string label;
    std::string value;
    std::string detail;
};

// What the window's tabs show of a mail, for the lines to name what is signed.
struct ShownPages {
    // For each signed part (MailSecurity::signedParts), the tabs whose page
    // comes from within it.
    std::vector<std::vector<std::string>> signedTabs;
    // The tabs whose page comes from a part outside every signed part.
    std::vector<std::string> unsignedTabs;
};

// Which tabs each signed part covers: `offsets` holds, for each entry of
// `labels`, where the body of its part starts (none for a page of the
// window's own); a tab of several parts (the images tab) comes once per part
// and is named once. A tab with a part outside every signed part is unsigned.
ShownPages CoverTabs(const mail::MailSecurity& security, const std::vector<std::string>& labels,
                     const std::vector<std::optional<std::uint64_t>>& offsets);

// The lines for a mail: one per signature ("Good signature (OpenPGP), by
// Alice <alice@example.org>; signed: Text-1"; why not, when it does not
// verify; a signer other than the From address), one counting the
// signatures beyond those shown, one naming the tabs no signature covers,
// and one when it is encrypted.
std::vector<SecurityLine> SecurityLines(const mail::MailSecurity& security,
                                        const ShownPages& pages = {});
// The line shown while the signatures are being checked.
SecurityLine CheckingLine();

// What the parsed tree says without checking anything: whether the mail is
// encrypted and, as NotChecked records, which signed parts it has. Reads no
// more of the file than its first lines.
mail::MailSecurity SurveyMailSecurity(const mail::MailFile& mail, const mail::MimePart& root);

// Checks the signatures of one mail on a worker thread and hands the result
// to `done` on the main loop, unless Cancel came first or the object is gone.
class SecurityCheck {
public:
    using Done = std::function<void(const mail::MailSecurity&)>;
    SecurityCheck();
    ~SecurityCheck();
    SecurityCheck(const SecurityCheck&) = delete;
    SecurityCheck& operator=(const SecurityCheck&) = delete;

    // The tree is shared with the check, which reads it on its thread.
    void Start(mail::MailFile mail, std::shared_ptr<const mail::MimePart> root, Done done);
    void Cancel();
    bool IsRunning() const;

private:
    struct Shared;
    std::shared_ptr<Shared> m_shared;
};
