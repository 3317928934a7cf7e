/*
 * Finds out whether a mail file is encrypted or signed and turns what GMime and GnuPG say of its
 * signed parts into records for display. Survey goes through the already parsed tree first; a mail
 * without signed parts returns from there, before GMime reads it. Otherwise FewParts bounds the
 * number of parts, GMime parses the file again, and Checker walks that second tree, its methods
 * sharing the limits, the running totals and the current part number. InitGMime has to run before
 * the first GMime object is made. The functions at the end put kinds, states and signers into
 * words.
 */
#include "signatures.h"

#include <gmime/gmime.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <utility>

#include "input_file.h"
#include "mail_source.h"
#include "mime_part.h"
#include "text_domain.h"

namespace mail {

namespace {

// Lets a unique_ptr give up one GObject reference. unique_ptr does not call its deleter for null,
// so a GMime call that returned nothing needs no extra test.
struct GObjectUnref {
    void operator()(void* object) const { g_object_unref(object); }
};
// Only for pointers whose reference the caller owns, such as the result of a "_new" call. Parts,
// headers and certificates got from a GMime container are borrowed and stay raw pointers: wrapping
// one would drop a reference that belongs to the container.
template <class T> using Ref = std::unique_ptr<T, GObjectUnref>;

struct ErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

void InitGMime() {
    // Checks may run on several threads; call_once lets one of them do GMime's global set-up while
    // the others wait until it is finished.
    static std::once_flag s_once;
    std::call_once(s_once, [] { g_mime_init(); });
}

// GnuPG's texts, made valid UTF-8 for display: a user id is whatever the
// key's maker wrote.
std::string Text(const char* text) {
    if (!text)
        return {};
    // The -1 makes GLib read up to the terminating NUL. It returns a new buffer, which is copied
    // and then has to be released with g_free.
    gchar* valid = g_utf8_make_valid(text, -1);
    std::string result = valid;
    g_free(valid);
    return result;
}

// Gives 0 to 15, or -1 when `c` is no hexadecimal digit; CommonName needs the negative value to
// tell "\2C" from "\,".
int HexValue(char c) {
    return g_ascii_xdigit_value(c);
}

// The CN of a subject such as "CN=Bob Example,O=Quor" (RFC 4514, as GnuPG
// writes it): the name of a certificate's owner; "" without one.
std::string CommonName(const std::string& subject) {
    // `at` is the start of the next "type=value" pair. For "CN=Bob Example,O=Quor" the "=" is
    // found at 2, the value runs from 3 up to the comma at 14, and "Bob Example" is returned
    // without a look at the rest.
    std::size_t at = 0;
    while (at < subject.size()) {
        const std::size_t equals = subject.find('=', at);
        if (equals == std::string::npos)
            break;
        std::string type = subject.substr(at, equals - at);
        // Blanks after a separator belong to no type: in "O=Quor, CN=Bob" the second type is cut
        // out as " CN" and would not compare equal to "CN" with the blank left in.
        type.erase(0, type.find_first_not_of(' '));
        std::string value;
        std::size_t i = equals + 1;
        for (; i < subject.size() && subject[i] != ',' && subject[i] != '+'; ++i) {
            // An ordinary byte, or a backslash that ends the subject and so escapes nothing, is
            // taken as it is. Escaped bytes are consumed in the branches below, so an escaped ","
            // or "+" never reaches the loop condition and does not end the value.
            if (subject[i] != '\\' || i + 1 == subject.size()) {
                value += subject[i];
            } else if (i + 2 < subject.size() && HexValue(subject[i + 1]) >= 0 &&
                       HexValue(subject[i + 2]) >= 0) {
                // Two hexadecimal digits stand for one byte: "\2C" gives 2 * 16 + 12 = 44, a
                // comma. The loop's own step passes the backslash and the 2 added below passes
                // both digits.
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
        // Steps over the separator. After the last pair this is one past the subject's size, which
        // ends the loop.
        at = i + 1;
    }
    return {};
}

// Both trees are classified here, so a part gets the same kind from Survey and from Checker. A
// missing protocol arrives as null from GMime and as "" from Survey, and both give Other.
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
    // GMime builds this "type/subtype" string anew for the caller, hence the g_free once it has
    // been compared.
    gchar* type = g_mime_content_type_get_mime_type(g_mime_object_get_content_type(part));
    const SignatureKind kind = KindOfProtocol(type);
    g_free(type);
    return kind;
}

// True when a crypto context for `protocol` can be made: GMime was built with
// crypto support and GnuPG's engine for the kind is installed.
bool CanCheck(const char* protocol) {
    // The context is made only to see whether it can be, and is released on return; verification
    // does not use this one.
    Ref<GMimeCryptoContext> context(g_mime_crypto_context_new(protocol));
    return context != nullptr;
}

std::uint64_t Length(const char* text) {
    return text ? std::strlen(text) : 0;
}

std::uint64_t HeaderBytes(GMimeObject* object) {
    // An estimate to hold against the limits, not the exact size of the header block as written.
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
    // An explicit stack instead of recursion, so deep nesting in a mail uses heap memory and not
    // the call stack. The pointers are borrowed from the tree under `object`. The order of the
    // visits does not matter for a sum.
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
            // Attached mails are opened here, unlike in Checker::Walk: their bytes are part of
            // what an enclosing signature covers and so count towards its size.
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
            // GMime gives -1 for a length it cannot tell. Cast to unsigned, that would become a
            // huge number and spoil the total.
            if (length > 0)
                total += static_cast<std::uint64_t>(length);
        }
    }
    return total;
}

std::string Reason(SignatureKind kind, SignatureState state) {
    using platform::Translate;
    // Picks "certificate" or "key" in the sentences below. The texts for Good, Bad, NotChecked and
    // Error do not depend on the kind, so callers without one certain kind can pass Other with
    // Error.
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
    // The status is a set of flags and several can be set at once, so the order of the tests
    // decides which state is shown. The problem flags come before VALID and GREEN: a signature
    // marked valid whose key is revoked is reported as Revoked, not Good.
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

bool IEquals(const std::string& a, const char* b) {
    return !g_ascii_strcasecmp(a.c_str(), b);
}

// What the parsed tree holds: the encrypted parts (noted in `result`) and the
// kinds of its signed parts, below `root` and not inside attached mails.
std::vector<SignatureKind> Survey(const MimePart& root, MailSecurity& result) {
    std::vector<SignatureKind> signedParts;
    // Parts are popped from the back and children pushed in reverse, so they come out in the order
    // of the mail. The caller uses the position in `signedParts` as the part number, which makes
    // this order matter.
    std::vector<const MimePart*> pending{&root};
    while (!pending.empty()) {
        const MimePart& part = *pending.back();
        pending.pop_back();
        const FieldValue& type = part.contentType;
        std::string param;
        if (type.value == "multipart" && type.subtype == "signed") {
            // GetParam empties `param` when the parameter is missing. Such a part is still listed,
            // as Other, and so still gets a record.
            type.GetParam("protocol", param);
            signedParts.push_back(KindOfProtocol(param.c_str()));
        } else if (type.value == "multipart" && type.subtype == "encrypted") {
            type.GetParam("protocol", param);
            // Tested before the flag is set below, so that the kind of the first encrypted part
            // stays and later ones do not replace it.
            if (!result.encrypted)
                result.encryption = IEquals(param, "application/pgp-encrypted")
                                        ? SignatureKind::OpenPgp
                                        : SignatureKind::Other;
            result.encrypted = true;
        } else if (type.value == "application" &&
                   (type.subtype == "pkcs7-mime" || type.subtype == "x-pkcs7-mime")) {
            type.GetParam("smime-type", param);
            if (IEquals(param, "signed-data")) {
                signedParts.push_back(SignatureKind::Smime);
            } else if (IEquals(param, "enveloped-data") || IEquals(param, "authenveloped-data")) {
                if (!result.encrypted)
                    result.encryption = SignatureKind::Smime;
                result.encrypted = true;
            }
        }
        for (auto child = part.children.rbegin(); child != part.children.rend(); ++child)
            pending.push_back(&*child);
    }
    return signedParts;
}

// True when the file has at most `limit` lines that begin with "--" or with
// "Content-Type" (in any case; GMime takes blanks before the colon). Each part
// GMime's parser makes needs one of them, so this bounds the memory of its
// parse.
bool FewParts(platform::InputFile& file, unsigned limit) {
    static constexpr char kType[] = "content-type";
    static constexpr std::size_t kTypeLength = sizeof kType - 1;
    // Earlier reads may have left the handle anywhere; the count has to cover the whole file.
    file.Seek(0, platform::SeekOrigin::Begin);
    unsigned count = 0;
    char start[kTypeLength];
    for (;;) {
        std::size_t length = 0;
        // A line can arrive in several pieces, and only its first 12 bytes are kept. With
        // "Content-" and then "Type: a", 8 bytes are copied first and min(7, 12 - 8) = 4 after
        // that, which completes "Content-Type". Once 12 are held, `take` is 0 and the rest of the
        // line is passed over.
        const bool line = ReadBodyLinePieces(&file, [&](std::string_view piece) {
            const std::size_t take = std::min(piece.size(), kTypeLength - length);
            std::memcpy(start + length, piece.data(), take);
            length += take;
        });
        if (!line)
            return true;
        // `length` has to be tested first: `start` is not cleared between lines, so bytes beyond
        // it are left over from an earlier line or were never set.
        const bool delimiter = length >= 2 && start[0] == '-' && start[1] == '-';
        const bool header =
            length == kTypeLength && !g_ascii_strncasecmp(start, kType, kTypeLength);
        // A count equal to the limit still passes. With a limit of 10000 the 10001st matching line
        // ends the reading at once, without going through the rest of the file.
        if ((delimiter || header) && ++count > limit)
            return false;
    }
}

// Goes through GMime's tree and appends to `result` at least one record for each signed part it
// meets. It keeps references to the limits and the result, so both have to outlive it, and its
// counters hold for one mail: use a new object for each.
class Checker {
public:
    Checker(const SecurityLimits& limits, MailSecurity& result)
        : m_limits(limits), m_result(result) {}

    void Walk(GMimeObject* root) {
        // Depth first, in the order of the mail; attached mails stay closed.
        std::vector<std::pair<GMimeObject*, unsigned>> pending{{root, 0}};
        while (!pending.empty()) {
            // Copies the entry, because pop_back destroys the original on the next line.
            auto [object, depth] = pending.back();
            pending.pop_back();
            if (GMIME_IS_MULTIPART_SIGNED(object))
                CheckSigned(GMIME_MULTIPART_SIGNED(object));
            else if (GMIME_IS_APPLICATION_PKCS7_MIME(object))
                CheckPkcs7(GMIME_APPLICATION_PKCS7_MIME(object));
            // A signed multipart is opened too, after its own check, so signed parts nested in it
            // get their own records. At the depth limit a part is still checked, but its children
            // are not visited.
            if (GMIME_IS_MULTIPART(object) && depth < kMaxMultipartDepth) {
                auto* multipart = GMIME_MULTIPART(object);
                // Pushed last to first: of children A, B and C, A is popped next and everything
                // below it is done before B.
                for (int i = g_mime_multipart_get_count(multipart); i-- > 0;)
                    pending.emplace_back(g_mime_multipart_get_part(multipart, i), depth + 1);
            }
        }
    }

private:
    // One record for a part that gives no signature.
    void AddPlain(SignatureKind kind, SignatureState state, std::string detail = {},
                  std::string reason = {}) {
        // The signer and the creation time keep their empty defaults. Without a `reason` the
        // standard sentence for the kind and state is used.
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
        // `m_checked` counts parts let through, not parts met: unsupported, damaged or refused
        // ones use up nothing.
        if (m_checked >= m_limits.maxSignedParts) {
            AddPlain(kind, SignatureState::NotChecked, {},
                     platform::Translate("The mail has too many signed parts: this one was not "
                                         "checked."));
            return false;
        }
        // `m_totalBytes` never exceeds maxTotalBytes, because parts are added only after this
        // test; the subtraction therefore cannot wrap round. With the default limits, two parts of
        // 32 MiB use up the 64 MiB and a third with a single byte is refused. A refused part adds
        // nothing, so a smaller one after it may still fit.
        if (bytes > m_limits.maxSignedBytes || bytes > m_limits.maxTotalBytes - m_totalBytes) {
            AddPlain(kind, SignatureState::NotChecked);
            return false;
        }
        // Charged before GnuPG runs, so a check that fails counts as well.
        ++m_checked;
        m_totalBytes += bytes;
        return true;
    }

    void CheckSigned(GMimeMultipartSigned* signedPart) {
        GMimeObject* object = GMIME_OBJECT(signedPart);
        const char* protocol =
            g_mime_content_type_get_parameter(g_mime_object_get_content_type(object), "protocol");
        const SignatureKind kind = KindOfProtocol(protocol);
        // The tests run from cheap to costly, and each failure leaves one record and ends the
        // lambda. WithinLimits comes last before the verification because it charges the totals.
        Finish([&] {
            if (kind == SignatureKind::Other) {
                AddPlain(kind, SignatureState::NoSupport, Text(protocol));
                return;
            }
            auto* multipart = GMIME_MULTIPART(signedPart);
            // multipart/signed is defined as the signed content followed by its signature; the two
            // indexes below rely on this count.
            if (g_mime_multipart_get_count(multipart) != 2) {
                AddPlain(kind, SignatureState::Error, "multipart/signed without exactly two parts");
                return;
            }
            GMimeObject* content = g_mime_multipart_get_part(multipart, 0);
            GMimeObject* signature = g_mime_multipart_get_part(multipart, 1);
            // The signature part's own type has to agree with the protocol the multipart
            // announces; a PGP protocol with a PKCS #7 second part is reported as damaged.
            if (!GMIME_IS_PART(signature) || KindOfType(signature) != kind) {
                AddPlain(kind, SignatureState::Error, "the second part is no signature");
                return;
            }
            // The signature has its own limit and is not added to the total, which counts the
            // signed content only.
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
        // Enveloped and other PKCS #7 parts leave before Finish and take no part number. Survey
        // lists only signed-data too, which keeps the numbering of both walks alike.
        if (g_mime_application_pkcs7_mime_get_smime_type(pkcs7) !=
            GMIME_SECURE_MIME_TYPE_SIGNED_DATA)
            return;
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
            // Verification also hands over the entity found inside the signed data, with a
            // reference for the caller. Only the signatures are wanted, so it is released at once;
            // after a failure it can be null.
            if (entity)
                g_object_unref(entity);
            AddList(kind, list.get(), ErrorPtr(error));
        });
    }

    // Runs the check of one part and then moves on to the next number. The `return`s in a check
    // leave only the lambda passed in, so the number advances on every one of those paths.
    template <class Body> void Finish(Body&& body) {
        body();
        ++m_part;
    }

    // Takes over the error, if there is one, while the list stays the caller's. A part signed by
    // two people gives two records with the same part number.
    void AddList(SignatureKind kind, GMimeSignatureList* list, ErrorPtr error) {
        const int count = list ? g_mime_signature_list_length(list) : 0;
        // No list and an empty list both mean that nothing was verified; this has to become an
        // Error record, or the part would be missing from the result.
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
            // GMime gives a negative time when it has none; the records use 0 for that.
            if (check.created < 0)
                check.created = 0;
            check.part = m_part;
            if (GMimeCertificate* cert = g_mime_signature_get_certificate(signature)) {
                check.signer.name = Text(g_mime_certificate_get_name(cert));
                check.signer.email = Text(g_mime_certificate_get_email(cert));
                check.signer.userId = Text(g_mime_certificate_get_user_id(cert));
                check.signer.keyId = Text(g_mime_certificate_get_key_id(cert));
                check.signer.fingerprint = Text(g_mime_certificate_get_fingerprint(cert));
                // For S/MIME the user id is the certificate's subject, so its CN can stand in for
                // a missing name.
                if (check.signer.name.empty() && kind == SignatureKind::Smime)
                    check.signer.name = CommonName(check.signer.userId);
            }
            m_result.signatures.push_back(std::move(check));
        }
    }

    const SecurityLimits& m_limits;
    MailSecurity& m_result;
    // Number of the signed part being checked, from 0; Finish alone advances it.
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
    // Set as soon as the file opens, so it stays true when the checks below fail or are refused.
    result.opened = true;
    const std::vector<SignatureKind> signedParts = Survey(root, result);
    if (signedParts.empty())
        return result;
    // Signed parts that cannot be checked each get one record.
    const auto none = [&](SignatureState state, const std::string& reason) {
        // Used only before Checker has run, while `signatures` is still empty, so the records
        // cannot double up. The lambda returns a copy of `result`, which the caller passes on.
        for (unsigned i = 0; i < signedParts.size(); ++i) {
            SignatureCheck check;
            check.kind = signedParts[i];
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
    // O_NONBLOCK keeps the open from waiting for a writer if the path names a FIFO, and O_CLOEXEC
    // keeps the descriptor out of programs started later, such as GnuPG. The type is then tested
    // on the descriptor itself, so it holds for the very file that is parsed.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        // No stream owns the descriptor yet, so it has to be closed by hand here, and only here.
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
    // Borrowed from `message`, which has to stay alive until Walk is done.
    GMimeObject* top = message ? g_mime_message_get_mime_part(message.get()) : nullptr;
    if (!top)
        return none(SignatureState::Error, Reason(SignatureKind::Other, SignatureState::Error));
    Checker(limits, result).Walk(top);
    return result;
}

MailSecurity CheckMailSecurity(const std::string& path, const SecurityLimits& limits) {
    // `source` owns the tree and lives until the check returns; the result keeps nothing of it. A
    // failed open or parse gives an empty result with `opened` false.
    MailSource source;
    if (!source.Open(path) || !source.Parse())
        return {};
    return CheckMailSecurity(path, source.root, limits);
}

// The result is a string literal: never null, and not to be freed.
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
    // No default label, so a compiler can warn when a new state is left out. Error, and a value
    // outside the enumeration, end at the last return.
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
    // The order is the preference. The user id stands before the name, so a signer with both but
    // without an address is shown by the full user id.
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
