// The texts that the window's code shows, as English source texts for the
// catalogs (po/); shown through _(). The menus, the toolbar's tooltips and the
// About box keep theirs in the .ui files of res/ui.
#pragma once

#include <glib/gi18n.h>

#include <cstdarg>
#include <string>

namespace texts {

inline constexpr char kWindowTitle[] = "Pemblor";

// File > Open.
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

// The window's tab of the attached images that no page shows.
inline constexpr const char* kImagesTab = N_("Images");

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
