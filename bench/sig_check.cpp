// Checks the signatures of one mail file as the window does and prints the
// states, how many more were counted, and how long the check took.
#include <chrono>
#include <cstdio>

#include "signatures.h"

// The signatures counted beyond those shown, where the build counts them.
template <class Security> unsigned NotShown(const Security& security) {
    if constexpr (requires { security.notShown; })
        return security.notShown;
    else
        return 0;
}

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: sig-check MAIL\n");
        return 2;
    }
    const auto start = std::chrono::steady_clock::now();
    const mail::MailSecurity result = mail::CheckMailSecurity(argv[1]);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - start)
                        .count();
    const unsigned more = NotShown(result);
    std::printf("records %zu more %u ms %lld first %s\n", result.signatures.size(), more,
                static_cast<long long>(ms),
                result.signatures.empty()
                    ? "-"
                    : mail::SignatureStateTitle(result.signatures[0].state).c_str());
    return 0;
}
