// Signatures and encryption of a mail file: GMime takes the mail apart and
// every signed part is checked with GnuPG through GPGME, offline, in a GnuPG
// home of the check's own and without asking anything; nothing is ever
// decrypted. Plain records for the window to show.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace mail {

class MailFile;

struct MimePart;

enum class SignatureKind {
    OpenPgp, // multipart/signed, protocol application/pgp-signature
    Smime,   // multipart/signed with application/(x-)pkcs7-signature, or
             // application/(x-)pkcs7-mime with smime-type=signed-data
    Other,   // multipart/signed with a protocol of any other kind
};

enum class SignatureState {
    Good,       // the content matches and the key or certificate is valid
    Untrusted,  // the content matches, but the key or certificate is not trusted
    UnknownKey, // the key or certificate that made it is not known here
    Bad,        // the content does not match the signature
    Expired,    // the signature, or the key or certificate that made it, has expired
    Revoked,    // the key or certificate that made it has been revoked
    NoSupport,  // nothing installed can check this kind (or the protocol is unknown)
    NotChecked, // left unchecked: beyond the limits below
    TimedOut,   // the check took longer than SecurityLimits::timeoutMs and was stopped
    Error,      // a damaged signed part, or the check itself failed
};

struct Signer {
    std::string name;        // the signer's name (S/MIME: the subject's CN); may be empty
    std::string email;       // the signer's address; may be empty
    std::string userId;      // OpenPGP "Name <addr>"; S/MIME the certificate's subject
    std::string keyId;       // the key id (OpenPGP) or certificate id GnuPG names
    std::string fingerprint; // of the key or certificate; the key id when unknown
    std::vector<std::string> addresses; // every address the key or certificate names
};

struct SignatureCheck {
    SignatureKind kind = SignatureKind::Other;
    SignatureState state = SignatureState::Error;
    Signer signer;            // empty fields when the signature gave no signer
    std::string reason;       // one short sentence in the user's language
    std::string detail;       // GMime's or GnuPG's own words on a failure (English); may be empty
    std::int64_t created = 0; // signing time, seconds since the epoch; 0 when unknown
    unsigned part = 0;        // which signed part (0, 1, ... in the order of the mail)
    // An S/MIME certificate's revocation is never looked up (that would go
    // out to the network): true for a signature whose certificate was found.
    bool revocationUnchecked = false;
};

// Where a signed part lies in the mail file: what it covers.
struct SignedPart {
    SignatureKind kind = SignatureKind::Other;
    // The signed content's body (multipart/signed: its first part; an opaque
    // S/MIME part: the part itself), as bytes of the file; a part whose body
    // starts within [begin, end) or at begin is covered.
    std::uint64_t begin = 0;
    std::uint64_t end = 0;
    bool opaque = false; // application/pkcs7-mime with smime-type=signed-data
    // Of an opaque part that verified: the signed entity (header and body, as
    // GnuPG gave it back), for the window to show.
    std::string content;
};

struct MailSecurity {
    bool opened = false;    // the file could be read as a mail
    bool encrypted = false; // it holds a multipart/encrypted or S/MIME enveloped part
    SignatureKind encryption = SignatureKind::Other; // the kind of the first such part
    // One record per signature, in the order of the mail; a signed part that
    // gives no signature (damaged, unsupported, not checked) gives one record.
    // At most SecurityLimits::maxShown records: the rest are counted.
    std::vector<SignatureCheck> signatures;
    unsigned notShown = 0;
    // The signed parts in the order of the mail (SignatureCheck::part).
    std::vector<SignedPart> signedParts;
    // The addresses of the mail's From field, once its signatures were
    // checked.
    std::vector<std::string> fromAddresses;
};

// True when the signer's key or certificate names one of the mail's From
// addresses (ASCII case ignored), or when there is nothing to compare (no From
// address, or a signer not known here).
bool SignerIsSender(const Signer& signer, const std::vector<std::string>& fromAddresses);

// Bounds for hostile mail. A signed part is checked with its content in
// memory, so at most maxSignedBytes of it (as written, before line ends are
// made CR LF); maxTotalBytes bounds the bytes checked for the whole mail and
// with it the time; at most maxSignedParts parts are checked. Parts beyond
// are reported NotChecked.
struct SecurityLimits {
    std::uint64_t maxSignedBytes = 32u << 20;
    std::uint64_t maxTotalBytes = 64u << 20;
    std::uint64_t maxSignatureBytes = 1u << 20; // the signature part itself
    unsigned maxSignedParts = 16;
    // GMime parses the whole mail, at some 2 KiB per part, when it has signed
    // parts: only when the mail has at most this many lines that can start a
    // part ("--..." or "Content-Type"); else its signed parts are NotChecked.
    unsigned maxParts = 10000;
    // Records kept per mail (signatures of all parts and unchecked parts).
    unsigned maxShown = 16;
    // Each signed part's check, GnuPG's key lookups included, is stopped
    // after this long.
    unsigned timeoutMs = 5000;
};

// Checks the mail file (a regular file, read up to the size it has when
// opened, through the handle of its load while it names the same file) whose parsed tree is `root`
// (MailSource::Parse): the tree says whether the mail is encrypted and whether it has signed parts;
// only then is the file parsed again by GMime and every signed part below its root checked, not
// those inside attached mails (message/rfc822). Keys come from copies of the user's GnuPG home
// (GNUPGHOME, else ~/.gnupg), which is never written; no network, no prompt, and every GnuPG
// process started for the check has ended on return. Blocks while GnuPG works: call it off the main
// loop. `opened` is false when the file cannot be read.
MailSecurity CheckMailSecurity(const MailFile& mail, const MimePart& root,
                               const SecurityLimits& limits = {});
// The same, parsing the file itself first.
MailSecurity CheckMailSecurity(const std::string& path, const SecurityLimits& limits = {});

// "OpenPGP" or "S/MIME" (names, not translated); "" for Other.
const char* SignatureKindName(SignatureKind kind);
// A short title for a badge ("Good signature", ...), in the user's language.
std::string SignatureStateTitle(SignatureState state);
// Who signed, for one line: "Name <addr>", else the address, the user id, the
// key id; "" when the signature named nobody.
std::string SignerText(const Signer& signer);
// "This message is encrypted" in the user's language, for the page shown
// instead of the nothing-to-show page.
std::string EncryptedMessageText();

} // namespace mail
