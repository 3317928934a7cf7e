/*
 * Lists a mail's attachments and writes them out as private files on demand. Collect walks the
 * MIME tree into rows that point into it, so the rows live only as long as m_root holds that tree;
 * the bytes stay in the mail file and are read through render::ExportPart when a size, a judgement
 * or a copy needs them. Files written go into one private folder, tracked in m_written and
 * m_record, until Clear deletes them or HandOver gives them up.
 */
#include "attachments.h"

#include <fcntl.h>
#include <glib.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <utility>

#include "attachment_type.h"
#include "header_text.h"
#include "page_builder.h"
#include "part_export.h"
#include "runtime_folder.h"
#include "save_places.h"
#include "texts.h"

namespace {

std::vector<std::pair<std::string, std::string>> Params(const mail::FieldValue& field) {
    std::vector<std::pair<std::string, std::string>> params;
    params.reserve(field.params.size());
    for (const mail::FieldParam& param : field.params)
        params.emplace_back(param.name, param.value);
    return params;
}

bool EndsWithNoCase(const std::string& text, std::string_view suffix) {
    return text.size() >= suffix.size() &&
           g_ascii_strcasecmp(text.c_str() + text.size() - suffix.size(),
                              std::string(suffix).c_str()) == 0;
}

} // namespace

bool IsMessagePart(const mail::MimePart& part) {
    return part.contentType.value == "message" && part.contentType.subtype == "rfc822";
}

MailAttachments::~MailAttachments() {
    Clear();
}

// With no mail collected this returns a shared empty part, so callers always get a valid
// reference.
const mail::MimePart& MailAttachments::Root() const {
    static const mail::MimePart kNone;
    return m_root ? *m_root : kNone;
}

// Replaces the rows but leaves files already written alone; only Clear removes those. A root
// without a content type gives no rows.
void MailAttachments::Collect(const mail::MailFile& file,
                              std::shared_ptr<const mail::MimePart> root) {
    m_file = file;
    m_root = std::move(root);
    m_rows.clear();
    if (m_root && !m_root->contentType.value.empty())
        CollectParts(*m_root, true, 0);
}

// A multipart with children never makes a row itself; its children are visited in order, and
// beyond the depth limit they are dropped silently. A multipart without children is handled as a
// single part.
void MailAttachments::CollectParts(const mail::MimePart& part, bool bRoot, unsigned depth) {
    if (part.contentType.value == "multipart" && !part.children.empty()) {
        if (depth < mail::kMaxMultipartDepth + 1)
            for (const mail::MimePart& child : part.children)
                CollectParts(child, false, depth + 1);
        return;
    }
    const auto dispositionParams = Params(part.contentDisposition);
    // The disposition's "filename" wins; the content type's "name" is used only when that is
    // empty.
    std::string name = mail::DecodeParameter(dispositionParams, "filename");
    if (name.empty())
        name = mail::DecodeParameter(Params(part.contentType), "name");
    const bool bAttachment = part.contentDisposition.value == "attachment";
    // A part that can make the page is left out as body text, unless a name or an "attachment"
    // disposition marks it as something to save.
    if (render::PartMakesPage(part) && name.empty() && !bAttachment)
        return;
    MailAttachment row;
    row.pPart = &part;
    // A message keeps its last line end: it is read again as a file.
    row.bEndsAtDelimiter = !bRoot && !IsMessagePart(part);
    row.type = mail::ShownText(part.contentType.value + "/" + part.contentType.subtype);
    row.size = render::EstimateDecodedSize(part);
    // A short body is counted at once (a few bytes are read): an empty one
    // reads "0 bytes", not an estimate from its line ends.
    if (part.bodyLength <= 64) {
        // The sink accepts everything and stores nothing, so the export only counts. If the file
        // cannot be opened or ends early, the estimate stands.
        const render::PartExport counted = render::ExportPart(
            m_file, part, row.bEndsAtDelimiter, [](std::string_view) { return true; });
        if (counted.opened && !counted.truncated) {
            row.size = counted.written;
            row.bSizeExact = true;
        }
    }
    if (IsMessagePart(part)) {
        // A message always ends in .eml: no name gives "message.eml", "report" becomes
        // "report.eml", and "Report.EML" stays as it is.
        row.name = SafeFileName(name, "message.eml");
        if (!EndsWithNoCase(row.name, ".eml"))
            row.name += ".eml";
    } else {
        row.name = SafeFileName(name);
    }
    m_rows.push_back(std::move(row));
}

// Deletes the files written except keep, and forgets the mail. With a file kept, its folder stays
// too and both remain tracked for a later Clear. A file that is already gone is not worth a
// message.
void MailAttachments::Clear(const std::string& keep) {
    std::vector<std::string> kept;
    for (const std::string& path : m_written) {
        if (path == keep)
            kept.push_back(path);
        else if (::unlink(path.c_str()) != 0 && errno != ENOENT)
            g_debug("cannot delete %s: %s", path.c_str(), g_strerror(errno));
    }
    m_written = std::move(kept);
    // rmdir removes only an empty folder, so one that still holds a handed-over file survives,
    // though it is no longer tracked here.
    if (m_written.empty() && !m_folder.empty()) {
        ::rmdir(m_folder.c_str());
        m_folder.clear();
    }
    // The record is rebuilt from what is left, which also drops paths handed over since.
    m_record.Clear();
    if (!m_folder.empty()) {
        m_record.Add(m_folder);
        for (const std::string& path : m_written)
            m_record.Add(path);
    }
    m_rows.clear();
    m_root.reset();
    m_file = {};
}

void MailAttachments::SetExactSize(int i, std::uint64_t size) {
    MailAttachment& row = m_rows[static_cast<std::size_t>(i)];
    row.size = size;
    row.bSizeExact = true;
}

// Reads the start of the part once per row; bJudged keeps the verdict for later calls.
void MailAttachments::Judge(MailAttachment& row) {
    if (row.bJudged)
        return;
    std::string head;
    render::ExportPart(m_file, *row.pPart, row.bEndsAtDelimiter, [&](std::string_view bytes) {
        // Takes only what still fits: of two chunks of 3000 bytes the second adds 1096, which
        // makes 4096, and returning false then ends the export.
        head.append(bytes.substr(0, kAttachmentHeadSize - head.size()));
        return head.size() < kAttachmentHeadSize;
    });
    const AttachmentKind kind = JudgeAttachment(row.name, row.type, head);
    row.openType = kind.type;
    row.refusal = kind.reason;
    row.bJudged = true;
}

// An index without a row may not be opened. An empty refusal after Judge means the desktop may
// have the file.
bool MailAttachments::MayOpen(int i) {
    if (!Has(i))
        return false;
    MailAttachment& row = m_rows[static_cast<std::size_t>(i)];
    if (IsMessagePart(*row.pPart))
        return true; // shown here
    Judge(row);
    return row.refusal.empty();
}

// Gives up ownership: the file stays on disk, and Clear will no longer delete it.
void MailAttachments::HandOver(const std::string& path) {
    std::erase(m_written, path);
}

MailAttachments::Written MailAttachments::WritePrivateFile(int i) {
    const MailAttachment& row = m_rows[static_cast<std::size_t>(i)];
    Written written = WritePrivateFile(*row.pPart, row.bEndsAtDelimiter, row.name);
    // UINT64_MAX stands for no known size, and the row then keeps the size it had.
    if (!written.path.empty() && written.size != UINT64_MAX)
        SetExactSize(i, written.size);
    return written;
}

// On success path is set; on failure only error is. A mail file that ends early still counts as
// success, with a notice in place of the size.
MailAttachments::Written MailAttachments::WritePrivateFile(const mail::MimePart& part,
                                                           bool bEndsAtDelimiter,
                                                           const std::string& name) {
    using platform::RuntimeFolder;
    Written written;
    // A window of an attached mail removes the folder with the last file.
    if (!m_folder.empty() && m_written.empty() &&
        !g_file_test(m_folder.c_str(), G_FILE_TEST_IS_DIR))
        m_folder.clear();
    // The folder is made at the first write and shared by later ones until Clear.
    if (m_folder.empty()) {
        const RuntimeFolder runtime = RuntimeFolder::Open();
        if (!runtime.IsOpen()) {
            written.error = texts::Format(_("cannot open %s: no private runtime folder (%s)"),
                                          name.c_str(), g_strerror(runtime.Error()));
            return written;
        }
        std::string folderTemplate = runtime.Path() + "attachments-XXXXXX";
        // Fills in the XXXXXX in place, so folderTemplate holds the real path afterwards.
        if (!g_mkdtemp_full(folderTemplate.data(), 0700)) {
            written.error = texts::Format(_("cannot make a folder in %s: %s"),
                                          runtime.Path().c_str(), g_strerror(errno));
            return written;
        }
        m_folder = folderTemplate;
        // Without a record the files still go when the window closes.
        if (m_record.IsOpen() || m_record.Open())
            m_record.Add(m_folder);
    }
    // The same name twice: "name (2).ext".
    const std::size_t dot = name.rfind('.');
    // Splits at the last dot: "report.pdf" is followed by "report (2).pdf", "a.tar.gz" by "a.tar
    // (2).gz". A leading dot starts no extension, so ".profile" gives ".profile (2)".
    const std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
    const std::string ext = stem.size() == name.size() ? std::string() : name.substr(dot);
    int fd = -1;
    std::string path;
    for (int n = 1; n < 1000 && fd < 0; ++n) {
        path = m_folder + "/" + (n == 1 ? name : stem + " (" + std::to_string(n) + ")" + ext);
        // O_EXCL makes the existence check and the creation one step, so an existing file is never
        // overwritten. Only EEXIST moves on to the next number; any other error ends the search.
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0) {
        written.error = texts::Format(_("cannot write %s: %s"), path.c_str(), g_strerror(errno));
        return written;
    }
    // Tracked before the first byte is written; the failure branch below relies on this path still
    // being the last entry.
    m_written.push_back(path);
    m_record.Add(path);
    int nError = 0;
    const render::PartExport result =
        render::ExportPart(m_file, part, bEndsAtDelimiter, [&](std::string_view bytes) {
            // write may take only part of the bytes, so the loop goes on with the rest. An
            // interrupted call is repeated, and a write of nothing counts as EIO, or the loop
            // might never end.
            while (!bytes.empty()) {
                const ssize_t n = ::write(fd, bytes.data(), bytes.size());
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0) {
                    nError = n < 0 ? errno : EIO;
                    return false;
                }
                bytes.remove_prefix(static_cast<std::size_t>(n));
            }
            return true;
        });
    // Closing can report a write error that came late; an earlier error is the one kept.
    if (::close(fd) != 0 && nError == 0)
        nError = errno;
    if (!result.opened || result.writeFailed || nError != 0) {
        // What was written of it goes at once.
        ::unlink(path.c_str());
        m_written.pop_back();
        written.error = texts::Format(_("cannot write %s: %s"), path.c_str(),
                                      result.opened ? g_strerror(nError ? nError : EIO)
                                                    : _("the mail file is gone"));
        return written;
    }
    if (result.truncated)
        written.notice =
            texts::Format(_("the mail file ends before %s does: %llu bytes were written"),
                          name.c_str(), static_cast<unsigned long long>(result.written));
    else
        written.size = result.written;
    // Moved only now, since the messages above still need path.
    written.path = std::move(path);
    return written;
}
