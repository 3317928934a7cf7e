/*
 * Turns the signature and encryption results of a mail into the text lines the headers pane shows,
 * and runs the full check off the main loop. CoverTabs matches tabs to signed parts by file
 * offset, and SecurityLines puts its answer into words beside each signature's state, signer and
 * reason. SurveyMailSecurity gives a quick first answer from the parsed tree, while
 * SecurityCheck::Start has a worker fill a Job and returns the result through a callback. Shared
 * links the object to that callback: its generation number tells whether the result is still
 * wanted.
 */
#include "mail_security.h"

#include <gio/gio.h>
#include <glib/gi18n.h>

#include <algorithm>

#include "header_text.h"
#include "texts.h"

namespace {

// A tab is named once, however many of its parts (images) count.
void AddOnce(std::vector<std::string>& labels, const std::string& label) {
    if (std::find(labels.begin(), labels.end(), label) == labels.end())
        labels.push_back(label);
}

// Returns an empty string for no labels; otherwise {"Text-1", "Images"} gives "Text-1, Images".
// SignatureLine also uses it for the From addresses.
std::string JoinLabels(const std::vector<std::string>& labels) {
    std::string joined;
    for (const std::string& label : labels)
        joined += (joined.empty() ? "" : ", ") + label;
    return joined;
}

// A signature's line: its state and kind, its signer and whether that is the
// sender, why it does not verify, and what it signs.
SecurityLine SignatureLine(const mail::SignatureCheck& check, const mail::MailSecurity& security,
                           const ShownPages& pages) {
    SecurityLine line;
    line.label = _(texts::kSignatureLabel);
    line.value = mail::SignatureStateTitle(check.state);
    if (const char* kind = mail::SignatureKindName(check.kind); *kind)
        line.value += std::string(" (") + kind + ")";
    // The signer's words come from the mail, as its header values do.
    if (const std::string signer = mail::ShownText(mail::SignerText(check.signer)); !signer.empty())
        line.value += ", " + texts::Format(_(texts::kSignedBy), signer.c_str());
    if (!mail::SignerIsSender(check.signer, security.fromAddresses))
        line.value +=
            ", " + texts::Format(_(texts::kSignerNotSender),
                                 mail::ShownText(JoinLabels(security.fromAddresses)).c_str());
    if (check.revocationUnchecked)
        line.value += std::string(", ") + _(texts::kRevocationUnchecked);
    // A good signature never shows its reason here, even when one is set.
    if (check.state != mail::SignatureState::Good && !check.reason.empty())
        line.value += " \u2013 " + mail::ShownText(check.reason);
    // With the default, empty ShownPages the index is out of range and the line says nothing about
    // tabs. An empty list at a valid index is different: the signed part has no tab, and the line
    // says so.
    if (check.part < pages.signedTabs.size()) {
        const std::vector<std::string>& tabs = pages.signedTabs[check.part];
        line.value +=
            "; " + (tabs.empty() ? std::string(_(texts::kSignedNoTab))
                                 : texts::Format(_(texts::kSignedTabs), JoinLabels(tabs).c_str()));
    }
    line.detail = mail::ShownText(check.detail);
    return line;
}

} // namespace

// The shorter of labels and offsets ends the loop. A label whose parts lie both inside and outside
// signed parts ends up in signedTabs and in unsignedTabs.
ShownPages CoverTabs(const mail::MailSecurity& security, const std::vector<std::string>& labels,
                     const std::vector<std::optional<std::uint64_t>>& offsets) {
    ShownPages pages;
    pages.signedTabs.resize(security.signedParts.size());
    for (std::size_t tab = 0; tab < labels.size() && tab < offsets.size(); ++tab) {
        if (!offsets[tab])
            continue;
        const std::uint64_t at = *offsets[tab];
        bool covered = false;
        // The loop goes on after a match, because signed parts can nest and a tab then belongs to
        // both lists.
        for (std::size_t i = 0; i < security.signedParts.size(); ++i) {
            const mail::SignedPart& part = security.signedParts[i];
            // The range is half open, except that its start matches even when the part is empty.
            // For a part from 100 to 500, offsets 100 and 499 are covered and 500 is not; for one
            // from 100 to 100, offset 100 still is.
            if (at == part.begin || (at > part.begin && at < part.end)) {
                AddOnce(pages.signedTabs[i], labels[tab]);
                covered = true;
            }
        }
        if (!covered)
            AddOnce(pages.unsignedTabs, labels[tab]);
    }
    return pages;
}

std::vector<SecurityLine> SecurityLines(const mail::MailSecurity& security,
                                        const ShownPages& pages) {
    std::vector<SecurityLine> lines;
    for (const mail::SignatureCheck& check : security.signatures)
        lines.push_back(SignatureLine(check, security, pages));
    if (security.notShown > 0)
        lines.push_back({_(texts::kSignatureLabel),
                         texts::Format(ngettext("%u more signature was not checked or shown",
                                                "%u more signatures were not checked or shown",
                                                security.notShown),
                                       security.notShown),
                         {}});
    // Unsigned tabs are named only when the mail has a signed part; a mail without signatures gets
    // no such line.
    if (!security.signedParts.empty() && !pages.unsignedTabs.empty())
        lines.push_back(
            {_(texts::kSignatureLabel),
             texts::Format(_(texts::kUnsignedTabs), JoinLabels(pages.unsignedTabs).c_str()),
             {}});
    if (security.encrypted) {
        SecurityLine line{_(texts::kEncryptedLabel), mail::EncryptedMessageText(), {}};
        if (const char* kind = mail::SignatureKindName(security.encryption); *kind)
            line.value += std::string(" (") + kind + ")";
        lines.push_back(std::move(line));
    }
    return lines;
}

SecurityLine CheckingLine() {
    return {_(texts::kSignatureLabel), _(texts::kSignatureChecking), {}};
}

mail::MailSecurity SurveyMailSecurity(const mail::MailFile& mail, const mail::MimePart& root) {
    // With no part line allowed, GMime never parses: the tree alone answers
    // and every signed part is reported NotChecked.
    mail::SecurityLimits survey;
    survey.maxParts = 0;
    return mail::CheckMailSecurity(mail, root, survey);
}

// Held by the object through a shared pointer and by a job only weakly, so a job can outlive the
// object and notice it. The worker function does not touch these fields; they are read and changed
// by the object's methods and the completion callback.
struct SecurityCheck::Shared {
    unsigned generation = 0;
    bool running = false;
};

namespace {

struct Job {
    mail::MailFile mail;
    std::shared_ptr<const mail::MimePart> root;
    mail::MailSecurity result;
    // Typed as void because Shared is private to SecurityCheck and cannot be named here; the
    // callback inside Start casts it back.
    std::weak_ptr<void> owner;
    unsigned generation = 0;
    SecurityCheck::Done done;
};

} // namespace

SecurityCheck::SecurityCheck() : m_shared(std::make_shared<Shared>()) {}

SecurityCheck::~SecurityCheck() {
    Cancel();
}

bool SecurityCheck::IsRunning() const {
    return m_shared->running;
}

// Does not stop the worker: a check under way runs to its end and its result is dropped when the
// callback finds another generation number.
void SecurityCheck::Cancel() {
    ++m_shared->generation;
    m_shared->running = false;
}

void SecurityCheck::Start(mail::MailFile mail, std::shared_ptr<const mail::MimePart> root,
                          Done done) {
    // Cancelling first gives this run its own number. Starting from 0, the first Start makes it 1
    // and a second makes it 2, so the first job, still holding 1, reports nothing. With a null
    // root the earlier check is still dropped, and done is not called.
    Cancel();
    if (!root)
        return;
    m_shared->running = true;
    auto* job = new Job{std::move(mail), std::move(root),      {},
                        m_shared,        m_shared->generation, std::move(done)};
    // The callback runs on this thread's main context once the check is done.
    GTask* task = g_task_new(
        nullptr, nullptr,
        +[](GObject*, GAsyncResult* result, gpointer) {
            auto* job = static_cast<Job*>(g_task_get_task_data(G_TASK(result)));
            const auto owner = job->owner.lock();
            auto* shared = static_cast<Shared*>(owner.get());
            if (!shared || shared->generation != job->generation)
                return;
            // Cleared before done runs, so that done sees IsRunning as false and may call Start
            // again. The locked owner keeps Shared alive even if done destroys the SecurityCheck.
            shared->running = false;
            if (job->done)
                job->done(job->result);
        },
        nullptr);
    g_task_set_task_data(task, job, [](gpointer p) { delete static_cast<Job*>(p); });
    g_task_run_in_thread(
        task, +[](GTask*, gpointer, gpointer data, GCancellable*) {
            auto* job = static_cast<Job*>(data);
            job->result = mail::CheckMailSecurity(job->mail, *job->root);
        });
    // The running task holds its own reference, and the job is deleted along with the task's data.
    g_object_unref(task);
}
