// The parsed MIME structure of a mail file: plain records held by value.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {
class InputFile;
}

namespace mail {

// The read handle the line readers and the parser work on; null when no file
// is open.
using FileHandle = platform::InputFile*;
inline constexpr FileHandle kInvalidFile = nullptr;

struct FieldParam {
    std::string name;  // lower-case ASCII
    std::string value; // case as in the file, quotes and escapes removed
};

// What a parameter lookup found: the value's bytes and, for an RFC 2231
// value, the charset it names (empty when it names none).
struct ParamLookup {
    std::string value;
    std::string charset;
};

struct FieldValue {
    std::string value;   // main value, lower-case ASCII
    std::string subtype; // word after "/", lower-case ASCII
    std::vector<FieldParam> params;

    // Parses a structured field body into this value without emptying it
    // first: value and subtype are replaced only when the text supplies them,
    // parameters are appended.
    void Parse(const std::string& text);
    // Value of the parameter `name` (ASCII case ignored): the first one of
    // that name; else `name*`, without its "charset'language'" prefix and
    // percent-decoded; else the sections `name*0`, `name*1`, ... up to the
    // first gap, each `name*N*` percent-decoded (the first without its
    // prefix), joined. `result` becomes empty when there is none.
    bool GetParam(const std::string& name, std::string& result) const;
    // The same lookup, with the charset an RFC 2231 value names.
    bool LookUpParam(std::string_view name, ParamLookup& result) const;

private:
    const FieldParam* FindParam(std::string_view name) const;
};

// Multipart entities nested deeper than this are kept as leaves: their header
// is parsed but their body is not split into parts.
inline constexpr unsigned kMaxMultipartDepth = 100;

struct MimePart {
    std::uint64_t bodyOffset = 0; // first byte of the body
    std::uint64_t bodyLength = 0; // bytes of the body from bodyOffset
    FieldValue contentType;
    FieldValue contentTransferEncoding;
    FieldValue contentDisposition;
    // The body of the first Content-ID field as written (such as
    // "<part1@example.org>"), surrounding blanks dropped; empty without one.
    std::string contentId;
    std::vector<MimePart> children; // body parts of a multipart entity

    // Parses the entity that starts at the current position of `file`: its
    // header block and, for a multipart entity, all of its body parts.
    void Parse(FileHandle file);
};

// Replaces each "%" and two hexadecimal digits (either case) by that byte;
// any other "%" stays.
std::string PercentDecode(std::string_view text);

// Changes A-Z into a-z in place; every other byte stays.
void ToLowerAscii(std::string& text);

} // namespace mail
