// Keys made in the test and mails signed with them: private GnuPG homes
// (nothing of the user's keyrings is read or changed), OpenPGP keys made with
// gpg, an S/MIME certificate made with openssl.
#pragma once

#include <glib.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace signing_keys {

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

inline void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Runs a program without a shell; true when it exits 0.
inline bool Run(const std::vector<std::string>& args, std::string* output = nullptr) {
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    gchar* out = nullptr;
    gchar* err = nullptr;
    gint status = -1;
    GError* error = nullptr;
    const bool spawned = g_spawn_sync(nullptr, argv.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr,
                                      nullptr, &out, &err, &status, &error);
    if (!spawned) {
        ADD_FAILURE() << args[0] << ": " << error->message;
        g_error_free(error);
        return false;
    }
    const bool ok = g_spawn_check_wait_status(status, nullptr);
    if (!ok)
        ADD_FAILURE() << args[0] << " " << (args.size() > 1 ? args[1] : "") << ": " << err;
    if (output)
        *output = out ? out : "";
    g_free(out);
    g_free(err);
    return ok;
}

inline std::string MakeTempDir(const char* pattern) {
    gchar* dir = g_dir_make_tmp(pattern, nullptr);
    std::string path = dir ? dir : "";
    g_free(dir);
    return path;
}

inline void RemoveTree(const std::string& path) {
    if (!path.empty())
        Run({"rm", "-rf", "--", path});
}

// A GnuPG home of its own: no prompt ever (no pinentry, no marking of roots as
// trusted), its agents stopped when it goes.
class GnupgHome {
public:
    GnupgHome() : m_dir(MakeTempDir("pemblor-gnupg-XXXXXX")) {
        g_chmod(m_dir.c_str(), 0700);
        WriteFile(m_dir + "/gpg-agent.conf",
                  "pinentry-program /bin/false\nno-allow-mark-trusted\n");
    }
    ~GnupgHome() {
        Run({"gpgconf", "--homedir", m_dir, "--kill", "all"});
        RemoveTree(m_dir);
    }
    GnupgHome(const GnupgHome&) = delete;
    GnupgHome& operator=(const GnupgHome&) = delete;

    const std::string& dir() const { return m_dir; }

    bool Gpg(std::vector<std::string> args, std::string* output = nullptr) const {
        args.insert(args.begin(), {"gpg", "--homedir", m_dir, "--batch", "--no-tty", "--quiet"});
        return Run(args, output);
    }
    bool Gpgsm(std::vector<std::string> args) const {
        args.insert(args.begin(),
                    {"gpgsm", "--homedir", m_dir, "--batch", "--no-tty", "--disable-dirmngr"});
        return Run(args);
    }
    // Trusts a root certificate (PEM) for S/MIME, as an administrator would
    // by editing trustlist.txt.
    bool TrustRoot(const std::string& pem) const {
        std::string fingerprint;
        if (!Run({"openssl", "x509", "-in", pem, "-noout", "-fingerprint", "-sha1"}, &fingerprint))
            return false;
        fingerprint = fingerprint.substr(fingerprint.find('=') + 1);
        fingerprint.erase(fingerprint.find_last_not_of("\n") + 1);
        WriteFile(m_dir + "/trustlist.txt", fingerprint + " S relax\n");
        return true;
    }

private:
    std::string m_dir;
};

// The environment a check runs in: the given GnuPG home.
class ScopedGnupgHome {
public:
    explicit ScopedGnupgHome(const GnupgHome& home) {
        if (const char* old = std::getenv("GNUPGHOME"))
            m_old = old;
        ::setenv("GNUPGHOME", home.dir().c_str(), 1);
    }
    ~ScopedGnupgHome() {
        if (m_old)
            ::setenv("GNUPGHOME", m_old->c_str(), 1);
        else
            ::unsetenv("GNUPGHOME");
    }

private:
    std::optional<std::string> m_old;
};

inline const char kHeader[] =
    "From: Alice <alice@example.org>\r\nSubject: Signed\r\nMIME-Version: 1.0\r\n";
inline const char kContent[] = "Content-Type: text/plain; charset=us-ascii\r\n\r\nMeet at noon.\r\n"
                               "-- \r\nAlice";

// Everything the cases share, made once: the signers' keys, the homes that
// verify, and the signed mails.
class Keys {
public:
    Keys() : m_dir(MakeTempDir("pemblor-sign-XXXXXX")) {
        // OpenPGP: Alice signs; Carol's key expired long ago.
        ok = signer.Gpg({"--passphrase", "", "--quick-gen-key", "Alice Example <alice@example.org>",
                         "ed25519", "sign", "never"}) &&
             signer.Gpg({"--faked-system-time", "20200101T000000!", "--passphrase", "",
                         "--quick-gen-key", "Carol Example <carol@example.org>", "ed25519", "sign",
                         "1d"});
        // S/MIME: Bob's self-signed certificate, made with openssl.
        ok = ok && Run({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout",
                        Path("bob.key"), "-out", Path("bob.pem"), "-days", "3650", "-subj",
                        "/CN=Bob Example\\, Quor/emailAddress=bob@example.org", "-addext",
                        "basicConstraints=critical,CA:TRUE", "-addext",
                        "keyUsage=critical,digitalSignature,keyCertSign"});
        // Who knows whom: `signer` knows and trusts both; `stranger` knows
        // them but trusts neither; `empty` knows nobody.
        std::string alicePublic;
        ok = ok && signer.Gpg({"--armor", "--export", "alice@example.org"}, &alicePublic);
        WriteFile(Path("alice.asc"), alicePublic);
        ok = ok && signer.Gpgsm({"--import", Path("bob.pem")}) && signer.TrustRoot(Path("bob.pem"));
        ok = ok && stranger.Gpg({"--import", Path("alice.asc")}) &&
             stranger.Gpgsm({"--import", Path("bob.pem")});
    }
    ~Keys() { RemoveTree(m_dir); }

    std::string Path(const std::string& name) const { return m_dir + "/" + name; }

    // A multipart/signed mail of `content`, signed by `uid` over its canonical
    // form (the line break before the boundary is not signed).
    std::string PgpSigned(const std::string& content, const std::string& uid,
                          const std::vector<std::string>& extra = {}) const {
        WriteFile(Path("content"), content);
        std::vector<std::string> args = extra;
        args.insert(args.end(), {"--yes", "--armor", "--local-user", uid, "--output",
                                 Path("content.asc"), "--detach-sign", Path("content")});
        if (!signer.Gpg(args))
            return {};
        return std::string(kHeader) +
               "Content-Type: multipart/signed; micalg=pgp-sha256;\r\n"
               " protocol=\"application/pgp-signature\"; boundary=\"sig-b\"\r\n\r\n"
               "This is an OpenPGP/MIME signed message.\r\n--sig-b\r\n" +
               content +
               "\r\n--sig-b\r\nContent-Type: application/pgp-signature; "
               "name=\"signature.asc\"\r\n\r\n" +
               ReadFile(Path("content.asc")) + "\r\n--sig-b--\r\n";
    }

    // Bob's S/MIME signature made by openssl: detached (multipart/signed) or
    // opaque (application/pkcs7-mime), with or without his certificate.
    std::string SmimeSigned(const std::string& content, bool detached, bool withCert) const {
        WriteFile(Path("scontent"), content);
        std::vector<std::string> args = {"openssl", "cms",           "-sign",  "-binary",
                                         "-md",     "sha256",        "-in",    Path("scontent"),
                                         "-signer", Path("bob.pem"), "-inkey", Path("bob.key"),
                                         "-out",    Path("smime")};
        if (!detached)
            args.push_back("-nodetach");
        if (!withCert)
            args.push_back("-nocerts");
        if (!Run(args))
            return {};
        return "From: Bob <bob@example.org>\r\nSubject: Signed\r\n" + ReadFile(Path("smime"));
    }

    GnupgHome signer;
    GnupgHome stranger;
    GnupgHome empty;
    bool ok = false;

private:
    std::string m_dir;
};

// The keys of one test suite, with HOME on a folder of the suite's own, so
// that nothing falls back to the real ~/.gnupg; HOME is given back when it
// goes.
class SuiteKeys {
public:
    SuiteKeys() : m_home(MakeTempDir("pemblor-home-XXXXXX")) {
        if (const char* home = std::getenv("HOME"))
            m_oldHome = home;
        ::setenv("HOME", m_home.c_str(), 1);
        m_keys = std::make_unique<Keys>();
    }
    ~SuiteKeys() {
        m_keys.reset();
        RemoveTree(m_home);
        if (m_oldHome)
            ::setenv("HOME", m_oldHome->c_str(), 1);
    }
    SuiteKeys(const SuiteKeys&) = delete;
    SuiteKeys& operator=(const SuiteKeys&) = delete;

    Keys& keys() { return *m_keys; }

private:
    std::string m_home;
    std::optional<std::string> m_oldHome;
    std::unique_ptr<Keys> m_keys;
};

} // namespace signing_keys
