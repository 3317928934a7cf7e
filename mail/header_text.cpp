/*
 * Turns raw header bytes into UTF-8 text, addresses, message ids and dates through GMime. Header
 * text first gets its charset names rewritten for iconv; the encoded words that fail the checks
 * are then split off, and GMime decodes what lies between them. The address list and date
 * formatters fall back on that same path when their own parse yields nothing. The GMime calls
 * depend on Options(), which starts the library and holds the shared fallback charsets, so it has
 * to run before any of them.
 */
#include "header_text.h"

#include "mime_part.h"

#include <gmime/gmime.h>

#include <memory>

namespace mail {

namespace {

// Built on the first call and kept for the life of the process; callers must not free it. The
// fallback charsets are tried in order, with ISO-8859-1 last because it has a character for every
// byte, so an entry after it would never be needed.
GMimeParserOptions* Options() {
    static GMimeParserOptions* s_options = [] {
        g_mime_init();
        GMimeParserOptions* options = g_mime_parser_options_new();
        static const char* const charsets[] = {"UTF-8", "SHIFT_JIS", "EUC-JP", "ISO-8859-1",
                                               nullptr};
        g_mime_parser_options_set_fallback_charsets(options, const_cast<const char**>(charsets));
        return options;
    }();
    return s_options;
}

// Takes ownership of a string allocated by GLib and frees it; null gives an empty string. A string
// that still belongs to a GMime object must be passed as a g_strdup copy.
std::string TakeUtf8(char* text) {
    if (!text)
        return {};
    std::string result = ValidUtf8(text);
    g_free(text);
    return result;
}

// Raw bytes in a fallback charset.
std::string Decode8Bit(std::string_view raw) {
    if (raw.empty())
        return {};
    return TakeUtf8(g_mime_utils_decode_8bit(Options(), raw.data(), raw.size()));
}

// The name under which iconv knows a charset that mails name otherwise.
std::string IconvCharsetName(std::string charset) {
    // Compared without regard to case; any other name passes unchanged, known or not.
    if (g_ascii_strcasecmp(charset.c_str(), "unicode-1-1-utf-7") == 0)
        return "UTF-7";
    return charset;
}

// Asks iconv itself, by opening a converter to UTF-8 and closing it at once.
bool KnownCharset(std::string charset) {
    // "utf-8*en" is looked up as "utf-8"; a name that is only a language suffix becomes empty and
    // is refused below.
    if (const std::size_t star = charset.find('*'); star != std::string::npos)
        charset.resize(star); // RFC 2231 language
    if (charset.empty())
        return false;
    GIConv cd = g_iconv_open("UTF-8", IconvCharsetName(charset).c_str());
    // g_iconv_open reports failure as -1, not as null.
    if (cd == reinterpret_cast<GIConv>(-1))
        return false;
    g_iconv_close(cd);
    return true;
}

// Counts the digits before the first '=' and ignores what follows it.
bool ValidBase64(std::string_view text) {
    std::size_t n = 0;
    for (const char c : text) {
        if (c == '=')
            break;
        if (!g_ascii_isalnum(c) && c != '+' && c != '/')
            return false;
        ++n;
    }
    // A single digit left over carries 6 bits, too few for a byte: 5 digits leave 1 and fail,
    // while 2 or 3 left over give one or two bytes.
    return n % 4 != 1;
}

bool ValidQ(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '=')
            continue;
        // Both digits must lie inside the text: "=4" has size 2, so i + 2 reaches the end and the
        // word is refused.
        if (i + 2 >= text.size() || !g_ascii_isxdigit(text[i + 1]) ||
            !g_ascii_isxdigit(text[i + 2]))
            return false;
        i += 2;
    }
    return true;
}

// Groups 1 to 3 are charset, encoding letter and payload. G_REGEX_RAW matches bytes, so text that
// is not UTF-8 is accepted and the match positions are byte offsets.
GRegex* EncodedWord() {
    static GRegex* s_word = g_regex_new("=\\?([^?\\s]+)\\?([BbQq])\\?([^?\\s]*)\\?=", G_REGEX_RAW,
                                        GRegexMatchFlags(0), nullptr);
    return s_word;
}

// The text with each encoded word's charset under the name iconv knows it by.
std::string WithIconvCharsetNames(const std::string& text) {
    if (text.find("=?") == std::string::npos)
        return text;
    std::string result;
    std::size_t pos = 0;
    GMatchInfo* info = nullptr;
    // The match info points into text without copying it, so text must stay unchanged until the
    // loop ends.
    g_regex_match_full(EncodedWord(), text.c_str(), static_cast<gssize>(text.size()), 0,
                       GRegexMatchFlags(0), &info, nullptr);
    while (info && g_match_info_matches(info)) {
        int start = 0;
        int end = 0;
        g_match_info_fetch_pos(info, 1, &start, &end);
        const std::string charset =
            text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
        const std::string name = IconvCharsetName(charset);
        // pos marks the first byte not yet copied. In "=?unicode-1-1-utf-7?Q?a?=" the charset
        // spans 2 to 19: "=?" and "UTF-7" are appended, pos becomes 19, and the tail follows after
        // the loop.
        if (name != charset) {
            result.append(text, pos, static_cast<std::size_t>(start) - pos);
            result += name;
            pos = static_cast<std::size_t>(end);
        }
        g_match_info_next(info, nullptr);
    }
    g_match_info_free(info);
    // A charset always follows "=?", so pos is 0 only when nothing was replaced.
    return pos == 0 ? text : result + text.substr(pos);
}

// Encoded words that cannot be decoded: [start, end) byte ranges.
std::vector<std::pair<std::size_t, std::size_t>> BadWords(const std::string& text) {
    // Ranges are collected in ascending order without overlap, which DecodeHeaderText relies on.
    std::vector<std::pair<std::size_t, std::size_t>> bad;
    GMatchInfo* info = nullptr;
    g_regex_match_full(EncodedWord(), text.c_str(), static_cast<gssize>(text.size()), 0,
                       GRegexMatchFlags(0), &info, nullptr);
    while (info && g_match_info_matches(info)) {
        int start = 0;
        int end = 0;
        g_match_info_fetch_pos(info, 0, &start, &end);
        gchar* charset = g_match_info_fetch(info, 1);
        gchar* encoding = g_match_info_fetch(info, 2);
        gchar* payload = g_match_info_fetch(info, 3);
        // The pattern admits only B and Q, so whatever is not B is Q.
        const bool bBase64 = g_ascii_tolower(encoding[0]) == 'b';
        const bool bOk =
            KnownCharset(charset) && (bBase64 ? ValidBase64(payload) : ValidQ(payload));
        if (!bOk)
            bad.emplace_back(static_cast<std::size_t>(start), static_cast<std::size_t>(end));
        g_free(charset);
        g_free(encoding);
        g_free(payload);
        g_match_info_next(info, nullptr);
    }
    g_match_info_free(info);
    return bad;
}

std::string DecodeWords(const std::string& text) {
    if (text.empty())
        return {};
    return TakeUtf8(g_mime_utils_header_decode_text(Options(), text.c_str()));
}

} // namespace

std::string DecodeHeaderText(std::string_view raw) {
    const std::string text = WithIconvCharsetNames(std::string(raw.substr(0, raw.find('\0'))));
    std::string result;
    std::size_t pos = 0;
    // For a bad word at [2, 16), bytes 0 to 2 are decoded, the word keeps its markup and only has
    // its bytes converted to UTF-8, and decoding resumes at 16.
    for (const auto& [start, end] : BadWords(text)) {
        result += DecodeWords(text.substr(pos, start - pos));
        result += Decode8Bit(std::string_view(text).substr(start, end - start));
        pos = end;
    }
    result += DecodeWords(text.substr(pos));
    return result;
}

std::string DecodeAddressList(std::string_view raw) {
    const std::string text = WithIconvCharsetNames(std::string(raw.substr(0, raw.find('\0'))));
    // One bad word sends the whole list down the plain text path, because the address parser would
    // decode that word in its own way.
    if (!BadWords(text).empty())
        return DecodeHeaderText(text);
    InternetAddressList* list = internet_address_list_parse(Options(), text.c_str());
    if (!list)
        return DecodeHeaderText(text);
    std::string result;
    // FALSE asks for readable names instead of encoded words. An empty list leaves the result
    // empty, which selects the fallback below.
    if (internet_address_list_length(list) > 0)
        result = TakeUtf8(internet_address_list_to_string(list, nullptr, FALSE));
    g_object_unref(list);
    return result.empty() ? DecodeHeaderText(text) : result;
}

namespace {

// Accepts a null list. The top list has depth 0 and groups are entered while depth is below 4, so
// nesting, and with it the recursion, is bounded; deeper groups are skipped.
void CollectMailboxes(InternetAddressList* list, std::vector<MailAddress>& out, unsigned depth) {
    for (int i = 0; list && i < internet_address_list_length(list); ++i) {
        InternetAddress* address = internet_address_list_get_address(list, i);
        if (INTERNET_ADDRESS_IS_MAILBOX(address)) {
            // Both strings belong to the address object, hence the copies handed to TakeUtf8. A
            // mailbox without an address is left out.
            const char* addr = internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(address));
            const char* name = internet_address_get_name(address);
            if (addr && *addr)
                out.push_back(
                    {name ? TakeUtf8(g_strdup(name)) : std::string(), TakeUtf8(g_strdup(addr))});
        } else if (INTERNET_ADDRESS_IS_GROUP(address) && depth < 4) {
            CollectMailboxes(internet_address_group_get_members(INTERNET_ADDRESS_GROUP(address)),
                             out, depth + 1);
        }
    }
}

} // namespace

// Unlike DecodeAddressList, it parses even with bad words present and has no text to fall back on.
std::vector<MailAddress> ParseAddresses(std::string_view raw) {
    const std::string text = WithIconvCharsetNames(std::string(raw.substr(0, raw.find('\0'))));
    std::vector<MailAddress> result;
    InternetAddressList* list = internet_address_list_parse(Options(), text.c_str());
    CollectMailboxes(list, result, 0);
    if (list)
        g_object_unref(list);
    return result;
}

std::vector<std::string> ParseMessageIds(std::string_view raw) {
    const std::string text(raw.substr(0, raw.find('\0')));
    std::vector<std::string> result;
    GMimeReferences* refs = g_mime_references_parse(Options(), text.c_str());
    // GMime gives the ids without angle brackets, so they are put back here.
    for (int i = 0; refs && i < g_mime_references_length(refs); ++i)
        if (const char* id = g_mime_references_get_message_id(refs, i); id && *id)
            result.push_back("<" + TakeUtf8(g_strdup(id)) + ">");
    if (refs)
        g_mime_references_free(refs);
    return result;
}

std::string FormatHeaderDate(std::string_view raw) {
    const std::string text(raw.substr(0, raw.find('\0')));
    // Called only for its effect: the library must be initialised before the date is decoded.
    Options();
    GDateTime* date = g_mime_utils_header_decode_date(text.c_str());
    if (!date)
        return DecodeHeaderText(text);
    // The conversion returns a new object, so the first one can be released whether or not it
    // succeeded.
    GDateTime* local = g_date_time_to_local(date);
    g_date_time_unref(date);
    std::string result;
    if (local) {
        result = TakeUtf8(g_date_time_format(local, "%c"));
        g_date_time_unref(local);
    }
    return result.empty() ? DecodeHeaderText(text) : result;
}

std::string DecodeParameter(const std::vector<std::pair<std::string, std::string>>& params,
                            std::string_view name) {
    FieldValue field;
    for (const auto& [paramName, value] : params) {
        // Only the copied name is lower-cased for the lookup; the value keeps its bytes.
        field.params.push_back(FieldParam{paramName, value});
        ToLowerAscii(field.params.back().name);
    }
    ParamLookup found;
    if (!field.LookUpParam(name, found))
        return {};
    const std::string bytes = found.value.substr(0, found.value.find('\0'));
    std::string result;
    bool converted = false;
    // A missing or unknown charset, or a conversion that fails, leaves converted false, and the
    // bytes are then decoded like other header text.
    if (!found.charset.empty() && KnownCharset(found.charset)) {
        gsize written = 0;
        gchar* utf8 =
            g_convert(bytes.data(), static_cast<gssize>(bytes.size()), "UTF-8",
                      IconvCharsetName(found.charset).c_str(), nullptr, &written, nullptr);
        if (utf8) {
            result.assign(utf8, written);
            g_free(utf8);
            converted = true;
        }
    }
    // Bytes without a charset of their own: encoded words, else the fallbacks.
    if (!converted)
        result = DecodeHeaderText(bytes);
    else if (result.find("=?") != std::string::npos)
        result = DecodeHeaderText(result);
    gchar* valid = g_utf8_make_valid(result.c_str(), static_cast<gssize>(result.size()));
    result = valid;
    g_free(valid);
    return result;
}

std::string WithoutBidiControls(std::string_view text) {
    std::string result;
    result.reserve(text.size());
    const char* p = text.data();
    const char* end = p + text.size();
    while (p < end) {
        // An invalid or truncated sequence yields a value of 0x80000000 or more; the scan then
        // copies one byte and moves on, so it always advances.
        const gunichar c = g_utf8_get_char_validated(p, end - p);
        const char* next = c < 0x80000000u ? g_utf8_next_char(p) : p + 1;
        const bool control = c == 0x061C || c == 0x200E || c == 0x200F ||
                             (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
        if (!control)
            result.append(p, static_cast<std::size_t>(next - p));
        p = next;
    }
    return result;
}

std::string ValidUtf8(std::string_view text) {
    // The result is a new string even when the input was valid, so it is freed here.
    gchar* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
    std::string result = valid;
    g_free(valid);
    return result;
}

std::string ShownText(std::string_view text) {
    // Repairing comes first so that the scan meets whole characters; removing whole characters
    // keeps the text valid.
    return WithoutBidiControls(ValidUtf8(text));
}

} // namespace mail
