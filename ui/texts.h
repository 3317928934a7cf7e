// The texts that the window's code shows, as English source texts for the
// catalogs (po/); shown through _(). The menus, the toolbar's tooltips and the
// About box keep theirs in the .ui files of res/ui.
#pragma once

#include <glib/gi18n.h>

#include <cstdarg>
#include <string>

namespace texts {

inline constexpr char kWindowTitle[] = "Pemblor";

// File > Open and the file dialogs of saving.
inline constexpr const char* kOpenMailTitle = N_("Open Mail");
inline constexpr const char* kSaveAttachmentTitle = N_("Save Attachment");
inline constexpr const char* kMailFilter = N_("Mail files");
inline constexpr const char* kAllFilter = N_("All files");

// The find bar.
inline constexpr const char* kNotFound = N_("Not found");

// The headers pane: the fields' labels and the attachments' context menu.
inline constexpr const char* kFromLabel = N_("From");
inline constexpr const char* kToLabel = N_("To");
inline constexpr const char* kCcLabel = N_("Cc");
inline constexpr const char* kDateLabel = N_("Date");
inline constexpr const char* kSubjectLabel = N_("Subject");
inline constexpr const char* kOpenAttachment = N_("_Open");
inline constexpr const char* kSaveAttachmentAs = N_("Save _As...");

// View > Message Source. %s: the file's name; then the size shown and the
// file's size.
inline constexpr const char* kSourceTitle = N_("Message Source – %s");
inline constexpr const char* kSourceCut =
    N_("[The source is cut here: the first %s of %s are shown.]");
inline constexpr const char* kSourceUnreadable = N_("[The mail file cannot be read.]");
// After a line cut short; %s: the size of the rest of the line.
inline constexpr const char* kSourceLineCut = N_("[… %s more on this line]");

// The bar above the pages, when the page's web process ended before its time.
inline constexpr const char* kWebProcessCrashed =
    N_("the page's web process ended unexpectedly: press F5 to show the page again");
inline constexpr const char* kWebProcessOutOfMemory =
    N_("the page's web process ran out of memory: press F5 to show the page again");

// What a screen reader calls the controls that show no text of their own.
inline constexpr const char* kPagesName = N_("Pages");
inline constexpr const char* kFindName = N_("Find");
inline constexpr const char* kCloseName = N_("Close");
inline constexpr const char* kAttachmentsName = N_("Attachments");
inline constexpr const char* kNameColumn = N_("Name");
inline constexpr const char* kTypeColumn = N_("Type");
inline constexpr const char* kSizeColumn = N_("Size");

// The window's tab of the attached images that no page shows.
inline constexpr const char* kImagesTab = N_("Images");
// The window's tabs of a calendar invitation, of a forwarded mail and of a
// digest's mail (%d: their number), and of what a mail of attachments holds.
inline constexpr const char* kInvitationTab = N_("Invitation");
inline constexpr const char* kForwardedTab = N_("Forwarded-%d");
inline constexpr const char* kDigestMailTab = N_("Mail-%d");
inline constexpr const char* kContentsTab = N_("Contents");

// What stands in place of an image that is not shown: its width and height
// in pixels and its size in bytes (as g_format_size gives it), and why.
inline constexpr const char* kImageDimensions = N_("%u × %u pixels, %s");
inline constexpr const char* kImageTooLarge =
    N_("Not shown: an image this large could exhaust the memory.");
inline constexpr const char* kImagePageFull =
    N_("Not shown: the images of this page have reached their limit.");
inline constexpr const char* kImageNotMeasured =
    N_("Not shown: the size of this image cannot be read.");

// The pane's line on the signatures: its label, the line while the check
// runs, and "by %s" after the state when the signature names its signer.
inline constexpr const char* kSignatureLabel = N_("Signature");
inline constexpr const char* kSignatureChecking = N_("Checking the signature...");
inline constexpr const char* kSignedBy = N_("by %s");
inline constexpr const char* kEncryptedLabel = N_("Encryption");
// After a signature's state: what its part makes of the window's tabs, a
// certificate whose revocation was not looked up (that would need the
// network), a signer other than the sender.
inline constexpr const char* kSignedTabs = N_("signed: %s");
inline constexpr const char* kSignedNoTab = N_("signed: no page");
inline constexpr const char* kRevocationUnchecked = N_("not checked for revocation");
inline constexpr const char* kSignerNotSender = N_("the signer is not the sender (%s)");
// The line of a mail with signed and unsigned pages, and the note on the tab
// of a page that no signature covers.
inline constexpr const char* kUnsignedTabs = N_("Not signed: %s");
inline constexpr const char* kUnsignedTabNote = N_("not signed");

// A link the user followed that is not followed; %s: its length, as
// g_format_size gives it.
inline constexpr const char* kLinkTooLong = N_("The link is too long to follow (%s).");

// The page area of a window without a mail.
inline constexpr const char* kNoMailHint = N_("Open a mail file with Ctrl+O, or drop one here");

// An attachment's size before its decoded bytes are counted: the size as
// g_format_size gives it.
inline constexpr const char* kAboutSize = N_("about %s");

// A text made from a translated printf format.
inline std::string Format(const char* format, ...) G_GNUC_PRINTF(1, 2);
inline std::string Format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    gchar* text = g_strdup_vprintf(format, args);
    va_end(args);
    std::string result = text ? text : "";
    g_free(text);
    return result;
}

} // namespace texts
