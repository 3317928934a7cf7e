// In the web process: Select All and Copy on a page served in blocks
// (text_pieces.h, kCopyPiecesMessage), without a selection over the blocks.
#pragma once

typedef struct _WebKitWebPage WebKitWebPage;

namespace platform {

// Watches the page's document, when it is a page served in blocks: from the
// page's start (a new URI) and again once it has loaded.
void WatchWholeSelection(WebKitWebPage* page);

} // namespace platform
