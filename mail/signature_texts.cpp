// The texts of a signature check: the reasons, the states' titles, the
// signer as the window names it.
#include "signature_parts.h"

#include "header_text.h"
#include "text_domain.h"

namespace mail {

namespace signature_parts {

// GnuPG's texts, made valid UTF-8 for display: a user id is whatever the
// key's maker wrote.
std::string Text(const char* text) {
    // A null pointer gives an empty string and never reaches ValidUtf8, so callers may hand on an
    // optional GPGME string as it is.
    return text ? ValidUtf8(text) : std::string();
}

// Picks the sentence by state first and by kind only where the wording differs. The switch has no
// default, so a compiler that checks enum switches can point out a state added later; until it
// gets a case, such a state ends at the general sentence after the switch.
std::string Reason(SignatureKind kind, SignatureState state) {
    using platform::Translate;
    // False for OpenPgp and for Other alike: outside NoSupport, a signature of kind Other gets the
    // wording that speaks of a key, not of a certificate.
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
        // Must come before the smime choice, which would otherwise tell the user that GnuPG is not
        // installed for a kind that has no engine to install.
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
    // Leaves the switch for the sentence below, which names no cause.
    case SignatureState::Error:
        break;
    }
    return Translate("The signature could not be checked.");
}

} // namespace signature_parts

// The result is a string literal: it is not translated, stays valid for the whole run and must not
// be freed. Other gives an empty string, never null, so the result can be used as text without a
// check.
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

// Takes no kind, so a title has to fit OpenPGP and S/MIME alike; Reason makes that distinction.
// The first argument is the same for all titles and goes with each text to TranslateIn.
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
    // Reached for Error and for a value that has no case above.
    return TranslateIn("signature state", "Check failed");
}

// With both name and email set the result is "name <email>"; otherwise it is the first field that
// isn't empty in the order of the list below, returned unchanged.
std::string SignerText(const Signer& signer) {
    if (!signer.name.empty() && !signer.email.empty())
        return signer.name + " <" + signer.email + ">";
    // At least one of name and email is empty here. The user id comes before a lone name: name
    // "Ann", no email and user id "Ann (work)" give "Ann (work)". The key id and fingerprint serve
    // only when nothing readable is set.
    for (const std::string* text :
         {&signer.email, &signer.userId, &signer.name, &signer.keyId, &signer.fingerprint})
        if (!text->empty())
            return *text;
    // All five fields are empty; the caller gets an empty string and has to supply any placeholder
    // itself.
    return {};
}

std::string EncryptedMessageText() {
    return platform::Translate("This message is encrypted");
}

} // namespace mail
