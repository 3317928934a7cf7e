// The texts of the find bars, the attachments list's heading and the remote
// content bar, as English source texts for the catalogs (po/).
#pragma once

#include <glib/gi18n.h>

namespace texts {

// The find bars: which match is the current one of how many. %1$u: the
// current one, %2$u: the count.
inline constexpr const char* kMatchOf = N_("%1$u of %2$u");
// The source window's find, past the matches it counts: %2$u is that bound.
inline constexpr const char* kMatchOfMore = N_("%1$u of more than %2$u");

// The attachments list's context menu: every attachment into a folder; the
// folder chooser's title and button.
inline constexpr const char* kSaveAll = N_("Save A_ll...");
inline constexpr const char* kSaveAllTitle = N_("Save All Attachments");
inline constexpr const char* kSaveAllButton = N_("_Save");
// A name that is there already in the chosen folder: the question, the
// answers.
inline constexpr const char* kNameTaken = N_("%s is already in %s.");
inline constexpr const char* kNameTakenDetail =
    N_("Replace it, keep both (the new one gets a number), or skip this attachment?");
inline constexpr const char* kReplace = N_("_Replace");
inline constexpr const char* kKeepBoth = N_("_Keep Both");
inline constexpr const char* kSkip = N_("_Skip");

// The bar over a page whose remote images and styles were not loaded, and its
// button, which loads them for this mail, this time.
inline constexpr const char* kRemoteBlocked =
    N_("This mail's remote images and styles are blocked.");
inline constexpr const char* kLoadRemote = N_("_Load Them");

} // namespace texts
