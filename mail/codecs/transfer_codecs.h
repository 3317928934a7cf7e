// Streaming decoders of the transfer encodings (base64, quoted-printable and
// the identity of 7bit, 8bit and binary), one per encoding. Each is fed the
// raw bytes of a body in pieces of any size and hands its output to a sink.
//
// Two forms serve two kinds of reader:
// - Page: the text of a page. CR bytes are dropped wherever they stand, every
//   line of quoted-printable and identity text ends in one LF (the last one
//   too, once it holds a byte), and with cutAtZero the output ends at its
//   first zero byte (base64: of the whole body; quoted-printable: of each
//   line).
// - Exact: the bytes of a file. Nothing is cut; quoted-printable keeps the
//   line ends of its input (CR LF or LF) and the end of the input ends the
//   last line without adding one; identity bytes pass as they are.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

namespace mail::codecs {

// Receives the decoded bytes as they are produced.
class ByteSink {
public:
    virtual ~ByteSink() = default;
    virtual void Append(std::string_view bytes) = 0;
    // Mark remembers the end of what was appended so far; DiscardToMark drops
    // what was appended after it (trailing blanks of a quoted-printable line
    // that were handed on before the line ended). Sinks of the exact form,
    // and sinks that cannot discard, are never asked to.
    virtual void Mark() {}
    virtual void DiscardToMark() {}
    // False for a sink that cannot take bytes back (one that converts them
    // as they come): the decoder then holds tentative bytes until they are
    // confirmed.
    virtual bool CanDiscard() const { return true; }
    // True once the sink needs nothing more; a reader may stop feeding.
    virtual bool Full() const { return false; }
};

enum class Encoding { Identity, Base64, QuotedPrintable };

// The encoding a lower-case Content-Transfer-Encoding value names; anything
// else is the identity.
Encoding EncodingOf(std::string_view transferEncoding);

enum class Form { Page, Exact };

struct DecodeOptions {
    Form form = Form::Page;
    // Page form only: the cut at the first zero byte.
    bool cutAtZero = true;
};

class Decoder {
public:
    virtual ~Decoder() = default;
    virtual void Feed(std::string_view bytes) = 0;
    // The end of the input: the last group or line ends, and everything held
    // reaches the sink.
    virtual void Finish() = 0;
    // True once the output is complete (cut at a zero byte, or the sink is
    // full): further input changes nothing.
    virtual bool Done() const = 0;
};

std::unique_ptr<Decoder> MakeDecoder(Encoding encoding, ByteSink& sink,
                                     const DecodeOptions& options);

// Value of a hexadecimal digit (0-9, A-F, a-f), or -1 for any other byte.
inline int HexDigitValue(unsigned char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

} // namespace mail::codecs
