// Remote images and styles of a page: the web process part counts, once a
// page's document is loaded, what it names on the web (http: and https:
// images, style sheets, CSS url() values, srcset candidates, background
// attributes) and tells the view with kRemoteContentMessage, "(su)": the
// page's URI and the count. The view tells the part with the same message, a
// boolean, whether such subresources may load now (they are then not
// reported); documents, frames, scripts, forms and links stay as they are.
#pragma once

namespace platform {

inline constexpr char kRemoteContentMessage[] = "pemblor-remote-content";

} // namespace platform
