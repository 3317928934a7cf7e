#include "mail_security.h"

#include <gio/gio.h>
#include <glib/gi18n.h>

#include "header_text.h"
#include "texts.h"

namespace {

// A signature's line: its state and kind, its signer, and why it does not
// verify.
SecurityLine SignatureLine(const mail::SignatureCheck& check) {
    SecurityLine line;
    line.label = _(texts::kSignatureLabel);
    line.value = mail::SignatureStateTitle(check.state);
    if (const char* kind = mail::SignatureKindName(check.kind); *kind)
        line.value += std::string(" (") + kind + ")";
    // The signer's words come from the mail, as its header values do.
    if (const std::string signer = mail::ShownText(mail::SignerText(check.signer));
        !signer.empty()) {
        gchar* by = g_strdup_printf(_(texts::kSignedBy), signer.c_str());
        line.value += std::string(", ") + by;
        g_free(by);
    }
    if (check.state != mail::SignatureState::Good && !check.reason.empty())
        line.value += " \u2013 " + mail::ShownText(check.reason);
    line.detail = mail::ShownText(check.detail);
    return line;
}

} // namespace

std::vector<SecurityLine> SecurityLines(const mail::MailSecurity& security) {
    std::vector<SecurityLine> lines;
    for (const mail::SignatureCheck& check : security.signatures)
        lines.push_back(SignatureLine(check));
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

mail::MailSecurity SurveyMailSecurity(const std::string& path, const mail::MimePart& root) {
    // With no part line allowed, GMime never parses: the tree alone answers
    // and every signed part is reported NotChecked.
    mail::SecurityLimits survey;
    survey.maxParts = 0;
    return mail::CheckMailSecurity(path, root, survey);
}

struct SecurityCheck::Shared {
    unsigned generation = 0;
    bool running = false;
};

namespace {

struct Job {
    std::string path;
    mail::MimePart root;
    mail::MailSecurity result;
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

void SecurityCheck::Cancel() {
    ++m_shared->generation;
    m_shared->running = false;
}

void SecurityCheck::Start(const std::string& path, const mail::MimePart& root, Done done) {
    Cancel();
    m_shared->running = true;
    auto* job = new Job{path, root, {}, m_shared, m_shared->generation, std::move(done)};
    // The callback runs on this thread's main context once the check is done.
    GTask* task = g_task_new(
        nullptr, nullptr,
        +[](GObject*, GAsyncResult* result, gpointer) {
            auto* job = static_cast<Job*>(g_task_get_task_data(G_TASK(result)));
            const auto owner = job->owner.lock();
            auto* shared = static_cast<Shared*>(owner.get());
            if (!shared || shared->generation != job->generation)
                return;
            shared->running = false;
            if (job->done)
                job->done(job->result);
        },
        nullptr);
    g_task_set_task_data(task, job, [](gpointer p) { delete static_cast<Job*>(p); });
    g_task_run_in_thread(
        task, +[](GTask*, gpointer, gpointer data, GCancellable*) {
            auto* job = static_cast<Job*>(data);
            job->result = mail::CheckMailSecurity(job->path, job->root);
        });
    g_object_unref(task);
}
