// CMessagePane: saving the attachments, one by Save As or several by Save
// All into a folder, with the question on a name that is taken.
#include "message_pane.h"

#include <gio/gio.h>
#include <glib/gstdio.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "part_export.h"
#include "reader_texts.h"
#include "save_places.h"
#include "texts.h"

using namespace platform;

// Asks nothing: whatever file path names is overwritten, so the caller must have settled that
// first, as SaveAttachmentAs does through its chooser.
bool CMessagePane::SaveAttachment(int i, const std::string& path) {
    return WriteAttachment(i, path, WriteMode::Over);
}

// Without bReplace this can only create. If something turns up at path after SaveAll looked, the
// write fails and is reported, and the newcomer is left as it is.
bool CMessagePane::SaveInto(int i, const std::string& path, bool bReplace) {
    return WriteAttachment(i, path, bReplace ? WriteMode::Replace : WriteMode::New);
}

// Opens the target as mode asks, streams the decoded part into it, then either commits or abandons
// it at the close. True means the whole part was written; any other outcome after the index check
// has put a message through Report.
bool CMessagePane::WriteAttachment(int i, const std::string& path, WriteMode mode) {
    if (!m_list.Has(i))
        return false;
    const Attachment& row = m_list.Rows()[static_cast<std::size_t>(i)];
    GFile* file = g_file_new_for_path(path.c_str());
    GError* error = nullptr;
    // g_file_create fails when the name exists. g_file_replace is given no etag and no backup, so
    // it neither checks for changes made meanwhile nor keeps a copy.
    // G_FILE_CREATE_REPLACE_DESTINATION makes it replace a link itself, where Over follows the
    // link.
    GFileOutputStream* stream =
        mode == WriteMode::New
            ? g_file_create(file, G_FILE_CREATE_NONE, nullptr, &error)
            : g_file_replace(file, nullptr, FALSE,
                             mode == WriteMode::Replace ? G_FILE_CREATE_REPLACE_DESTINATION
                                                        : G_FILE_CREATE_NONE,
                             nullptr, &error);
    render::PartExport result;
    if (stream) {
        result = render::ExportPart(
            m_list.File(), *row.pPart, row.bEndsAtDelimiter, [&](std::string_view bytes) {
                return g_output_stream_write_all(G_OUTPUT_STREAM(stream), bytes.data(),
                                                 bytes.size(), nullptr, nullptr, &error) != 0;
            });
        // A mail file that is gone leaves the old file in place.
        const bool bKeep = result.opened && !result.writeFailed;
        // Closing is what puts the new content of g_file_replace in place, and merely dropping the
        // stream would close it normally. Closing with an already cancelled GCancellable abandons
        // the replacement. The close gets no error pointer, so an error from the failed write
        // survives for the message below.
        if (!bKeep) {
            GCancellable* cancel = g_cancellable_new();
            g_cancellable_cancel(cancel);
            g_output_stream_close(G_OUTPUT_STREAM(stream), cancel, nullptr);
            g_object_unref(cancel);
        } else if (!g_output_stream_close(G_OUTPUT_STREAM(stream), nullptr, &error)) {
            // Buffered data and the final rename can fail as late as the close, so a failed close
            // counts as a failed write.
            result.writeFailed = true;
        }
        // The pointer is not cleared: below it only tells whether the file could be opened and
        // must not be used as a stream.
        g_object_unref(stream);
    }
    g_object_unref(file);
    bool bOk = false;
    if (!stream || result.writeFailed)
        Report(texts::Format(_("cannot save %s: %s"), path.c_str(),
                             error ? error->message : _("write error")));
    else if (!result.opened)
        Report(texts::Format(_("cannot save %s: the mail file cannot be read"), row.name.c_str()));
    else if (result.truncated)
        Report(texts::Format(_("the mail file ends before %s does: %llu bytes were saved in %s"),
                             row.name.c_str(), static_cast<unsigned long long>(result.written),
                             path.c_str()));
    else
        bOk = true;
    // Only a complete export gives the decoded size. After a truncated one, result.written counts
    // just the bytes that were there, so the row keeps the size it had.
    if (bOk)
        SetExactSize(i, result.written);
    g_clear_error(&error);
    return bOk;
}

// The answer of a chooser may come after this pane is gone, or shows another
// mail: then it does nothing. Accepted in time, `chosen` gets the path picked.
void CMessagePane::WhenChosen(GtkFileChooserNative* chooser, ChosenHandler chosen) {
    // Belongs to the chooser, not to the pane, so it outlives a pane that is destroyed while the
    // dialog is open. The weak pointer then no longer locks.
    struct Request {
        std::weak_ptr<CMessagePane*> pane;
        std::string path; // the mail it was asked for
        ChosenHandler chosen;
    };
    // The destroy function frees the request together with the chooser, whichever way the dialog
    // ends.
    g_object_set_data_full(G_OBJECT(chooser), "pemblor-request",
                           new Request{m_pAlive, m_strPath, std::move(chosen)},
                           [](gpointer p) { delete static_cast<Request*>(p); });
    g_signal_connect(
        chooser, "response", G_CALLBACK(+[](GtkNativeDialog* pDialog, gint response, gpointer) {
            auto* r =
                static_cast<Request*>(g_object_get_data(G_OBJECT(pDialog), "pemblor-request"));
            const auto alive = r ? r->pane.lock() : nullptr;
            CMessagePane* pane = alive ? *alive : nullptr;
            // The path is compared because the callbacks hold row numbers, which mean something
            // only in the mail they were chosen from.
            if (response == GTK_RESPONSE_ACCEPT && pane && pane->m_strPath == r->path) {
                if (gchar* picked = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(pDialog))) {
                    const std::string path = picked;
                    g_free(picked);
                    r->chosen(*pane, path);
                }
            }
            // Drops the reference that gtk_file_chooser_native_new gave, on a cancelled dialog as
            // well as an accepted one. The request may go with it, so r must not be used after
            // this.
            g_object_unref(pDialog);
        }),
        nullptr);
}

void CMessagePane::SaveAttachmentAs(int i) {
    if (i < 0 || i >= static_cast<int>(m_list.Rows().size()) || !m_pWindow)
        return;
    GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
        _(texts::kSaveAttachmentTitle), m_pWindow, GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
    GtkFileChooser* fc = GTK_FILE_CHOOSER(chooser);
    // This is the only question about an existing file on this path, since SaveAttachment
    // overwrites without asking.
    gtk_file_chooser_set_do_overwrite_confirmation(fc, TRUE);
    gtk_file_chooser_set_current_folder(fc, SaveStartFolder().c_str());
    gtk_file_chooser_set_current_name(fc, m_list.Rows()[static_cast<std::size_t>(i)].name.c_str());
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
    // The callback captures the row number and not this; WhenChosen hands it the pane after
    // checking that it still exists. Showing the dialog returns at once, so the saving happens
    // later, from the response.
    WhenChosen(chooser,
               [i](CMessagePane& pane, const std::string& file) { pane.SaveAttachment(i, file); });
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

CMessagePane::Clash CMessagePane::AskClash(const std::string& name, const std::string& folder) {
    if (m_fnAskClash)
        return m_fnAskClash(name, folder);
    // A folder name need not be valid UTF-8, which the dialog's text has to be.
    gchar* shownFolder = g_filename_display_name(folder.c_str());
    GtkWidget* dialog = gtk_message_dialog_new(
        m_pWindow, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
        GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE, _(texts::kNameTaken), name.c_str(), shownFolder);
    g_free(shownFolder);
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s",
                                             _(texts::kNameTakenDetail));
    // The ids are the enum values plus one, so that they are positive as GTK wants for an
    // application's own responses: Replace is 1, KeepBoth 2 and Skip 3. Closing the box gives a
    // negative id, which falls to the default case below.
    gtk_dialog_add_buttons(GTK_DIALOG(dialog), _(texts::kSkip), static_cast<int>(Clash::Skip) + 1,
                           _(texts::kKeepBoth), static_cast<int>(Clash::KeepBoth) + 1,
                           _(texts::kReplace), static_cast<int>(Clash::Replace) + 1, nullptr);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), static_cast<int>(Clash::KeepBoth) + 1);
    // Runs a nested main loop, so other events are handled while the question is open and the
    // shown mail may change. SaveAll checks for that after the answer.
    const int response = gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
    switch (response) {
    case static_cast<int>(Clash::Replace) + 1:
        return Clash::Replace;
    case static_cast<int>(Clash::KeepBoth) + 1:
        return Clash::KeepBoth;
    default:
        return Clash::Skip; // closed without an answer: nothing is written over
    }
}

namespace {

// The name itself, else "name (n).ext" (save_places.h).
std::string NameNumbered(const std::string& name, int n) {
    return n <= 1 ? name : NumberedName(name, n);
}

// Whether anything (a link that leads nowhere too) has the path.
bool Taken(const std::string& path) {
    // G_FILE_TEST_EXISTS follows links and is false for a dangling one, hence the second test.
    return g_file_test(path.c_str(), G_FILE_TEST_EXISTS) ||
           g_file_test(path.c_str(), G_FILE_TEST_IS_SYMLINK);
}

} // namespace

CMessagePane::SaveAllResult CMessagePane::SaveAll(const std::string& folder,
                                                  std::vector<int> rows) {
    SaveAllResult result;
    // An empty list stands for all attachments, so a caller with an empty selection saves
    // everything.
    if (rows.empty())
        for (int i = 0; i < static_cast<int>(m_list.Rows().size()); ++i)
            rows.push_back(i);
    if (!g_file_test(folder.c_str(), G_FILE_TEST_IS_DIR)) {
        Report(texts::Format(_("cannot save %s: %s"), folder.c_str(), g_strerror(ENOTDIR)));
        result.failed = static_cast<int>(rows.size());
        return result;
    }
    // The names this call has written: a second attachment of one name is
    // numbered, never asked about.
    std::vector<std::string> written;
    // Kept to notice a change of mail during a question. The rows still to come then belong to
    // another list and are passed over without being counted.
    const std::string mail = m_strPath;
    for (const int i : rows) {
        if (i < 0 || i >= static_cast<int>(m_list.Rows().size()) || m_strPath != mail)
            continue;
        // A copy, because the list may be refilled while AskClash waits.
        const std::string name = m_list.Rows()[static_cast<std::size_t>(i)].name;
        std::string path;
        int n = 1;
        // Finds the first number not used by this call, whatever the folder holds. With two
        // attachments a.txt and an empty folder, the first takes a.txt and the second, finding
        // that in written, takes "a (2).txt".
        for (; n < 10000; ++n) {
            path = folder + "/" + NameNumbered(name, n);
            if (std::find(written.begin(), written.end(), path) == written.end())
                break;
        }
        bool bReplace = false;
        if (Taken(path)) {
            const Clash answer = AskClash(NameNumbered(name, n), folder);
            if (answer == Clash::Skip || m_strPath != mail) {
                ++result.skipped;
                continue;
            }
            bReplace = answer == Clash::Replace;
            // Keeping both counts on from the clashing number, and the condition itself sets path.
            // If a.txt and "a (2).txt" exist, n goes from 1 to 2, which is taken, and stops at 3
            // with "a (3).txt".
            if (!bReplace)
                for (++n; n < 10000 && Taken(path = folder + "/" + NameNumbered(name, n)); ++n) {
                }
        }
        if (SaveInto(i, path, bReplace)) {
            written.push_back(path);
            ++result.saved;
        } else {
            ++result.failed;
        }
    }
    return result;
}

void CMessagePane::SaveAllAs(std::vector<int> rows) {
    if (!m_pWindow || m_list.Rows().empty())
        return;
    GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
        _(texts::kSaveAllTitle), m_pWindow, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER,
        _(texts::kSaveAllButton), nullptr);
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), SaveStartFolder().c_str());
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
    // An empty rows is passed on as it is and makes SaveAll take every attachment.
    WhenChosen(chooser, [rows = std::move(rows)](CMessagePane& pane, const std::string& folder) {
        pane.SaveAll(folder, rows);
    });
    m_pSaveAllChooser = chooser;
    // Sets the field back to null when the chooser is finalized, so GetSaveAllChooser does not
    // return a dead dialog.
    g_object_add_weak_pointer(G_OBJECT(chooser), reinterpret_cast<gpointer*>(&m_pSaveAllChooser));
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}
