#include "private_gnupg.h"

#include <gio/gio.h>
#include <glib.h>
#include <glib/gstdio.h>
#include <gpgme.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <set>
#include <string_view>
#include <vector>

namespace mail {

namespace {

// Options of the private home's programs. gpg never starts dirmngr and never
// fetches a key; gpgsm never starts dirmngr, so no CRL, OCSP or issuer
// certificate is fetched; the agent (which gpgsm asks about the trust list)
// never prompts and never marks a root trusted.
constexpr char kGpgConf[] = "no-auto-key-retrieve\n"
                            "no-auto-key-import\n"
                            "disable-dirmngr\n";
// Without keyboxd gpg verifies with no helper at all.
constexpr char kNoAutostart[] = "no-autostart\n";
constexpr char kGpgsmConf[] = "disable-dirmngr\n"
                              "disable-crl-checks\n"
                              "disable-trusted-cert-crl-check\n";
constexpr char kAgentConf[] = "pinentry-program /bin/false\n"
                              "no-allow-mark-trusted\n"
                              "disable-scdaemon\n";

// What a check reads from the user's home: public keys and certificates, the
// owner trust, the trusted roots.
constexpr const char* kSeedFiles[] = {"pubring.kbx", "pubring.gpg", "trustdb.gpg", "trustlist.txt"};
constexpr char kKeyboxdFolder[] = "public-keys.d";
constexpr char kKeyboxdFile[] = "pubring.db";

std::string UserHome() {
    if (const char* home = g_getenv("GNUPGHOME"); home && *home)
        return home;
    gchar* path = g_build_filename(g_get_home_dir(), ".gnupg", nullptr);
    std::string result = path;
    g_free(path);
    return result;
}

bool WriteText(const std::string& path, const char* text) {
    return g_file_set_contents(path.c_str(), text, -1, nullptr);
}

// Copies a regular file (through a link too); false when there is none.
bool CopyFile(const std::string& from, const std::string& to) {
    if (!g_file_test(from.c_str(), G_FILE_TEST_IS_REGULAR))
        return false;
    GFile* source = g_file_new_for_path(from.c_str());
    GFile* target = g_file_new_for_path(to.c_str());
    const bool copied =
        g_file_copy(source, target, G_FILE_COPY_NONE, nullptr, nullptr, nullptr, nullptr);
    g_object_unref(source);
    g_object_unref(target);
    if (copied)
        g_chmod(to.c_str(), 0600);
    return copied;
}

std::string Gpgconf() {
    // Never destroyed: a check may end while the program's statics go.
    static const std::string* const s_path = [] {
        gpgme_check_version(nullptr);
        const char* name = gpgme_get_dirinfo("gpgconf-name");
        return new std::string(name ? name : "gpgconf");
    }();
    return *s_path;
}

void RunGpgconf(const std::string& dir, const char* what, const char* arg = nullptr) {
    std::vector<const char*> argv{Gpgconf().c_str(), "--homedir", dir.c_str(), what};
    if (arg)
        argv.push_back(arg);
    argv.push_back(nullptr);
    g_spawn_sync(nullptr, const_cast<gchar**>(argv.data()), nullptr,
                 static_cast<GSpawnFlags>(G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL),
                 nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
}

void RemoveTree(const std::string& path) {
    GDir* dir = g_dir_open(path.c_str(), 0, nullptr);
    if (dir) {
        while (const char* name = g_dir_read_name(dir)) {
            gchar* child = g_build_filename(path.c_str(), name, nullptr);
            if (g_file_test(child, G_FILE_TEST_IS_DIR) &&
                !g_file_test(child, G_FILE_TEST_IS_SYMLINK))
                RemoveTree(child);
            else
                g_unlink(child);
            g_free(child);
        }
        g_dir_close(dir);
    }
    g_rmdir(path.c_str());
}

std::atomic<bool> g_bClosing{false}; // the program is ending: no check starts

// Kills every process of this user whose command line names `dir`; how many.
int KillProcessesOf(const std::string& dir) {
    GDir* proc = g_dir_open("/proc", 0, nullptr);
    if (!proc)
        return 0;
    int killed = 0;
    const pid_t self = ::getpid();
    const uid_t uid = ::getuid();
    while (const char* name = g_dir_read_name(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(name, &end, 10);
        if (*end || pid <= 0 || pid == self)
            continue;
        const std::string base = std::string("/proc/") + name;
        struct stat st {};
        if (::stat(base.c_str(), &st) != 0 || st.st_uid != uid)
            continue;
        gchar* cmdline = nullptr;
        gsize length = 0;
        if (!g_file_get_contents((base + "/cmdline").c_str(), &cmdline, &length, nullptr))
            continue;
        bool names = false;
        for (std::string_view rest(cmdline, length); !rest.empty() && !names;) {
            const std::size_t nul = rest.find('\0');
            names = rest.substr(0, nul) == dir;
            rest = nul == std::string_view::npos ? std::string_view() : rest.substr(nul + 1);
        }
        g_free(cmdline);
        if (names && ::kill(static_cast<pid_t>(pid), SIGKILL) == 0)
            ++killed;
    }
    g_dir_close(proc);
    return killed;
}

// The homes in use, for the end of the program: one that ends during a
// check leaves no agent and no folder behind.
struct LiveHomes {
    std::mutex mutex;
    std::set<std::string> dirs;
};

LiveHomes& Live() {
    static LiveHomes* const s_live = [] {
        auto* live = new LiveHomes; // never destroyed: the exit handler needs it
        std::atexit([] {
            // A check running on another thread may still start an engine
            // (which makes its home again) until it sees the flag: the
            // sweep goes on until a round finds nothing.
            g_bClosing = true;
            LiveHomes& homes = Live();
            const std::lock_guard lock(homes.mutex);
            for (int round = 0; round < 50; ++round) {
                int found = 0;
                for (const std::string& dir : homes.dirs) {
                    found += KillProcessesOf(dir);
                    found += g_file_test(dir.c_str(), G_FILE_TEST_EXISTS) ? 1 : 0;
                    RemoveTree(dir);
                }
                if (found == 0 && round > 0)
                    break;
                g_usleep(10 * 1000);
            }
            homes.dirs.clear();
        });
        return live;
    }();
    return *s_live;
}

} // namespace

PrivateGnupgHome::PrivateGnupgHome() {
    gchar* dir = g_dir_make_tmp("pemblor-verify-XXXXXX", nullptr);
    if (!dir)
        return;
    m_dir = dir;
    g_free(dir);
    {
        LiveHomes& live = Live();
        const std::lock_guard lock(live.mutex);
        live.dirs.insert(m_dir);
    }
    g_chmod(m_dir.c_str(), 0700);
    const std::string from = UserHome();
    for (const char* name : kSeedFiles)
        CopyFile(from + "/" + name, m_dir + "/" + name);
    // GnuPG 2.4 keeps the keys in keyboxd's database instead.
    const std::string keyboxd = std::string("/") + kKeyboxdFolder + "/" + kKeyboxdFile;
    bool usesKeyboxd = false;
    if (g_file_test((from + keyboxd).c_str(), G_FILE_TEST_IS_REGULAR)) {
        g_mkdir((m_dir + "/" + kKeyboxdFolder).c_str(), 0700);
        usesKeyboxd = CopyFile(from + keyboxd, m_dir + keyboxd) &&
                      WriteText(m_dir + "/common.conf", "use-keyboxd\n");
    }
    WriteText(m_dir + "/gpg.conf",
              (std::string(kGpgConf) + (usesKeyboxd ? "" : kNoAutostart)).c_str());
    WriteText(m_dir + "/gpgsm.conf", kGpgsmConf);
    WriteText(m_dir + "/gpg-agent.conf", kAgentConf);
}

PrivateGnupgHome::~PrivateGnupgHome() {
    // At the program's end the exit's sweep removes the home.
    if (m_dir.empty() || g_bClosing)
        return;
    RunGpgconf(m_dir, "--kill", "all");
    KillProcesses();
    RunGpgconf(m_dir, "--remove-socketdir");
    RemoveTree(m_dir);
    LiveHomes& live = Live();
    const std::lock_guard lock(live.mutex);
    live.dirs.erase(m_dir);
}

namespace {

// The PEM bundle of the system's CA certificates; empty when there is none.
std::string SystemRootBundle() {
    if (const char* given = g_getenv("SSL_CERT_FILE"); given && *given)
        return g_file_test(given, G_FILE_TEST_IS_REGULAR) ? given : "";
    for (const char* path : {"/etc/ssl/certs/ca-certificates.crt",
                             "/etc/pki/tls/certs/ca-bundle.crt", "/etc/ssl/cert.pem"})
        if (g_file_test(path, G_FILE_TEST_IS_REGULAR))
            return path;
    return {};
}

// The trustlist lines of the bundle's certificates: SHA-1 fingerprints of
// their DER bytes, flagged for S/MIME. At most 4096 certificates.
std::string TrustlistLines(const std::string& bundle) {
    constexpr std::string_view kBegin = "-----BEGIN CERTIFICATE-----";
    constexpr std::string_view kEnd = "-----END CERTIFICATE-----";
    std::string lines;
    std::size_t at = 0;
    for (int n = 0; n < 4096; ++n) {
        const std::size_t begin = bundle.find(kBegin, at);
        if (begin == std::string::npos)
            break;
        const std::size_t end = bundle.find(kEnd, begin);
        if (end == std::string::npos)
            break;
        at = end + kEnd.size();
        const std::string base64 =
            bundle.substr(begin + kBegin.size(), end - begin - kBegin.size());
        gsize size = 0;
        guchar* der = g_base64_decode(base64.c_str(), &size);
        if (der && size > 0) {
            gchar* sha1 = g_compute_checksum_for_data(G_CHECKSUM_SHA1, der, size);
            std::string fingerprint;
            for (const gchar* c = sha1; *c; c += 2) {
                if (!fingerprint.empty())
                    fingerprint += ':';
                fingerprint += static_cast<char>(g_ascii_toupper(c[0]));
                fingerprint += static_cast<char>(g_ascii_toupper(c[1]));
            }
            g_free(sha1);
            lines += fingerprint + " S\n";
        }
        g_free(der);
    }
    return lines;
}

} // namespace

void PrivateGnupgHome::AddSystemRoots() const {
    if (m_bRootsAdded || m_dir.empty() || g_bClosing)
        return;
    m_bRootsAdded = true;
    const std::string bundle = SystemRootBundle();
    gchar* text = nullptr;
    gsize length = 0;
    // A bundle past 8 MiB is no bundle of roots.
    GStatBuf info;
    if (bundle.empty() || g_stat(bundle.c_str(), &info) != 0 || info.st_size > 8 * 1024 * 1024 ||
        !g_file_get_contents(bundle.c_str(), &text, &length, nullptr))
        return;
    const std::string lines = TrustlistLines(std::string(text, length));
    g_free(text);
    if (lines.empty())
        return;
    gchar* gpgsm = g_find_program_in_path("gpgsm");
    if (!gpgsm)
        return;
    const char* argv[] = {gpgsm,      "--homedir",    m_dir.c_str(), "--batch", "--disable-dirmngr",
                          "--import", bundle.c_str(), nullptr};
    gint status = -1;
    const bool imported =
        g_spawn_sync(nullptr, const_cast<gchar**>(argv), nullptr,
                     GSpawnFlags(G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL), nullptr,
                     nullptr, nullptr, nullptr, &status, nullptr);
    g_free(gpgsm);
    if (!imported)
        return;
    // After the user's own lines: the first line of a root decides.
    std::string trustlist;
    gchar* own = nullptr;
    if (g_file_get_contents((m_dir + "/trustlist.txt").c_str(), &own, &length, nullptr)) {
        trustlist.assign(own, length);
        g_free(own);
        if (!trustlist.empty() && trustlist.back() != '\n')
            trustlist += '\n';
    }
    WriteText(m_dir + "/trustlist.txt", (trustlist + lines).c_str());
}

bool PrivateGnupgHome::Closing() {
    return g_bClosing;
}

void PrivateGnupgHome::KillProcesses() const {
    if (!m_dir.empty())
        KillProcessesOf(m_dir);
}

} // namespace mail
