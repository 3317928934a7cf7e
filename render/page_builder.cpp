#include "page_builder.h"

#include <cerrno>

#include "page_file.h"
#include "stop_request.h"
#include "transfer_decoding.h"

namespace render {

// 指定されたファイル / が見つかりません / には表示できるパートがありません, in Shift-JIS.
const char* const kErrorPageHead =
    "<HTML><HEAD></HEAD><BODY bgcolor=\"#ff0080\">\n"
    "<P>\x8E\x77\x92\xE8\x82\xB3\x82\xEA\x82\xBD\x83\x74\x83\x40\x83\x43\x83\x8B<BR>";
const char* const kNotFoundTail = "<BR>\x82\xAA\x8C\xA9\x82\xC2\x82\xA9\x82\xE8\x82\xDC\x82\xB9"
                                  "\x82\xF1</P>\n";
const char* const kNoDisplayablePartTail =
    "<BR>\x82\xC9\x82\xCD\x95\x5C\x8E\xA6\x82\xC5\x82\xAB\x82\xE9\x83\x70\x81\x5B\x83\x67\x82\xAA"
    "\x82\xA0\x82\xE8\x82\xDC\x82\xB9\x82\xF1</P>\n";

namespace {

constexpr const char* kPlainHead = "<HTML><HEAD></HEAD><BODY><PRE>\n";
constexpr const char* kPlainTail = "</PRE></BODY></HTML>";
constexpr const char* kErrorPageEnd = "</BODY></HTML>";

// Streams a decoded body into a page file as one text.
class PageBodySink : public BodySink {
public:
    explicit PageBodySink(CPageFile& file) : m_file(file) { m_file.BeginText(); }
    void Append(std::string_view bytes) override { m_file.AppendText(bytes); }
    void BeginLine() override { m_file.Mark(); }
    void DiscardLine() override { m_file.DiscardToMark(); }

private:
    CPageFile& m_file;
};

void ReportError(PageBuildContext& context, const CPageFile& file, std::string path, int err) {
    context.pages.OnPageError(PageError{file.GetFolder(), std::move(path), err ? err : EIO});
}

// Closes a written page and hands it over; a page that could not be written
// completely is removed instead, and its number becomes free again.
void FinishPage(CPageFile& file, const std::string& label, PageBuildContext& context,
                const std::string& charset = {}) {
    if (file.Close()) {
        context.pages.AddPageWithCharset(file.GetFilePath(), label, 1, charset);
        return;
    }
    const int err = file.LastError();
    platform::RemoveFile(file.GetFilePath());
    if (context.nextFileNumber > file.GetNumber())
        context.nextFileNumber = file.GetNumber();
    ReportError(context, file, file.GetFilePath(), err);
}

bool CreatePage(CPageFile& file, PageBuildContext& context) {
    // Once the program is asked to end, no further page is started.
    if (platform::StopRequested())
        return false;
    if (file.CreateNew(&context.nextFileNumber))
        return true;
    ReportError(context, file, {}, errno);
    return false;
}

void WriteErrorPage(const std::string& path, const char* tail, PageBuildContext& context) {
    CPageFile file;
    if (!CreatePage(file, context))
        return;
    file.WriteString(kErrorPageHead);
    file.WriteString(EscapeHtml(path));
    file.WriteString(tail);
    file.WriteString(kErrorPageEnd);
    FinishPage(file, "", context);
}

} // namespace

std::string EscapeHtml(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

int BuildPages(mail::MailSource& source, const mail::MimePart& part, PageBuildContext& context) {
    if (platform::StopRequested())
        return 0;
    if (part.contentType.value == "text") {
        CPageFile file;
        if (!CreatePage(file, context))
            return 0;
        std::string label;
        if (part.contentType.subtype == "html") {
            PageBodySink sink(file);
            StreamBody(source, part, sink);
            label = "HTML-" + std::to_string(context.nextHtmlPage++);
        } else if (part.contentType.subtype == "plain") {
            file.WriteString(kPlainHead);
            {
                PageBodySink sink(file);
                StreamBody(source, part, sink);
            }
            file.WriteString(kPlainTail);
            label = "Text-" + std::to_string(context.nextTextPage++);
        }
        std::string charset;
        part.contentType.GetParam("charset", charset);
        FinishPage(file, label, context, charset);
    } else if (part.contentType.value == "multipart") {
        for (const mail::MimePart& child : part.children)
            BuildPages(source, child, context);
    }
    return 0;
}

bool LoadMailFile(const std::string& path, PageList& pages, std::uint16_t& nextTextPage,
                  std::uint16_t& nextHtmlPage) {
    PageBuildContext context{pages, nextTextPage, nextHtmlPage};
    mail::MailSource source;
    if (!source.Open(path)) {
        WriteErrorPage(path, kNotFoundTail, context);
        return false;
    }
    source.Parse();
    pages.OnMailParsed(path, source.root);
    nextTextPage = 1;
    nextHtmlPage = 1;
    BuildPages(source, source.root, context);
    source.Close();
    if (pages.GetPageCount() == 0)
        WriteErrorPage(path, kNoDisplayablePartTail, context);
    return true;
}

} // namespace render
