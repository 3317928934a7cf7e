// The check of a mail's signatures: what the parsed tree holds, then GMime's
// parse of the file walked part by part, each signed part checked within
// the limits.
#include "signatures.h"

#include "signature_parts.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <utility>

#include "input_file.h"
#include "mail_source.h"
#include "mime_part.h"
#include "private_gnupg.h"
#include "text_domain.h"

namespace mail {

using namespace signature_parts;

namespace {

// Walks GMime's tree and adds the outcome of each signed part to the result. m_part is both the
// running number of the signed part and the index into signedParts, which is filled before the
// walk, so the walk has to meet the same signed parts in the same order. The limits and the result
// are held by reference and must outlive the object.
class Checker {
public:
    Checker(const SecurityLimits& limits, MailSecurity& result)
        : m_limits(limits), m_result(result) {}

    // Uses a stack of its own instead of recursion, so deep nesting cannot exhaust the call stack.
    // A signed multipart is checked and then opened like any other multipart, so signed parts
    // nested in it get their own check.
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
            // A multipart at the depth limit is still checked if it is signed; only its children
            // are left out.
            if (GMIME_IS_MULTIPART(object) && depth < kMaxMultipartDepth) {
                auto* multipart = GMIME_MULTIPART(object);
                // Children are pushed last to first because the stack pops the newest entry: of
                // parts 0, 1, 2 part 0 comes off first, and its whole subtree is done before part
                // 1.
                for (int i = g_mime_multipart_get_count(multipart); i-- > 0;)
                    pending.emplace_back(g_mime_multipart_get_part(multipart, i), depth + 1);
            }
        }
    }

private:
    // How many more records fit. The comparison comes before the subtraction, so a full list gives
    // 0 instead of wrapping round.
    unsigned Room() const {
        const std::size_t shown = m_result.signatures.size();
        return shown < m_limits.maxShown ? static_cast<unsigned>(m_limits.maxShown - shown) : 0;
    }

    // Sole way into the list for this class: it stamps the current part number on the record, or
    // counts the record in notShown once the list is full.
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
        // Accepted parts keep m_totalBytes at or below maxTotalBytes, so the subtraction cannot
        // wrap. With the default limits, two parts of 30 MiB leave 4 MiB, and a third of 5 MiB is
        // refused although it is below the limit for one part.
        if (bytes > m_limits.maxSignedBytes || bytes > m_limits.maxTotalBytes - m_totalBytes) {
            AddPlain(kind, SignatureState::NotChecked);
            return false;
        }
        // Without room for a record the check would be wasted work, so the part is only counted.
        // Past this point Room() is at least 1, which the callers use as the number of signatures
        // to keep.
        if (Room() == 0) {
            ++m_result.notShown;
            return false;
        }
        // Charged before the check runs, so a part that fails or times out uses up the budget too;
        // refused parts cost nothing.
        ++m_checked;
        m_totalBytes += bytes;
        return true;
    }

    // Made on first use and then shared by all later checks of this mail; a mail whose parts are
    // all turned down earlier never needs one.
    const PrivateGnupgHome& Home() {
        if (!m_home)
            m_home = std::make_unique<PrivateGnupgHome>();
        return *m_home;
    }

    // The cheap structural tests come first, and the budget is charged only when an engine for the
    // kind is there. Each early return has left exactly one record behind.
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
            // Guards the cast to GMimePart further down, and refuses a second part whose type
            // disagrees with the protocol named in the header.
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
            // Only the content counts against the budget, measured as stored; the signature part
            // has its own limit above.
            if (!WithinLimits(kind, StoredBytes(content)))
                return;
            const std::string signed_ = CanonicalContent(content);
            std::string sig = DecodedContent(GMIME_PART(signature));
            // Only as many OpenPGP signatures are checked as can be shown.
            unsigned beyond = 0;
            // With 20 signatures and room for 16, only the first 16 go to GnuPG and beyond becomes
            // 4.
            if (kind == SignatureKind::OpenPgp) {
                SignaturePackets packets = FirstSignatures(sig, std::max(Room(), 1u));
                if (packets.count > Room() && Room() > 0) {
                    beyond = packets.count - Room();
                    sig = std::move(packets.first);
                }
            }
            Verification verification =
                Verify(Home(), kind, &signed_, sig, Room(), m_limits.timeoutMs);
            // Adds the signatures cut off above back in, so that AddVerification counts them as
            // not shown: 16 + 4 = 20. A count of 0, also after a timeout, must stay 0, since it
            // selects the single failure record.
            if (verification.count > 0)
                verification.count += beyond;
            AddVerification(kind, std::move(verification));
        });
    }

    void CheckPkcs7(GMimeApplicationPkcs7Mime* pkcs7) {
        // Returns before Finish, so other S/MIME types, such as enveloped data, do not advance
        // m_part.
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
            // A null content marks the signature as opaque: the signed bytes are inside it and
            // come back in plain.
            Verification verification =
                Verify(Home(), kind, nullptr, DecodedContent(GMIME_PART(pkcs7)), Room(),
                       m_limits.timeoutMs);
            // Has to happen before the verification is moved into AddVerification.
            if (verification.count > 0 && m_part < m_result.signedParts.size() &&
                m_result.signedParts[m_part].opaque)
                m_result.signedParts[m_part].content = std::move(verification.plain);
            AddVerification(kind, std::move(verification));
        });
    }

    // Advances m_part once the body is done. The bodies are lambdas so that their early returns
    // still end up here; a part that skipped this would shift the numbers of all later ones.
    template <class Body> void Finish(Body&& body) {
        body();
        ++m_part;
    }

    void AddVerification(SignatureKind kind, Verification verification) {
        if (verification.timedOut) {
            // Rounds up to whole seconds, so that a short limit is not shown as 0: 5000 ms gives
            // 5, 1500 ms gives 2.
            const unsigned seconds = (m_limits.timeoutMs + 999) / 1000;
            gchar* reason = g_strdup_printf(
                platform::Translate("The check took longer than %u seconds and was stopped."),
                seconds);
            // AddPlain takes a std::string and so copies the text, which is why it can be freed
            // right after.
            AddPlain(kind, SignatureState::TimedOut, {}, reason);
            g_free(reason);
            return;
        }
        // No signature was read, so the part still gets one record, with the engine's error text,
        // if there is one, as its detail.
        if (verification.count == 0) {
            AddPlain(kind, SignatureState::Error, std::move(verification.error));
            return;
        }
        for (SignatureCheck& check : verification.checks) {
            check.reason = Reason(kind, check.state);
            Add(std::move(check));
        }
        // Adds the signatures that were counted but not kept. Those handed to Add are not in this
        // difference, so none is counted twice.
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

MailSecurity CheckMailSecurity(const MailFile& mail, const MimePart& root,
                               const SecurityLimits& limits) {
    MailSecurity result;
    std::unique_ptr<platform::InputFile> file = mail.Open();
    if (!file)
        return result;
    result.opened = true;
    Survey(root, result);
    // The earlier parse already shows there is nothing to check, so neither GMime nor GnuPG is
    // started.
    if (result.signedParts.empty())
        return result;
    // Signed parts that cannot be checked each get one record, as many as
    // are shown.
    const auto none = [&](SignatureState state, const std::string& reason) {
        // With 20 signed parts and maxShown at 16 this gives 16 records and a notShown of 4.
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
    // Must come before GMime's parse, whose memory grows with the number of parts.
    if (!FewParts(*file, limits.maxParts))
        return none(SignatureState::NotChecked,
                    platform::Translate("The mail has too many parts for its signatures to be "
                                        "checked."));
    // GMime reads the same open file: no second open of the mail.
    const int fd = file->DuplicateDescriptor();
    struct stat st {};
    // The stream does not own the descriptor yet, so this path closes it itself. Only a regular
    // file has an st_size that can bound the parse.
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (fd >= 0)
            ::close(fd);
        return none(SignatureState::Error, Reason(SignatureKind::Other, SignatureState::Error));
    }
    // Has to precede the first GMime call below and the GPGME calls made during the walk; repeated
    // calls do nothing.
    InitGMime();
    // The stream owns the descriptor; the parse sees no more than the file
    // held when the tree was read.
    const auto size = std::min<std::uint64_t>(static_cast<std::uint64_t>(st.st_size), file->Size());
    Ref<GMimeStream> stream(g_mime_stream_fs_new(fd));
    Ref<GMimeStream> bounded(g_mime_stream_substream(stream.get(), 0, static_cast<gint64>(size)));
    Ref<GMimeParser> parser(g_mime_parser_new_with_stream(bounded.get()));
    Ref<GMimeMessage> message(g_mime_parser_construct_message(parser.get(), nullptr));
    // Borrowed from the message, which therefore has to live until the walk is over.
    GMimeObject* top = message ? g_mime_message_get_mime_part(message.get()) : nullptr;
    if (!top)
        return none(SignatureState::Error, Reason(SignatureKind::Other, SignatureState::Error));
    if (InternetAddressList* from = g_mime_message_get_from(message.get())) {
        for (int i = 0; i < internet_address_list_length(from); ++i) {
            InternetAddress* address = internet_address_list_get_address(from, i);
            // Only plain mailboxes are taken; a group entry in From is skipped along with its
            // members.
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

// One match between any From address and any signer address is enough. For a key that was not
// found only the fingerprint is set, so the result is true: it means that nothing contradicts the
// sender, not that the signer was identified.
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

// An unreadable or unparsable file gives the default result, with opened false. The source stays
// alive through the call because its root is passed by reference.
MailSecurity CheckMailSecurity(const std::string& path, const SecurityLimits& limits) {
    MailSource source;
    if (!source.Open(path) || !source.Parse())
        return {};
    return CheckMailSecurity(path, source.root, limits);
}

} // namespace mail
