// Choice of the character set of a page: what it declares itself, what its
// mail part declares, or what its bytes look like.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// How much of a file the detection reads.
inline constexpr std::size_t kCharsetScanLimit = 1 << 20;

// The character set uchardet finds in the bytes; empty when it finds none or
// when the bytes are plain ASCII (which says nothing about the rest).
std::string DetectCharset(std::string_view bytes);

// The character set of the user's locale.
std::string LocaleCharset();

// True when the user's language (the first that the locale's variables name,
// LANGUAGE first) is Japanese.
bool IsJapaneseLocale();

// Below this many bytes above 0x7F the detector has too little to go on: its
// answers for such text change from one word to the next.
inline constexpr std::size_t kConfidentHighBytes = 8;

// The character set to assume for bytes that declare none: the detector's
// answer (UTF-8 for valid UTF-8), except that text that is not UTF-8 and has
// fewer than kConfidentHighBytes bytes above 0x7F is windows-1252 unless the
// user's language is Japanese. Empty for plain ASCII, or without an answer.
std::string GuessCharset(std::string_view bytes);

// The character set to assume for undeclared text in the file at path: the one
// guessed from its first kCharsetScanLimit bytes, else the locale's. A file that
// cannot be read, or is no regular file, gives the locale's.
std::string CharsetForFile(const std::string& path);

// The name under which the view knows a character set label (the labels of
// the WHATWG encoding standard, ASCII case and surrounding blanks ignored);
// empty for a label it does not know.
std::string KnownCharset(std::string_view label);

// True for US-ASCII and its labels: a declaration that says nothing about the
// bytes above 0x7F.
bool IsAsciiLabel(std::string_view label);

// The character set that the bytes of a page declare themselves: a byte-order
// mark, else the first known charset of a meta element before the body
// (a charset attribute, or the charset of an http-equiv content). Empty when
// they declare none.
std::string CharsetDeclaredByPage(std::string_view head);

struct PageCharset {
    std::string fallback; // for the engine to use when the page declares none
    std::string used;     // what the page is read in
};

// The character sets for the page file at path whose mail part declares
// `declared` (empty for none): the part's charset when the view knows it and
// it is not US-ASCII, else the one guessed from the file, else the locale's;
// the page's own declaration wins over all of them.
PageCharset CharsetForPage(const std::string& path, const std::string& declared);

} // namespace platform
