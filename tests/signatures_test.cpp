// Signature checks on mails signed in the test itself, with keys made in
// private GnuPG homes: nothing of the user's keyrings is read or changed.
#include "signatures.h"

#include <glib.h>
#include <glib/gstdio.h>
#include <gmime/gmime.h>
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "locale_env.h"
#include "mail_source.h"
#include "scoped_env.h"
#include "signing_keys.h"

namespace {

using namespace signing_keys;
using mail::CheckMailSecurity;
using mail::MailSecurity;
using mail::SecurityLimits;
using mail::SignatureKind;
using mail::SignatureState;

// Changes the first place only. A missing text fails the test and gives the mail back unchanged,
// so that a case meant to tamper cannot pass unnoticed with an intact mail. ASSERT is not possible
// here because the function returns a value.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    return text;
}

// Keys are costly to make, so they are made once for a suite and shared by its tests through the
// static members. gtest calls SetUpTestSuite() again for each suite built on this class, and
// TearDownTestSuite() clears the members in between.
class SignaturesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_suite = std::make_unique<SuiteKeys>();
        s_keys = &s_suite->keys();
    }
    static void TearDownTestSuite() {
        // The pointer goes first, as it refers into what s_suite owns.
        s_keys = nullptr;
        s_suite.reset();
    }
    // A static set-up that failed is told here, in each test, before a test body uses s_keys.
    void SetUp() override { ASSERT_TRUE(s_keys && s_keys->ok) << "making the keys failed"; }

    // Puts the mail into the folder of the keys and returns its path. The same name twice
    // overwrites the first mail.
    std::string WriteMail(const std::string& name, const std::string& bytes) {
        const std::string path = s_keys->Path(name);
        WriteFile(path, bytes);
        return path;
    }

    // Writes the mail to a file and checks it with `home` as the GnuPG home. The file name is
    // fixed, so each call replaces the mail of the call before; tests that need the path later use
    // WriteMail() themselves.
    MailSecurity Check(const std::string& mail, const GnupgHome& home,
                       const SecurityLimits& limits = {}) {
        // Has to live until the check has returned, as it is what points GnuPG at the wanted home.
        const ScopedGnupgHome scoped(home);
        return CheckMailSecurity(WriteMail("mail.eml", mail), limits);
    }

    static std::unique_ptr<SuiteKeys> s_suite;
    static Keys* s_keys; // the suite's
};

std::unique_ptr<SuiteKeys> SignaturesTest::s_suite;
Keys* SignaturesTest::s_keys = nullptr;

// What the checking side knows. Signer leads to good signatures; Stranger can name the signer but
// does not trust the key or root; Empty cannot find an OpenPGP key at all.
enum class Home { Signer, Stranger, Empty };

// One row of the table below, filled by position, so a new field belongs at the end or the rows
// shift.
struct VerifyCase {
    const char* name;
    SignatureKind kind;
    Home home;
    bool tamper; // the body changed after signing
    // Used for S/MIME only, like withCert: false puts the content inside the signature instead of
    // beside it.
    bool detached = true;
    // False leaves the signer's certificate out of the signature.
    bool withCert = true;
    SignatureState expected = SignatureState::Good;
    // Empty when the signer's key or certificate is not known.
    const char* email = "";       // the signer's address as reported
    const char* signer = nullptr; // SignerText, when the case fixes it
};

class SignatureStates : public SignaturesTest, public ::testing::WithParamInterface<VerifyCase> {};

TEST_P(SignatureStates, ReportsStateAndSigner) {
    const VerifyCase& c = GetParam();
    std::string mail = c.kind == SignatureKind::OpenPgp
                           ? s_keys->PgpSigned(kContent, "alice@example.org")
                           : s_keys->SmimeSigned(kContent, c.detached, c.withCert);
    ASSERT_FALSE(mail.empty());
    // The new text has the same length, so nothing but the signed content changes. The text must
    // stand readable in the mail; the table tampers with detached signatures only.
    if (c.tamper)
        mail = Replace(mail, "Meet at noon.", "Meet at nine.");
    const GnupgHome& home = c.home == Home::Signer     ? s_keys->signer
                            : c.home == Home::Stranger ? s_keys->stranger
                                                       : s_keys->empty;
    const MailSecurity result = Check(mail, home);
    EXPECT_TRUE(result.opened);
    EXPECT_FALSE(result.encrypted);
    // ASSERT, because the next line takes the first element.
    ASSERT_EQ(result.signatures.size(), 1u);
    const mail::SignatureCheck& check = result.signatures[0];
    EXPECT_EQ(check.kind, c.kind);
    EXPECT_EQ(check.state, c.expected) << check.reason << " / " << check.detail;
    EXPECT_EQ(check.signer.email, c.email);
    if (c.signer) {
        EXPECT_EQ(mail::SignerText(check.signer), c.signer);
    }
    EXPECT_FALSE(check.reason.empty());
    EXPECT_EQ(check.part, 0u);
    // An OpenPGP signature names its key even when the key is missing, so there is something to
    // show the user.
    if (c.expected == SignatureState::UnknownKey && c.kind == SignatureKind::OpenPgp) {
        EXPECT_FALSE(check.signer.fingerprint.empty()); // the key id the signature names
    }
    if (c.expected == SignatureState::Good) {
        EXPECT_GT(check.created, 1700000000);
    }
}

// A tampered mail still names its signer, as the key is known. An OpenPGP key is unknown once the
// home is empty, but an S/MIME mail may bring its certificate along: SmimeUnknownCertificate
// therefore also leaves it out. The case names become test names, so they are letters and digits
// only.
INSTANTIATE_TEST_SUITE_P(
    Table, SignatureStates,
    ::testing::Values(VerifyCase{"PgpGood", SignatureKind::OpenPgp, Home::Signer, false, true, true,
                                 SignatureState::Good, "alice@example.org",
                                 "Alice Example <alice@example.org>"},
                      VerifyCase{"PgpBad", SignatureKind::OpenPgp, Home::Signer, true, true, true,
                                 SignatureState::Bad, "alice@example.org"},
                      VerifyCase{"PgpUntrustedKey", SignatureKind::OpenPgp, Home::Stranger, false,
                                 true, true, SignatureState::Untrusted, "alice@example.org"},
                      VerifyCase{"PgpUnknownKey", SignatureKind::OpenPgp, Home::Empty, false, true,
                                 true, SignatureState::UnknownKey, ""},
                      VerifyCase{"SmimeGood", SignatureKind::Smime, Home::Signer, false, true, true,
                                 SignatureState::Good, "bob@example.org",
                                 "Bob Example, Quor <bob@example.org>"},
                      VerifyCase{"SmimeOpaqueGood", SignatureKind::Smime, Home::Signer, false,
                                 false, true, SignatureState::Good, "bob@example.org"},
                      VerifyCase{"SmimeBad", SignatureKind::Smime, Home::Signer, true, true, true,
                                 SignatureState::Bad, "bob@example.org"},
                      VerifyCase{"SmimeUntrustedRoot", SignatureKind::Smime, Home::Stranger, false,
                                 true, true, SignatureState::Untrusted, "bob@example.org"},
                      VerifyCase{"SmimeUnknownCertificate", SignatureKind::Smime, Home::Empty,
                                 false, true, false, SignatureState::UnknownKey, ""}),
    [](const ::testing::TestParamInfo<VerifyCase>& info) { return std::string(info.param.name); });

TEST_F(SignaturesTest, GoodSignatureNamesTheSigner) {
    // With the tree the window has parsed already.
    const std::string path =
        WriteMail("tree.eml", s_keys->PgpSigned(kContent, "alice@example.org"));
    mail::MailSource source;
    // Parsed ahead of the check, since the overload used below takes the finished tree and
    // source.root has to be filled by then.
    ASSERT_TRUE(source.Open(path) && source.Parse());
    const ScopedGnupgHome scoped(s_keys->signer);
    const MailSecurity result = CheckMailSecurity(path, source.root);
    ASSERT_EQ(result.signatures.size(), 1u);
    const mail::Signer& signer = result.signatures[0].signer;
    EXPECT_EQ(signer.name, "Alice Example");
    EXPECT_EQ(mail::SignerText(signer), "Alice Example <alice@example.org>");
    // 20 bytes written as 40 hex digits.
    EXPECT_EQ(signer.fingerprint.size(), 40u);
    EXPECT_STREQ(mail::SignatureKindName(result.signatures[0].kind), "OpenPGP");
}

// The mail is signed with the clock of gpg set back to 2020; the exclamation mark keeps that clock
// standing still. Checked with today's clock, the key has run out, and this must be reported as
// Expired and not as Bad.
TEST_F(SignaturesTest, ExpiredKeyIsReported) {
    const std::string mail = s_keys->PgpSigned(kContent, "carol@example.org",
                                               {"--faked-system-time", "20200101T120000!"});
    const MailSecurity result = Check(mail, s_keys->signer);
    ASSERT_EQ(result.signatures.size(), 1u);
    EXPECT_EQ(result.signatures[0].state, SignatureState::Expired) << result.signatures[0].reason;
    EXPECT_EQ(result.signatures[0].signer.email, "carol@example.org");
}

TEST_F(SignaturesTest, LineEndsOfTheFileDoNotMatter) {
    // Saved with LF line ends, as mail on Linux often is: the check makes
    // them CR LF again.
    std::string mail = s_keys->PgpSigned(kContent, "alice@example.org");
    // The mail without a single CR. The signature was made over lines ending in CR LF, so the
    // bytes in the file no longer match it until the check puts the CRs back.
    std::string unix;
    for (char c : mail)
        if (c != '\r')
            unix += c;
    const MailSecurity result = Check(unix, s_keys->signer);
    ASSERT_EQ(result.signatures.size(), 1u);
    EXPECT_EQ(result.signatures[0].state, SignatureState::Good);
}

TEST_F(SignaturesTest, EverySignedPartInOrder) {
    // A mixed mail with an S/MIME signed part after an OpenPGP one; a signed
    // mail attached as message/rfc822 is that mail's business.
    const std::string pgp = s_keys->PgpSigned(kContent, "alice@example.org");
    const std::string smime = s_keys->SmimeSigned(kContent, true, true);
    // Cuts a signed mail down to a part that can stand inside another mail. The text must be
    // there: find() would give npos otherwise, and substr() throws for it.
    const auto body = [](const std::string& mail) {
        // The signed mail's own header block goes; its Content-Type stays.
        const std::size_t type = mail.find("Content-Type: multipart/signed");
        return mail.substr(type);
    };
    // The CR LF ahead of each "--outer" belongs to the delimiter and not to the part before it, so
    // the signed bytes stay as they were. The inner mails keep their own boundaries.
    const std::string mail = std::string(kHeader) +
                             "Content-Type: multipart/mixed; boundary=\"outer\"\r\n\r\n"
                             "--outer\r\n" +
                             body(pgp) + "\r\n--outer\r\n" + body(smime) +
                             "\r\n--outer\r\nContent-Type: message/rfc822\r\n\r\n" + pgp +
                             "\r\n--outer--\r\n";
    const MailSecurity result = Check(mail, s_keys->signer);
    // Two and not three: the signature inside the attached mail is not listed.
    ASSERT_EQ(result.signatures.size(), 2u);
    EXPECT_EQ(result.signatures[0].kind, SignatureKind::OpenPgp);
    EXPECT_EQ(result.signatures[0].state, SignatureState::Good);
    EXPECT_EQ(result.signatures[0].part, 0u);
    EXPECT_EQ(result.signatures[1].kind, SignatureKind::Smime);
    EXPECT_EQ(result.signatures[1].state, SignatureState::Good);
    // `part` counts the signed parts in the order of the mail, from 0.
    EXPECT_EQ(result.signatures[1].part, 1u);
}

// A mail written by hand and what the check must say of it; no keys are needed to make it.
struct PlainCase {
    const char* name;
    std::string mail;
    bool encrypted;
    // Compared only when `encrypted` is true; the other rows carry Other as a filler.
    SignatureKind encryption;
    // One state for each signature expected, in order; empty means that none may be reported.
    std::vector<SignatureState> states;
};

class PlainMails : public SignaturesTest, public ::testing::WithParamInterface<PlainCase> {};

TEST_P(PlainMails, EncryptionAndDamagedParts) {
    const PlainCase& c = GetParam();
    const MailSecurity result = Check(c.mail, s_keys->signer);
    EXPECT_TRUE(result.opened);
    EXPECT_EQ(result.encrypted, c.encrypted);
    if (c.encrypted) {
        EXPECT_EQ(result.encryption, c.encryption);
    }
    std::vector<SignatureState> states;
    for (const auto& check : result.signatures) {
        states.push_back(check.state);
        EXPECT_FALSE(check.reason.empty());
    }
    // Compares the number of signatures along with their states, so one too many fails as well.
    EXPECT_EQ(states, c.states);
}

// Encryption is recognised by the type of the mail alone: the contents here are fragments that
// could not be decrypted. Among application/pkcs7-mime mails, enveloped-data counts as encrypted
// and compressed-data does not. A signature that is missing, of the wrong type or garbage gives
// Error, while a protocol nobody handles gives NoSupport.
INSTANTIATE_TEST_SUITE_P(
    Table, PlainMails,
    ::testing::Values(
        PlainCase{"NoSignature",
                  std::string(kHeader) + "Content-Type: text/plain\r\n\r\nHello\r\n",
                  false,
                  SignatureKind::Other,
                  {}},
        PlainCase{
            "PgpEncrypted",
            std::string(kHeader) +
                "Content-Type: multipart/encrypted; protocol=\"application/pgp-encrypted\";"
                " boundary=\"e\"\r\n\r\n--e\r\nContent-Type: application/pgp-encrypted\r\n\r\n"
                "Version: 1\r\n--e\r\nContent-Type: application/octet-stream\r\n\r\n"
                "-----BEGIN PGP MESSAGE-----\r\n\r\nhQEMA0xYZ\r\n-----END PGP MESSAGE-----\r\n"
                "--e--\r\n",
            true,
            SignatureKind::OpenPgp,
            {}},
        PlainCase{
            "SmimeEnveloped",
            std::string(kHeader) +
                "Content-Type: application/pkcs7-mime; smime-type=enveloped-data;"
                " name=smime.p7m\r\nContent-Transfer-Encoding: base64\r\n\r\nMIAGCSqGSIb3\r\n",
            true,
            SignatureKind::Smime,
            {}},
        PlainCase{"SmimeCompressedIsNotEncrypted",
                  std::string(kHeader) +
                      "Content-Type: application/pkcs7-mime; smime-type=compressed-data\r\n"
                      "Content-Transfer-Encoding: base64\r\n\r\nMIAGCSqGSIb3\r\n",
                  false,
                  SignatureKind::Other,
                  {}},
        PlainCase{"SignatureMissing",
                  std::string(kHeader) +
                      "Content-Type: multipart/signed; protocol=\"application/pgp-signature\";"
                      " micalg=pgp-sha256; boundary=\"s\"\r\n\r\n--s\r\nContent-Type: text/plain"
                      "\r\n\r\nHello\r\n--s--\r\n",
                  false,
                  SignatureKind::Other,
                  {SignatureState::Error}},
        PlainCase{"SignatureOfAnotherType",
                  std::string(kHeader) +
                      "Content-Type: multipart/signed; protocol=\"application/pgp-signature\";"
                      " boundary=\"s\"\r\n\r\n--s\r\nContent-Type: text/plain\r\n\r\nHello\r\n"
                      "--s\r\nContent-Type: text/plain\r\n\r\nnot a signature\r\n--s--\r\n",
                  false,
                  SignatureKind::Other,
                  {SignatureState::Error}},
        PlainCase{"GarbageSignature",
                  std::string(kHeader) +
                      "Content-Type: multipart/signed; protocol=\"application/pgp-signature\";"
                      " boundary=\"s\"\r\n\r\n--s\r\nContent-Type: text/plain\r\n\r\nHello\r\n"
                      "--s\r\nContent-Type: application/pgp-signature\r\n\r\n-----BEGIN PGP "
                      "SIGNATURE-----\r\n\r\nAAAA\r\n-----END PGP SIGNATURE-----\r\n--s--\r\n",
                  false,
                  SignatureKind::Other,
                  {SignatureState::Error}},
        PlainCase{"UnknownProtocol",
                  std::string(kHeader) +
                      "Content-Type: multipart/signed; protocol=\"application/x-made-up\";"
                      " boundary=\"s\"\r\n\r\n--s\r\nContent-Type: text/plain\r\n\r\nHello\r\n"
                      "--s\r\nContent-Type: application/x-made-up\r\n\r\nsig\r\n--s--\r\n",
                  false,
                  SignatureKind::Other,
                  {SignatureState::NoSupport}}),
    [](const ::testing::TestParamInfo<PlainCase>& info) { return std::string(info.param.name); });

TEST_F(SignaturesTest, LimitsLeavePartsUnchecked) {
    const std::string signedMail = s_keys->PgpSigned(kContent, "alice@example.org");
    const std::string type = signedMail.substr(signedMail.find("Content-Type: multipart/signed"));
    // Three copies of one signed part in a mixed mail. Each limit below is set so that it stops
    // some or all of them, and in each case three signatures must still be listed.
    std::string mail =
        std::string(kHeader) + "Content-Type: multipart/mixed; boundary=\"o\"\r\n\r\n";
    for (int i = 0; i < 3; ++i)
        mail += "--o\r\n" + type + "\r\n";
    mail += "--o--\r\n";

    SecurityLimits twoParts;
    twoParts.maxSignedParts = 2;
    MailSecurity result = Check(mail, s_keys->signer, twoParts);
    ASSERT_EQ(result.signatures.size(), 3u);
    EXPECT_EQ(result.signatures[0].state, SignatureState::Good);
    EXPECT_EQ(result.signatures[1].state, SignatureState::Good);
    // A part beyond the limit is reported as NotChecked under its own number and does not vanish
    // from the result.
    EXPECT_EQ(result.signatures[2].state, SignatureState::NotChecked);
    EXPECT_EQ(result.signatures[2].part, 2u);

    SecurityLimits small;
    // This bound holds for each part by itself, so all three fail it.
    small.maxSignedBytes = 30; // the content holds 25 bytes of body and its header
    result = Check(mail, s_keys->signer, small);
    ASSERT_EQ(result.signatures.size(), 3u);
    for (const auto& check : result.signatures)
        EXPECT_EQ(check.state, SignatureState::NotChecked);

    SecurityLimits total;
    // This one is a sum over the parts: 2 * 70 = 140 still fits, a third content would make it
    // 210.
    total.maxTotalBytes = 150; // room for two contents of about 70 bytes
    result = Check(mail, s_keys->signer, total);
    ASSERT_EQ(result.signatures.size(), 3u);
    EXPECT_EQ(result.signatures[1].state, SignatureState::Good);
    EXPECT_EQ(result.signatures[2].state, SignatureState::NotChecked);

    SecurityLimits fewParts;
    fewParts.maxParts = 5; // the mail has some 30 lines that can start a part
    result = Check(mail, s_keys->signer, fewParts);
    ASSERT_EQ(result.signatures.size(), 3u);
    for (const auto& check : result.signatures) {
        EXPECT_EQ(check.state, SignatureState::NotChecked);
        // The kind is known even so, although nothing was verified.
        EXPECT_EQ(check.kind, SignatureKind::OpenPgp);
    }
    // More than the 30 or so lines that count, so the same mail is checked in full.
    fewParts.maxParts = 100;
    result = Check(mail, s_keys->signer, fewParts);
    ASSERT_EQ(result.signatures.size(), 3u);
    EXPECT_EQ(result.signatures[2].state, SignatureState::Good);

    SecurityLimits tinySignature;
    // Bounds the signature itself and not the content; an armored signature is far longer than 16
    // bytes.
    tinySignature.maxSignatureBytes = 16;
    result = Check(mail, s_keys->signer, tinySignature);
    ASSERT_EQ(result.signatures.size(), 3u);
    EXPECT_EQ(result.signatures[0].state, SignatureState::NotChecked);
}

// Stands in for the function that makes a crypto context: null says that there is none.
GMimeCryptoContext* NoContext() {
    return nullptr;
}

TEST_F(SignaturesTest, NoCryptoSupportInstalled) {
    // As when GMime has no crypto or GnuPG is missing: no context is made.
    g_mime_init();
    // The registration holds for the whole process and not just for this test.
    g_mime_crypto_context_register("application/pgp-signature", NoContext);
    const MailSecurity result =
        Check(s_keys->PgpSigned(kContent, "alice@example.org"), s_keys->signer);
    // Put back before the first ASSERT, which could leave the test early and take OpenPGP away
    // from the tests that follow.
    g_mime_crypto_context_register("application/pgp-signature", g_mime_gpg_context_new);
    ASSERT_EQ(result.signatures.size(), 1u);
    EXPECT_EQ(result.signatures[0].state, SignatureState::NoSupport);
    // The reason has to name the program that is missing.
    EXPECT_NE(result.signatures[0].reason.find("GnuPG"), std::string::npos);
}

// What cannot be a mail file gives opened == false: a missing file, a folder, and a device that
// never comes to an end and so must not be read to its end. An empty file need only give no
// signatures and no encryption.
TEST_F(SignaturesTest, FilesThatAreNoMail) {
    EXPECT_FALSE(CheckMailSecurity(s_keys->Path("missing.eml")).opened);
    EXPECT_FALSE(CheckMailSecurity(s_keys->Path("")).opened); // a folder
    EXPECT_FALSE(CheckMailSecurity("/dev/zero").opened);
    const MailSecurity empty = CheckMailSecurity(WriteMail("empty.eml", ""));
    EXPECT_TRUE(empty.signatures.empty());
    EXPECT_FALSE(empty.encrypted);
}

TEST_F(SignaturesTest, TextsInTheUsersLanguage) {
    if (!testing_support::ScopedLanguage::Available("ja_JP.UTF-8"))
        GTEST_SKIP() << "no ja_JP.UTF-8 locale";
    // Set before the check, because the reason is a text kept in the result and not one looked up
    // later.
    const testing_support::ScopedLanguage japanese({"LANG=ja_JP.UTF-8"});
    const MailSecurity result =
        Check(s_keys->PgpSigned(kContent, "alice@example.org"), s_keys->signer);
    ASSERT_EQ(result.signatures.size(), 1u);
    EXPECT_EQ(result.signatures[0].reason, "署名は正しく、有効です。");
    EXPECT_EQ(mail::SignatureStateTitle(SignatureState::Bad), "署名が不正です");
    EXPECT_EQ(mail::EncryptedMessageText(), "このメッセージは暗号化されています");
}

} // namespace

namespace {

// Every temporary folder of this program, the checks' GnuPG homes among them,
// lies in a folder of its own: what the tests count there is theirs alone.
class OwnTempDir : public ::testing::Environment {
public:
    void SetUp() override {
        // An array and not a pointer to a literal: mkdtemp() writes the real name over the X's.
        char pattern[] = "/tmp/pemblor-sigtest-XXXXXX";
        if (const char* dir = ::mkdtemp(pattern))
            s_dir = dir;
        // Checked before TMPDIR is set, so an empty path is not put there.
        ASSERT_FALSE(s_dir.empty());
        ::setenv("TMPDIR", s_dir.c_str(), 1);
    }
    // Runs after the last test, when the suites have already dropped their keys and homes.
    void TearDown() override { signing_keys::RemoveTree(s_dir); }
    // Empty until SetUp() has run, so it is to be read inside tests and not while static objects
    // are being built.
    static std::string s_dir;
};

std::string OwnTempDir::s_dir;

// Registered while static objects are built, ahead of main(), so that TMPDIR is set before any
// suite makes its folders. gtest owns the object and deletes it.
[[maybe_unused]] ::testing::Environment* const kOwnTempDir =
    ::testing::AddGlobalTestEnvironment(new OwnTempDir);

using namespace signing_keys;
using mail::CheckMailSecurity;
using mail::MailSecurity;
using mail::SecurityLimits;
using mail::SignatureKind;
using mail::SignatureState;

// A check never reaches the network and never writes the user's GnuPG home;
// nothing it started outlives it.
class OfflineTest : public ::testing::Test {
protected:
    // The order matters: the chain is built with the listener and with the folder of the keys, and
    // the user's home then takes the chain's CA as trusted.
    static void SetUpTestSuite() {
        s_suite = std::make_unique<SuiteKeys>();
        s_listener = std::make_unique<Listener>();
        s_chain = std::make_unique<UrlChain>(*s_listener, s_suite->keys().Path(""));
        s_user = std::make_unique<GnupgHome>();
        // The user trusts the CA, and would fetch keys from a key server.
        s_chainOk = s_chain->ok && s_user->TrustRoot(s_chain->Path("ca.pem"));
        // The key server is the test's own listener, and missing keys are to be fetched from it. A
        // check that followed these settings would give itself away by a request there.
        WriteFile(s_user->dir() + "/gpg.conf",
                  "keyserver hkp://127.0.0.1:" + std::to_string(s_listener->port()) +
                      "\nauto-key-retrieve\n"
                      "auto-key-locate keyserver\n");
        // Likewise allows online questions about revoked certificates.
        WriteFile(s_user->dir() + "/dirmngr.conf", "allow-ocsp\n");
        // Alice's key is imported but given no trust, which is why her signature comes out as
        // Untrusted in the table below.
        s_chainOk = s_chainOk && s_user->Gpg({"--import", s_suite->keys().Path("alice.asc")});
    }
    // Undone in the reverse order of the set-up.
    static void TearDownTestSuite() {
        s_user.reset();
        s_chain.reset();
        s_listener.reset();
        s_suite.reset();
    }
    // Covers three steps besides the keys: building the chain, trusting its root and importing
    // Alice's key.
    void SetUp() override { ASSERT_TRUE(s_suite->keys().ok && s_chainOk); }

    static std::unique_ptr<SuiteKeys> s_suite;
    static std::unique_ptr<Listener> s_listener;
    static std::unique_ptr<UrlChain> s_chain;
    static std::unique_ptr<GnupgHome> s_user; // the user's own GnuPG home
    // True only when each step of the set-up worked; the tests would otherwise report wrong states
    // for want of a key.
    static bool s_chainOk;
};

std::unique_ptr<SuiteKeys> OfflineTest::s_suite;
std::unique_ptr<Listener> OfflineTest::s_listener;
std::unique_ptr<UrlChain> OfflineTest::s_chain;
std::unique_ptr<GnupgHome> OfflineTest::s_user;
bool OfflineTest::s_chainOk = false;

// Which mail a case signs. The two chain kinds carry the issuer's certificate along, LeafOnly does
// not.
enum class Signed { ChainDetached, ChainOpaque, LeafOnly, PgpByStranger, PgpByAlice };

struct OfflineCase {
    const char* name;
    Signed mail;
    SignatureState expected;
    // True for the S/MIME rows: with no network, nobody can say whether a certificate was revoked.
    // The OpenPGP rows expect false.
    bool revocationUnchecked;
};

class OfflineChecks : public OfflineTest, public ::testing::WithParamInterface<OfflineCase> {};

// Counts processes and folders and takes a picture of the user's home, runs one check, and
// compares. The state alone would not do: a check could give the right answer and still have asked
// the network.
TEST_P(OfflineChecks, NoRequestNoWriteNoProcessLeft) {
    const OfflineCase& c = GetParam();
    Keys& keys = s_suite->keys();
    std::string mail;
    switch (c.mail) {
    case Signed::ChainDetached:
        mail = s_chain->Signed(kContent, true, true);
        break;
    case Signed::ChainOpaque:
        mail = s_chain->Signed(kContent, false, true);
        break;
    case Signed::LeafOnly:
        mail = s_chain->Signed(kContent, true, false);
        break;
    // An old signature, as in ExpiredKeyIsReported, but here the key is not at hand, so UnknownKey
    // is expected and not Expired.
    case Signed::PgpByStranger:
        // Carol's key is not in the user's keyring: a key server would have it.
        mail = keys.PgpSigned(kContent, "carol@example.org",
                              {"--faked-system-time", "20200101T120000!"});
        break;
    case Signed::PgpByAlice:
        mail = keys.PgpSigned(kContent, "alice@example.org");
        break;
    }
    ASSERT_FALSE(mail.empty());
    const std::string path = keys.Path("offline.eml");
    WriteFile(path, mail);
    // The check's private homes are made under TMPDIR with this prefix; the path tells its
    // processes from others on the machine.
    const std::string privatePrefix = OwnTempDir::s_dir + "/pemblor-verify-";
    const int processesBefore = CountProcesses(privatePrefix);
    // An agent of the user's home may be running from the set-up, so this count is compared with
    // itself and not with 0.
    const int userProcessesBefore = CountProcesses(s_user->dir());
    const auto before = Snapshot(s_user->dir());

    MailSecurity result;
    {
        const ScopedGnupgHome scoped(*s_user);
        result = CheckMailSecurity(path);
    }
    ASSERT_EQ(result.signatures.size(), 1u);
    const mail::SignatureCheck& check = result.signatures[0];
    EXPECT_EQ(check.state, c.expected) << check.reason << " / " << check.detail;
    EXPECT_EQ(check.revocationUnchecked, c.revocationUnchecked);
    // Anything that went out would have come in by now.
    g_usleep(300 * 1000);
    // By this time 300 ms have passed, so a request sent late, or by a helper in the background,
    // would be seen too.
    EXPECT_EQ(s_listener->Requests(), std::vector<std::string>{});
    EXPECT_EQ(Snapshot(s_user->dir()), before);
    // Shows that the 0 below is a count that started clean and not one that hides leftovers of an
    // earlier case.
    EXPECT_EQ(processesBefore, 0);
    EXPECT_EQ(CountProcesses(privatePrefix), 0);
    EXPECT_EQ(CountProcesses(s_user->dir()), userProcessesBefore);
    EXPECT_EQ(CountFolders(OwnTempDir::s_dir, "pemblor-verify-"), 0);
}

// SmimeIssuerOnlyByUrl is the telling row: the issuer's certificate could be had from the URL in
// the signer's certificate, and fetching it would change the answer, so Untrusted shows that it
// was not fetched.
INSTANTIATE_TEST_SUITE_P(
    Table, OfflineChecks,
    ::testing::Values(
        OfflineCase{"SmimeChainWithUrls", Signed::ChainDetached, SignatureState::Good, true},
        OfflineCase{"OpaqueSmimeChainWithUrls", Signed::ChainOpaque, SignatureState::Good, true},
        OfflineCase{"SmimeIssuerOnlyByUrl", Signed::LeafOnly, SignatureState::Untrusted, true},
        OfflineCase{"PgpKeyOnlyOnAKeyServer", Signed::PgpByStranger, SignatureState::UnknownKey,
                    false},
        OfflineCase{"PgpKeyOfTheUser", Signed::PgpByAlice, SignatureState::Untrusted, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The system's CA certificates are trusted S/MIME roots of a check: a signer
// whose CA the system's bundle holds is good although the user trusts
// nothing; without it in the bundle the issuer is unknown. The user's own
// home stays as it was.
TEST_F(OfflineTest, SystemRootsAreTrustedForSmime) {
    const GnupgHome stranger; // trusts no root of its own
    const std::string path = s_suite->keys().Path("leaf.eml");
    // The last argument leaves the issuer's certificate out of the mail, so it can come from the
    // bundle only.
    WriteFile(path, s_chain->Signed(kContent, true, false));
    const std::string bundle = s_suite->keys().Path("system-roots.pem");
    // The line of text in front is there on purpose: PEM files may hold text outside the blocks,
    // and the reader has to skip it.
    WriteFile(bundle, "# a bundle as the system keeps it\n" + ReadFile(s_chain->Path("ca.pem")));
    const std::string empty = s_suite->keys().Path("no-roots.pem");
    WriteFile(empty, "");
    // The same mail and the same home in both rounds; the bundle is the one thing that differs, so
    // it alone decides between Good and Untrusted.
    for (const auto& [file, expected] :
         {std::pair{bundle, SignatureState::Good}, std::pair{empty, SignatureState::Untrusted}}) {
        SCOPED_TRACE(file);
        // Names the bundle for this round and is undone at its end.
        const testing_support::ScopedEnv certs("SSL_CERT_FILE", file);
        const auto before = Snapshot(stranger.dir());
        MailSecurity result;
        {
            const ScopedGnupgHome scoped(stranger);
            result = CheckMailSecurity(path);
        }
        ASSERT_EQ(result.signatures.size(), 1u);
        EXPECT_EQ(result.signatures[0].state, expected)
            << result.signatures[0].reason << " / " << result.signatures[0].detail;
        EXPECT_TRUE(result.signatures[0].revocationUnchecked);
        // The roots of the bundle must not be written into the user's home to make them count.
        EXPECT_EQ(Snapshot(stranger.dir()), before);
    }
    EXPECT_EQ(CountFolders(OwnTempDir::s_dir, "pemblor-verify-"), 0);
}

TEST_F(OfflineTest, CertificatesOfTheMailStayOutOfTheUsersHome) {
    // The CA's certificate came with the mail: the check may use it, the
    // user's keybox never gets it.
    const std::string path = s_suite->keys().Path("chain.eml");
    WriteFile(path, s_chain->Signed(kContent, true, true));
    std::string listed;
    {
        // The block ends the scope before the listing, which names the home itself with --homedir.
        const ScopedGnupgHome scoped(*s_user);
        ASSERT_EQ(CheckMailSecurity(path).signatures.size(), 1u);
    }
    // The list ends with a null pointer, as g_spawn_sync() expects. Dirmngr is switched off so
    // that the listing does not ask the network on its own.
    const char* argv[] = {"gpgsm",   "--homedir",         s_user->dir().c_str(),
                          "--batch", "--disable-dirmngr", "--list-keys",
                          nullptr};
    gchar* out = nullptr;
    ASSERT_TRUE(
        g_spawn_sync(nullptr, const_cast<gchar**>(argv), nullptr,
                     static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDERR_TO_DEV_NULL),
                     nullptr, nullptr, &out, nullptr, nullptr, nullptr));
    // The output may be null; it belongs to the caller and is freed right after the copy.
    listed = out ? out : "";
    g_free(out);
    // The set-up has declared this CA trusted, so the check here also relies on that step leaving
    // the certificate out of the keybox.
    EXPECT_EQ(listed.find("Evil Root CA"), std::string::npos) << listed;
    EXPECT_EQ(listed.find("Dave"), std::string::npos) << listed;
}

// Bounds on the number of signatures and on the time of a check.
struct BoundCase {
    const char* name;
    unsigned packets;    // signature packets in the one signed part
    unsigned parts;      // signed parts, of one packet each, when no packets
    unsigned timeoutMs;  // 0: the default
    std::size_t records; // shown
    unsigned notShown;   // counted
    // The state of the first record; the later ones are only asked to have a reason.
    SignatureState first;
};

class BoundedChecks : public SignaturesTest, public ::testing::WithParamInterface<BoundCase> {};

TEST_P(BoundedChecks, AtMostSixteenShownTheRestCounted) {
    const BoundCase& c = GetParam();
    std::string mail;
    // A case uses either packets or parts: many signatures in one part, or many parts with one
    // signature each. Both ways must meet the same bound of sixteen.
    if (c.packets) {
        mail = s_keys->PgpManySignatures(kContent, c.packets);
    } else {
        const std::string one = s_keys->PgpSigned(kContent, "alice@example.org");
        const std::string part = one.substr(one.find("Content-Type: multipart/signed"));
        mail = std::string(kHeader) + "Content-Type: multipart/mixed; boundary=\"o\"\r\n\r\n";
        for (unsigned i = 0; i < c.parts; ++i)
            mail += "--o\r\n" + part + "\r\n";
        mail += "--o--\r\n";
    }
    ASSERT_FALSE(mail.empty());
    SecurityLimits limits;
    // 0 leaves the default of SecurityLimits alone instead of setting a timeout of nothing.
    if (c.timeoutMs)
        limits.timeoutMs = c.timeoutMs;
    const std::string privatePrefix = OwnTempDir::s_dir + "/pemblor-verify-";
    const MailSecurity result = Check(mail, s_keys->signer, limits);
    // The message looks at the first record only when there is one, since it is built just when
    // the count is wrong and may then be 0.
    ASSERT_EQ(result.signatures.size(), c.records)
        << (result.signatures.empty()
                ? std::string()
                : result.signatures[0].reason + " / " + result.signatures[0].detail);
    // With 3000 packets 16 are shown, and 3000 - 16 = 2984 are counted.
    EXPECT_EQ(result.notShown, c.notShown);
    EXPECT_EQ(result.signatures[0].state, c.first) << result.signatures[0].reason;
    if (c.first == SignatureState::TimedOut) {
        // The text gives whole seconds and must not say 0 for a limit of 1 ms.
        EXPECT_NE(result.signatures[0].reason.find("1 seconds"), std::string::npos)
            << result.signatures[0].reason;
    }
    for (const auto& check : result.signatures)
        EXPECT_FALSE(check.reason.empty());
    // Holds for the check that ran out of time as well: its processes must be gone when the call
    // returns.
    EXPECT_EQ(CountProcesses(privatePrefix), 0);
    EXPECT_EQ(CountFolders(OwnTempDir::s_dir, "pemblor-verify-"), 0);
}

// When the time runs out there is one record for the part and nothing is counted, although the
// part holds 3000 packets: 16 and 2984 are known only after a finished check.
INSTANTIATE_TEST_SUITE_P(
    Table, BoundedChecks,
    ::testing::Values(BoundCase{"SixteenPackets", 16, 0, 0, 16, 0, SignatureState::Good},
                      BoundCase{"ThreeThousandPackets", 3000, 0, 0, 16, 2984, SignatureState::Good},
                      BoundCase{"SeventeenParts", 0, 17, 0, 16, 1, SignatureState::Good},
                      BoundCase{"HundredParts", 0, 100, 0, 16, 84, SignatureState::Good},
                      BoundCase{"CheckOutOfTime", 3000, 0, 1, 1, 0, SignatureState::TimedOut}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SignaturesTest, SignedPartsSayWhatTheyCover) {
    // A signed text beside an unsigned HTML alternative.
    const std::string one = s_keys->PgpSigned(kContent, "alice@example.org");
    // The sender is Boss and the signer Alice, and the HTML beside the signed text says something
    // else. A good signature alone would mislead the reader in both ways, so the result has to say
    // what is covered and by whom.
    const std::string mail =
        "From: Boss <boss@example.org>\r\nSubject: Pay\r\nMIME-Version: 1.0\r\n"
        "Content-Type: multipart/alternative; boundary=\"alt\"\r\n\r\n--alt\r\n" +
        one.substr(one.find("Content-Type: multipart/signed")) +
        "\r\n--alt\r\nContent-Type: text/html\r\n\r\n<p>Pay the bearer.</p>\r\n--alt--\r\n";
    const std::string path = WriteMail("alt.eml", mail);
    mail::MailSource source;
    ASSERT_TRUE(source.Open(path) && source.Parse());
    const ScopedGnupgHome scoped(s_keys->signer);
    const MailSecurity result = CheckMailSecurity(path, source.root);
    ASSERT_EQ(result.signedParts.size(), 1u);
    const mail::SignedPart& covered = result.signedParts[0];
    // The content stands beside its signature, so the range can be given as offsets in the file.
    EXPECT_FALSE(covered.opaque);
    ASSERT_EQ(source.root.children.size(), 2u);
    // children[0] is the multipart/signed part, and its first child is the text that was signed.
    // at() throws if the tree is not built that way, where [] would read past the end.
    const mail::MimePart& text = source.root.children[0].children.at(0);
    const mail::MimePart& html = source.root.children[1];
    // The three offsets are positions in the same file: the range starts with the text's body,
    // reaches at least to its end, and stops before the HTML begins.
    EXPECT_EQ(text.bodyOffset, covered.begin);
    EXPECT_GE(covered.end, text.bodyOffset + text.bodyLength);
    EXPECT_GE(html.bodyOffset, covered.end);
    EXPECT_EQ(result.fromAddresses, std::vector<std::string>{"boss@example.org"});
    ASSERT_EQ(result.signatures.size(), 1u);
    // Every address of the key counts, hence a list; this key has just one.
    EXPECT_EQ(result.signatures[0].signer.addresses, std::vector<std::string>{"alice@example.org"});
    EXPECT_FALSE(mail::SignerIsSender(result.signatures[0].signer, result.fromAddresses));
}

struct SenderCase {
    const char* name;
    std::vector<std::string> signer;
    std::string userId;
    std::vector<std::string> from;
    bool same;
};

// Built on TestWithParam directly, as the comparison needs neither keys nor files.
class SignerAndSender : public ::testing::TestWithParam<SenderCase> {};

// Fills in just the two fields of the signer that the answer is expected to depend on.
TEST_P(SignerAndSender, SaysWhetherTheSignerIsTheSender) {
    const SenderCase& c = GetParam();
    mail::Signer signer;
    signer.addresses = c.signer;
    signer.userId = c.userId;
    EXPECT_EQ(mail::SignerIsSender(signer, c.from), c.same);
}

// False is kept for a real mismatch. With no From address, or with a signer of whom nothing is
// known, there is nothing to compare and the answer is true. NoAddressOnTheKey differs from
// UnknownSigner by its user id alone: a signer who is known but has no address cannot be the
// sender. One matching address is enough, and case does not count.
INSTANTIATE_TEST_SUITE_P(
    Table, SignerAndSender,
    ::testing::Values(
        SenderCase{"Same", {"alice@example.org"}, "Alice", {"alice@example.org"}, true},
        SenderCase{"CaseIgnored", {"Alice@Example.ORG"}, "Alice", {"alice@example.org"}, true},
        SenderCase{"OneOfTheKeysAddresses",
                   {"a@example.org", "alice@example.org"},
                   "Alice",
                   {"alice@example.org"},
                   true},
        SenderCase{"Other", {"alice@example.org"}, "Alice", {"boss@example.org"}, false},
        SenderCase{"NoAddressOnTheKey", {}, "CN=Mallory", {"boss@example.org"}, false},
        SenderCase{"UnknownSigner", {}, "", {"boss@example.org"}, true},
        SenderCase{"NoFrom", {"alice@example.org"}, "Alice", {}, true}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace

namespace {

TEST_F(SignaturesTest, ProgramThatExitsDuringACheckLeavesNothing) {
    // Sixteen S/MIME parts keep a check (and its agent) busy; the program
    // exits once the check's home exists.
    const std::string one = s_keys->SmimeSigned(kContent, true, true);
    const std::string part = one.substr(one.find("Content-Type: multipart/signed"));
    std::string mail =
        std::string(kHeader) + "Content-Type: multipart/mixed; boundary=\"o\"\r\n\r\n";
    for (int i = 0; i < 16; ++i)
        mail += "--o\r\n" + part + "\r\n";
    mail += "--o--\r\n";
    const std::string path = WriteMail("exit.eml", mail);
    const std::string prefix = "pemblor-verify-";
    // The waiting below ends at 0, so a folder left by an earlier test would make it fail for the
    // wrong reason.
    ASSERT_EQ(CountFolders(OwnTempDir::s_dir, prefix), 0);
    // The exit has to happen in a process of its own, as it would end the test program. The child
    // uses no gtest checks, since their failures would not reach the parent; it answers by its
    // exit status.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::setenv("GNUPGHOME", s_keys->signer.dir().c_str(), 1);
        // The path is copied into the thread, which is detached and may still be running when the
        // program ends. That is the case under test: nobody waits for the check.
        std::thread([path] { CheckMailSecurity(path); }).detach();
        // Waits up to 1000 * 5 ms = 5 s for the check's home to appear.
        for (int i = 0; i < 1000 && CountFolders(OwnTempDir::s_dir, prefix) == 0; ++i)
            g_usleep(5000);
        const bool seen = CountFolders(OwnTempDir::s_dir, prefix) > 0;
        // Gives the check a little time to get its helpers going before it is cut off.
        g_usleep(50 * 1000);
        // std::exit() and not _exit(): it runs the exit handlers and the destructors of static
        // objects. Status 3 says that the home was not seen, which would make the test worthless.
        std::exit(seen ? 0 : 3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // False if a signal ended the child; a crash on the way out must not pass as a normal exit.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the check's home never appeared";
    // The agents see their home go and end; on a busy machine that takes a while.
    for (int i = 0; i < 100 && (CountFolders(OwnTempDir::s_dir, prefix) != 0 ||
                                CountProcesses(OwnTempDir::s_dir + "/" + prefix) != 0);
         ++i)
        g_usleep(50 * 1000);
    // By now up to 100 * 50 ms = 5 s have been granted. Both are checked again, because the loop
    // also ends when that time is used up.
    EXPECT_EQ(CountFolders(OwnTempDir::s_dir, prefix), 0);
    EXPECT_EQ(CountProcesses(OwnTempDir::s_dir + "/" + prefix), 0);
}

} // namespace
