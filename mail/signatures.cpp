#include "signatures.h"

#include <gmime/gmime.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <mutex>
#include <utility>

#include "mime_part.h"
#include "text_domain.h"

namespace mail {

namespace {

struct GObjectUnref {
    void operator()(void* object) const { g_object_unref(object); }
};
template <class T> using Ref = std::unique_ptr<T, GObjectUnref>;

struct ErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

void InitGMime() {
    static std::once_flag s_once;
    std::call_once(s_once, [] { g_mime_init(); });
}

std::string Text(const char* text) {
    return text ? text : "";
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

// True when a crypto context for `protocol` can be made: GMime was built with
// crypto support and GnuPG's engine for the kind is installed.
bool CanCheck(const char* protocol) {
    Ref<GMimeCryptoContext> context(g_mime_crypto_context_new(protocol));
    return context != nullptr;
}

// The bytes of the bodies below `object` as they stand in the file, without
// writing them out: the size that a check would take into memory, less the
// headers and boundaries.
std::uint64_t StoredBytes(GMimeObject* object) {
    std::uint64_t total = 0;
    std::vector<GMimeObject*> pending{object};
    while (!pending.empty()) {
        GMimeObject* current = pending.back();
        pending.pop_back();
        if (GMIME_IS_MULTIPART(current)) {
            auto* multipart = GMIME_MULTIPART(current);
            const int count = g_mime_multipart_get_count(multipart);
            for (int i = 0; i < count; ++i)
                pending.push_back(g_mime_multipart_get_part(multipart, i));
        } else if (GMIME_IS_MESSAGE_PART(current)) {
            GMimeMessage* message = g_mime_message_part_get_message(GMIME_MESSAGE_PART(current));
            if (message && g_mime_message_get_mime_part(message))
                pending.push_back(g_mime_message_get_mime_part(message));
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
    case SignatureState::Error:
        break;
    }
    return Translate("The signature could not be checked.");
}

SignatureState StateOf(GMimeSignatureStatus status) {
    const auto has = [status](int flags) { return (status & flags) != 0; };
    if (has(GMIME_SIGNATURE_STATUS_KEY_REVOKED))
        return SignatureState::Revoked;
    if (has(GMIME_SIGNATURE_STATUS_KEY_EXPIRED | GMIME_SIGNATURE_STATUS_SIG_EXPIRED))
        return SignatureState::Expired;
    if (has(GMIME_SIGNATURE_STATUS_RED))
        return SignatureState::Bad;
    if (has(GMIME_SIGNATURE_STATUS_KEY_MISSING))
        return SignatureState::UnknownKey;
    if (has(GMIME_SIGNATURE_STATUS_SYS_ERROR))
        return SignatureState::Error;
    if (has(GMIME_SIGNATURE_STATUS_VALID | GMIME_SIGNATURE_STATUS_GREEN))
        return SignatureState::Good;
    // The content matches, but nothing vouches for the key or its chain.
    return SignatureState::Untrusted;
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
            else if (GMIME_IS_MULTIPART_ENCRYPTED(object))
                NoteEncrypted(SignatureKind::OpenPgp);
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
    void NoteEncrypted(SignatureKind kind) {
        if (!m_result.encrypted)
            m_result.encryption = kind;
        m_result.encrypted = true;
    }

    // One record for a part that gives no signature.
    void AddPlain(SignatureKind kind, SignatureState state, std::string detail = {},
                  std::string reason = {}) {
        SignatureCheck check;
        check.kind = kind;
        check.state = state;
        check.reason = reason.empty() ? Reason(kind, state) : std::move(reason);
        check.detail = std::move(detail);
        check.part = m_part;
        m_result.signatures.push_back(std::move(check));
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
        ++m_checked;
        m_totalBytes += bytes;
        return true;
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
            if (!CanCheck(protocol)) {
                AddPlain(kind, SignatureState::NoSupport);
                return;
            }
            if (!WithinLimits(kind, StoredBytes(content)))
                return;
            GError* error = nullptr;
            // No flags: no key server lookups, no online certificate checks.
            Ref<GMimeSignatureList> list(
                g_mime_multipart_signed_verify(signedPart, GMIME_VERIFY_NONE, &error));
            AddList(kind, list.get(), ErrorPtr(error));
        });
    }

    void CheckPkcs7(GMimeApplicationPkcs7Mime* pkcs7) {
        switch (g_mime_application_pkcs7_mime_get_smime_type(pkcs7)) {
        case GMIME_SECURE_MIME_TYPE_ENVELOPED_DATA:
            NoteEncrypted(SignatureKind::Smime);
            return;
        case GMIME_SECURE_MIME_TYPE_SIGNED_DATA:
            break;
        default:
            return;
        }
        const SignatureKind kind = SignatureKind::Smime;
        Finish([&] {
            if (!CanCheck("application/pkcs7-signature")) {
                AddPlain(kind, SignatureState::NoSupport);
                return;
            }
            if (!WithinLimits(kind, StoredBytes(GMIME_OBJECT(pkcs7))))
                return;
            GError* error = nullptr;
            GMimeObject* entity = nullptr;
            Ref<GMimeSignatureList> list(
                g_mime_application_pkcs7_mime_verify(pkcs7, GMIME_VERIFY_NONE, &entity, &error));
            if (entity)
                g_object_unref(entity);
            AddList(kind, list.get(), ErrorPtr(error));
        });
    }

    template <class Body> void Finish(Body&& body) {
        body();
        ++m_part;
    }

    void AddList(SignatureKind kind, GMimeSignatureList* list, ErrorPtr error) {
        const int count = list ? g_mime_signature_list_length(list) : 0;
        if (count <= 0) {
            AddPlain(kind, SignatureState::Error, error ? Text(error->message) : std::string());
            return;
        }
        for (int i = 0; i < count; ++i) {
            GMimeSignature* signature = g_mime_signature_list_get_signature(list, i);
            SignatureCheck check;
            check.kind = kind;
            check.state = StateOf(g_mime_signature_get_status(signature));
            check.reason = Reason(kind, check.state);
            check.created = g_mime_signature_get_created64(signature);
            if (check.created < 0)
                check.created = 0;
            check.part = m_part;
            if (GMimeCertificate* cert = g_mime_signature_get_certificate(signature)) {
                check.signer.name = Text(g_mime_certificate_get_name(cert));
                check.signer.email = Text(g_mime_certificate_get_email(cert));
                check.signer.userId = Text(g_mime_certificate_get_user_id(cert));
                check.signer.keyId = Text(g_mime_certificate_get_key_id(cert));
                check.signer.fingerprint = Text(g_mime_certificate_get_fingerprint(cert));
            }
            m_result.signatures.push_back(std::move(check));
        }
    }

    const SecurityLimits& m_limits;
    MailSecurity& m_result;
    unsigned m_part = 0;
    unsigned m_checked = 0;
    std::uint64_t m_totalBytes = 0;
};

} // namespace

MailSecurity CheckMailSecurity(const std::string& path, const SecurityLimits& limits) {
    MailSecurity result;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return result;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return result;
    }
    InitGMime();
    // The stream owns the descriptor; the parse sees the file as it was opened.
    Ref<GMimeStream> file(g_mime_stream_fs_new(fd));
    Ref<GMimeStream> bounded(g_mime_stream_substream(file.get(), 0, st.st_size));
    Ref<GMimeParser> parser(g_mime_parser_new_with_stream(bounded.get()));
    Ref<GMimeMessage> message(g_mime_parser_construct_message(parser.get(), nullptr));
    if (!message)
        return result;
    result.opened = true;
    if (GMimeObject* root = g_mime_message_get_mime_part(message.get()))
        Checker(limits, result).Walk(root);
    return result;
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
