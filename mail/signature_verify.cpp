// The check of one signature with GnuPG through GPGME: offline, in the
// check's private home, stopped when it takes too long; the signer as the
// key or certificate names it.
#include "signature_parts.h"

#include "private_gnupg.h"

#include <gpgme.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>

namespace mail {

namespace signature_parts {

namespace {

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

} // namespace

void InitGMime() {
    static std::once_flag s_once;
    std::call_once(s_once, [] {
        g_mime_init();
        gpgme_check_version(nullptr);
    });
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

} // namespace signature_parts

} // namespace mail
