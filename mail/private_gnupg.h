// A GnuPG home of a signature check's own: a temporary folder seeded with
// copies of the user's public keyrings, trust database and trust list, set
// up never to reach the network (no key server, no dirmngr, no CRL or OCSP
// fetch) nor to prompt. The user's own homes are only read. Every process
// started for it (gpg, gpgsm, gpg-agent, dirmngr, keyboxd) ends when it goes,
// and so does the folder; a program that exits during a check ends them at
// its exit.
#pragma once

#include <string>

namespace mail {

class PrivateGnupgHome {
public:
    // Copies from GNUPGHOME, else ~/.gnupg; empty dir() when no folder could
    // be made.
    PrivateGnupgHome();
    ~PrivateGnupgHome();
    PrivateGnupgHome(const PrivateGnupgHome&) = delete;
    PrivateGnupgHome& operator=(const PrivateGnupgHome&) = delete;

    const std::string& dir() const { return m_dir; }
    // Kills at once every process of this user that names the home on its
    // command line (GPGME and GnuPG hand it on as --homedir): the engine of
    // a check that ran out of time, and any agent left. Thread safe.
    void KillProcesses() const;
    // The program is ending: a check must not start an engine any more.
    static bool Closing();
    // The system's CA certificates as trusted S/MIME roots of this home:
    // imported into its keybox and listed in its trustlist after the user's
    // own lines (a root the user marks untrusted stays so). The bundle is
    // $SSL_CERT_FILE, else the system's. Once per home; before the first
    // S/MIME check.
    void AddSystemRoots() const;

private:
    std::string m_dir;
    mutable bool m_bRootsAdded = false;
};

} // namespace mail
