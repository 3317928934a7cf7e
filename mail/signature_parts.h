// The parts of the check of a mail's signatures, shared by the files that
// hold them: the signed parts as the mail's tree and GMime give them
// (signed_parts.cpp), the check with GnuPG through GPGME
// (signature_verify.cpp) and the texts of the results (signature_texts.cpp).
// signatures.cpp walks a mail with them.
#pragma once

#include "signatures.h"

#include <gmime/gmime.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {
class InputFile;
} // namespace platform

namespace mail {

class PrivateGnupgHome;

namespace signature_parts {

struct GObjectUnref {
    void operator()(void* object) const { g_object_unref(object); }
};
template <class T> using Ref = std::unique_ptr<T, GObjectUnref>;

// GnuPG's texts, made valid UTF-8 for display: a user id is whatever the
// key's maker wrote.
std::string Text(const char* text);

// Whether a equals b, ASCII letters in either case.
bool IEquals(const std::string& a, const char* b);

// One short sentence on what the state means for a signature of the kind.
std::string Reason(SignatureKind kind, SignatureState state);

SignatureKind KindOfProtocol(const char* protocol);
SignatureKind KindOfType(GMimeObject* part);

// What a check of `object` takes into memory, from the parsed tree without
// writing anything out: the headers, prologues and epilogues, and the bodies
// as they stand in the file (boundary lines and added CRs not counted).
std::uint64_t StoredBytes(GMimeObject* object);

// What the parsed tree holds: the encrypted parts (noted in `result`) and the
// signed parts (in result.signedParts), below `root` and not inside attached
// mails. An application/(x-)pkcs7-mime part without smime-type is taken for
// encrypted, as the old senders that leave it out mean.
void Survey(const MimePart& root, MailSecurity& result);

// True when the file has at most `limit` lines that begin with "--" or with
// "Content-Type" (in any case; GMime takes blanks before the colon). Each part
// GMime's parser makes needs one of them, so this bounds the memory of its
// parse.
bool FewParts(platform::InputFile& file, unsigned limit);

// The decoded body of a part.
std::string DecodedContent(GMimePart* part);

// The signed entity as RFC 3156 and 8551 sign it: as written, with CR LF line
// ends.
std::string CanonicalContent(GMimeObject* object);

// The packets of an OpenPGP signature (armored or binary): the bytes of its
// first `keep` signature packets and how many it holds in all. `count` is 0
// when the signature cannot be taken apart here; GnuPG then gets it whole.
struct SignaturePackets {
    std::string first;
    unsigned count = 0;
};

SignaturePackets FirstSignatures(const std::string& signature, unsigned keep);

// GMime and GPGME set up, once for the process.
void InitGMime();

// True when a crypto context for `protocol` can be made (GMime was built with
// crypto support) and GnuPG's engine for the kind is installed.
bool CanCheck(const char* protocol, SignatureKind kind);

// What GnuPG said of one signed part.
struct Verification {
    std::vector<SignatureCheck> checks; // the first `keep` signatures
    unsigned count = 0;                 // the signatures it holds
    bool timedOut = false;
    std::string error; // GnuPG's words when it gave no result
    std::string plain; // the signed bytes of an opaque signature
};

// Checks `signature` over `content`, or, without content, an opaque
// signature whose signed bytes come back in `plain`, in the private home;
// stopped after `timeoutMs`.
Verification Verify(const PrivateGnupgHome& home, SignatureKind kind, const std::string* content,
                    const std::string& signature, unsigned keep, unsigned timeoutMs);

} // namespace signature_parts

} // namespace mail
