// Feeds each input as a mail file through the whole load: opening, parsing and
// writing the pages into a private folder, which is emptied after each input;
// then reads every part that a page could show by its Content-ID.
#include "inline_parts.h"
#include "mail_source.h"
#include "page_builder.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct WorkDirs {
    fs::path root;
    fs::path pages;
};

const WorkDirs& Dirs() {
    static const WorkDirs dirs = [] {
        std::string tmpl = (fs::temp_directory_path() / "pemblor-fuzz-XXXXXX").string();
        if (!::mkdtemp(tmpl.data()))
            std::abort();
        WorkDirs d{tmpl, fs::path(tmpl) / "pages"};
        fs::create_directory(d.pages);
        ::setenv("TMPDIR", d.pages.c_str(), 1);
        std::atexit([] { fs::remove_all(Dirs().root); });
        return d;
    }();
    return dirs;
}

class CountedPages : public render::PageList {
public:
    void AddPage(const std::string& path, const std::string& label, std::uint32_t flag) override {
        if (flag != 1 || !fs::exists(path) || (label != "" && label[0] != 'T' && label[0] != 'H'))
            std::abort();
        ++m_nCount;
    }
    int GetPageCount() const override { return m_nCount; }
    void OnMailParsed(const std::string& path, const mail::MimePart& root) override {
        parts.Take(path, root);
        CollectIds(root);
    }

    render::InlineParts parts;
    std::vector<std::string> ids;

private:
    void CollectIds(const mail::MimePart& part) {
        ids.push_back(render::ContentIdKey(part.contentId));
        for (const auto& child : part.children)
            CollectIds(child);
    }

    int m_nCount = 0;
};

void CheckRanges(const mail::MimePart& part, std::uint64_t size) {
    if (part.bodyOffset > size || part.bodyLength > size)
        std::abort();
    for (const auto& child : part.children)
        CheckRanges(child, size);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const WorkDirs& dirs = Dirs();
    const auto mailPath = dirs.root / "input.eml";
    {
        std::ofstream out(mailPath, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    {
        mail::MailSource src;
        if (!src.Open(mailPath.string()) || !src.Parse() || src.Tell() != 0)
            std::abort();
        CheckRanges(src.root, size);
    }
    CountedPages pages;
    std::uint16_t nextText = 1;
    std::uint16_t nextHtml = 1;
    if (!render::LoadMailFile(mailPath.string(), pages, nextText, nextHtml) ||
        pages.GetPageCount() == 0)
        std::abort();
    constexpr std::size_t kLimit = 1 << 16;
    for (const std::string& id : pages.ids) {
        std::string type, bytes;
        if (pages.parts.Read(id, type, bytes, kLimit) && bytes.size() > kLimit)
            std::abort();
    }
    for (const auto& entry : fs::directory_iterator(dirs.pages))
        fs::remove_all(entry.path());
    return 0;
}
