#include "test_files.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <sys/wait.h>

using testing_support::TempDir;

namespace {

struct ToolRun {
    int status;
    std::string out;
};

ToolRun RunTool(const std::string& args, const std::string& env = "") {
    const std::string cmd = env + " " + PEMBLOR_RENDER_TOOL + " " + args + " 2>&1";
    ToolRun r{-1, {}};
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p)
        return r;
    std::array<char, 4096> buf;
    for (std::size_t n; (n = std::fread(buf.data(), 1, buf.size(), p)) > 0;)
        r.out.append(buf.data(), n);
    const int st = ::pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

TEST(RenderToolTest, ListsPagesAndExitStatus) {
    TempDir tmp;
    const std::string env = "TMPDIR='" + tmp.path().string() + "'";
    ToolRun ok = RunTool("'" + testing_support::DataPath("alternative.eml") + "'", env);
    EXPECT_EQ(ok.status, 0);
    EXPECT_EQ(ok.out, "Text-1\t" + tmp.prefix() + "pml00001.html\nHTML-1\t" + tmp.prefix() +
                          "pml00002.html\n");
    EXPECT_TRUE(std::filesystem::exists(tmp.prefix() + "pml00002.html"));

    ToolRun missing = RunTool("/no/such.eml", env);
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.out, "\t" + tmp.prefix() + "pml00003.html\n");
}

TEST(RenderToolTest, UsageErrors) {
    EXPECT_EQ(RunTool("").status, 2);
    EXPECT_EQ(RunTool("a b").status, 2);
    EXPECT_EQ(RunTool("--bogus").status, 2);
    ToolRun help = RunTool("--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("Usage: pemblor-render PATH"), std::string::npos);
    ToolRun version = RunTool("--version");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("pemblor-render ", 0), 0u);
}

TEST(RenderToolTest, UnwritablePageFileIsReported) {
    TempDir tmp;
    const std::string mail =
        tmp.Write("m.eml", "Content-Type: text/html\r\n\r\n" + std::string(5000, 'x') + "\r\n");
    std::filesystem::create_directory(tmp.path() / "out");
    // A file size limit makes every page write fail, as a full disk would.
    ToolRun full = RunTool("'" + mail + "'", "trap '' XFSZ; ulimit -f 1; TMPDIR='" +
                                                 (tmp.path() / "out").string() + "' exec");
    EXPECT_EQ(full.status, 3) << full.out;
    EXPECT_NE(full.out.find("cannot write a page file in " + (tmp.path() / "out").string() + "/"),
              std::string::npos)
        << full.out;
    // No half-written page stays; the small error page that follows fits.
    const std::string page = (tmp.path() / "out" / "pml00001.html").string();
    EXPECT_NE(full.out.find("\t" + page + "\n"), std::string::npos) << full.out;
    const std::string bytes = testing_support::ReadAll(page);
    EXPECT_EQ(bytes.rfind("<HTML>", 0), 0u);
    EXPECT_EQ(bytes.substr(bytes.size() - 14), "</BODY></HTML>");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(tmp.path() / "out"), {}), 1);
}

} // namespace
