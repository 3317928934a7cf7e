// The signed and encrypted parts of a mail, from the parsed tree, and what
// GMime gives of a signed part: its bytes, its content as signed, and the
// packets of an OpenPGP signature.
#include "signature_parts.h"

#include "input_file.h"
#include "mail_source.h"
#include "mime_part.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace mail {

namespace signature_parts {

namespace {

std::uint64_t Length(const char* text) {
    return text ? std::strlen(text) : 0;
}

std::uint64_t HeaderBytes(GMimeObject* object) {
    std::uint64_t total = 0;
    GMimeHeaderList* headers = g_mime_object_get_header_list(object);
    const int count = headers ? g_mime_header_list_get_count(headers) : 0;
    for (int i = 0; i < count; ++i) {
        GMimeHeader* header = g_mime_header_list_get_header_at(headers, i);
        total += Length(g_mime_header_get_name(header)) +
                 Length(g_mime_header_get_raw_value(header)) + 2;
    }
    return total;
}

// The bytes of a GMime stream, from its start.
std::string StreamBytes(GMimeStream* stream) {
    GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(stream));
    return bytes ? std::string(reinterpret_cast<const char*>(bytes->data), bytes->len)
                 : std::string();
}

std::string Dearmor(const std::string& text) {
    static constexpr std::string_view kBegin = "-----BEGIN PGP SIGNATURE-----";
    const std::size_t begin = text.find(kBegin);
    if (begin == std::string::npos)
        return text;
    // The armor headers end at the first empty line.
    std::size_t at = text.find('\n', begin);
    std::string base64;
    bool body = false;
    while (at != std::string::npos && at + 1 < text.size()) {
        const std::size_t start = at + 1;
        at = text.find('\n', start);
        std::string_view line(text.data() + start,
                              (at == std::string::npos ? text.size() : at) - start);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
            line.remove_suffix(1);
        if (!body) {
            body = line.empty();
            continue;
        }
        if (line.starts_with("=") || line.starts_with("-----"))
            break;
        base64 += line;
    }
    gsize length = 0;
    guchar* bytes = g_base64_decode(base64.c_str(), &length);
    std::string result(reinterpret_cast<const char*>(bytes), length);
    g_free(bytes);
    return result;
}

} // namespace

SignatureKind KindOfProtocol(const char* protocol) {
    if (!protocol)
        return SignatureKind::Other;
    if (!g_ascii_strcasecmp(protocol, "application/pgp-signature"))
        return SignatureKind::OpenPgp;
    if (!g_ascii_strcasecmp(protocol, "application/pkcs7-signature") ||
        !g_ascii_strcasecmp(protocol, "application/x-pkcs7-signature"))
        return SignatureKind::Smime;
    return SignatureKind::Other;
}

SignatureKind KindOfType(GMimeObject* part) {
    gchar* type = g_mime_content_type_get_mime_type(g_mime_object_get_content_type(part));
    const SignatureKind kind = KindOfProtocol(type);
    g_free(type);
    return kind;
}

// What a check of `object` takes into memory, from the parsed tree without
// writing anything out: the headers, prologues and epilogues, and the bodies
// as they stand in the file (boundary lines and added CRs not counted).
std::uint64_t StoredBytes(GMimeObject* object) {
    std::uint64_t total = 0;
    std::vector<GMimeObject*> pending{object};
    while (!pending.empty()) {
        GMimeObject* current = pending.back();
        pending.pop_back();
        total += HeaderBytes(current);
        if (GMIME_IS_MULTIPART(current)) {
            auto* multipart = GMIME_MULTIPART(current);
            total += Length(g_mime_multipart_get_prologue(multipart)) +
                     Length(g_mime_multipart_get_epilogue(multipart));
            const int count = g_mime_multipart_get_count(multipart);
            for (int i = 0; i < count; ++i)
                pending.push_back(g_mime_multipart_get_part(multipart, i));
        } else if (GMIME_IS_MESSAGE_PART(current)) {
            GMimeMessage* message = g_mime_message_part_get_message(GMIME_MESSAGE_PART(current));
            if (message) {
                total += HeaderBytes(GMIME_OBJECT(message));
                if (GMimeObject* root = g_mime_message_get_mime_part(message))
                    pending.push_back(root);
            }
        } else if (GMIME_IS_PART(current)) {
            GMimeDataWrapper* content = g_mime_part_get_content(GMIME_PART(current));
            GMimeStream* stream = content ? g_mime_data_wrapper_get_stream(content) : nullptr;
            const gint64 length = stream ? g_mime_stream_length(stream) : 0;
            if (length > 0)
                total += static_cast<std::uint64_t>(length);
        }
    }
    return total;
}

bool IEquals(const std::string& a, const char* b) {
    return !g_ascii_strcasecmp(a.c_str(), b);
}

// What the parsed tree holds: the encrypted parts (noted in `result`) and the
// signed parts (in result.signedParts), below `root` and not inside attached
// mails. An application/(x-)pkcs7-mime part without smime-type is taken for
// encrypted, as the old senders that leave it out mean.
void Survey(const MimePart& root, MailSecurity& result) {
    std::vector<const MimePart*> pending{&root};
    while (!pending.empty()) {
        const MimePart& part = *pending.back();
        pending.pop_back();
        const FieldValue& type = part.contentType;
        std::string param;
        if (type.value == "multipart" && type.subtype == "signed") {
            type.GetParam("protocol", param);
            SignedPart signedPart;
            signedPart.kind = KindOfProtocol(param.c_str());
            if (!part.children.empty()) {
                signedPart.begin = part.children.front().bodyOffset;
                signedPart.end = signedPart.begin + part.children.front().bodyLength;
            }
            result.signedParts.push_back(std::move(signedPart));
        } else if (type.value == "multipart" && type.subtype == "encrypted") {
            type.GetParam("protocol", param);
            if (!result.encrypted)
                result.encryption = IEquals(param, "application/pgp-encrypted")
                                        ? SignatureKind::OpenPgp
                                        : SignatureKind::Other;
            result.encrypted = true;
        } else if (type.value == "application" &&
                   (type.subtype == "pkcs7-mime" || type.subtype == "x-pkcs7-mime")) {
            type.GetParam("smime-type", param);
            if (IEquals(param, "signed-data")) {
                SignedPart signedPart;
                signedPart.kind = SignatureKind::Smime;
                signedPart.begin = part.bodyOffset;
                signedPart.end = part.bodyOffset + part.bodyLength;
                signedPart.opaque = true;
                result.signedParts.push_back(std::move(signedPart));
            } else if (param.empty() || IEquals(param, "enveloped-data") ||
                       IEquals(param, "authenveloped-data")) {
                if (!result.encrypted)
                    result.encryption = SignatureKind::Smime;
                result.encrypted = true;
            }
        }
        for (auto child = part.children.rbegin(); child != part.children.rend(); ++child)
            pending.push_back(&*child);
    }
}

// True when the file has at most `limit` lines that begin with "--" or with
// "Content-Type" (in any case; GMime takes blanks before the colon). Each part
// GMime's parser makes needs one of them, so this bounds the memory of its
// parse.
bool FewParts(platform::InputFile& file, unsigned limit) {
    static constexpr char kType[] = "content-type";
    static constexpr std::size_t kTypeLength = sizeof kType - 1;
    file.Seek(0, platform::SeekOrigin::Begin);
    unsigned count = 0;
    char start[kTypeLength];
    for (;;) {
        std::size_t length = 0;
        const bool line = ReadBodyLinePieces(&file, [&](std::string_view piece) {
            const std::size_t take = std::min(piece.size(), kTypeLength - length);
            std::memcpy(start + length, piece.data(), take);
            length += take;
        });
        if (!line)
            return true;
        const bool delimiter = length >= 2 && start[0] == '-' && start[1] == '-';
        const bool header =
            length == kTypeLength && !g_ascii_strncasecmp(start, kType, kTypeLength);
        if ((delimiter || header) && ++count > limit)
            return false;
    }
}

// The decoded body of a part.
std::string DecodedContent(GMimePart* part) {
    GMimeDataWrapper* content = g_mime_part_get_content(part);
    if (!content)
        return {};
    Ref<GMimeStream> stream(g_mime_stream_mem_new());
    g_mime_data_wrapper_write_to_stream(content, stream.get());
    return StreamBytes(stream.get());
}

// The signed entity as RFC 3156 and 8551 sign it: as written, with CR LF line
// ends.
std::string CanonicalContent(GMimeObject* object) {
    Ref<GMimeStream> stream(g_mime_stream_mem_new());
    {
        Ref<GMimeStream> filtered(g_mime_stream_filter_new(stream.get()));
        Ref<GMimeFilter> crlf(g_mime_filter_unix2dos_new(FALSE));
        g_mime_stream_filter_add(GMIME_STREAM_FILTER(filtered.get()), crlf.get());
        g_mime_object_write_to_stream(object, nullptr, filtered.get());
        g_mime_stream_flush(filtered.get());
    }
    return StreamBytes(stream.get());
}

SignaturePackets FirstSignatures(const std::string& signature, unsigned keep) {
    SignaturePackets result;
    const std::string bytes = Dearmor(signature);
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    std::size_t at = 0;
    std::size_t cut = 0;
    unsigned count = 0;
    while (at < bytes.size()) {
        const unsigned char head = byte(at);
        if (!(head & 0x80))
            return {};
        unsigned tag = 0;
        std::uint64_t length = 0;
        std::size_t header = 1;
        if (head & 0x40) { // the new format
            tag = head & 0x3f;
            if (at + 1 >= bytes.size())
                return {};
            const unsigned char first = byte(at + 1);
            if (first < 192) {
                length = first;
                header = 2;
            } else if (first < 224 && at + 2 < bytes.size()) {
                length = ((first - 192u) << 8) + byte(at + 2) + 192u;
                header = 3;
            } else if (first == 255 && at + 5 < bytes.size()) {
                length = (std::uint64_t{byte(at + 2)} << 24) | (byte(at + 3) << 16) |
                         (byte(at + 4) << 8) | byte(at + 5);
                header = 6;
            } else {
                return {}; // partial lengths: not in a signature
            }
        } else { // the old format
            tag = (head >> 2) & 0x0f;
            const unsigned sizes[] = {1, 2, 4, 0};
            const unsigned size = sizes[head & 3];
            if (size == 0 || at + size >= bytes.size())
                return {};
            for (unsigned i = 0; i < size; ++i)
                length = (length << 8) | byte(at + 1 + i);
            header = 1 + size;
        }
        if (length > bytes.size() - at - header)
            return {};
        at += header + static_cast<std::size_t>(length);
        if (tag == 2 && ++count == keep)
            cut = at;
    }
    result.count = count;
    result.first = count > keep ? bytes.substr(0, cut) : signature;
    return result;
}

} // namespace signature_parts

} // namespace mail
