// Feeds each input as a mail file through opening and parsing.
#include "mail_source.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

const std::filesystem::path& WorkDir() {
    static const std::filesystem::path dir = [] {
        std::string tmpl = (std::filesystem::temp_directory_path() / "pemblor-fuzz-XXXXXX").string();
        if (!::mkdtemp(tmpl.data()))
            std::abort();
        std::atexit([] { std::filesystem::remove_all(WorkDir()); });
        return std::filesystem::path(tmpl);
    }();
    return dir;
}

void Walk(const mail::MimePart& part, std::uint64_t size) {
    // Every recorded range starts inside the file.
    if (part.bodyOffset > size)
        std::abort();
    for (const auto& child : part.children)
        Walk(child, size);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto mailPath = WorkDir() / "input.eml";
    {
        std::ofstream out(mailPath, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    mail::MailSource src;
    if (!src.Open(mailPath.string()) || !src.Parse())
        std::abort();
    if (src.Tell() != 0)
        std::abort();
    Walk(src.root, size);
    return 0;
}
