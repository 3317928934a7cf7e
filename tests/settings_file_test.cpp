// The settings file: where it lives, damage, limits, symlinks, atomic
// replacement and concurrent writers.
#include "settings.h"

#include "settings_env.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

using namespace settings;
using settings_test::ConfigHomeTest;
using settings_test::ScopedEnv;
namespace fs = std::filesystem;

using namespace std::string_literals;

// Each call is a full Update with one change in it, and gives Update's result: false when the
// store could not be brought to the new value.
bool SetValue(Setting setting, std::int32_t value) {
    return Update([&](Settings& s) { s.Set(setting, value); });
}

// Sorted, because a folder is listed in no fixed order and the tests compare whole lists.
std::vector<std::string> Names(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// What a store folder holds after a successful write: the lock file stays, a temporary file does
// not. In the sorted order that Names gives.
const std::vector<std::string> kStoreAndLock = {"pemblor.conf", "pemblor.conf.lock"};

using SettingsFileTest = ConfigHomeTest;

// A value that a damaged file must (or must not) still yield.
struct Expect {
    Setting setting;
    // Empty means that the setting must read as not stored, which Get tells apart from a stored
    // value equal to the default.
    std::optional<std::int32_t> value;
};

// Each damaged text is read, then changed through an unrelated setting, then read again: damage
// may cost the values it touches, but not their neighbours, nor the ability to save.
TEST_F(SettingsFileTest, DamagedFilesGiveWhatCanBeReadAndStayWritable) {
    struct Case {
        const char* label;
        std::string text;
        std::vector<Expect> expected;
    };
    // Texts with zero bytes need the s suffix, or they would end at the first zero. The value with
    // a zero inside is split into two literals because "\0" followed by 2 would be read as one
    // octal escape; it must not be taken for 1. Lines after the broken header "[ToolB" belong to
    // no group that counts, so the ViewToolBar there is lost while Width=512 before it survives.
    const std::vector<Case> cases = {
        {"binary garbage",
         "\x00\x01\xff\xfe[\x00]\x7f\x80garbage\x00\n\x01=\x02\n"s,
         {{Setting::WindowWidth, std::nullopt}}},
        {"truncated group header",
         "[Display]\nWidth=512\n[ToolB\nViewToolBar=0\n[Other]\nk=7\n[ToolBar]\nx=1\n",
         {{Setting::WindowWidth, 512}, {Setting::ViewToolBar, std::nullopt}}},
        {"file cut inside a header", "[Display]\nWidth=512\n[Too", {{Setting::WindowWidth, 512}}},
        {"not an integer",
         "[Display]\nx=zz\nWidth=512\n",
         {{Setting::WindowX, std::nullopt}, {Setting::WindowWidth, 512}}},
        {"garbage line inside a group",
         "[Display]\nWidth=512\n\x01\x02\x03\nHeight=80\n",
         {{Setting::WindowWidth, 512}, {Setting::WindowHeight, 80}}},
        {"invalid UTF-8 inside a group",
         "[Display]\nWidth=512\nTitle=\xff\xfe\nHeight=80\n",
         {{Setting::WindowWidth, 512}, {Setting::WindowHeight, 80}}},
        {"value before any group",
         "x=1\n[Display]\ny=2\n",
         {{Setting::WindowX, std::nullopt}, {Setting::WindowY, 2}}},
        {"zero byte inside a value",
         "[Display]\nx=1\0"
         "2\ny=2\n"s,
         {{Setting::WindowX, std::nullopt}, {Setting::WindowY, 2}}},
        {"crlf line ends", "[Display]\r\nx=9\r\n", {{Setting::WindowX, 9}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        WriteStore(c.text);
        for (const auto& e : c.expected)
            EXPECT_EQ(Load().Get(e.setting), e.value) << InfoOf(e.setting).name;
        // No case stores this value under an intact header, so a result here would mean that a
        // line was credited to the wrong group.
        EXPECT_EQ(Load().Get(Setting::ViewToolBar), std::nullopt);

        // A write still works and keeps what could be read.
        ASSERT_TRUE(SetValue(Setting::ShowHeaders, 0));
        EXPECT_EQ(Load().Get(Setting::ShowHeaders), 0);
        for (const auto& e : c.expected)
            EXPECT_EQ(Load().Get(e.setting), e.value) << "after write: " << InfoOf(e.setting).name;
        // The text written back must be free of zero bytes, also where the damaged file had some.
        EXPECT_EQ(ReadStore().find('\0'), std::string::npos);
    }
}

TEST_F(SettingsFileTest, FolderAndFileAreThePrivateOnesOfTheUser) {
    // Neither "not" nor "yet" exists, so the first write has to make the whole chain of folders.
    const ScopedEnv deeper("XDG_CONFIG_HOME", (Home() / "not" / "yet").c_str());
    ASSERT_TRUE(SetValue(Setting::WindowX, 1));
    const fs::path folder = Home() / "not" / "yet" / "pemblor";
    struct stat st {};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    // The mask drops the file type and keeps the permission bits with setuid, setgid and sticky,
    // so that none of these may be set either.
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    ASSERT_EQ(::stat((folder / "pemblor.conf").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    // The second write meets an existing file and lock, so leftovers of replacing a file would
    // show as well as those of creating one.
    ASSERT_TRUE(SetValue(Setting::WindowX, 2));
    // Nothing but the file and its lock is left behind.
    EXPECT_EQ(Names(folder), kStoreAndLock);
}

TEST_F(SettingsFileTest, WithoutXdgConfigHomeTheHomeConfigFolderIsUsed) {
    // HOME leads into the test's own folder, so the fallback never touches the configuration of
    // the user who runs the tests.
    const ScopedEnv home("HOME", Home().c_str());
    // Unset, empty and relative values must all count as no value; the XDG base directory rules
    // ask for absolute paths.
    for (const char* config : {static_cast<const char*>(nullptr), "", "relative/config"}) {
        SCOPED_TRACE(config ? config : "(unset)");
        const ScopedEnv env("XDG_CONFIG_HOME", config);
        // Removed in each round, so that a file left by the round before cannot satisfy the check
        // below.
        fs::remove_all(Home() / ".config");
        EXPECT_EQ(StorePath(), (Home() / ".config" / "pemblor" / "pemblor.conf").string());
        ASSERT_TRUE(SetValue(Setting::WindowX, 1));
        EXPECT_TRUE(fs::is_regular_file(Home() / ".config" / "pemblor" / "pemblor.conf"));
        EXPECT_FALSE(fs::exists(Home() / "relative"));
    }
}

// Six processes change the same two values at once. Two writers that read the same old state would
// lose one of their additions, and the sums at the end would come out too low.
TEST_F(SettingsFileTest, ConcurrentWritersKeepEveryChange) {
    constexpr int kWriters = 6;
    constexpr int kRounds = 30;
    // Each writer adds its own bit pattern to two counters in two groups.
    ASSERT_TRUE(SetValue(Setting::WindowWidth, 0));
    ASSERT_TRUE(RunInChildren(kWriters, [&](int writer) {
        for (int i = 0; i < kRounds; ++i) {
            // The old values are read inside the callback, from the state that Update hands over.
            // With Load before Update another process could write in between.
            const bool ok = Update([&](Settings& s) {
                s.Set(Setting::WindowWidth, s.Value(Setting::WindowWidth) + (writer + 1));
                s.Set(Setting::ViewToolBar, s.Value(Setting::ViewToolBar) + 1);
            });
            if (!ok)
                return false;
        }
        return true;
    }));
    const Settings s = Load();
    // Writer 0 adds 1 per round and writer 5 adds 6, so a round adds 21 and 30 rounds give 630.
    EXPECT_EQ(s.Get(Setting::WindowWidth), kRounds * kWriters * (kWriters + 1) / 2);
    // This setting was never stored before, so the count starts at its default of 1 and ends at 1
    // + 180 = 181.
    EXPECT_EQ(s.Get(Setting::ViewToolBar), 1 + kRounds * kWriters);
    EXPECT_EQ(Names(StoreFolder()), kStoreAndLock);
}

// "+800" reads as 800, so setting 800 is no change and the user's spelling has to stay.
TEST_F(SettingsFileTest, UnchangedSettingsAreNotWritten) {
    WriteStore("[Display]\nWidth=+800\nx=1\n");
    struct stat before {};
    ASSERT_EQ(::stat(StoreFile().c_str(), &before), 0);
    ASSERT_TRUE(Update([](Settings&) {}));
    ASSERT_TRUE(SetValue(Setting::WindowWidth, 800));
    ASSERT_TRUE(SetValue(Setting::WindowX, 1));
    struct stat after {};
    ASSERT_EQ(::stat(StoreFile().c_str(), &after), 0);
    // The inode shows a replacement by a new file, the time a write into the old one; together
    // they show that neither took place.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_EQ(ReadStore(), "[Display]\nWidth=+800\nx=1\n");
    // A change replaces the file, through a new one.
    ASSERT_TRUE(SetValue(Setting::WindowX, 2));
    ASSERT_EQ(::stat(StoreFile().c_str(), &after), 0);
    // The new file is made while the old one still exists, so the two cannot share an inode
    // number.
    EXPECT_NE(after.st_ino, before.st_ino);
    // Only the changed line differs: Width keeps its plus sign although the file was written anew.
    EXPECT_EQ(ReadStore(), "[Display]\nWidth=+800\nx=2\n");
}

TEST_F(SettingsFileTest, StoreThatIsNotAFileReadsAsEmptyAndIsKept) {
    struct Case {
        const char* label;
        // Returns nothing, since ASSERT_EQ, used for the fifo, ends its function with a plain
        // return.
        void (*make)(const fs::path& file);
        fs::file_type type;
    };
    // An ordinary open for reading on a fifo without a writer waits forever, so a store opened
    // without care would hang this test rather than fail it.
    const Case cases[] = {
        {"directory", [](const fs::path& file) { fs::create_directories(file / "inside"); },
         fs::file_type::directory},
        {"fifo", [](const fs::path& file) { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); },
         fs::file_type::fifo},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        fs::remove_all(StoreFolder());
        fs::create_directories(StoreFolder());
        c.make(StoreFile());
        // An earlier file is not imported over it either.
        WriteOld("[Software\\Quor\\Pemblor\\Display]\nx=dword:00000001\n");
        // The old file holds x=1, so an empty result shows both that the odd store gave nothing
        // and that the import did not step in.
        EXPECT_EQ(Load().Get(Setting::WindowX), std::nullopt);
        EXPECT_FALSE(SetValue(Setting::WindowX, 2));
        // The status is taken without following links, so it describes the entry at the path
        // itself.
        EXPECT_EQ(fs::symlink_status(StoreFile()).type(), c.type);
        EXPECT_TRUE(fs::exists(OldFile()));
    }
}

// What a test needs to tell that nothing replaced or changed the entry at a
// path: its type, where a symlink points, and a regular file's identity,
// size, time and content.
struct Fingerprint {
    fs::file_type type = fs::file_type::none;
    std::string link;
    ino_t inode = 0;
    off_t size = 0;
    std::int64_t modified = 0;
    std::string content;
    bool operator==(const Fingerprint&) const = default;
};

// Nothing here follows a symlink, so links that lead nowhere or to themselves can be recorded too.
// What cannot be read keeps its default: for an unreadable file the content is empty, but inode,
// size and time still count.
Fingerprint FingerprintOf(const fs::path& path) {
    Fingerprint f;
    std::error_code ec;
    f.type = fs::symlink_status(path, ec).type();
    if (f.type == fs::file_type::symlink)
        f.link = fs::read_symlink(path, ec).string();
    struct stat st {};
    if (f.type == fs::file_type::regular && ::lstat(path.c_str(), &st) == 0) {
        f.inode = st.st_ino;
        f.size = st.st_size;
        // Seconds and nanoseconds in one number, so that two writes within the same second differ.
        f.modified = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
        f.content = settings_test::ReadFileText(path);
    }
    return f;
}

// A store that exists but cannot be read in full may hold settings the program does not know of,
// so an update must fail rather than write over it.
TEST_F(SettingsFileTest, FileThatCannotBeReadWholeIsNeverReplaced) {
    // Has a valid x at the very start, so a reader that used the part it managed to read would
    // give 16 instead of nothing.
    const std::string head = "[Display]\nx=16\n";
    struct Case {
        const char* label;
        // Makes the entry at the store path; false when the case cannot be
        // made here.
        std::function<bool()> make;
    };
    const Case cases[] = {
        {"over 1 MiB",
         [&] {
             // Each added line has 4096 bytes: "# ", 4093 letters and the line end. After 256 of
             // them the text is 1 MiB plus the 15 bytes of head, and the loop stops. They are
             // comments, so size alone is the reason to refuse the file.
             std::string text = head;
             while (text.size() <= (1u << 20))
                 text += "# " + std::string(4093, 'p') + "\n";
             WriteStore(text);
             return true;
         }},
        {"symlink that leads nowhere",
         [this] {
             fs::create_directories(StoreFolder());
             // The target's folder is missing too. The check at the end of the loop makes sure
             // that no write creates it.
             fs::create_symlink(Home() / "gone" / "pemblor.conf", StoreFile());
             return true;
         }},
        {"symlink loop",
         [this] {
             fs::create_directories(StoreFolder());
             // The relative target is looked up in the link's own folder, so the link points to
             // itself.
             fs::create_symlink("pemblor.conf", StoreFile());
             return true;
         }},
        {"unreadable file",
         [&] {
             WriteStore(head);
             fs::permissions(StoreFile(), fs::perms::owner_write);
             // Root could read the file all the same, so the case is skipped there.
             return !RunningAsRoot();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        fs::remove_all(StoreFolder());
        if (!c.make())
            continue;
        const Fingerprint before = FingerprintOf(StoreFile());
        const std::vector<std::string> names = Names(StoreFolder());

        // Reads give the defaults; writes fail and change nothing.
        EXPECT_EQ(Load().Get(Setting::WindowX), std::nullopt);
        // Shows that Update gives up before it calls the function: no caller gets to compute
        // changes from defaults that only stand in for an unreadable file.
        bool ran = false;
        EXPECT_FALSE(Update([&](Settings& s) {
            ran = true;
            s.Set(Setting::WindowX, 1);
        }));
        EXPECT_FALSE(ran);
        EXPECT_TRUE(FingerprintOf(StoreFile()) == before);
        std::vector<std::string> after = Names(StoreFolder());
        // Whether a failed update leaves its lock file is left open; everything else in the folder
        // must be as before.
        std::erase(after, "pemblor.conf.lock");
        EXPECT_EQ(after, names);
        EXPECT_FALSE(fs::exists(Home() / "gone"));
    }
}

// Replacing a file by renaming a new one over the store path would put a plain file in place of
// the link. The new file has to take the place of the link's final target instead.
TEST_F(SettingsFileTest, SymlinkToTheStoreIsFollowedAndKept) {
    const fs::path elsewhere = Home() / "dotfiles";
    struct Case {
        const char* label;
        fs::path link;   // what the store path points to
        fs::path second; // when not empty: a second link, from `link` to the file
    };
    // The relative target counts from the store folder, so "../dotfiles" is the folder beside it.
    // In the chain the store leads to "via", and "via" to "settings" in the same folder.
    const Case cases[] = {
        {"absolute", elsewhere / "settings", {}},
        {"relative", "../dotfiles/settings", {}},
        {"chain", elsewhere / "via", "settings"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        fs::remove_all(StoreFolder());
        fs::remove_all(elsewhere);
        fs::create_directories(StoreFolder());
        fs::create_directories(elsewhere);
        const fs::path file = elsewhere / "settings";
        std::ofstream(file, std::ios::binary) << "# mine\n[Display]\nkept=1\nHeight=3\n";
        fs::create_symlink(c.link, StoreFile());
        if (!c.second.empty())
            fs::create_symlink(c.second, elsewhere / "via");

        EXPECT_EQ(Load().Get(Setting::WindowHeight), 3);
        // Written twice, so that the second write also goes through whatever the first one left at
        // the store path.
        ASSERT_TRUE(SetValue(Setting::WindowX, 5));
        ASSERT_TRUE(SetValue(Setting::WindowY, 6));

        // The links stay; the file they lead to holds the values.
        EXPECT_TRUE(fs::is_symlink(StoreFile()));
        EXPECT_EQ(fs::read_symlink(StoreFile()), c.link);
        if (!c.second.empty()) {
            EXPECT_EQ(fs::read_symlink(elsewhere / "via"), c.second);
        }
        // The comment and the unknown key "kept" survive, new keys go to the end of their group in
        // the order they were set, and an empty line now parts the comment from the group.
        EXPECT_EQ(settings_test::ReadFileText(file),
                  "# mine\n\n[Display]\nkept=1\nHeight=3\nx=5\ny=6\n");
        EXPECT_EQ(Load().Get(Setting::WindowY), 6);
        // No temporary file is left in either folder.
        EXPECT_EQ(Names(StoreFolder()), kStoreAndLock);
        // The target's folder holds the settings file, and in the chain the second link as well.
        EXPECT_EQ(Names(elsewhere).size(), c.second.empty() ? 1u : 2u);

        // A change made to the file through another path is seen.
        std::ofstream(file, std::ios::binary | std::ios::trunc) << "[Display]\nx=7\n";
        // Must be the value just written from outside, so Load may not answer from what an earlier
        // call read.
        EXPECT_EQ(Load().Get(Setting::WindowX), 7);
    }
}

// The path of the store's folder is taken by a plain file, so the folder cannot be made. Reading
// falls back to no stored values, writing reports failure, and the file in the way keeps its
// content.
TEST_F(SettingsFileTest, FolderBlockedByAFile) {
    std::ofstream(StoreFolder()) << "not a folder";
    EXPECT_EQ(Load().Get(Setting::WindowX), std::nullopt);
    EXPECT_FALSE(SetValue(Setting::WindowX, 1));
    EXPECT_EQ(settings_test::ReadFileText(StoreFolder()), "not a folder");
}

} // namespace
