#include "page_builder.h"

#include <algorithm>
#include <cerrno>
#include <deque>
#include <iconv.h>
#include <memory>
#include <system_error>
#include <thread>

#include "page_file.h"
#include "stateful_text.h"
#include "stop_request.h"
#include "text_domain.h"
#include "transfer_decoding.h"

namespace render {

namespace {

// `text` (UTF-8) in `charset`; false when it has no such form.
bool ConvertText(const char* text, const std::string& charset, std::string& out) {
    const iconv_t cd = ::iconv_open(charset.c_str(), "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1))
        return false;
    std::string in(text);
    std::string converted(in.size() * 4 + 16, '\0');
    char* pIn = in.data();
    std::size_t inLeft = in.size();
    char* pOut = converted.data();
    std::size_t outLeft = converted.size();
    const bool ok = ::iconv(cd, &pIn, &inLeft, &pOut, &outLeft) != static_cast<std::size_t>(-1) &&
                    ::iconv(cd, nullptr, nullptr, &pOut, &outLeft) != static_cast<std::size_t>(-1);
    ::iconv_close(cd);
    if (!ok)
        return false;
    converted.resize(converted.size() - outLeft);
    out = std::move(converted);
    return true;
}

} // namespace

ErrorPageTexts GetErrorPageTexts() {
    // TRANSLATORS: the character set of the translated error page texts, as
    // iconv names it (Shift_JIS for Japanese).
    const std::string charset =
        platform::TranslateIn("character set of the error pages", "US-ASCII");
    // TRANSLATORS: an error page reads "The file", the path, then one of the
    // two others.
    const char* const english[3] = {platform::TextIn("error page", "The file"),
                                    platform::TextIn("error page", "was not found"),
                                    platform::TextIn("error page", "has no part to show")};
    std::string texts[3];
    for (int i = 0; i < 3; ++i) {
        texts[i] = english[i];
        if (charset == "US-ASCII")
            continue;
        const char* translated = platform::TranslateIn("error page", english[i]);
        if (!ConvertText(translated, charset, texts[i])) {
            for (int k = 0; k < 3; ++k)
                texts[k] = english[k];
            break;
        }
    }
    return {"<HTML><HEAD></HEAD><BODY bgcolor=\"#ff0080\">\n<P>" + texts[0] + "<BR>",
            "<BR>" + texts[1] + "</P>\n", "<BR>" + texts[2] + "</P>\n"};
}

namespace {

constexpr const char* kPlainHead = "<HTML><HEAD></HEAD><BODY><PRE>\n";
constexpr const char* kPlainTail = "</PRE></BODY></HTML>";
constexpr const char* kErrorPageEnd = "</BODY></HTML>";

// Streams a decoded body into a page file as one text; a plain-text body has
// & < > escaped, in the ISO-2022 family only where they are not halves of
// two-byte characters.
class PageBodySink : public BodySink {
public:
    enum class Text { Html, Plain, PlainIso2022 };
    PageBodySink(CPageFile& file, Text text) : m_file(file), m_text(text) { m_file.BeginText(); }
    ~PageBodySink() override {
        if (m_text == Text::PlainIso2022)
            m_iso2022.Finish(Writer{m_file});
    }
    void Append(std::string_view bytes) override {
        switch (m_text) {
        case Text::Html:
            m_file.AppendText(bytes);
            break;
        case Text::Plain:
            m_file.AppendEscapedText(bytes);
            break;
        case Text::PlainIso2022:
            m_iso2022.Feed(bytes, Writer{m_file});
            break;
        }
    }
    void Mark() override {
        m_marked = m_iso2022.Save();
        m_file.Mark();
    }
    void DiscardToMark() override {
        m_file.DiscardToMark();
        m_iso2022.Restore(m_marked);
    }

private:
    // Writes the runs of the tracker, escaped where that is markup.
    struct Writer {
        CPageFile& file;
        void operator()(std::string_view run, bool escapable) const {
            if (escapable)
                file.AppendEscapedText(run);
            else
                file.AppendText(run);
        }
    };

    CPageFile& m_file;
    Text m_text;
    Iso2022Tracker m_iso2022;
    Iso2022Tracker::State m_marked;
};

void ReportError(PageBuildContext& context, const CPageFile& file, std::string path, int err) {
    context.pages.OnPageError(PageError{file.GetFolder(), std::move(path), err ? err : EIO});
}

// Closes a written page and hands it over; a page that could not be written
// completely is removed instead, and its number becomes free again.
bool FinishPage(CPageFile& file, PageInfo page, PageBuildContext& context) {
    if (file.Close()) {
        page.path = file.GetFilePath();
        page.owned = true;
        context.pages.AddPage(std::move(page));
        return true;
    }
    const int err = file.LastError();
    platform::RemoveFile(file.GetFilePath());
    if (context.nextFileNumber > file.GetNumber())
        context.nextFileNumber = file.GetNumber();
    ReportError(context, file, file.GetFilePath(), err);
    return false;
}

// Bodies at least this large are written on a thread of their own, at most
// this many at once.
constexpr std::uint64_t kThreadedBodySize = 1u << 20;
constexpr std::size_t kMaxThreads = 3;

// Writes the page of a text part or report: HTML as it is, anything else as
// plain text.
void WriteBody(mail::MailSource& source, const mail::MimePart& part, CPageFile& file) {
    std::string charset;
    part.contentType.GetParam("charset", charset);
    const TextConversion conversion = TextConversionOf(part);
    if (part.contentType.value == "text" && part.contentType.subtype == "html") {
        PageBodySink sink(file, PageBodySink::Text::Html);
        StreamBody(source, part, sink, conversion);
        return;
    }
    file.WriteString(kPlainHead);
    {
        PageBodySink sink(file, conversion == TextConversion::None && IsIso2022Charset(charset)
                                    ? PageBodySink::Text::PlainIso2022
                                    : PageBodySink::Text::Plain);
        StreamBody(source, part, sink, conversion);
    }
    file.WriteString(kPlainTail);
}

} // namespace

// The pages of one walk in walk order, each handed over once it and every
// page before it are written.
class PageQueue {
public:
    explicit PageQueue(PageBuildContext& context) : m_context(context) {}
    ~PageQueue() { Drain(); }
    PageQueue(const PageQueue&) = delete;
    PageQueue& operator=(const PageQueue&) = delete;

    struct Page {
        std::unique_ptr<CPageFile> file;
        PageInfo info;         // all but the path, known once the file is closed
        std::size_t order = 0; // among the pages started by the walk
        std::thread writer;    // joinable while a thread writes the body
    };

    void Push(Page page) {
        m_pages.push_back(std::move(page));
        while (!m_pages.empty() && !m_pages.front().writer.joinable())
            FinishFront();
    }
    // Hands over the oldest pages until fewer than `limit` threads write.
    void WaitBelow(std::size_t limit) {
        for (;;) {
            std::size_t running = 0;
            for (const Page& page : m_pages)
                running += page.writer.joinable() ? 1 : 0;
            if (running < limit)
                return;
            FinishFront();
        }
    }
    void Drain() {
        while (!m_pages.empty())
            FinishFront();
    }

private:
    void FinishFront() {
        Page& page = m_pages.front();
        if (page.writer.joinable())
            page.writer.join();
        m_context.handed[page.order] = FinishPage(*page.file, std::move(page.info), m_context);
        m_pages.pop_front();
    }

    PageBuildContext& m_context;
    std::deque<Page> m_pages;
};

namespace {

// Writes the body of `part` into the page, on a thread of its own when it
// is large and the file can be shared.
void StartBody(mail::MailSource& source, const mail::MimePart& part, PageQueue::Page& page,
               PageQueue& queue) {
    if (part.bodyLength >= kThreadedBodySize) {
        auto copy = std::make_unique<mail::MailSource>();
        if (copy->OpenCopyOf(source)) {
            queue.WaitBelow(kMaxThreads);
            try {
                page.writer = std::thread([copy = std::move(copy), &part, file = page.file.get()] {
                    WriteBody(*copy, part, *file);
                });
                return;
            } catch (const std::system_error&) {
                // No thread to be had: the body is written here.
            }
        }
    }
    WriteBody(source, part, *page.file);
}

bool CreatePage(CPageFile& file, PageBuildContext& context) {
    // Once the program is asked to end, no further page is started.
    if (platform::StopRequested())
        return false;
    if (context.folder.empty() ? file.CreateNew(&context.nextFileNumber)
                               : file.CreateNewIn(context.folder, &context.nextFileNumber))
        return true;
    ReportError(context, file, {}, errno);
    return false;
}

enum class ErrorPage { NotFound, NoDisplayablePart };

void WriteErrorPage(const std::string& path, ErrorPage page, PageBuildContext& context) {
    CPageFile file;
    if (!CreatePage(file, context))
        return;
    const ErrorPageTexts texts = GetErrorPageTexts();
    const std::string& tail =
        page == ErrorPage::NotFound ? texts.notFoundTail : texts.noDisplayablePartTail;
    file.WriteString(texts.head);
    file.WriteString(ToCharacterReferences(EscapeHtml(path)));
    file.WriteString(tail);
    file.WriteString(kErrorPageEnd);
    FinishPage(file, PageInfo{.kind = PageKind::Error}, context);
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

namespace {

// Length of the well-formed UTF-8 sequence at the start of [p, p + n) and its
// code point; 0 when it is not one.
std::size_t DecodeUtf8(const unsigned char* p, std::size_t n, std::uint32_t& cp) {
    const unsigned char b = p[0];
    std::size_t len = 0;
    unsigned char lo = 0x80;
    unsigned char hi = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
        len = 2;
        cp = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
        len = 3;
        cp = b & 0x0F;
        lo = b == 0xE0 ? 0xA0 : 0x80; // no overlong forms
        hi = b == 0xED ? 0x9F : 0xBF; // no surrogates
    } else if (b >= 0xF0 && b <= 0xF4) {
        len = 4;
        cp = b & 0x07;
        lo = b == 0xF0 ? 0x90 : 0x80;
        hi = b == 0xF4 ? 0x8F : 0xBF; // nothing above U+10FFFF
    } else {
        return 0;
    }
    if (n < len)
        return 0;
    for (std::size_t k = 1; k < len; ++k) {
        const unsigned char c = p[k];
        if (c < (k == 1 ? lo : 0x80) || c > (k == 1 ? hi : 0xBF))
            return 0;
        cp = (cp << 6) | (c & 0x3F);
    }
    return len;
}

} // namespace

std::string ToCharacterReferences(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    for (std::size_t i = 0; i < n;) {
        std::uint32_t cp = 0;
        const std::size_t len = p[i] < 0x80 ? 0 : DecodeUtf8(p + i, n - i, cp);
        if (len == 0) {
            out.push_back(static_cast<char>(p[i++]));
            continue;
        }
        out += "&#" + std::to_string(cp) + ";";
        i += len;
    }
    return out;
}

bool PartMakesPage(const mail::MimePart& part) {
    const mail::FieldValue& type = part.contentType;
    if (type.value == "text")
        return true;
    return type.value == "message" &&
           (type.subtype == "delivery-status" || type.subtype == "global-delivery-status" ||
            type.subtype == "disposition-notification" || type.subtype == "feedback-report");
}

void BuildPages(mail::MailSource& source, const mail::MimePart& part, PageBuildContext& context) {
    if (!context.queue) {
        PageQueue queue(context);
        context.queue = &queue;
        BuildPages(source, part, context);
        queue.Drain();
        context.queue = nullptr;
        return;
    }
    if (platform::StopRequested())
        return;
    if (PartMakesPage(part)) {
        PageQueue::Page page;
        page.file = std::make_unique<CPageFile>();
        if (!CreatePage(*page.file, context))
            return;
        std::string charset;
        part.contentType.GetParam("charset", charset);
        if (part.contentType.value == "text" && part.contentType.subtype == "html") {
            page.info.kind = PageKind::Html;
            page.info.label = "HTML-" + std::to_string(context.nextHtmlPage++);
        } else { // every other text subtype, and a report, is shown as plain text
            page.info.kind = PageKind::Text;
            page.info.label = "Text-" + std::to_string(context.nextTextPage++);
        }
        // A converted UTF-16 or UTF-7 text is UTF-8 on its page.
        page.info.charset = TextConversionOf(part) == TextConversion::None ? charset : "UTF-8";
        page.info.partOffset = part.bodyOffset;
        page.order = context.handed.size();
        context.handed.push_back(false);
        StartBody(source, part, page, *context.queue);
        context.queue->Push(std::move(page));
    } else if (part.contentType.value == "multipart") {
        // The outermost alternative whose walk starts the first page chooses
        // the page shown first (PreferredPage, once the pages are written).
        const bool first = part.contentType.subtype == "alternative" && !context.firstAlternative &&
                           context.handed.empty();
        if (first)
            context.firstAlternative = &part;
        for (const mail::MimePart& child : part.children) {
            const std::size_t begin = context.handed.size();
            BuildPages(source, child, context);
            if (first) {
                context.alternatives.emplace_back(begin, context.handed.size());
                context.preferable.push_back(!(child.contentType.value == "text" &&
                                               child.contentType.subtype == "calendar"));
            }
        }
        if (first && context.handed.empty()) {
            context.firstAlternative = nullptr; // no page here: a later one may start the first
            context.alternatives.clear();
            context.preferable.clear();
        }
    }
}

namespace {

// The index among the handed pages of the first page of the last alternative
// that made one and may be shown first (no calendar), when the load's first
// page comes from the first alternative; else 0.
int PreferredPage(const PageBuildContext& context) {
    const auto& handed = context.handed;
    auto firstHanded = [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i)
            if (handed[i])
                return i;
        return end;
    };
    if (context.alternatives.empty())
        return 0;
    const std::size_t first = firstHanded(0, handed.size());
    if (first < context.alternatives.front().first || first >= context.alternatives.back().second)
        return 0;
    for (std::size_t k = context.alternatives.size(); k-- > 0;) {
        if (!context.preferable[k])
            continue;
        const auto* it = &context.alternatives[k];
        const std::size_t at = firstHanded(it->first, it->second);
        if (at < it->second)
            return static_cast<int>(std::count(handed.begin(), handed.begin() + at, true));
    }
    return 0;
}

} // namespace

bool LoadMailFile(const std::string& path, PageList& pages, std::uint16_t& nextTextPage,
                  std::uint16_t& nextHtmlPage) {
    PageBuildContext context{pages, nextTextPage, nextHtmlPage, 1, platform::GetTempPath()};
    mail::MailSource source;
    if (!source.Open(path)) {
        WriteErrorPage(path, ErrorPage::NotFound, context);
        return false;
    }
    source.Parse();
    // The tree moves out of the source: shared, not copied.
    auto fields = std::make_shared<const std::vector<mail::HeaderField>>(
        mail::ReadHeaderFields(source.file()));
    source.SeekTo(0);
    const ParsedMail parsed{mail::MailFile(path, source.file()->Duplicate()),
                            std::make_shared<const mail::MimePart>(std::move(source.root)),
                            std::move(fields)};
    pages.OnMailParsed(parsed);
    nextTextPage = 1;
    nextHtmlPage = 1;
    BuildPages(source, *parsed.root, context);
    source.Close();
    if (const int preferred = PreferredPage(context); preferred > 0)
        pages.OnPreferredPage(preferred);
    if (pages.GetPageCount() == 0)
        WriteErrorPage(path, ErrorPage::NoDisplayablePart, context);
    return true;
}

} // namespace render
