// pemblor-render: writes the pages of one mail file and lists them.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "page_builder.h"
#include "page_list.h"
#include "text_domain.h"

namespace {

// The usage text, in the user's language.
const char* Usage() {
    return platform::Translate(
        "Usage: pemblor-render [-z] PATH\n"
        "Writes the pages of the mail file PATH into the temporary directory ($TMPDIR, else /tmp)\n"
        "and prints one line per page: the tab label, a TAB, the page file's full path.\n"
        "The page files are kept.\n"
        "\n"
        "  -z  end each of the two fields with a NUL byte instead of the TAB and the line end,\n"
        "      so that any path can be read back (one holding a TAB or a newline too)\n"
        "\n"
        "Use \"pemblor-render [-z] -- PATH\" for a path that begins with two hyphens.\n"
        "\n"
        "Exit status: 0 the mail file was opened; 1 it could not be opened (its error page is\n"
        "still written and listed); 2 usage error; 3 a page file could not be written, or\n"
        "$TMPDIR names no writable folder (the folder and the reason are said on stderr);\n"
        "4 the list could not be written to standard output.\n");
}

// The page's path as the list gives it: a full one, whatever TMPDIR says.
std::string FullPath(const std::string& path) {
    // An absolute path goes out exactly as it is; only a relative one is completed and tidied
    // below.
    if (!path.empty() && path[0] == '/')
        return path;
    std::error_code ec;
    // Joined to the working directory, then cleaned as text: with TMPDIR=./out and a working
    // directory of /home/u, "./out/p" is listed as "/home/u/out/p". On an error the path stays
    // relative.
    const std::filesystem::path full = std::filesystem::absolute(path, ec);
    return ec ? path : full.lexically_normal().string();
}

// Why TMPDIR names no folder; empty when it does (or is not set). A folder
// that cannot be written is said by the page writes.
std::string TempDirProblem() {
    const char* dir = std::getenv("TMPDIR");
    // An empty TMPDIR counts as not set.
    if (!dir || !*dir)
        return {};
    struct stat st {};
    if (::stat(dir, &st) != 0)
        return std::strerror(errno);
    // stat succeeded here and left no error code, so the reason is supplied by hand. A symbolic
    // link to a folder passes, because stat follows it.
    if (!S_ISDIR(st.st_mode))
        return std::strerror(ENOTDIR);
    return {};
}

// A page list that stores no pages: each one is printed the moment it is added, and only the count
// and a failure flag remain for later questions.
class ListedPages : public render::PageList {
public:
    explicit ListedPages(bool nulEnded) : m_bNulEnded(nulEnded) {}

    void AddPage(render::PageInfo page) override {
        const std::string path = FullPath(page.path);
        const std::string& label = page.label;
        if (m_bNulEnded) {
            // The extra byte is the string's own terminator, which serves as the NUL that ends the
            // field: the label "Text" writes five bytes.
            std::fwrite(label.c_str(), 1, label.size() + 1, stdout);
            std::fwrite(path.c_str(), 1, path.size() + 1, stdout);
        } else {
            std::printf("%s\t%s\n", label.c_str(), path.c_str());
        }
        ++m_nCount;
    }
    int GetPageCount() const override { return m_nCount; }
    void OnPageError(const render::PageError& error) override {
        std::fprintf(stderr,
                     platform::Translate("pemblor-render: cannot write a page file in %s: %s\n"),
                     error.folder.c_str(), error.Reason().c_str());
        // Only remembered here, so that pages which can be written are still listed; main turns it
        // into exit status 3.
        m_bFailed = true;
    }
    bool Failed() const { return m_bFailed; }

private:
    bool m_bNulEnded;
    int m_nCount = 0;
    bool m_bFailed = false;
};

} // namespace

int main(int argc, char** argv) {
    platform::BindTextDomain();
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 1 && args[0] == "--help") {
        std::fputs(Usage(), stdout);
        return 0;
    }
    if (args.size() == 1 && args[0] == "--version") {
        std::printf("pemblor-render %s\n", PEMBLOR_VERSION);
        return 0;
    }
    // Recognised in first place only, and removed so that the path rules below are the same with
    // and without it.
    const bool nulEnded = !args.empty() && args[0] == "-z";
    if (nulEnded)
        args.erase(args.begin());
    std::string path;
    // After "--" any name is taken, even "-z". Without it, a name with two leading hyphens or a
    // second "-z" leaves the path empty, while "-x" is still a path.
    if (args.size() == 2 && args[0] == "--")
        path = args[1];
    else if (args.size() == 1 && args[0].rfind("--", 0) != 0 && args[0] != "-z")
        path = args[0];
    // An empty PATH argument ends here too, as a usage error.
    if (path.empty()) {
        std::fputs(Usage(), stderr);
        return 2;
    }
    // Not the silent fall-back to /tmp: the caller named a folder.
    if (const std::string problem = TempDirProblem(); !problem.empty()) {
        std::fprintf(stderr, platform::Translate("pemblor-render: TMPDIR %s is not a folder: %s\n"),
                     std::getenv("TMPDIR"), problem.c_str());
        return 3;
    }
    ListedPages pages(nulEnded);
    std::uint16_t nextText = 1;
    std::uint16_t nextHtml = 1;
    const bool opened = render::LoadMailFile(path, pages, nextText, nextHtml);
    // Cleared so that an error code left over from loading is not given as the reason for a failed
    // write.
    errno = 0;
    // Output is buffered, so a full disk may show only at this flush. ferror also catches a write
    // that failed earlier, whose code is gone by now; EIO then stands in for it.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr,
                     platform::Translate("pemblor-render: cannot write the list of pages: %s\n"),
                     std::strerror(errno ? errno : EIO));
        return 4;
    }
    // The order ranks the results: a failed list (4) hides a failed page write (3), which hides a
    // mail file that did not open (1).
    if (pages.Failed())
        return 3;
    return opened ? 0 : 1;
}
