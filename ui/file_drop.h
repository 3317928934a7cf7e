// Files dropped on the window: the targets it takes and the local paths that
// a drop names.
#pragma once

#include <gtk/gtk.h>

#include <string>
#include <string_view>
#include <vector>

namespace file_drop {

enum Target : guint { kUriList, kText };
// A file manager offers text/uri-list; a terminal or an editor a path as text.
extern const GtkTargetEntry kTargets[];
extern const guint kTargetCount;

// The local files of a text/uri-list, in order; remote and unparsable URIs
// are left out.
std::vector<std::string> UriListToLocalPaths(std::string_view uriList);
// The local files that dropped text names, one per line: file: URIs and
// absolute paths of existing files.
std::vector<std::string> TextToLocalPaths(std::string_view text);
// The local files of a drop received with target `info`.
std::vector<std::string> LocalPaths(GtkSelectionData* data, guint info);

} // namespace file_drop
