// Moving the shown page to its top or its end: the view asks its web process
// part with kScrollPageMessage, a 32-bit "where" (negative: the top, positive:
// the end, 0: stay), and hears back "(dd)", the page's scroll position and its
// greatest, in CSS pixels.
#pragma once

namespace platform {

inline constexpr char kScrollPageMessage[] = "pemblor-scroll-page";

} // namespace platform
