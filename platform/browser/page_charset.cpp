/*
 * Chooses the character set for a local page from its first bytes, a label supplied by the caller
 * and the locale. CharsetForPage reads the head once and derives two answers from it: a fallback,
 * taken from the label, then a guess, then the locale, and the set in use, which is the page's own
 * declaration or else that fallback. An empty string means "no answer" throughout and passes the
 * question to the next source. Labels from the caller and from meta elements go through the same
 * table, so both come out under one spelling of the encoding's name.
 */
#include "page_charset.h"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <uchardet.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <string_view>
#include <type_traits>
#include <unordered_map>

namespace platform {

namespace {

struct DetectorDeleter {
    void operator()(uchardet_t detector) const { uchardet_delete(detector); }
};
using Detector = std::unique_ptr<std::remove_pointer_t<uchardet_t>, DetectorDeleter>;

// Sole owner of a descriptor, closed at the end of the scope. A negative value from a failed open
// is accepted and not closed. Copying is barred because two owners would close the same number
// twice, and by then it might belong to another file.
class Fd {
public:
    explicit Fd(int fd) : m_fd(fd) {}
    ~Fd() {
        if (m_fd >= 0)
            close(m_fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int Get() const { return m_fd; }

private:
    int m_fd;
};

// Reads up to limit bytes of a regular file; empty on any failure.
std::string ReadHead(const std::string& path, std::size_t limit) {
    // O_NONBLOCK keeps a FIFO from stalling the open; it is rejected below.
    Fd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    struct stat st;
    // The test uses the open descriptor rather than the path, so the file examined is the one that
    // is read.
    if (fd.Get() < 0 || fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode))
        return {};
    std::string data(limit, '\0');
    std::size_t have = 0;
    // One read may return less than asked, so the loop goes on until the limit or the end of the
    // file. A call interrupted by a signal is repeated; another error ends the loop and keeps the
    // bytes read so far.
    while (have < limit) {
        ssize_t n = read(fd.Get(), data.data() + have, limit - have);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        have += static_cast<std::size_t>(n);
    }
    data.resize(have);
    return data;
}

// Text with bytes above 0x7F that is valid UTF-8 throughout; a sequence cut off
// at the very end (the head of a longer file) still counts.
bool IsUtf8Text(std::string_view bytes) {
    bool high = false;
    for (const char c : bytes)
        high = high || static_cast<unsigned char>(c) >= 0x80;
    // Pure ASCII is valid UTF-8 too but gives no evidence for it, so the callers go on to other
    // means.
    if (!high)
        return false;
    const gchar* end = nullptr;
    if (g_utf8_validate_len(bytes.data(), bytes.size(), &end))
        return true;
    // Validation failed, so at least one byte is left at this offset. UTF-8 sequences have at most
    // four bytes, so a cut one leaves at most three, and no valid sequence starts below 0xC2.
    const std::size_t valid = static_cast<std::size_t>(end - bytes.data());
    const std::size_t rest = bytes.size() - valid;
    if (rest >= 4 || static_cast<unsigned char>(bytes[valid]) < 0xC2)
        return false;
    // The rest must be the start of one sequence: a lead byte and continuations.
    for (std::size_t i = valid + 1; i < bytes.size(); ++i)
        if ((static_cast<unsigned char>(bytes[i]) & 0xC0) != 0x80)
            return false;
    const auto lead = static_cast<unsigned char>(bytes[valid]);
    // For "abc" followed by E2 82, valid is 3 and rest is 2; the lead E2 asks for 3 bytes, so the
    // sequence is merely cut off. With all its bytes present, the sequence was refused for its
    // content and the text is not UTF-8.
    const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    return rest < length;
}

// The encodings of the WHATWG encoding standard that a page may be read in,
// each with its labels. The "replacement" and x-user-defined encodings are
// left out: a mail that names them is better served by detection.
constexpr std::pair<const char*, const char*> kEncodingLabels[] = {
    {"UTF-8", "unicode-1-1-utf-8 unicode11utf8 unicode20utf8 utf-8 utf8 x-unicode20utf8"},
    {"IBM866", "866 cp866 csibm866 ibm866"},
    {"ISO-8859-2", "csisolatin2 iso-8859-2 iso-ir-101 iso8859-2 iso88592 iso_8859-2 "
                   "iso_8859-2:1987 l2 latin2"},
    {"ISO-8859-3", "csisolatin3 iso-8859-3 iso-ir-109 iso8859-3 iso88593 iso_8859-3 "
                   "iso_8859-3:1988 l3 latin3"},
    {"ISO-8859-4", "csisolatin4 iso-8859-4 iso-ir-110 iso8859-4 iso88594 iso_8859-4 "
                   "iso_8859-4:1988 l4 latin4"},
    {"ISO-8859-5", "csisolatincyrillic cyrillic iso-8859-5 iso-ir-144 iso8859-5 iso88595 "
                   "iso_8859-5 iso_8859-5:1988"},
    {"ISO-8859-6", "arabic asmo-708 csiso88596e csiso88596i csisolatinarabic ecma-114 "
                   "iso-8859-6 iso-8859-6-e iso-8859-6-i iso-ir-127 iso8859-6 iso88596 "
                   "iso_8859-6 iso_8859-6:1987"},
    {"ISO-8859-7", "csisolatingreek ecma-118 elot_928 greek greek8 iso-8859-7 iso-ir-126 "
                   "iso8859-7 iso88597 iso_8859-7 iso_8859-7:1987 sun_eu_greek"},
    {"ISO-8859-8", "csiso88598e csisolatinhebrew hebrew iso-8859-8 iso-8859-8-e iso-ir-138 "
                   "iso8859-8 iso88598 iso_8859-8 iso_8859-8:1988 visual"},
    {"ISO-8859-8-I", "csiso88598i iso-8859-8-i logical"},
    {"ISO-8859-10", "csisolatin6 iso-8859-10 iso-ir-157 iso8859-10 iso885910 l6 latin6"},
    {"ISO-8859-13", "iso-8859-13 iso8859-13 iso885913"},
    {"ISO-8859-14", "iso-8859-14 iso8859-14 iso885914"},
    {"ISO-8859-15", "csisolatin9 iso-8859-15 iso8859-15 iso885915 iso_8859-15 l9"},
    {"ISO-8859-16", "iso-8859-16"},
    {"KOI8-R", "cskoi8r koi koi8 koi8-r koi8_r"},
    {"KOI8-U", "koi8-ru koi8-u"},
    {"macintosh", "csmacintosh mac macintosh x-mac-roman"},
    {"windows-874", "dos-874 iso-8859-11 iso8859-11 iso885911 tis-620 windows-874"},
    {"windows-1250", "cp1250 windows-1250 x-cp1250"},
    {"windows-1251", "cp1251 windows-1251 x-cp1251"},
    {"windows-1252", "ansi_x3.4-1968 ascii cp1252 cp819 csisolatin1 ibm819 iso-8859-1 "
                     "iso-ir-100 iso8859-1 iso88591 iso_8859-1 iso_8859-1:1987 l1 latin1 "
                     "us-ascii windows-1252 x-cp1252"},
    {"windows-1253", "cp1253 windows-1253 x-cp1253"},
    {"windows-1254", "cp1254 csisolatin5 iso-8859-9 iso-ir-148 iso8859-9 iso88599 iso_8859-9 "
                     "iso_8859-9:1989 l5 latin5 windows-1254 x-cp1254"},
    {"windows-1255", "cp1255 windows-1255 x-cp1255"},
    {"windows-1256", "cp1256 windows-1256 x-cp1256"},
    {"windows-1257", "cp1257 windows-1257 x-cp1257"},
    {"windows-1258", "cp1258 windows-1258 x-cp1258"},
    {"x-mac-cyrillic", "x-mac-cyrillic x-mac-ukrainian"},
    {"GBK", "chinese csgb2312 csiso58gb231280 gb2312 gb_2312 gb_2312-80 gbk iso-ir-58 x-gbk"},
    {"gb18030", "gb18030"},
    {"Big5", "big5 big5-hkscs cn-big5 csbig5 x-x-big5"},
    {"EUC-JP", "cseucpkdfmtjapanese euc-jp x-euc-jp"},
    {"ISO-2022-JP", "csiso2022jp iso-2022-jp"},
    {"Shift_JIS", "csshiftjis ms932 ms_kanji shift-jis shift_jis sjis windows-31j x-sjis"},
    {"EUC-KR", "cseuckr csksc56011987 euc-kr iso-ir-149 korean ks_c_5601-1987 ks_c_5601-1989 "
               "ksc5601 ksc_5601 windows-949"},
    {"UTF-16BE", "unicodefffe utf-16be"},
    {"UTF-16LE", "csunicode iso-10646-ucs-2 ucs-2 unicode unicodefeff utf-16 utf-16le"},
};

// The table above maps these to windows-1252, but they promise only 7-bit text. CharsetForPage
// therefore sets such a declared label aside and examines the bytes.
constexpr const char* kAsciiLabels[] = {"us-ascii", "ascii", "ansi_x3.4-1968"};

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// The label lower-cased, without surrounding blanks.
std::string NormalLabel(std::string_view label) {
    while (!label.empty() && IsBlank(label.front()))
        label.remove_prefix(1);
    while (!label.empty() && IsBlank(label.back()))
        label.remove_suffix(1);
    std::string lower(label);
    for (char& c : lower)
        c = g_ascii_tolower(c);
    return lower;
}

// Built on the first call and shared afterwards; initialisation of a local static is thread-safe.
// Keys are lower case, so lookups must go through NormalLabel.
const std::unordered_map<std::string, std::string>& LabelMap() {
    static const std::unordered_map<std::string, std::string> map = [] {
        std::unordered_map<std::string, std::string> m;
        for (const auto& [name, labels] : kEncodingLabels) {
            std::string_view rest(labels);
            while (!rest.empty()) {
                // For "866 cp866" the first space is at 3: "866" is stored and four characters are
                // dropped. The last label has no space after it, and both min calls then keep the
                // positions within the text.
                const std::size_t space = std::min(rest.find(' '), rest.size());
                m.emplace(std::string(rest.substr(0, space)), name);
                rest.remove_prefix(std::min(space + 1, rest.size()));
            }
        }
        return m;
    }();
    return map;
}

// Position of needle in text from `from` on, ignoring ASCII case; npos if none.
std::size_t FindNoCase(std::string_view text, std::string_view needle, std::size_t from = 0) {
    // The sum is compared, not a difference, because text.size() - needle.size() would wrap round
    // for a text shorter than the needle.
    for (std::size_t i = from; i + needle.size() <= text.size(); ++i)
        if (g_ascii_strncasecmp(text.data() + i, needle.data(), needle.size()) == 0)
            return i;
    return std::string_view::npos;
}

// The value after "charset" (and "=") in the text of one meta element.
std::string MetaCharset(std::string_view tag) {
    // An occurrence without "=" is passed over, and the first one with it decides, even if its
    // value is empty. In content="text/html; charset=koi8-r" the value starts after the "=" and
    // stops at the closing quote, giving "koi8-r".
    for (std::size_t at = FindNoCase(tag, "charset"); at != std::string_view::npos;
         at = FindNoCase(tag, "charset", at + 1)) {
        std::size_t i = at + 7;
        while (i < tag.size() && IsBlank(tag[i]))
            ++i;
        if (i >= tag.size() || tag[i] != '=')
            continue;
        ++i;
        while (i < tag.size() && IsBlank(tag[i]))
            ++i;
        // Only an opening quote is skipped. The value ends at either kind of quote, so an
        // attribute of its own and a part of a quoted content attribute are both read.
        if (i < tag.size() && (tag[i] == '"' || tag[i] == '\''))
            ++i;
        std::size_t end = i;
        while (end < tag.size() && !IsBlank(tag[end]) && tag[end] != '"' && tag[end] != '\'' &&
               tag[end] != ';' && tag[end] != '>' && tag[end] != '/')
            ++end;
        return std::string(tag.substr(i, end - i));
    }
    return {};
}

} // namespace

// Returns an empty string for empty input, a detector failure and plain ASCII alike, so callers
// need their own last resort.
std::string DetectCharset(std::string_view bytes) {
    if (bytes.empty())
        return {};
    // Mostly ASCII text with a few UTF-8 letters is easily taken for a Latin
    // charset; text that decodes as UTF-8 is UTF-8.
    if (IsUtf8Text(bytes))
        return "UTF-8";
    Detector detector(uchardet_new());
    if (!detector)
        return {};
    if (uchardet_handle_data(detector.get(), bytes.data(), bytes.size()) != 0)
        return {};
    // Tells the detector that no more data follows, so that it settles on a result; the name must
    // be asked for after this. The string copies it before the detector is deleted.
    uchardet_data_end(detector.get());
    std::string name = uchardet_get_charset(detector.get());
    if (g_ascii_strcasecmp(name.c_str(), "ASCII") == 0)
        return {};
    return name;
}

std::string LocaleCharset() {
    const char* name = nullptr;
    // g_get_charset returns true when the locale uses UTF-8, so the name matters only otherwise.
    // GLib owns that name.
    if (g_get_charset(&name) || !name || !*name)
        return "UTF-8";
    return name;
}

bool IsJapaneseLocale() {
    const gchar* const* names = g_get_language_names();
    if (!names || !names[0])
        return false;
    // Only the most preferred language counts. "ja", "ja_JP.UTF-8" and "ja.UTF-8" pass, while a
    // longer code such as "jam" does not.
    const std::string_view first = names[0];
    return first.substr(0, 2) == "ja" &&
           (first.size() == 2 || first[2] == '_' || first[2] == '.' || first[2] == '@');
}

std::string GuessCharset(std::string_view bytes) {
    if (!IsJapaneseLocale()) {
        const auto high =
            static_cast<std::size_t>(std::count_if(bytes.begin(), bytes.end(), [](char c) {
                return static_cast<unsigned char>(c) >= 0x80;
            }));
        // A few high bytes are too little for the statistical detector, so below the threshold the
        // choice is only between UTF-8 and windows-1252: "caf\xE9 noir" is not UTF-8 and becomes
        // windows-1252. Text without high bytes still goes to the detector, since ISO-2022-JP is
        // written entirely in 7-bit bytes.
        if (high > 0 && high < kConfidentHighBytes)
            return IsUtf8Text(bytes) ? "UTF-8" : "windows-1252";
    }
    return DetectCharset(bytes);
}

// A file that cannot be read gives an empty head, hence no guess, and ends up with the locale's
// character set.
std::string CharsetForFile(const std::string& path) {
    std::string guessed = GuessCharset(ReadHead(path, kCharsetScanLimit));
    return guessed.empty() ? LocaleCharset() : guessed;
}

// Blanks and case do not matter: " Latin1 " gives "windows-1252". An unlisted label gives an empty
// string.
std::string KnownCharset(std::string_view label) {
    const auto& map = LabelMap();
    const auto found = map.find(NormalLabel(label));
    return found == map.end() ? std::string() : found->second;
}

bool IsAsciiLabel(std::string_view label) {
    const std::string normal = NormalLabel(label);
    for (const char* ascii : kAsciiLabels)
        if (normal == ascii)
            return true;
    return false;
}

std::string CharsetDeclaredByPage(std::string_view head) {
    // A byte order mark is tested before the markup and overrides whatever a meta element says.
    if (head.substr(0, 3) == "\xEF\xBB\xBF")
        return "UTF-8";
    if (head.substr(0, 2) == "\xFE\xFF")
        return "UTF-16BE";
    if (head.substr(0, 2) == "\xFF\xFE")
        return "UTF-16LE";
    // Stops at the body, whose text or scripts could contain "<meta" without declaring anything
    // for the page.
    const std::size_t body = FindNoCase(head, "<body");
    if (body != std::string_view::npos)
        head = head.substr(0, body);
    for (std::size_t at = FindNoCase(head, "<meta"); at != std::string_view::npos;
         at = FindNoCase(head, "<meta", at + 5)) {
        // A head cut off inside the element has no '>', and the element then runs to the end.
        // Either way end is at least at + 5, the length of "<meta", so the subtraction below
        // cannot wrap.
        const std::size_t end = std::min(head.find('>', at), head.size());
        std::string known = KnownCharset(MetaCharset(head.substr(at + 5, end - at - 5)));
        // Bytes that hold the meta element as ASCII are no UTF-16: engines
        // read such a page as UTF-8 (a UTF-16 part is converted to it).
        if (known == "UTF-16LE" || known == "UTF-16BE")
            return "UTF-8";
        // A meta element without a charset, or with an unlisted one, does not end the search; a
        // later one may still decide.
        if (!known.empty())
            return known;
    }
    return {};
}

PageCharset CharsetForPage(const std::string& path, const std::string& declared) {
    const std::string head = ReadHead(path, kCharsetScanLimit);
    PageCharset charset;
    // An unknown label leaves the fallback empty just as a skipped ASCII one does, so both lead to
    // the guess.
    if (!IsAsciiLabel(declared))
        charset.fallback = KnownCharset(declared);
    if (charset.fallback.empty())
        charset.fallback = GuessCharset(head);
    if (charset.fallback.empty())
        charset.fallback = LocaleCharset();
    // Kept apart from the fallback: with "latin1" declared and a meta element naming utf-8, the
    // fallback stays windows-1252 while the set used is UTF-8.
    charset.used = CharsetDeclaredByPage(head);
    if (charset.used.empty())
        charset.used = charset.fallback;
    return charset;
}

} // namespace platform
