/*
 * Runs the render tool as a separate process and checks its exit status, the list of pages it
 * prints and the page files it leaves. Simple cases go through a shell with both output streams
 * merged. Cases that need odd bytes in arguments, separate streams, peak memory or a hand on the
 * mail during the run fork and exec the tool directly. The hostile mails are rows of a table: a
 * row writes its mail, the tool runs, then the expected page is built and compared. Page numbers
 * go on from run to run inside one folder, so the order of runs decides the expected names.
 */
#include "test_files.h"

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// POSIX leaves this declaration to the program; RunChild copies the list to build the child's
// environment.
extern char** environ;

using testing_support::TempDir;

namespace {

// `status` is the exit status, or -1 when the shell could not be started or a signal ended it.
// `out` holds standard output and standard error mixed in the order they were written.
struct ToolRun {
    int status;
    std::string out;
};

// `env` and `args` are pasted into a shell command as they are. Callers put quotes round paths
// themselves, and some pass real shell text, such as a `cd` before the tool or a redirection after
// it.
ToolRun RunTool(const std::string& args, const std::string& env = "") {
    const std::string cmd = env + " " + PEMBLOR_RENDER_TOOL + " " + args + " 2>&1";
    ToolRun r{-1, {}};
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p)
        return r;
    std::array<char, 4096> buf;
    // The pipe is read to its end before pclose waits; a tool with more output than the pipe holds
    // would otherwise block for ever.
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

    // A mail that cannot be opened still gives a page, listed with an empty label. It is number 3
    // because the first run left numbers 1 and 2 in the same folder.
    ToolRun missing = RunTool("/no/such.eml", env);
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.out, "\t" + tmp.prefix() + "pml00003.html\n");
}

TEST(RenderToolTest, UsageErrors) {
    EXPECT_EQ(RunTool("").status, 2);
    // Without quotes the shell makes two arguments of this, one path too many.
    EXPECT_EQ(RunTool("a b").status, 2);
    EXPECT_EQ(RunTool("--bogus").status, 2);
    EXPECT_EQ(RunTool("-z").status, 2);
    EXPECT_EQ(RunTool("-z a b").status, 2);
    EXPECT_EQ(RunTool("-z -z").status, 2);
    ToolRun help = RunTool("--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("Usage: pemblor-render [-z] PATH"), std::string::npos);
    EXPECT_NE(help.out.find("-z  end each of the two fields with a NUL byte"), std::string::npos);
    ToolRun version = RunTool("--version");
    EXPECT_EQ(version.status, 0);
    // With a start position of 0, rfind can match at the very beginning or not at all, so this is
    // a prefix test.
    EXPECT_EQ(version.out.rfind("pemblor-render ", 0), 0u);
}

// Going over a file size limit normally ends the process with SIGXFSZ. The `trap ''` makes the
// shell ignore that signal, an ignored signal stays ignored across exec, and so the tool sees a
// failed write instead of being killed.
TEST(RenderToolTest, UnwritablePageFileIsReported) {
    TempDir tmp;
    // Shells count the limit in blocks of 512 or 1024 bytes; a 5000 byte body is over one block
    // either way. The mail itself is written here, outside the limited shell.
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
    // The error page has number 1 again: the page that failed was removed and its name became
    // free.
    EXPECT_NE(full.out.find("\t" + page + "\n"), std::string::npos) << full.out;
    const std::string bytes = testing_support::ReadAll(page);
    EXPECT_EQ(bytes.rfind("<HTML>", 0), 0u);
    // 14 is the length of the closing tags, so together with the check of the start this shows
    // that the page is whole.
    EXPECT_EQ(bytes.substr(bytes.size() - 14), "</BODY></HTML>");
    // One entry in the folder means that the failed write left nothing else behind, not even under
    // another name.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(tmp.path() / "out"), {}), 1);
}

// The list is the tool's result: a list that cannot be written fails the run.
TEST(RenderToolTest, UnwritableListFails) {
    const std::string mail = "'" + testing_support::DataPath("alternative.eml") + "'";
    TempDir tmp;
    const std::string env = "TMPDIR='" + tmp.path().string() + "'";
    for (const char* flag : {"", "-z "}) {
        // Standard error to the pipe, standard output to the full device.
        ToolRun full = RunTool(std::string(flag) + mail + " 2>&1 >/dev/full; exit $?", env);
        EXPECT_EQ(full.status, 4) << flag;
        EXPECT_NE(full.out.find("pemblor-render: cannot write the list of pages: " +
                                std::string(std::strerror(ENOSPC))),
                  std::string::npos)
            << full.out;
    }
}

// Full paths, whatever TMPDIR says; a TMPDIR that is no folder is refused.
TEST(RenderToolTest, TempDirIsAFolderAndPathsAreFull) {
    TempDir tmp;
    std::filesystem::create_directory(tmp.path() / "pages");
    const std::string file = tmp.Write("file", "x");
    const std::string mail = "'" + testing_support::DataPath("alternative.eml") + "'";
    const std::string in = "cd '" + tmp.path().string() + "' && ";
    // The folder is given relative to the `cd` and with a detour through "..", yet the list has to
    // show the plain full path.
    ToolRun relative = RunTool(mail, in + "TMPDIR=pages/../pages");
    EXPECT_EQ(relative.status, 0) << relative.out;
    EXPECT_EQ(relative.out, "Text-1\t" + (tmp.path() / "pages").string() +
                                "/pml00001.html\nHTML-1\t" + (tmp.path() / "pages").string() +
                                "/pml00002.html\n");
    // The reason in the message must fit the case: nothing at that path gives ENOENT, an ordinary
    // file gives ENOTDIR.
    const struct {
        std::string dir;
        int error;
    } refused[] = {{(tmp.path() / "missing").string(), ENOENT}, {file, ENOTDIR}};
    for (const auto& r : refused) {
        ToolRun run = RunTool(mail, "TMPDIR='" + r.dir + "'");
        EXPECT_EQ(run.status, 3) << r.dir;
        // Comparing the whole output also shows that no list is printed after a refusal.
        EXPECT_EQ(run.out, "pemblor-render: TMPDIR " + r.dir +
                               " is not a folder: " + std::strerror(r.error) + "\n");
    }
}

// One run of the tool as a child process, its output kept apart.
struct ChildRun {
    int status = -1; // exit status; -1 when a signal ended it
    std::string out;
    std::string err;
    long peakKiB = 0; // peak resident set size
};

// Runs the tool with `args` and TMPDIR=`tmpdir`. While it runs, `meanwhile` is
// called with its process id again and again until it returns false.
ChildRun RunChild(const std::vector<std::string>& args, const std::string& tmpdir,
                  const std::function<bool(pid_t)>& meanwhile = {}) {
    // The captured output goes to a folder of its own, so it does not appear among the pages in
    // `tmpdir`. The folder goes away when the function returns, after both files were read.
    TempDir io;
    const std::string outPath = io.prefix() + "out";
    const std::string errPath = io.prefix() + "err";
    // Everything the child needs is made before the fork.
    std::vector<std::string> env;
    // An inherited TMPDIR is left out, because with two entries of the same name it would be open
    // which one the child reads. 7 is the length of "TMPDIR=".
    for (char** e = environ; *e; ++e) {
        if (std::strncmp(*e, "TMPDIR=", 7) != 0)
            env.emplace_back(*e);
    }
    env.push_back("TMPDIR=" + tmpdir);
    // These pointers lead into the strings of `env`; adding to `env` after this point could move
    // the strings and leave the pointers dangling.
    std::vector<char*> envp;
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    // The first entry is both the file to execute and the child's argv[0]. No shell is involved,
    // so tabs, newlines and quotes in arguments arrive unchanged.
    std::vector<std::string> argStore{PEMBLOR_RENDER_TOOL};
    argStore.insert(argStore.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argStore)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    ChildRun r;
    // The child starts as a copy of this process and that copy counts towards
    // its peak: hand freed memory back first.
    ::malloc_trim(0);
    const pid_t pid = ::fork();
    // The child leaves through _exit or execve. A normal exit would run the parent's cleanup in
    // the copy and write out buffered test output twice.
    if (pid == 0) {
        const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // 126 and 127 lie outside the statuses these tests expect from the tool, so a failed setup
        // cannot pass for a result.
        if (out < 0 || err < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0)
            ::_exit(126);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    if (pid < 0)
        return r;
    int status = 0;
    rusage usage{};
    bool ended = false;
    // Polls without blocking: wait4 with WNOHANG returns 0 while the child runs. `ended` is tested
    // before the callback, which therefore does not get the id of a child already collected.
    while (meanwhile && !ended && meanwhile(pid))
        ended = ::wait4(pid, &status, WNOHANG, &usage) == pid;
    // Skipped when the polling has collected the child, since a second wait would find none. A
    // wait interrupted by a signal is tried again.
    while (!ended) {
        const pid_t got = ::wait4(pid, &status, 0, &usage);
        ended = got == pid || (got < 0 && errno != EINTR);
    }
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // Linux gives ru_maxrss in KiB, the unit of the limit below.
    r.peakKiB = usage.ru_maxrss;
    r.out = testing_support::ReadAll(outPath);
    r.err = testing_support::ReadAll(errPath);
    return r;
}

// Sanitizers keep freed memory and shadow bytes: peak figures mean nothing there.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kMeasurePeak = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// The test for __has_feature is nested, because a compiler without that macro could not parse the
// call inside one joined condition.
constexpr bool kMeasurePeak = false;
#else
constexpr bool kMeasurePeak = true;
#endif
#else
constexpr bool kMeasurePeak = true;
#endif

// 64 MiB. Several mails below are larger, up to 256 MiB, so a tool that loaded the whole mail
// would go over it.
constexpr long kPeakLimitKiB = 64 * 1024;

// Writes `head`, then `count` bytes of `fill`, then `tail`, a megabyte at a time.
std::string WriteFilled(const TempDir& dir, const std::string& head, char fill, std::size_t count,
                        const std::string& tail) {
    // The name is fixed, so a second call for the same folder replaces the first mail.
    const std::string path = dir.prefix() + "m.eml";
    std::ofstream out(path, std::ios::binary);
    out << head;
    // One chunk is written over and over to keep this process small, as its size at the fork
    // counts in the child's peak.
    const std::string chunk(1 << 20, fill);
    for (std::size_t left = count; left > 0;) {
        // The last piece may be shorter: 300000 bytes go out in a single write of 300000.
        const std::size_t n = std::min(left, chunk.size());
        out.write(chunk.data(), static_cast<std::streamsize>(n));
        left -= n;
    }
    out << tail;
    return path;
}

// `body` must already be in page form, with markup escaped and lines ended by CR LF.
std::string PlainPage(const std::string& body) {
    return "<HTML><HEAD></HEAD><BODY><PRE>\r\n" + body + "</PRE></BODY></HTML>";
}
// Returns a function instead of the text, so that a large page exists only while its own case
// compares it and not from program start.
std::function<std::string()> Plain(const std::string& body) {
    return [body] { return PlainPage(body); };
}
// An HTML mail's decoded body is expected as the page without any wrapping.
std::function<std::string()> Html(const std::string& body) {
    return [body] { return body; };
}

struct HostileCase {
    // Becomes the last part of the test's name, so it must be unique and made of letters and
    // digits.
    const char* name;
    std::function<std::string(const TempDir&)> write; // the mail's path
    std::string label;
    std::function<std::string()> page; // the page's bytes
};

// The test library finds this by argument lookup and shows the name; without it, a failure would
// print the raw bytes of the struct.
void PrintTo(const HostileCase& c, std::ostream* os) {
    *os << c.name;
}

class HostileMailTest : public ::testing::TestWithParam<HostileCase> {};

// Each hostile mail gives its page in bounded memory.
TEST_P(HostileMailTest, BoundedMemoryAndExpectedPage) {
    const HostileCase& c = GetParam();
    // Mail and pages have separate folders: the page folder starts empty, which makes the first
    // page number 1.
    TempDir mail;
    TempDir pages;
    const std::string path = c.write(mail);
    const ChildRun r = RunChild({path}, pages.path().string());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.label + "\t" + pages.prefix() + "pml00001.html\n") << r.err;
    const std::string page = testing_support::ReadAll(pages.prefix() + "pml00001.html");
    // Built after the child has ended. Up to 200 MiB of expected text held during the fork would
    // have been counted in the child's peak.
    const std::string expected = c.page();
    EXPECT_EQ(page.size(), expected.size());
    // EXPECT_EQ would print both pages in full on a mismatch; this way the output stays at 200
    // bytes.
    EXPECT_TRUE(page == expected) << page.substr(0, 200);
    if (kMeasurePeak) {
        EXPECT_LT(r.peakKiB, kPeakLimitKiB);
    }
}

constexpr std::size_t kMiB = 1 << 20;

// The two /proc rows write no mail: they name files that report a size of 0 although reading them
// gives bytes, and the expected page is empty. "self" means the tool there, as the tool is the
// process that opens them.
INSTANTIATE_TEST_SUITE_P(
    Vectors, HostileMailTest,
    ::testing::Values(
        HostileCase{"SemicolonsInContentType",
                    [](const TempDir& d) {
                        return WriteFilled(d, "Content-Type: text/plain", ';', 20 * kMiB,
                                           "\r\n\r\nbody\r\n");
                    },
                    "Text-1", Plain("body\r\n")},
        HostileCase{"LongHeaderLine",
                    [](const TempDir& d) {
                        // The header line alone is as large as the memory limit, and the content
                        // type after it must still be found.
                        return WriteFilled(d, "Subject: ", 'x', 64 * kMiB,
                                           "\r\nContent-Type: text/html\r\n\r\n<p>hi</p>\r\n");
                    },
                    "HTML-1", Html("<p>hi</p>\r\n")},
        HostileCase{"LongContentTypeLine",
                    [](const TempDir& d) {
                        return WriteFilled(d, "Content-Type: text/html; name=", 'n', 300000,
                                           "\r\n\r\n<p>hi</p>\r\n");
                    },
                    "HTML-1", Html("<p>hi</p>\r\n")},
        HostileCase{"NoLineEndAtAll",
                    [](const TempDir& d) {
                        const std::string p = d.Write("m.eml", "");
                        // Growing an empty file fills it with zero bytes that take no disk blocks.
                        // There is no line end in it, so no header and no body line ever finishes.
                        std::filesystem::resize_file(p, 256 * kMiB); // sparse
                        return p;
                    },
                    "Text-1", Plain("")},
        HostileCase{"BodyWithoutLineEnds",
                    [](const TempDir& d) {
                        // The last line has no end in the mail; the expected page closes it with
                        // CR LF.
                        return WriteFilled(d, "Content-Type: text/plain\r\n\r\nfirst\r\n", 'b',
                                           200 * kMiB, "");
                    },
                    "Text-1",
                    [] { return PlainPage("first\r\n" + std::string(200 * kMiB, 'b') + "\r\n"); }},
        HostileCase{"EscapedLineOf32MiB",
                    [](const TempDir& d) {
                        // Escaping turns one byte into four, so 32 MiB of mail make 128 MiB of
                        // page from a single line.
                        return WriteFilled(d, "Content-Type: text/plain\r\n\r\n", '<', 32 * kMiB,
                                           "\r\n");
                    },
                    "Text-1",
                    [] {
                        std::string s;
                        s.reserve(128 * kMiB + 2);
                        while (s.size() < 128 * kMiB)
                            s += "&lt;";
                        return PlainPage(s + "\r\n");
                    }},
        HostileCase{"QuotedPrintableTrailingBlanksOf96MiB",
                    [](const TempDir& d) {
                        // Blanks at the end of a quoted-printable line do not count, so the "=" is
                        // a soft line break and "x" joins "y". Whether the blanks count is known
                        // only after 96 MiB, when the line ends.
                        return WriteFilled(d,
                                           "Content-Type: text/html\r\n"
                                           "Content-Transfer-Encoding: quoted-printable\r\n\r\nx=",
                                           ' ', 96 * kMiB, "\r\ny\r\n");
                    },
                    "HTML-1", Html("xy\r\n")},
        HostileCase{"Base64LineOf96MiB",
                    [](const TempDir& d) {
                        // Base64 turns four characters into three bytes, so 96 MiB become 72 MiB.
                        return WriteFilled(d,
                                           "Content-Type: text/html\r\n"
                                           "Content-Transfer-Encoding: base64\r\n\r\n",
                                           'Z', 96 * kMiB, "\r\n");
                    },
                    "HTML-1",
                    [] {
                        std::string s;
                        s.reserve(72 * kMiB + 2);
                        // Z stands for 25, binary 011001. Four of them regroup to 01100101
                        // 10010110 01011001, the bytes 'e', 0x96 and 'Y'. 72 MiB divides by three,
                        // so the loop stops exactly at that size.
                        while (s.size() < 72 * kMiB)
                            s += "e\x96Y"; // ZZZZ; the line end adds nothing
                        return s;
                    }},
        HostileCase{"QuotedPrintableLineOf96MiB",
                    [](const TempDir& d) {
                        return WriteFilled(d,
                                           "Content-Type: text/html\r\n"
                                           "Content-Transfer-Encoding: quoted-printable\r\n\r\n",
                                           'q', 96 * kMiB, "\r\n");
                    },
                    "HTML-1", [] { return std::string(96 * kMiB, 'q') + "\r\n"; }},
        HostileCase{"ProcStatus", [](const TempDir&) { return std::string("/proc/self/status"); },
                    "Text-1", Plain("")},
        HostileCase{"ProcPagemap", [](const TempDir&) { return std::string("/proc/self/pagemap"); },
                    "Text-1", Plain("")},
        HostileCase{"RepeatedContentTypeParams",
                    [](const TempDir& d) {
                        // One line has 100 parameters in 716 bytes; 2000 copies carry 200000
                        // parameters in about 1.4 MB.
                        std::string line = "Content-Type: text/plain";
                        for (int i = 0; i < 100; ++i)
                            line += "; p" + std::to_string(i) + "=v";
                        line += "\r\n";
                        std::string mail;
                        for (int i = 0; i < 2000; ++i)
                            mail += line;
                        return d.Write("m.eml", mail + "\r\nbody\r\n");
                    },
                    "Text-1", Plain("body\r\n")}),
    [](const auto& info) { return std::string(info.param.name); });

// True when process `pid` holds `path` open.
bool HoldsOpen(pid_t pid, const std::string& path) {
    // A process that has already ended has no such folder; the error then gives an empty loop and
    // the answer false.
    std::error_code ec;
    for (const auto& fd :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
        // A descriptor can be closed between the listing and this call. The link then reads as an
        // empty path, which matches nothing.
        std::error_code linkError;
        if (std::filesystem::read_symlink(fd.path(), linkError) == path)
            return true;
    }
    return false;
}

// A mail that grows while it is read is read as it was when it was opened.
TEST(RenderToolTest, GrowingMailIsReadAsOpened) {
    TempDir mail;
    TempDir pages;
    // A long header keeps the tool reading for a while before it looks at the size.
    std::string header;
    while (header.size() < 32 * kMiB)
        header += "X-Old: line\r\n";
    const std::string path = mail.Write("m.eml", header + "\r\nold body\r\n");
    bool grew = false;
    // Returns true to be called again until the tool has the mail open, then appends and returns
    // false, after which RunChild simply waits. Appending any earlier would make the new bytes
    // part of the mail as opened.
    const ChildRun r = RunChild({path}, pages.path().string(), [&](pid_t pid) {
        if (!HoldsOpen(pid, path))
            return true;
        // Much more than was there, and a line without an end that would stay in memory.
        std::ofstream grow(path, std::ios::binary | std::ios::app);
        const std::string chunk(kMiB, 'n');
        grow << "new line\r\n";
        // 64 MiB without a line end equals the whole memory limit, so reading on into the new part
        // would show in the peak as well as in the page.
        for (int i = 0; i < 64; ++i)
            grow << chunk;
        grew = true;
        return false;
    });
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(r.out, "Text-1\t" + pages.prefix() + "pml00001.html\n");
    const std::string page = testing_support::ReadAll(pages.prefix() + "pml00001.html");
    EXPECT_EQ(page, PlainPage("old body\r\n"));
    // The page is right in this case too, but growth during the read was not tried, so the test is
    // reported as skipped.
    if (!grew)
        GTEST_SKIP() << "the tool ended before its mail was seen open";
    if (kMeasurePeak) {
        EXPECT_LT(r.peakKiB, kPeakLimitKiB);
    }
}

TEST(RenderToolTest, NulEndedFieldsCarryAnyPath) {
    TempDir tmp;
    // The folder's name holds a tab and a newline, the two characters that separate fields and
    // lines in the plain list.
    const auto odd = tmp.path() / "tab\there\nnewline";
    std::filesystem::create_directory(odd);
    const std::string dir = odd.string() + "/";
    const ChildRun z = RunChild({"-z", testing_support::DataPath("alternative.eml")}, odd.string());
    EXPECT_EQ(z.status, 0) << z.err;
    // The length is given because a string made from a bare literal would stop before the NUL
    // byte.
    EXPECT_EQ(z.out, std::string("Text-1\0", 7) + dir + "pml00001.html" + std::string(1, '\0') +
                         std::string("HTML-1\0", 7) + dir + "pml00002.html" + std::string(1, '\0'));
    // After "--" the next argument is taken as a path. The empty label leaves just its NUL, and
    // the number goes on from the first run.
    const ChildRun dash = RunChild({"-z", "--", "/no/such.eml"}, odd.string());
    EXPECT_EQ(dash.status, 1);
    EXPECT_EQ(dash.out, std::string(1, '\0') + dir + "pml00003.html" + std::string(1, '\0'));
    // Without -z the lines stay as they were.
    const ChildRun plain = RunChild({testing_support::DataPath("alternative.eml")}, odd.string());
    EXPECT_EQ(plain.out, "Text-1\t" + dir + "pml00004.html\nHTML-1\t" + dir + "pml00005.html\n");
}

TEST(RenderToolTest, UncreatablePageFileNamesFolderAndReason) {
    TempDir tmp;
    std::string folder = "/sys"; // root may create files anywhere else
    // Permission bits do not stop root, so root needs a file system that refuses new files by
    // itself.
    if (::geteuid() != 0) {
        folder = (tmp.path() / "ro").string();
        std::filesystem::create_directory(folder);
        // Read and search stay allowed and write is missing: the folder passes as a folder, and
        // creating the page is the step that fails.
        std::filesystem::permissions(folder, std::filesystem::perms::owner_read |
                                                 std::filesystem::perms::owner_exec);
    }
    const ChildRun r = RunChild({testing_support::DataPath("alternative.eml")}, folder);
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("pemblor-render: cannot write a page file in " + folder +
                         "/: " + std::strerror(EACCES) + "\n"),
              std::string::npos)
        << r.err;
}

} // namespace
