// Feeds each input to the header texts and to the transfer codecs: a field
// value with its parameter lookups, the decoded header texts (which must be
// UTF-8), and every decoder in both forms, whole and split in two pieces at a
// point the first byte picks (the outputs must be the same).
#include "header_text.h"
#include "mime_part.h"
#include "transfer_codecs.h"

#include <glib.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

using mail::codecs::Encoding;
using mail::codecs::Form;

class StringSink : public mail::codecs::ByteSink {
public:
    void Append(std::string_view bytes) override { text.append(bytes); }
    void Mark() override { mark = text.size(); }
    void DiscardToMark() override {
        if (mark > text.size())
            std::abort();
        text.resize(mark);
    }
    std::string text;
    std::size_t mark = 0;
};

std::string Decode(Encoding encoding, Form form, std::string_view input, std::size_t split) {
    StringSink sink;
    const auto decoder = mail::codecs::MakeDecoder(encoding, sink, {form, true});
    decoder->Feed(input.substr(0, split));
    decoder->Feed(input.substr(split));
    decoder->Finish();
    return sink.text;
}

void CheckUtf8(const std::string& text) {
    if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t split = size == 0 ? 0 : data[0] % (size + 1);

    for (const Encoding encoding :
         {Encoding::Identity, Encoding::Base64, Encoding::QuotedPrintable}) {
        for (const Form form : {Form::Page, Form::Exact}) {
            const std::string whole = Decode(encoding, form, input, size);
            if (Decode(encoding, form, input, split) != whole)
                std::abort();
            // Exact identity is the input itself; nothing else decodes longer
            // than the input, but for the LF the page form gives a last line.
            if (form == Form::Exact && encoding == Encoding::Identity && whole != input)
                std::abort();
            if (whole.size() > size + 1)
                std::abort();
        }
    }

    const std::string text(input);
    mail::FieldValue field;
    field.Parse(text);
    std::vector<std::pair<std::string, std::string>> params;
    for (const mail::FieldParam& p : field.params)
        params.emplace_back(p.name, p.value);
    for (const char* name : {"boundary", "charset", "name", "filename"}) {
        mail::ParamLookup found;
        std::string value;
        if (field.LookUpParam(name, found) != field.GetParam(name, value) || value != found.value)
            std::abort();
        CheckUtf8(mail::DecodeParameter(params, name));
    }
    CheckUtf8(mail::DecodeHeaderText(input));
    CheckUtf8(mail::DecodeAddressList(input));
    CheckUtf8(mail::FormatHeaderDate(input));
    return 0;
}
