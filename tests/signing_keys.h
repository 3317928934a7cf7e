// Keys made in the test and mails signed with them: private GnuPG homes
// (nothing of the user's keyrings is read or changed), OpenPGP keys made with
// gpg, an S/MIME certificate made with openssl.
#pragma once

#include "scoped_env.h"

#include <glib.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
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
    explicit ScopedGnupgHome(const GnupgHome& home) : m_env("GNUPGHOME", home.dir()) {}

private:
    testing_support::ScopedEnv m_env;
};

// A TCP listener on 127.0.0.1 that takes every connection and keeps the
// first line each one sent: a check that goes out to a URL of a certificate
// or to a key server pointed at it shows up here.
class Listener {
public:
    Listener() {
        m_socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_socket < 0 || ::bind(m_socket, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::listen(m_socket, 16) != 0 ||
            ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            ADD_FAILURE() << "no listener: " << g_strerror(errno);
            return;
        }
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { Serve(); });
    }
    ~Listener() {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_socket >= 0)
            ::close(m_socket);
    }
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    int port() const { return m_port; }
    std::string Url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(m_port) + path;
    }
    std::vector<std::string> Requests() const {
        const std::lock_guard lock(m_mutex);
        return m_requests;
    }

private:
    void Serve() {
        while (!m_stop) {
            pollfd wait{m_socket, POLLIN, 0};
            if (::poll(&wait, 1, 50) <= 0)
                continue;
            const int client = ::accept4(m_socket, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                continue;
            std::string line;
            pollfd data{client, POLLIN, 0};
            char buffer[512];
            if (::poll(&data, 1, 500) > 0) {
                const ssize_t n = ::read(client, buffer, sizeof buffer);
                if (n > 0)
                    line.assign(buffer, static_cast<std::size_t>(n));
            }
            line = line.substr(0, line.find_first_of("\r\n"));
            ::close(client);
            const std::lock_guard lock(m_mutex);
            m_requests.push_back(line.empty() ? "(connection)" : line);
        }
    }

    int m_socket = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    mutable std::mutex m_mutex;
    std::vector<std::string> m_requests;
};

// What a folder holds: each file's path below it with its type, size, time of
// change and (for regular files) bytes.
inline std::map<std::string, std::string> Snapshot(const std::string& dir) {
    std::map<std::string, std::string> files;
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(dir, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        struct stat st {};
        if (::lstat(it->path().c_str(), &st) != 0)
            continue;
        std::string entry = std::to_string(st.st_mode) + " " + std::to_string(st.st_size) + " " +
                            std::to_string(st.st_mtim.tv_sec) + "." +
                            std::to_string(st.st_mtim.tv_nsec);
        if (S_ISREG(st.st_mode))
            entry += " " + ReadFile(it->path());
        files[it->path().lexically_relative(dir).string()] = entry;
    }
    return files;
}

// How many processes of this user pgrep finds whose command line holds
// `text`.
inline int CountProcesses(const std::string& text) {
    const std::string uid = std::to_string(::getuid());
    const char* argv[] = {"pgrep", "-c", "-f", "-U", uid.c_str(), "--", text.c_str(), nullptr};
    gchar* out = nullptr;
    gint status = 0;
    if (!g_spawn_sync(nullptr, const_cast<gchar**>(argv), nullptr,
                      static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDERR_TO_DEV_NULL),
                      nullptr, nullptr, &out, nullptr, &status, nullptr)) {
        ADD_FAILURE() << "pgrep could not be run";
        return -1;
    }
    const int count = out ? std::atoi(out) : 0;
    g_free(out);
    return count;
}

// The temporary folders of the form `prefix`* in `dir`.
inline int CountFolders(const std::string& dir, const std::string& prefix) {
    int count = 0;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(dir, error))
        count += entry.path().filename().string().rfind(prefix, 0) == 0 ? 1 : 0;
    return count;
}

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

    // A multipart/signed mail whose signature holds Alice's signature packet
    // `count` times over.
    std::string PgpManySignatures(const std::string& content, unsigned count) const {
        WriteFile(Path("content"), content);
        if (!signer.Gpg({"--yes", "--local-user", "alice@example.org", "--output",
                         Path("content.sig"), "--detach-sign", Path("content")}))
            return {};
        const std::string packet = ReadFile(Path("content.sig"));
        std::string packets;
        for (unsigned i = 0; i < count; ++i)
            packets += packet;
        gchar* base64 =
            g_base64_encode(reinterpret_cast<const guchar*>(packets.data()), packets.size());
        std::string armored = "-----BEGIN PGP SIGNATURE-----\r\n\r\n";
        for (std::string_view rest(base64); !rest.empty();
             rest.remove_prefix(std::min<std::size_t>(64, rest.size())))
            armored += std::string(rest.substr(0, 64)) + "\r\n";
        g_free(base64);
        // The armor's CRC-24 (RFC 4880, 6.1).
        std::uint32_t crc = 0xB704CE;
        for (unsigned char byte : packets) {
            crc ^= static_cast<std::uint32_t>(byte) << 16;
            for (int bit = 0; bit < 8; ++bit) {
                crc <<= 1;
                if (crc & 0x1000000)
                    crc ^= 0x1864CFB;
            }
        }
        const guchar sum[3] = {static_cast<guchar>(crc >> 16), static_cast<guchar>(crc >> 8),
                               static_cast<guchar>(crc)};
        gchar* encodedSum = g_base64_encode(sum, 3);
        armored += std::string("=") + encodedSum + "\r\n-----END PGP SIGNATURE-----\r\n";
        g_free(encodedSum);
        return std::string(kHeader) +
               "Content-Type: multipart/signed; micalg=pgp-sha256;\r\n"
               " protocol=\"application/pgp-signature\"; boundary=\"sig-b\"\r\n\r\n"
               "--sig-b\r\n" +
               content + "\r\n--sig-b\r\nContent-Type: application/pgp-signature\r\n\r\n" +
               armored + "\r\n--sig-b--\r\n";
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

// Dave's S/MIME certificate, issued by a CA of the test's own, naming a CRL
// distribution point, a CA-issuer URL and an OCSP responder on `listener`:
// whatever fetches them connects there.
class UrlChain {
public:
    UrlChain(const Listener& listener, const std::string& dir) : m_dir(dir) {
        const std::string ext = Path("dave.ext");
        WriteFile(ext, "basicConstraints=CA:FALSE\n"
                       "keyUsage=critical,digitalSignature\n"
                       "extendedKeyUsage=emailProtection\n"
                       "subjectAltName=email:dave@example.org\n"
                       "crlDistributionPoints=URI:" +
                           listener.Url("/evil.crl") +
                           "\n"
                           "authorityInfoAccess=caIssuers;URI:" +
                           listener.Url("/evil-ca.crt") + ",OCSP;URI:" + listener.Url("/ocsp") +
                           "\n");
        ok = Run({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout",
                  Path("ca.key"), "-out", Path("ca.pem"), "-days", "3650", "-subj",
                  "/CN=Evil Root CA", "-addext", "basicConstraints=critical,CA:TRUE", "-addext",
                  "keyUsage=critical,keyCertSign,cRLSign"}) &&
             Run({"openssl", "req", "-newkey", "rsa:2048", "-nodes", "-keyout", Path("dave.key"),
                  "-out", Path("dave.csr"), "-subj",
                  "/CN=Dave Example/emailAddress=dave@example.org"}) &&
             Run({"openssl", "x509", "-req", "-in", Path("dave.csr"), "-CA", Path("ca.pem"),
                  "-CAkey", Path("ca.key"), "-CAcreateserial", "-out", Path("dave.pem"), "-days",
                  "3650", "-extfile", ext});
    }

    std::string Path(const std::string& name) const { return m_dir + "/" + name; }

    // A mail Dave signed with openssl: detached or opaque, with his
    // certificate and, when `withCa`, the CA's.
    std::string Signed(const std::string& content, bool detached, bool withCa) const {
        WriteFile(Path("content"), content);
        std::vector<std::string> args = {
            "openssl", "cms",           "-sign",   "-binary",        "-md",    "sha256",
            "-in",     Path("content"), "-signer", Path("dave.pem"), "-inkey", Path("dave.key"),
            "-out",    Path("signed")};
        if (!detached)
            args.push_back("-nodetach");
        if (withCa)
            args.insert(args.end(), {"-certfile", Path("ca.pem")});
        if (!Run(args))
            return {};
        return "From: Dave <dave@example.org>\r\nSubject: Signed\r\n" + ReadFile(Path("signed"));
    }

    bool ok = false;

private:
    std::string m_dir;
};

// The keys of one test suite, with HOME on a folder of the suite's own, so
// that nothing falls back to the real ~/.gnupg; HOME is given back when it
// goes.
class SuiteKeys {
public:
    SuiteKeys() : m_home(MakeTempDir("pemblor-home-XXXXXX")), m_homeEnv("HOME", m_home) {
        m_keys = std::make_unique<Keys>();
    }
    ~SuiteKeys() {
        m_keys.reset();
        RemoveTree(m_home);
    }
    SuiteKeys(const SuiteKeys&) = delete;
    SuiteKeys& operator=(const SuiteKeys&) = delete;

    Keys& keys() { return *m_keys; }

private:
    std::string m_home;
    testing_support::ScopedEnv m_homeEnv; // HOME back as it was, after the folder went
    std::unique_ptr<Keys> m_keys;
};

} // namespace signing_keys
