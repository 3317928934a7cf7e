// Feeds each input as a mail file through the whole load: opening, parsing and
// writing the pages into a private folder (on tmpfs when there is one), whose
// pages are removed after each input; then reads every part that a page could
// show by its Content-ID.
#include "inline_parts.h"
#include "mail_source.h"
#include "page_builder.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct WorkDirs {
    fs::path root;
    fs::path pages;
    fs::path mail;
};

// Prefers /dev/shm when it is a directory this process can write to. The error code keeps
// is_directory from throwing, so a missing directory just leads to the fallback.
fs::path TempBase() {
    std::error_code ec;
    if (fs::is_directory("/dev/shm", ec) && ::access("/dev/shm", W_OK) == 0)
        return "/dev/shm";
    return fs::temp_directory_path();
}

const WorkDirs& Dirs() {
    static const WorkDirs dirs = [] {
        std::string tmpl = (TempBase() / "pemblor-fuzz-XXXXXX").string();
        // mkdtemp replaces the X's inside tmpl itself, so the paths below must be built after it.
        if (!::mkdtemp(tmpl.data()))
            std::abort();
        WorkDirs d{tmpl, fs::path(tmpl) / "pages", fs::path(tmpl) / "input.eml"};
        // TMPDIR names this folder from here on. TempBase has already run, so the place of root
        // does not depend on the new value.
        fs::create_directory(d.pages);
        ::setenv("TMPDIR", d.pages.c_str(), 1);
        std::atexit([] { fs::remove_all(Dirs().root); });
        return d;
    }();
    return dirs;
}

// Walks the part tree depth first. Offset and length are each held to the file size, but not their
// sum: with size 100, offset 80 and length 50 pass.
void CheckRanges(const mail::MimePart& part, std::uint64_t size) {
    if (part.bodyOffset > size || part.bodyLength > size)
        std::abort();
    for (const auto& child : part.children)
        CheckRanges(child, size);
}

class CountedPages : public render::PageList {
public:
    explicit CountedPages(std::uint64_t size) : m_nSize(size) {}
    void AddPage(render::PageInfo page) override {
        const std::string& label = page.label;
        if (!page.owned || ::access(page.path.c_str(), F_OK) != 0 ||
            (label != "" && label[0] != 'T' && label[0] != 'H'))
            std::abort();
        paths.push_back(page.path);
    }
    int GetPageCount() const override { return static_cast<int>(paths.size()); }
    void OnMailParsed(const render::ParsedMail& mail) override {
        CheckRanges(*mail.root, m_nSize);
        parts.Take(mail.file, *mail.root);
        CollectIds(*mail.root);
    }

    render::InlineParts parts;
    std::vector<std::string> ids;
    std::vector<std::string> paths;

private:
    void CollectIds(const mail::MimePart& part) {
        // Added without a filter, so ids may hold duplicates and the keys of parts that have no
        // Content-ID; these are looked up too.
        ids.push_back(render::ContentIdKey(part.contentId));
        for (const auto& child : part.children)
            CollectIds(child);
    }

    std::uint64_t m_nSize;
};

void WriteInput(const fs::path& path, const std::uint8_t* data, std::size_t size) {
    // The same file is reused for each input; without O_TRUNC a shorter input would keep the tail
    // of the one before.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        std::abort();
    for (std::size_t done = 0; done < size;) {
        // write may take fewer bytes than asked, so the loop goes on from done.
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n <= 0)
            std::abort();
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const WorkDirs& dirs = Dirs();
    WriteInput(dirs.mail, data, size);
    CountedPages pages(size);
    std::uint16_t nextText = 1;
    std::uint16_t nextHtml = 1;
    // Even an empty or malformed input has to load and yield at least one page.
    if (!render::LoadMailFile(dirs.mail.string(), pages, nextText, nextHtml) ||
        pages.GetPageCount() == 0)
        std::abort();
    constexpr std::size_t kLimit = 1 << 16;
    for (const std::string& id : pages.ids) {
        std::string type, bytes;
        // A Read that fails is accepted; only a success above the limit aborts.
        if (pages.parts.Read(id, type, bytes, kLimit) && bytes.size() > kLimit)
            std::abort();
    }
    for (const std::string& path : pages.paths)
        ::unlink(path.c_str());
    return 0;
}
