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

} // namespace texts
