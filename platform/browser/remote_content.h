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

// The content filter's rules while remote subresources may load: those of
// the local-only filter, then http: and https: images, style sheets and fonts.
inline constexpr char kRemoteSubresourceRules[] = R"([
  {"trigger": {"url-filter": ".*"}, "action": {"type": "block"}},
  {"trigger": {"url-filter": "^file:"}, "action": {"type": "ignore-previous-rules"}},
  {"trigger": {"url-filter": "^data:"}, "action": {"type": "ignore-previous-rules"}},
  {"trigger": {"url-filter": "^cid:"}, "action": {"type": "ignore-previous-rules"}},
  {"trigger": {"url-filter": "^about:"}, "action": {"type": "ignore-previous-rules"}},
  {"trigger": {"url-filter": "^pemblor-text:"}, "action": {"type": "ignore-previous-rules"}},
  {"trigger": {"url-filter": "^pemblor-html:"}, "action": {"type": "ignore-previous-rules"}},
  {"trigger": {"url-filter": "^https?:", "resource-type": ["image", "style-sheet", "font"]},
   "action": {"type": "ignore-previous-rules"}}
])";

} // namespace platform
