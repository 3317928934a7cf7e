// The runtime folder and the page records that let a start remove the page
// files of a window that was killed.
#include "viewer_test_util.h"

#include "page_record.h"
#include "runtime_folder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace viewer_test {
namespace {

namespace fs = std::filesystem;

// The look is at the path itself, not at what a symlink leads to, because of lstat. The mask drops
// the file type and keeps the permission, set-id and sticky bits. A path that cannot be read gives
// 0, which matches neither the 0700 nor the 0600 the tests expect.
mode_t ModeOf(const fs::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Writes a record as a window leaves it: each path ended by a NUL byte.
void WriteRecord(const fs::path& path, const std::vector<std::string>& paths) {
    std::string bytes;
    // The last path gets its NUL too. An empty string in the list becomes a lone NUL, which is how
    // the orphan test plants an empty entry.
    for (const std::string& p : paths)
        bytes += p + '\0';
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before its mode is set and before anything reads it.
    std::ofstream(path, std::ios::binary) << bytes;
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(ViewerTest, RuntimeFolderIsMadePrivate) {
    // A folder made with mode 0700 under this mask would come out as 0700 & ~0277 = 0500. The 0700
    // expected below therefore holds only if the mode does not depend on the umask.
    const mode_t previous = ::umask(0277); // would leave the owner without write permission
    platform::RuntimeFolder folder = platform::RuntimeFolder::Open();
    ::umask(previous);
    // The umask belongs to the whole process, so it is put back before this first assertion. A
    // failed ASSERT returns at once and would leave the mask to the tests that follow.
    ASSERT_TRUE(folder.IsOpen()) << folder.Error();
    EXPECT_EQ(folder.Path(), m_runtime.prefix() + "pemblor/");
    EXPECT_EQ(ModeOf(m_runtime.path() / "pemblor"), 0700u);
    EXPECT_TRUE(platform::RuntimeFolder::Open().IsOpen()); // and found again
}

TEST_F(ViewerTest, RuntimeFolderWithoutXdgRuntimeDirIsInTmp) {
    const std::string expected = "/tmp/pemblor-" + std::to_string(::geteuid()) + "/";
    // An empty and a relative value both count as no runtime directory. The variable is set anew
    // for each pass, and only the path is asked for; the test itself opens no folder in /tmp.
    for (const char* value : {"", "relative/dir"}) {
        ScopedEnv env("XDG_RUNTIME_DIR", value);
        EXPECT_EQ(platform::RuntimeFolderPath(), expected) << value;
    }
}

// What may stand at the runtime folder's place and is not used.
struct UnusableFolderCase {
    // Becomes the end of the test's name through the generator below, so it must be unique and
    // hold only letters, digits and underscores.
    const char* pszName;
    // Puts the obstacle at the runtime folder's place. The second path is an existing folder that
    // only the symlink case uses, as the link's target.
    void (*make)(const fs::path& at, const fs::path& spare);
    // The errno value that Error() must report even though the fallback opened.
    int nError;
};

class UnusableRuntimeFolderTest : public ViewerTest,
                                  public ::testing::WithParamInterface<UnusableFolderCase> {};

TEST_P(UnusableRuntimeFolderTest, IsNotUsedAndTheFallbackIs) {
    const fs::path at = m_runtime.path() / "pemblor";
    // The obstacle has to stand there before Open, which makes the choice between the two folders.
    GetParam().make(at, m_mails.path());
    const platform::RuntimeFolder folder = platform::RuntimeFolder::Open();
    ASSERT_TRUE(folder.IsOpen());
    EXPECT_TRUE(folder.IsFallback());
    // Error() tells here why the first choice was refused; it is set although IsOpen() is true, so
    // the two must not be read as opposites.
    EXPECT_EQ(folder.Error(), GetParam().nError);
    EXPECT_EQ(folder.Path(), FallbackFolder());
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // What follows the prefix in the name is left open.
    EXPECT_EQ(FallbackFolder().rfind(m_state.prefix() + "pemblor/runtime-", 0), 0u);
    EXPECT_EQ(ModeOf(FallbackFolder()), 0700u);
    // Records and their removal after a crash work there.
    platform::PageRecord record;
    EXPECT_TRUE(record.Open());
    const std::string page = m_mails.Write("pml00001.html", "page");
    WriteRecord(FallbackFolder() + "pages-ended", {page});
    // The count is the one page. The record that listed it is not counted, and the record still
    // open above lists nothing.
    EXPECT_EQ(platform::RemoveOrphanedPages(), 1);
    EXPECT_TRUE(fs::is_empty(m_mails.path())); // nothing made through the unusable one
    EXPECT_NE(platform::RuntimeFolderNotice().find("the runtime folder " + at.string() +
                                                   " cannot be used"),
              std::string::npos);
}

// Made first by another user (with XDG_RUNTIME_DIR unset: /tmp/pemblor-UID),
// the folder cannot switch off recycling and crash records.
TEST_F(ViewerTest, RuntimeFolderOfAnotherUserGivesWayToTheFallback) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "giving a folder away needs the superuser";
    const fs::path at = m_runtime.path() / "pemblor";
    fs::create_directory(at);
    // With mode 0700 the owner is the only thing wrong with the folder; the open_to_others case
    // covers the mode.
    fs::permissions(at, fs::perms::owner_all);
    ASSERT_EQ(::chown(at.c_str(), 65534, 65534), 0);
    auto dlg = Open({Mail("m.eml", kTwoParts)});
    // The superuser could write here whatever the owner or mode, so an empty folder shows that it
    // was turned down by a check and not by a failed write.
    EXPECT_TRUE(fs::is_empty(at));
    std::vector<std::string> records;
    // Other entries, such as the view and attachment folders of the tests below, may share the
    // folder with the records, so only names with the record prefix are taken.
    for (const auto& entry : fs::directory_iterator(FallbackFolder()))
        if (entry.path().filename().string().rfind("pages-", 0) == 0)
            records.push_back(entry.path().string());
    ASSERT_EQ(records.size(), 1u);
    // The NUL is added as a character. As a string literal it would add nothing, since such a
    // literal ends at its first NUL.
    EXPECT_EQ(testing_support::ReadAll(records[0]),
              dlg->GetPagePath(0) + '\0' + dlg->GetPagePath(1) + '\0');
    // Said in the bar above the pages.
    EXPECT_TRUE(gtk_widget_get_visible(dlg->GetPageErrorBar()));
    EXPECT_NE(dlg->GetPageErrorText().find("is used instead"), std::string::npos)
        << dlg->GetPageErrorText();
}

// The symlink case expects ENOTDIR although its target is a directory: the link itself is judged.
// The lambdas capture nothing, which lets them convert to the plain function pointer in the case.
INSTANTIATE_TEST_SUITE_P(
    Cases, UnusableRuntimeFolderTest,
    ::testing::Values(UnusableFolderCase{"symlink",
                                         [](const fs::path& at, const fs::path& spare) {
                                             // The target gets the mode a proper runtime folder
                                             // has, so that being reached through a link is the
                                             // only reason left to refuse it.
                                             fs::permissions(spare, fs::perms::owner_all);
                                             fs::create_directory_symlink(spare, at);
                                         },
                                         ENOTDIR},
                      UnusableFolderCase{"open_to_others",
                                         [](const fs::path& at, const fs::path&) {
                                             fs::create_directory(at);
                                             // The mode is set after creation because the umask
                                             // would shape it otherwise: 0700 with group read and
                                             // execute is 0750.
                                             fs::permissions(at, fs::perms::owner_all |
                                                                     fs::perms::group_read |
                                                                     fs::perms::group_exec);
                                         },
                                         EPERM},
                      UnusableFolderCase{
                          "regular_file",
                          [](const fs::path& at, const fs::path&) { std::ofstream(at) << "x"; },
                          ENOTDIR}),
    [](const auto& info) { return std::string(info.param.pszName); });

TEST_F(ViewerTest, PageRecordListsWholePathsUntilCleared) {
    platform::PageRecord record;
    ASSERT_TRUE(record.Open());
    std::vector<std::string> entries = RuntimeEntries();
    ASSERT_EQ(entries.size(), 1u);
    const fs::path file = m_runtime.path() / "pemblor" / entries[0];
    EXPECT_EQ(ModeOf(file), 0600u);
    record.Add("/tmp/a b/pml00001.html");
    record.Add("/tmp/line\nbreak/pml00002.html");
    // The length is given because the string holds NUL bytes: 22 characters and a NUL, then 29 and
    // a NUL, make 53. The space and the line break in the folder names show why a NUL ends each
    // path and not a newline.
    EXPECT_EQ(testing_support::ReadAll(file),
              std::string("/tmp/a b/pml00001.html\0/tmp/line\nbreak/pml00002.html\0", 53));
    record.Clear();
    EXPECT_EQ(testing_support::ReadAll(file), "");
    record.Add("/tmp/pml00003.html");
    // A relative path is recorded from the current folder on, since a later start that reads the
    // record may run in another folder.
    record.Add("pml00004.html"); // a relative TMPDIR
    EXPECT_EQ(testing_support::ReadAll(file), std::string("/tmp/pml00003.html\0", 19) +
                                                  fs::current_path().string() + "/pml00004.html" +
                                                  '\0');
    // Clear leaves an empty record that can be added to again; Close takes the file itself away,
    // so a window that ends normally leaves nothing for a later start.
    record.Close();
    EXPECT_TRUE(RuntimeEntries().empty());
}

TEST_F(ViewerTest, OrphanedPagesAreRemovedAndNothingElse) {
    ASSERT_TRUE(platform::RuntimeFolder::Open().IsOpen());
    const fs::path folder = m_runtime.path() / "pemblor";
    const std::string ours = m_mails.Write("pml00001.html", "page");
    fs::create_directory(m_mails.path() / "odd\nfolder");
    const std::string odd = m_mails.Write("odd\nfolder/pml00002.html", "page");
    // What a planted record may name besides: the user's own files.
    const std::string victim = m_mails.Write("thesis.odt", "years of work");
    const std::string lookalike = m_mails.Write("pml00008.html.bak", "kept");
    const std::string target = m_mails.Write("target.html", "keep");
    // The link bears a page file's name while its target does not. Were links followed, the target
    // would be lost.
    const std::string link = m_mails.prefix() + "pml00003.html";
    fs::create_symlink(target, link);
    const std::string dir = m_mails.prefix() + "pml00004.html";
    fs::create_directory(dir);
    // Only the first two entries may go. The others each miss something: not a regular file, not
    // an absolute path, empty, or not named exactly like a page file.
    std::vector<std::string> listed{ours,
                                    odd,
                                    link,
                                    dir,
                                    "relative.html",
                                    "",
                                    victim,
                                    lookalike,
                                    fs::path(m_config.path()).string()};
    // Stays empty unless the superuser runs the test, and the check on this file further down is
    // then left out.
    std::string foreign;
    if (::geteuid() == 0) { // only the superuser can give a file away
        foreign = m_mails.Write("pml00005.html", "someone else's");
        ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
        listed.push_back(foreign);
    }
    WriteRecord(folder / "pages-ended", listed);

    // A record that a running window holds, and one that it is still making.
    const std::string live = m_mails.Write("pml00006.html", "page");
    WriteRecord(folder / "pages-running", {live});
    // A flock belongs to the open file description, so a lock taken through this descriptor also
    // conflicts with another open of the same file in this process. That lets one test play both
    // the running window and the later start.
    const int fd = ::open((folder / "pages-running").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    platform::PageRecord record;
    ASSERT_TRUE(record.Open());
    const std::string own = m_mails.Write("pml00007.html", "page");
    record.Add(own);

    EXPECT_EQ(platform::RemoveOrphanedPages(), 2);
    EXPECT_FALSE(fs::exists(ours));
    EXPECT_FALSE(fs::exists(odd));
    // The link is asked about itself; fs::exists would follow it and answer for the target.
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(testing_support::ReadAll(target), "keep");
    EXPECT_TRUE(fs::is_directory(dir));
    EXPECT_EQ(testing_support::ReadAll(victim), "years of work");
    EXPECT_TRUE(fs::exists(lookalike));
    EXPECT_TRUE(fs::is_directory(m_config.path()));
    if (!foreign.empty()) {
        EXPECT_TRUE(fs::exists(foreign));
    }
    EXPECT_FALSE(fs::exists(folder / "pages-ended"));
    EXPECT_TRUE(fs::exists(live));
    EXPECT_TRUE(fs::exists(own));
    // Left are the locked record and the one that the open PageRecord holds.
    EXPECT_EQ(RuntimeEntries().size(), 2u);

    ::close(fd); // that window ends
    // Closing the only descriptor gave up the lock, so the same record now counts as that of an
    // ended window and its one page goes.
    EXPECT_EQ(platform::RemoveOrphanedPages(), 1);
    EXPECT_FALSE(fs::exists(live));
    EXPECT_TRUE(fs::exists(own));
    EXPECT_EQ(RuntimeEntries().size(), 1u);
}

// The attachments opened by a killed window: their files, then their folder
// once empty.
TEST_F(ViewerTest, OrphanedFoldersGoOnceEmpty) {
    ASSERT_TRUE(platform::RuntimeFolder::Open().IsOpen());
    const fs::path runtime = m_runtime.path() / "pemblor";
    const fs::path opened = runtime / "attachments-ended";
    fs::create_directory(opened);
    const std::string file = (opened / "report.pdf").string();
    std::ofstream(file) << "pdf";
    const fs::path kept = m_mails.path() / "not-empty";
    fs::create_directory(kept);
    std::ofstream(kept / "other") << "unlisted";
    // The folder is listed before the file inside it. A single pass in this order would find it
    // not yet empty, so the files have to go first.
    WriteRecord(runtime / "pages-ended", {opened.string(), file, kept.string()});
    // The file and its folder make two; the folder with an unlisted file in it stays and is not
    // counted.
    EXPECT_EQ(platform::RemoveOrphanedPages(), 2);
    EXPECT_FALSE(fs::exists(opened));
    EXPECT_TRUE(fs::exists(kept / "other"));
}

// A view killed while it compiled its content rules leaves its folder; a later
// start removes it, but not the folder of a view that runs.
TEST_F(ViewerTest, AbandonedViewFoldersAreRemoved) {
    ASSERT_TRUE(platform::RuntimeFolder::Open().IsOpen());
    const fs::path runtime = m_runtime.path() / "pemblor";
    const fs::path left = runtime / "view-AbCdEf";
    fs::create_directories(left / "ContentRuleList-local-only");
    std::ofstream(left / "ContentRuleList-local-only" / "rules") << "x";
    std::ofstream(left / "ContentRuleList-local-only.tmp") << "x";
    const std::string outside = m_mails.Write("keep.txt", "keep");
    fs::create_symlink(outside, left / "link");
    const fs::path running = runtime / "view-123456";
    fs::create_directory(running);
    std::ofstream(running / "ContentRuleList-local-only") << "x";
    // A running view is played by a shared lock on the folder itself, which is enough to refuse
    // anyone an exclusive one.
    const int fd = ::open(running.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_EQ(::flock(fd, LOCK_SH), 0);
    // Each entry counts: the rules file, its folder, the .tmp file, the link and the view's folder
    // make five. The link goes without its target.
    EXPECT_EQ(platform::RemoveOrphanedPages(), 5);
    EXPECT_FALSE(fs::exists(left));
    EXPECT_EQ(testing_support::ReadAll(outside), "keep");
    EXPECT_TRUE(fs::exists(running / "ContentRuleList-local-only"));
    ::close(fd);
    // With the lock gone, the one file and its folder.
    EXPECT_EQ(platform::RemoveOrphanedPages(), 2);
    EXPECT_FALSE(fs::exists(running));
}

TEST_F(ViewerTest, WindowRecordsItsPageFiles) {
    auto dlg = Open({Mail("m.eml", kTwoParts)});
    ASSERT_EQ(dlg->GetPageCount(), 2);
    const std::vector<std::string> entries = RuntimeEntries();
    ASSERT_EQ(entries.size(), 1u);
    const fs::path record = m_runtime.path() / "pemblor" / entries[0];
    const std::string first = m_tmp.prefix() + "pml00001.html";
    const std::string second = m_tmp.prefix() + "pml00002.html";
    EXPECT_EQ(testing_support::ReadAll(record), first + '\0' + second + '\0');

    // A file shown directly is the user's: never listed.
    dlg->ShowFile(m_mails.Write("page.html", "<p>x</p>"));
    EXPECT_EQ(testing_support::ReadAll(record), "");
    // The same two names are expected again, so the numbering starts over for this mail instead of
    // going on to 3 and 4.
    dlg->ShowFile(Mail("m.eml", kTwoParts));
    EXPECT_EQ(testing_support::ReadAll(record), first + '\0' + second + '\0');
    dlg->Close();
    EXPECT_TRUE(RuntimeEntries().empty());
    EXPECT_TRUE(fs::is_empty(m_tmp.path()));
}

} // namespace
} // namespace viewer_test
