// Opens and parses one mail file, as the loader does before it writes pages;
// prints the number of parts so that the work cannot be skipped.
#include <cstdio>

#include "mail_source.h"

namespace {
std::size_t CountParts(const mail::MimePart& part) {
    std::size_t n = 1;
    for (const auto& child : part.children)
        n += CountParts(child);
    return n;
}
} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("Usage: parse-bench MAIL\n", stderr);
        return 2;
    }
    mail::MailSource source;
    if (!source.Open(argv[1]) || !source.Parse())
        return 1;
    std::printf("%zu\n", CountParts(source.root));
    return 0;
}
