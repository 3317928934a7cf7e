/*
 * Reads an HTML page once from front to back and finds byte offsets where it can be split with no
 * body element open. The head is stepped over first; after it, text goes to a row counter and tags
 * to a stack of open element names that imitates what an HTML parser closes by itself. A cut is
 * recorded when that stack is empty and the block is long enough. Once the markup can no longer be
 * followed, a flag that is not reset ends the reading, and the cuts found so far still count.
 */
#include "html_pieces.h"

#include "text_pieces.h"

#include <algorithm>
#include <array>
#include <limits>
#include <string>

namespace platform {
namespace {

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

bool IsAsciiLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

template <std::size_t N>
bool IsOneOf(std::string_view name, const std::array<std::string_view, N>& names) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Elements without content.
constexpr std::array<std::string_view, 19> kVoid = {
    "area", "base",  "basefont", "bgsound", "br",   "col",   "embed",  "frame", "hr", "image",
    "img",  "input", "keygen",   "link",    "meta", "param", "source", "track", "wbr"};
// Elements whose content is text up to their end tag.
constexpr std::array<std::string_view, 8> kRawText = {"script",  "style",    "xmp",      "iframe",
                                                      "noembed", "noframes", "textarea", "title"};
// Elements whose end tag the parser may imply.
constexpr std::array<std::string_view, 18> kImpliedEnd = {
    "p",   "li", "dt", "dd", "option", "optgroup", "rb",    "rp",      "rt",
    "rtc", "td", "th", "tr", "tbody",  "thead",    "tfoot", "caption", "colgroup"};
// Start tags that end an open paragraph, and the block elements a cut may
// go before or after.
constexpr std::array<std::string_view, 38> kBlock = {
    "address", "article", "aside",    "blockquote", "center", "details", "dialog", "dir",
    "div",     "dl",      "fieldset", "figcaption", "figure", "footer",  "form",   "h1",
    "h2",      "h3",      "h4",       "h5",         "h6",     "header",  "hgroup", "hr",
    "listing", "main",    "menu",     "nav",        "ol",     "p",       "pre",    "section",
    "summary", "table",   "ul",       "li",         "dd",     "dt"};
// Elements allowed before the body in a page that is cut.
constexpr std::array<std::string_view, 9> kHead = {"html",  "head",  "meta",   "link",    "base",
                                                   "title", "style", "script", "noscript"};
// Start tags that leave foreign content (svg, math) in the parser.
constexpr std::array<std::string_view, 44> kBreakOut = {
    "b",      "big",  "blockquote", "body",  "br",   "center", "code",    "dd",   "div",
    "dl",     "dt",   "em",         "embed", "h1",   "h2",     "h3",      "h4",   "h5",
    "h6",     "head", "hr",         "i",     "img",  "li",     "listing", "menu", "meta",
    "nobr",   "ol",   "p",          "pre",   "ruby", "s",      "small",   "span", "strong",
    "strike", "sub",  "sup",        "table", "tt",   "u",      "ul",      "font"};

struct Tag {
    std::string name; // lower case
    bool end = false;
    // Start looks at this only inside svg or math; on an HTML element a trailing slash changes
    // nothing.
    bool selfClosing = false;
};

// Reads the page token by token from the body on, keeping the open elements.
class Reader {
public:
    explicit Reader(std::string_view page) : m_page(page) {}

    // Past the body's start tag; false for a page whose head holds more.
    bool SkipHead();
    std::optional<HtmlPieces> Cut(std::size_t pieceSize);

private:
    // The tag that starts at m_at ('<' and a name); m_at then past it.
    Tag ReadTag();
    // Past the end tag of a raw-text element; false when it has none.
    bool SkipRawText(std::string_view name);
    // Past a comment or another markup declaration at m_at; false when it
    // runs to the end.
    bool SkipDeclaration();
    void Start(const Tag& tag);
    void End(const Tag& tag);
    void PopWhile(std::initializer_list<std::string_view> names);
    bool InForeign() const;
    void Text(std::size_t from, std::size_t to);
    void Break();

    // A view, so the page's bytes must outlive the reader.
    std::string_view m_page;
    std::size_t m_at = 0;
    // Innermost last. The body itself is not put here, so an empty stack means the body's level.
    std::vector<std::string> m_open;
    bool m_lost = false; // the tree is no longer known
    // Rows of the block being read.
    std::uint64_t m_rows = 0;
    std::size_t m_line = 0;
};

Tag Reader::ReadTag() {
    Tag tag;
    std::size_t i = m_at + 1;
    if (i < m_page.size() && m_page[i] == '/') {
        tag.end = true;
        ++i;
    }
    while (i < m_page.size() && !IsSpace(m_page[i]) && m_page[i] != '/' && m_page[i] != '>')
        tag.name += Lower(m_page[i++]);
    // Attributes: a quoted value may hold '>'.
    char quote = 0;
    // A quote opens a value only after '=', with at most spaces between: title="a>b" hides its
    // '>', a stray quote elsewhere hides nothing.
    bool afterEquals = false;
    for (; i < m_page.size(); ++i) {
        const char c = m_page[i];
        if (quote) {
            if (c == quote)
                quote = 0;
            continue;
        }
        if (c == '>')
            break;
        if ((c == '"' || c == '\'') && afterEquals) {
            quote = c;
            afterEquals = false;
            continue;
        }
        if (c == '=')
            afterEquals = true;
        else if (!IsSpace(c))
            afterEquals = false;
    }
    if (i >= m_page.size()) {
        m_at = m_page.size();
        m_lost = true;
        return tag;
    }
    tag.selfClosing = m_page[i - 1] == '/';
    m_at = i + 1;
    return tag;
}

// The name must be lower case; the page's letters are lowered to match it. Inside a script, "</b>"
// and "</scripts>" are both passed over: the one has another name, the other no space, '/' or '>'
// right after it.
bool Reader::SkipRawText(std::string_view name) {
    for (std::size_t i = m_page.find("</", m_at); i != std::string_view::npos;
         i = m_page.find("</", i + 2)) {
        const std::size_t after = i + 2 + name.size();
        if (after > m_page.size())
            break;
        bool same = true;
        for (std::size_t k = 0; k < name.size() && same; ++k)
            same = Lower(m_page[i + 2 + k]) == name[k];
        if (!same || (after < m_page.size() && !IsSpace(m_page[after]) && m_page[after] != '/' &&
                      m_page[after] != '>'))
            continue;
        m_at = i;
        ReadTag();
        return !m_lost;
    }
    m_at = m_page.size();
    return false;
}

bool Reader::SkipDeclaration() {
    std::string_view rest = m_page.substr(m_at);
    if (rest.starts_with("<!--")) {
        // The two shortest comments, 5 and 6 bytes long, share their dashes between start and end,
        // so the search from byte 4 would miss their end and swallow what follows.
        if (rest.substr(4).starts_with(">")) {
            m_at += 5;
            return true;
        }
        if (rest.substr(4).starts_with("->")) {
            m_at += 6;
            return true;
        }
        const std::size_t end = rest.find("-->", 4);
        const std::size_t bang = rest.find("--!>", 4);
        // npos is the largest value, so the minimum is the nearer end, or the only one found.
        const std::size_t first = std::min(end, bang);
        if (first == std::string_view::npos) {
            m_at = m_page.size();
            return false;
        }
        m_at += first + (first == end ? 3 : 4);
        return true;
    }
    // In svg or math such a section may itself hold '>', so the search below could stop inside it;
    // the flag prevents cuts after this point.
    if (rest.starts_with("<![CDATA["))
        m_lost = true;
    // A doctype, a bogus comment: up to the next '>'.
    const std::size_t end = rest.find('>');
    if (end == std::string_view::npos) {
        m_at = m_page.size();
        return false;
    }
    m_at += end + 1;
    return true;
}

// Succeeds only at a body start tag that is written out, and leaves m_at right after it, where the
// first block begins.
bool Reader::SkipHead() {
    while (m_at < m_page.size()) {
        const std::size_t lt = m_page.find('<', m_at);
        const std::size_t textEnd = lt == std::string_view::npos ? m_page.size() : lt;
        for (std::size_t i = m_at; i < textEnd; ++i)
            if (!IsSpace(m_page[i]))
                return false; // text opens the body before its tag
        if (lt == std::string_view::npos)
            return false;
        m_at = lt;
        const char next = lt + 1 < m_page.size() ? m_page[lt + 1] : '\0';
        if (next == '!' || next == '?') {
            if (!SkipDeclaration())
                return false;
            continue;
        }
        if (!IsAsciiLetter(next) && next != '/')
            return false;
        const Tag tag = ReadTag();
        if (m_lost)
            return false;
        if (tag.name == "body")
            return !tag.end;
        if (!IsOneOf(tag.name, kHead))
            return false;
        // Jumped over whole, so that a tag written inside a script or title is not taken for one
        // of the page.
        if (!tag.end && IsOneOf(tag.name, kRawText) && !SkipRawText(tag.name))
            return false;
    }
    return false;
}

// An svg or math anywhere on the stack counts, so HTML inside a foreignObject is treated as
// foreign too.
bool Reader::InForeign() const {
    return std::any_of(m_open.begin(), m_open.end(),
                       [](const std::string& name) { return name == "svg" || name == "math"; });
}

// Pops from the innermost element outwards and stops at the first name not listed, so an li in a
// nested ul does not close the outer li.
void Reader::PopWhile(std::initializer_list<std::string_view> names) {
    while (!m_open.empty() &&
           std::find(names.begin(), names.end(), std::string_view(m_open.back())) != names.end())
        m_open.pop_back();
}

void Reader::Start(const Tag& tag) {
    const std::string& name = tag.name;
    if (InForeign()) {
        if (IsOneOf(name, kBreakOut))
            m_lost = true;
        else if (!tag.selfClosing)
            m_open.push_back(name);
        return;
    }
    if (name == "html" || name == "body" || name == "head")
        return; // merged into the open ones
    // What follows these tags is parsed by rules the stack does not model.
    if (name == "plaintext" || name == "frameset" || name == "template" || name == "select") {
        m_lost = true;
        return;
    }
    if (name == "td" || name == "th") {
        PopWhile({"td", "th"});
    } else if (name == "tr") {
        // With tbody, tr and td open, a new tr drops the td, then the old tr, and stays inside the
        // tbody.
        PopWhile({"td", "th"});
        PopWhile({"tr"});
    } else if (name == "tbody" || name == "thead" || name == "tfoot") {
        PopWhile({"td", "th", "tr", "tbody", "thead", "tfoot"});
    } else if (name == "li") {
        // A p still open in the item would hide the li from the second call.
        PopWhile({"p"});
        PopWhile({"li"});
    } else if (name == "dt" || name == "dd") {
        PopWhile({"p"});
        PopWhile({"dt", "dd"});
    } else if (name == "option") {
        PopWhile({"option"});
    } else if (name == "optgroup") {
        PopWhile({"option", "optgroup"});
    } else if (IsOneOf(name, kBlock) && !m_open.empty() && m_open.back() == "p") {
        m_open.pop_back();
    }
    if (name == "br" || IsOneOf(name, kBlock))
        Break();
    // No end tag would ever remove a void element, and the stack could not become empty again.
    if (IsOneOf(name, kVoid))
        return;
    if (IsOneOf(name, kRawText)) {
        if (!SkipRawText(name))
            m_lost = true;
        return;
    }
    m_open.push_back(name);
}

void Reader::End(const Tag& tag) {
    auto match = std::find(m_open.rbegin(), m_open.rend(), tag.name);
    if (match == m_open.rend())
        return; // a stray end tag changes no element
    // Only end tags the parser implies may go with it.
    if (!std::all_of(m_open.rbegin(), match, [](const std::string& name) {
            return IsOneOf(std::string_view(name), kImpliedEnd);
        })) {
        // As when b and i are open and b ends first: the parser rearranges elements here, and the
        // stack would no longer match its tree.
        m_lost = true;
        return;
    }
    // The base of the next reverse iterator points at the match itself, so it goes together with
    // what was opened after it: with ul and li open, the end of ul drops both.
    m_open.erase(std::next(match).base(), m_open.end());
    if (IsOneOf(tag.name, kBlock))
        Break();
}

// Counts bytes, not characters, so multi-byte text gives more rows than its characters would, in
// keeping with an upper bound.
void Reader::Text(std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) {
        if (IsSpace(m_page[i]) && i > from && IsSpace(m_page[i - 1]))
            continue; // collapsed
        if (++m_line >= kNarrowColumns) {
            ++m_rows;
            m_line = 0;
        }
    }
}

// Adds a row even when the line is empty: a div directly followed by a p counts two.
void Reader::Break() {
    ++m_rows;
    m_line = 0;
}

std::optional<HtmlPieces> Reader::Cut(std::size_t pieceSize) {
    HtmlPieces pieces;
    pieces.cuts.push_back(m_at);
    auto cutHere = [&](std::size_t at) {
        // With pieceSize 100 and the last cut at 40, offset 139 is refused and 140 is taken.
        if (m_lost || !m_open.empty() || at < pieces.cuts.back() + pieceSize)
            return;
        pieces.cuts.push_back(at);
        // A row begun counts as a whole one: "ab", a br and "cd" leave m_rows at 1 and m_line at
        // 2, which makes 2 rows.
        pieces.rows.push_back(static_cast<std::uint32_t>(std::min<std::uint64_t>(
            m_rows + (m_line > 0), std::numeric_limits<std::uint32_t>::max())));
        m_rows = 0;
        m_line = 0;
    };
    while (!m_lost && m_at < m_page.size()) {
        const std::size_t lt = m_page.find('<', m_at);
        const std::size_t textEnd = lt == std::string_view::npos ? m_page.size() : lt;
        Text(m_at, textEnd);
        m_at = textEnd;
        if (lt == std::string_view::npos)
            break;
        const char next = lt + 1 < m_page.size() ? m_page[lt + 1] : '\0';
        if (next == '!' || next == '?') {
            if (!SkipDeclaration())
                break;
            continue;
        }
        if (next == '/' && lt + 2 < m_page.size() && !IsAsciiLetter(m_page[lt + 2])) {
            if (!SkipDeclaration()) // "</ ...>": a bogus comment
                break;
            continue;
        }
        if (!IsAsciiLetter(next) && next != '/') {
            Text(lt, lt + 1);
            m_at = lt + 1;
            continue;
        }
        const Tag tag = ReadTag();
        if (m_lost)
            break;
        if (tag.end && (tag.name == "body" || tag.name == "html") && m_open.empty())
            break; // the rest follows the blocks as it is
        // Asked before Start changes the stack, so a p that this tag is about to close still
        // counts as open and prevents the cut.
        if (!tag.end && IsOneOf(tag.name, kBlock))
            cutHere(lt);
        if (tag.end)
            End(tag);
        else
            Start(tag);
        // Start and End may have set m_lost or left elements open, and cutHere tests both: a br
        // inside a p gives no cut.
        if (tag.name == "br" || (tag.end && IsOneOf(tag.name, kBlock)) || tag.name == "hr")
            cutHere(m_at);
    }
    // Two blocks need three offsets. What follows the last cut belongs to no block and has no
    // entry in rows.
    if (pieces.cuts.size() < 3)
        return std::nullopt;
    return pieces;
}

} // namespace

std::optional<HtmlPieces> CutHtmlIntoPieces(std::string_view page, std::size_t pieceSize) {
    Reader reader(page);
    if (!reader.SkipHead())
        return std::nullopt;
    // With 0, the end of one div and the start of the next could give the same offset twice, and
    // an empty block between them.
    return reader.Cut(std::max<std::size_t>(pieceSize, 1));
}

} // namespace platform
