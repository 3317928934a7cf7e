// The block of mail headers above a printed page: a user style sheet that
// puts the lines before the page's own content, on paper only.
#pragma once

#include <string>
#include <vector>

typedef struct _GtkWidget GtkWidget;

namespace platform {

struct PrintHeaderLine {
    std::string label; // "From", in the user's language
    std::string text;  // the decoded field, UTF-8
};

// The style sheet for these lines; empty without any.
std::string PrintHeaderStyleSheet(const std::vector<PrintHeaderLine>& lines);

// Puts the lines above every page the view prints from now on, in place of the
// ones set before; no lines takes the block away.
void SetPrintHeader(GtkWidget* pView, const std::vector<PrintHeaderLine>& lines);

} // namespace platform
