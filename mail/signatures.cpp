#include "signatures.h"

#include <gmime/gmime.h>
#include <gpgme.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>

#include "input_file.h"
#include "mail_source.h"
#include "mime_part.h"
#include "private_gnupg.h"
#include "text_domain.h"

namespace mail {

namespace {

struct GObjectUnref {
    void operator()(void* object) const { g_object_unref(object); }
};
template <class T> using Ref = std::unique_ptr<T, GObjectUnref>;

void InitGMime() {
    static std::once_flag s_once;
    std::call_once(s_once, [] {
        g_mime_init();
        gpgme_check_version(nullptr);
    });
}

struct GpgmeRelease {
    void operator()(gpgme_ctx_t context) const { gpgme_release(context); }
};
using GpgmeContext = std::unique_ptr<std::remove_pointer_t<gpgme_ctx_t>, GpgmeRelease>;

struct GpgmeDataRelease {
    void operator()(gpgme_data_t data) const { gpgme_data_release(data); }
};
using GpgmeData = std::unique_ptr<std::remove_pointer_t<gpgme_data_t>, GpgmeDataRelease>;

struct GpgmeKeyRelease {
    void operator()(gpgme_key_t key) const { gpgme_key_unref(key); }
};
using GpgmeKey = std::unique_ptr<std::remove_pointer_t<gpgme_key_t>, GpgmeKeyRelease>;

// Calls `expire` on a thread of its own once `ms` have passed, unless Stop
// came first. Without a thread to be had nothing expires.
class Deadline {
public:
    Deadline(unsigned ms, std::function<void()> expire) {
        try {
            m_thread = std::thread([this, ms, expire = std::move(expire)] {
                std::unique_lock lock(m_mutex);
                if (!m_wake.wait_for(lock, std::chrono::milliseconds(ms),
                                     [this] { return m_stop; })) {
                    m_expired = true;
                    lock.unlock();
                    expire();
                }
            });
        } catch (const std::system_error&) {
        }
    }
    ~Deadline() { Stop(); }
    Deadline(const Deadline&) = delete;
    Deadline& operator=(const Deadline&) = delete;

    // True when the time ran out first.
    bool Stop() {
        {
            const std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        if (m_thread.joinable())
            m_thread.join();
        return m_expired;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
    bool m_expired = false;
    std::thread m_thread;
};

// GnuPG's texts, made valid UTF-8 for display: a user id is whatever the
// key's maker wrote.
std::string Text(const char* text) {
    if (!text)
        return {};
    gchar* valid = g_utf8_make_valid(text, -1);
    std::string result = valid;
    g_free(valid);
    return result;
}

int HexValue(char c) {
    return g_ascii_xdigit_value(c);
}

// The CN of a subject such as "CN=Bob Example,O=Quor" (RFC 4514, as GnuPG
// writes it): the name of a certificate's owner; "" without one.
std::string CommonName(const std::string& subject) {
    std::size_t at = 0;
    while (at < subject.size()) {
        const std::size_t equals = subject.find('=', at);
        if (equals == std::string::npos)
            break;
        std::string type = subject.substr(at, equals - at);
        type.erase(0, type.find_first_not_of(' '));
        std::string value;
        std::size_t i = equals + 1;
        for (; i < subject.size() && subject[i] != ',' && subject[i] != '+'; ++i) {
            if (subject[i] != '\\' || i + 1 == subject.size()) {
                value += subject[i];
            } else if (i + 2 < subject.size() && HexValue(subject[i + 1]) >= 0 &&
                       HexValue(subject[i + 2]) >= 0) {
                value +=
                    static_cast<char>(HexValue(subject[i + 1]) * 16 + HexValue(subject[i + 2]));
                i += 2;
            } else {
                value += subject[++i];
            }
        }
        // A value written "#..." is the encoded form: not a readable name.
        if (!g_ascii_strcasecmp(type.c_str(), "CN") && !value.empty() && value[0] != '#')
            return Text(value.c_str());
        at = i + 1;
    }
    return {};
}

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

// True when a crypto context for `protocol` can be made (GMime was built with
// crypto support) and GnuPG's engine for the kind is installed.
bool CanCheck(const char* protocol, SignatureKind kind) {
    Ref<GMimeCryptoContext> context(g_mime_crypto_context_new(protocol));
    return context != nullptr &&
           gpgme_engine_check_version(kind == SignatureKind::Smime
                                          ? GPGME_PROTOCOL_CMS
                                          : GPGME_PROTOCOL_OpenPGP) == GPG_ERR_NO_ERROR;
}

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

std::string Reason(SignatureKind kind, SignatureState state) {
    using platform::Translate;
    const bool smime = kind == SignatureKind::Smime;
    switch (state) {
    case SignatureState::Good:
        return Translate("The signature is valid.");
    case SignatureState::Untrusted:
        return smime ? Translate("The signature matches, but the signer's certificate is not "
                                 "trusted.")
                     : Translate("The signature matches, but the signer's key is not trusted.");
    case SignatureState::UnknownKey:
        return smime ? Translate("The signer's certificate is not known, so the signature "
                                 "cannot be checked.")
                     : Translate("The signer's key is not in your keyring, so the signature "
                                 "cannot be checked.");
    case SignatureState::Bad:
        return Translate("The signature does not match: the message was changed after it was "
                         "signed.");
    case SignatureState::Expired:
        return smime ? Translate("The signature or the signer's certificate has expired.")
                     : Translate("The signature or the signer's key has expired.");
    case SignatureState::Revoked:
        return smime ? Translate("The signer's certificate has been revoked.")
                     : Translate("The signer's key has been revoked.");
    case SignatureState::NoSupport:
        if (kind == SignatureKind::Other)
            return Translate("Signatures of this kind cannot be checked.");
        return smime ? Translate("S/MIME signatures cannot be checked: gpgsm (GnuPG) is not "
                                 "installed.")
                     : Translate("OpenPGP signatures cannot be checked: GnuPG is not "
                                 "installed.");
    case SignatureState::NotChecked:
        return Translate("The signed part is too large to be checked.");
    case SignatureState::TimedOut:
        return Translate("The check took too long and was stopped.");
    case SignatureState::Error:
        break;
    }
    return Translate("The signature could not be checked.");
}

SignatureState StateOf(gpgme_sigsum_t summary, gpgme_error_t status) {
    const auto has = [summary](int flags) { return (summary & flags) != 0; };
    if (has(GPGME_SIGSUM_KEY_REVOKED))
        return SignatureState::Revoked;
    if (has(GPGME_SIGSUM_KEY_EXPIRED | GPGME_SIGSUM_SIG_EXPIRED))
        return SignatureState::Expired;
    if (has(GPGME_SIGSUM_RED) || gpgme_err_code(status) == GPG_ERR_BAD_SIGNATURE)
        return SignatureState::Bad;
    if (has(GPGME_SIGSUM_KEY_MISSING) || gpgme_err_code(status) == GPG_ERR_NO_PUBKEY)
        return SignatureState::UnknownKey;
    if (has(GPGME_SIGSUM_SYS_ERROR))
        return SignatureState::Error;
    if (has(GPGME_SIGSUM_VALID | GPGME_SIGSUM_GREEN))
        return SignatureState::Good;
    // The content matches, but nothing vouches for the key or its chain.
    return SignatureState::Untrusted;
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

// The bytes of a GMime stream, from its start.
std::string StreamBytes(GMimeStream* stream) {
    GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(stream));
    return bytes ? std::string(reinterpret_cast<const char*>(bytes->data), bytes->len)
                 : std::string();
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

// The packets of an OpenPGP signature (armored or binary): the bytes of its
// first `keep` signature packets and how many it holds in all. `count` is 0
// when the signature cannot be taken apart here; GnuPG then gets it whole.
struct SignaturePackets {
    std::string first;
    unsigned count = 0;
};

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

// What GnuPG said of one signed part.
struct Verification {
    std::vector<SignatureCheck> checks; // the first `keep` signatures
    unsigned count = 0;                 // the signatures it holds
    bool timedOut = false;
    std::string error; // GnuPG's words when it gave no result
    std::string plain; // the signed bytes of an opaque signature
};

// An address as GnuPG gives it: X.509 user ids write it "<addr>".
std::string Address(const char* email) {
    std::string address = Text(email);
    if (address.size() >= 2 && address.front() == '<' && address.back() == '>')
        address = address.substr(1, address.size() - 2);
    return address;
}

void ReadSigner(gpgme_ctx_t context, const char* fingerprint, SignatureKind kind,
                SignatureCheck& check) {
    check.signer.fingerprint = Text(fingerprint);
    gpgme_key_t found = nullptr;
    if (!fingerprint || gpgme_get_key(context, fingerprint, &found, 0) != GPG_ERR_NO_ERROR ||
        !found)
        return;
    const GpgmeKey key(found);
    Signer& signer = check.signer;
    for (gpgme_user_id_t uid = key->uids; uid; uid = uid->next) {
        if (signer.name.empty() && uid->name && *uid->name)
            signer.name = Text(uid->name);
        const std::string address = uid->email ? Address(uid->email) : std::string();
        if (signer.email.empty())
            signer.email = address;
        if (signer.userId.empty() && uid->uid && *uid->uid)
            signer.userId = Text(uid->uid);
        if (!address.empty())
            signer.addresses.push_back(address);
    }
    for (gpgme_subkey_t subkey = key->subkeys; subkey; subkey = subkey->next)
        if (subkey->can_sign && subkey->keyid) {
            signer.keyId = Text(subkey->keyid);
            break;
        }
    if (signer.name.empty() && kind == SignatureKind::Smime)
        signer.name = CommonName(signer.userId);
    check.revocationUnchecked = kind == SignatureKind::Smime;
}

// Checks `signature` over `content`, or, without content, an opaque
// signature whose signed bytes come back in `plain`, in the private home;
// stopped after `timeoutMs`.
Verification Verify(const PrivateGnupgHome& home, SignatureKind kind, const std::string* content,
                    const std::string& signature, unsigned keep, unsigned timeoutMs) {
    Verification result;
    if (PrivateGnupgHome::Closing()) {
        result.error = "the program is ending";
        return result;
    }
    if (kind == SignatureKind::Smime)
        home.AddSystemRoots();
    const gpgme_protocol_t protocol =
        kind == SignatureKind::Smime ? GPGME_PROTOCOL_CMS : GPGME_PROTOCOL_OpenPGP;
    gpgme_ctx_t made = nullptr;
    if (gpgme_error_t error = gpgme_new(&made)) {
        result.error = Text(gpgme_strerror(error));
        return result;
    }
    const GpgmeContext context(made);
    gpgme_set_protocol(made, protocol);
    gpgme_ctx_set_engine_info(made, protocol, nullptr, home.dir().c_str());
    gpgme_set_offline(made, 1);
    gpgme_set_pinentry_mode(made, GPGME_PINENTRY_MODE_CANCEL);
    gpgme_data_t sig = nullptr;
    gpgme_data_t text = nullptr;
    gpgme_data_t plain = nullptr;
    gpgme_data_new_from_mem(&sig, signature.data(), signature.size(), 0);
    const GpgmeData sigData(sig);
    if (content)
        gpgme_data_new_from_mem(&text, content->data(), content->size(), 0);
    else
        gpgme_data_new(&plain);
    const GpgmeData textData(text);
    GpgmeData plainData(plain);
    if (!sig || (content ? !text : !plain)) {
        result.error = "out of memory";
        return result;
    }
    // The engine is killed when the time runs out: GPGME then sees its pipes
    // close and returns.
    Deadline deadline(timeoutMs, [&home, made] {
        gpgme_cancel_async(made);
        home.KillProcesses();
    });
    const gpgme_error_t error = gpgme_op_verify(made, sig, text, plain);
    gpgme_verify_result_t verified = error ? nullptr : gpgme_op_verify_result(made);
    for (gpgme_signature_t s = verified ? verified->signatures : nullptr; s; s = s->next) {
        ++result.count;
        if (result.checks.size() >= keep)
            continue;
        SignatureCheck check;
        check.kind = kind;
        check.state = StateOf(s->summary, s->status);
        check.created = s->timestamp;
        ReadSigner(made, s->fpr, kind, check);
        result.checks.push_back(std::move(check));
    }
    if (deadline.Stop()) {
        result = {};
        result.timedOut = true;
        return result;
    }
    if (error)
        result.error = Text(gpgme_strerror(error));
    if (plainData) {
        std::size_t length = 0;
        char* bytes = gpgme_data_release_and_get_mem(plainData.release(), &length);
        if (bytes)
            result.plain.assign(bytes, length);
        gpgme_free(bytes);
    }
    return result;
}

class Checker {
public:
    Checker(const SecurityLimits& limits, MailSecurity& result)
        : m_limits(limits), m_result(result) {}

    void Walk(GMimeObject* root) {
        // Depth first, in the order of the mail; attached mails stay closed.
        std::vector<std::pair<GMimeObject*, unsigned>> pending{{root, 0}};
        while (!pending.empty()) {
            auto [object, depth] = pending.back();
            pending.pop_back();
            if (GMIME_IS_MULTIPART_SIGNED(object))
                CheckSigned(GMIME_MULTIPART_SIGNED(object));
            else if (GMIME_IS_APPLICATION_PKCS7_MIME(object))
                CheckPkcs7(GMIME_APPLICATION_PKCS7_MIME(object));
            if (GMIME_IS_MULTIPART(object) && depth < kMaxMultipartDepth) {
                auto* multipart = GMIME_MULTIPART(object);
                for (int i = g_mime_multipart_get_count(multipart); i-- > 0;)
                    pending.emplace_back(g_mime_multipart_get_part(multipart, i), depth + 1);
            }
        }
    }

private:
    unsigned Room() const {
        const std::size_t shown = m_result.signatures.size();
        return shown < m_limits.maxShown ? static_cast<unsigned>(m_limits.maxShown - shown) : 0;
    }

    void Add(SignatureCheck check) {
        if (Room() == 0) {
            ++m_result.notShown;
            return;
        }
        check.part = m_part;
        m_result.signatures.push_back(std::move(check));
    }

    // One record for a part that gives no signature.
    void AddPlain(SignatureKind kind, SignatureState state, std::string detail = {},
                  std::string reason = {}) {
        SignatureCheck check;
        check.kind = kind;
        check.state = state;
        check.reason = reason.empty() ? Reason(kind, state) : std::move(reason);
        check.detail = std::move(detail);
        Add(std::move(check));
    }

    // False, with the record made, when the part may not be checked.
    bool WithinLimits(SignatureKind kind, std::uint64_t bytes) {
        if (m_checked >= m_limits.maxSignedParts) {
            AddPlain(kind, SignatureState::NotChecked, {},
                     platform::Translate("The mail has too many signed parts: this one was not "
                                         "checked."));
            return false;
        }
        if (bytes > m_limits.maxSignedBytes || bytes > m_limits.maxTotalBytes - m_totalBytes) {
            AddPlain(kind, SignatureState::NotChecked);
            return false;
        }
        if (Room() == 0) {
            ++m_result.notShown;
            return false;
        }
        ++m_checked;
        m_totalBytes += bytes;
        return true;
    }

    const PrivateGnupgHome& Home() {
        if (!m_home)
            m_home = std::make_unique<PrivateGnupgHome>();
        return *m_home;
    }

    void CheckSigned(GMimeMultipartSigned* signedPart) {
        GMimeObject* object = GMIME_OBJECT(signedPart);
        const char* protocol =
            g_mime_content_type_get_parameter(g_mime_object_get_content_type(object), "protocol");
        const SignatureKind kind = KindOfProtocol(protocol);
        Finish([&] {
            if (kind == SignatureKind::Other) {
                AddPlain(kind, SignatureState::NoSupport, Text(protocol));
                return;
            }
            auto* multipart = GMIME_MULTIPART(signedPart);
            if (g_mime_multipart_get_count(multipart) != 2) {
                AddPlain(kind, SignatureState::Error, "multipart/signed without exactly two parts");
                return;
            }
            GMimeObject* content = g_mime_multipart_get_part(multipart, 0);
            GMimeObject* signature = g_mime_multipart_get_part(multipart, 1);
            if (!GMIME_IS_PART(signature) || KindOfType(signature) != kind) {
                AddPlain(kind, SignatureState::Error, "the second part is no signature");
                return;
            }
            if (StoredBytes(signature) > m_limits.maxSignatureBytes) {
                AddPlain(kind, SignatureState::NotChecked);
                return;
            }
            if (!CanCheck(protocol, kind)) {
                AddPlain(kind, SignatureState::NoSupport);
                return;
            }
            if (!WithinLimits(kind, StoredBytes(content)))
                return;
            const std::string signed_ = CanonicalContent(content);
            std::string sig = DecodedContent(GMIME_PART(signature));
            // Only as many OpenPGP signatures are checked as can be shown.
            unsigned beyond = 0;
            if (kind == SignatureKind::OpenPgp) {
                SignaturePackets packets = FirstSignatures(sig, std::max(Room(), 1u));
                if (packets.count > Room() && Room() > 0) {
                    beyond = packets.count - Room();
                    sig = std::move(packets.first);
                }
            }
            Verification verification =
                Verify(Home(), kind, &signed_, sig, Room(), m_limits.timeoutMs);
            if (verification.count > 0)
                verification.count += beyond;
            AddVerification(kind, std::move(verification));
        });
    }

    void CheckPkcs7(GMimeApplicationPkcs7Mime* pkcs7) {
        if (g_mime_application_pkcs7_mime_get_smime_type(pkcs7) !=
            GMIME_SECURE_MIME_TYPE_SIGNED_DATA)
            return;
        const SignatureKind kind = SignatureKind::Smime;
        Finish([&] {
            if (!CanCheck("application/pkcs7-signature", kind)) {
                AddPlain(kind, SignatureState::NoSupport);
                return;
            }
            if (!WithinLimits(kind, StoredBytes(GMIME_OBJECT(pkcs7))))
                return;
            Verification verification =
                Verify(Home(), kind, nullptr, DecodedContent(GMIME_PART(pkcs7)), Room(),
                       m_limits.timeoutMs);
            if (verification.count > 0 && m_part < m_result.signedParts.size() &&
                m_result.signedParts[m_part].opaque)
                m_result.signedParts[m_part].content = std::move(verification.plain);
            AddVerification(kind, std::move(verification));
        });
    }

    template <class Body> void Finish(Body&& body) {
        body();
        ++m_part;
    }

    void AddVerification(SignatureKind kind, Verification verification) {
        if (verification.timedOut) {
            const unsigned seconds = (m_limits.timeoutMs + 999) / 1000;
            gchar* reason = g_strdup_printf(
                platform::Translate("The check took longer than %u seconds and was stopped."),
                seconds);
            AddPlain(kind, SignatureState::TimedOut, {}, reason);
            g_free(reason);
            return;
        }
        if (verification.count == 0) {
            AddPlain(kind, SignatureState::Error, std::move(verification.error));
            return;
        }
        for (SignatureCheck& check : verification.checks) {
            check.reason = Reason(kind, check.state);
            Add(std::move(check));
        }
        m_result.notShown += verification.count - static_cast<unsigned>(verification.checks.size());
    }

    const SecurityLimits& m_limits;
    MailSecurity& m_result;
    std::unique_ptr<PrivateGnupgHome> m_home; // made for the first check
    unsigned m_part = 0;
    unsigned m_checked = 0;
    std::uint64_t m_totalBytes = 0;
};

} // namespace

MailSecurity CheckMailSecurity(const std::string& path, const MimePart& root,
                               const SecurityLimits& limits) {
    MailSecurity result;
    std::unique_ptr<platform::InputFile> file = platform::InputFile::Open(path);
    if (!file)
        return result;
    result.opened = true;
    Survey(root, result);
    if (result.signedParts.empty())
        return result;
    // Signed parts that cannot be checked each get one record, as many as
    // are shown.
    const auto none = [&](SignatureState state, const std::string& reason) {
        for (unsigned i = 0; i < result.signedParts.size(); ++i) {
            if (result.signatures.size() >= limits.maxShown) {
                ++result.notShown;
                continue;
            }
            SignatureCheck check;
            check.kind = result.signedParts[i].kind;
            check.state = state;
            check.reason = reason;
            check.part = i;
            result.signatures.push_back(std::move(check));
        }
        return result;
    };
    if (!FewParts(*file, limits.maxParts))
        return none(SignatureState::NotChecked,
                    platform::Translate("The mail has too many parts for its signatures to be "
                                        "checked."));
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (fd >= 0)
            ::close(fd);
        return none(SignatureState::Error, Reason(SignatureKind::Other, SignatureState::Error));
    }
    InitGMime();
    // The stream owns the descriptor; the parse sees no more than the file
    // held when the tree was read.
    const auto size = std::min<std::uint64_t>(static_cast<std::uint64_t>(st.st_size), file->Size());
    Ref<GMimeStream> stream(g_mime_stream_fs_new(fd));
    Ref<GMimeStream> bounded(g_mime_stream_substream(stream.get(), 0, static_cast<gint64>(size)));
    Ref<GMimeParser> parser(g_mime_parser_new_with_stream(bounded.get()));
    Ref<GMimeMessage> message(g_mime_parser_construct_message(parser.get(), nullptr));
    GMimeObject* top = message ? g_mime_message_get_mime_part(message.get()) : nullptr;
    if (!top)
        return none(SignatureState::Error, Reason(SignatureKind::Other, SignatureState::Error));
    if (InternetAddressList* from = g_mime_message_get_from(message.get())) {
        for (int i = 0; i < internet_address_list_length(from); ++i) {
            InternetAddress* address = internet_address_list_get_address(from, i);
            if (INTERNET_ADDRESS_IS_MAILBOX(address))
                if (const char* addr =
                        internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(address));
                    addr && *addr)
                    result.fromAddresses.push_back(Text(addr));
        }
    }
    Checker(limits, result).Walk(top);
    return result;
}

bool SignerIsSender(const Signer& signer, const std::vector<std::string>& fromAddresses) {
    // A key or certificate not known here names nobody; one that names no
    // address is no sender's.
    if (fromAddresses.empty() || (signer.userId.empty() && signer.addresses.empty()))
        return true;
    for (const std::string& from : fromAddresses)
        for (const std::string& address : signer.addresses)
            if (IEquals(address, from.c_str()))
                return true;
    return false;
}

MailSecurity CheckMailSecurity(const std::string& path, const SecurityLimits& limits) {
    MailSource source;
    if (!source.Open(path) || !source.Parse())
        return {};
    return CheckMailSecurity(path, source.root, limits);
}

const char* SignatureKindName(SignatureKind kind) {
    switch (kind) {
    case SignatureKind::OpenPgp:
        return "OpenPGP";
    case SignatureKind::Smime:
        return "S/MIME";
    case SignatureKind::Other:
        break;
    }
    return "";
}

std::string SignatureStateTitle(SignatureState state) {
    using platform::TranslateIn;
    switch (state) {
    case SignatureState::Good:
        return TranslateIn("signature state", "Good signature");
    case SignatureState::Untrusted:
        return TranslateIn("signature state", "Not trusted");
    case SignatureState::UnknownKey:
        return TranslateIn("signature state", "Unknown signer");
    case SignatureState::Bad:
        return TranslateIn("signature state", "Bad signature");
    case SignatureState::Expired:
        return TranslateIn("signature state", "Expired");
    case SignatureState::Revoked:
        return TranslateIn("signature state", "Revoked");
    case SignatureState::NoSupport:
        return TranslateIn("signature state", "Cannot be checked");
    case SignatureState::NotChecked:
        return TranslateIn("signature state", "Not checked");
    case SignatureState::TimedOut:
        return TranslateIn("signature state", "Timed out");
    case SignatureState::Error:
        break;
    }
    return TranslateIn("signature state", "Check failed");
}

std::string SignerText(const Signer& signer) {
    if (!signer.name.empty() && !signer.email.empty())
        return signer.name + " <" + signer.email + ">";
    for (const std::string* text :
         {&signer.email, &signer.userId, &signer.name, &signer.keyId, &signer.fingerprint})
        if (!text->empty())
            return *text;
    return {};
}

std::string EncryptedMessageText() {
    return platform::Translate("This message is encrypted");
}

} // namespace mail
