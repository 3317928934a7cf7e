/*
 * Prints mail headers above a page by way of CSS: the lines become the content string of a
 * ::before box on the body, inside a print-only media rule. SetPrintHeader builds that sheet
 * through PrintHeaderStyleSheet and installs it in the view's content manager. The sheet is also
 * kept as data on the widget, so that the next call can find and remove it.
 */
#include "print_header.h"

#include <cstdio>
#include <webkit2/webkit2.h>

namespace platform {

namespace {

constexpr char kSheetKey[] = "pemblor-print-header";

// `text` as the body of a CSS string: quotes, backslashes and control
// characters as escapes, a line end as \A.
void AppendCssString(const std::string& text, std::string& css) {
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '"' || c == '\\') {
            css += '\\';
            css += ch;
        } else if (c < 0x20 || c == 0x7F) {
            char escape[8];
            // The space ends the hexadecimal escape: a line end before "b" gives "\A b", where
            // "\Ab" would be read as one other character. The longest result, "\7F ", fits the
            // buffer.
            std::snprintf(escape, sizeof escape, "\\%X ", c);
            css += escape;
        } else {
            css += ch;
        }
    }
}

} // namespace

std::string PrintHeaderStyleSheet(const std::vector<PrintHeaderLine>& lines) {
    if (lines.empty())
        return {};
    std::string content;
    for (const PrintHeaderLine& line : lines) {
        // An escaped line end between two lines, none before the first; pre-wrap below makes it
        // show as a break.
        if (!content.empty())
            content += "\\A ";
        AppendCssString(line.label, content);
        content += ": ";
        AppendCssString(line.text, content);
    }
    return "@media print { html > body::before { content: \"" + content +
           "\"; display: block; white-space: pre-wrap; font: 10pt sans-serif; color: black;"
           " background: white; border-bottom: 1px solid #888; padding-bottom: 0.5em;"
           " margin-bottom: 1em; } }";
}

void SetPrintHeader(GtkWidget* pView, const std::vector<PrintHeaderLine>& lines) {
    if (!pView || !WEBKIT_IS_WEB_VIEW(pView))
        return;
    WebKitUserContentManager* manager =
        webkit_web_view_get_user_content_manager(WEBKIT_WEB_VIEW(pView));
    if (auto* old =
            static_cast<WebKitUserStyleSheet*>(g_object_get_data(G_OBJECT(pView), kSheetKey)))
        webkit_user_content_manager_remove_style_sheet(manager, old);
    // Drops the view's reference to the old sheet, so this has to come after its removal from the
    // manager.
    g_object_set_data(G_OBJECT(pView), kSheetKey, nullptr);
    const std::string css = PrintHeaderStyleSheet(lines);
    if (css.empty())
        return;
    // No address lists: the sheet applies to whatever page the view loads, in the top frame.
    WebKitUserStyleSheet* sheet =
        webkit_user_style_sheet_new(css.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                    WEBKIT_USER_STYLE_LEVEL_USER, nullptr, nullptr);
    webkit_user_content_manager_add_style_sheet(manager, sheet);
    g_object_set_data_full(G_OBJECT(pView), kSheetKey, sheet,
                           reinterpret_cast<GDestroyNotify>(webkit_user_style_sheet_unref));
}

} // namespace platform
