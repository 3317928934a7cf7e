// The settings: names, defaults, absent and present values, the notation of
// the file and the import of the earlier file.
#include "settings.h"

#include "settings_env.h"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

using namespace settings;
using namespace std::string_literals;
using settings_test::ConfigHomeTest;
namespace fs = std::filesystem;

using SettingsTest = ConfigHomeTest;

// The order is the enum's own, from 0 up without a gap: At() turns a setting straight into an
// index, and NoneStored() takes its length from here. A new setting has to go in at its place in
// the enum; NamesGroupsAndDefaults fails when order or count drifts.
constexpr Setting kAll[] = {
    Setting::WindowX,          Setting::WindowY,     Setting::WindowWidth,  Setting::WindowHeight,
    Setting::SaveLastPosition, Setting::TabPosition, Setting::ShowFileName, Setting::RecycleWindow,
    Setting::ShowHeaders,      Setting::ViewToolBar,
};

// The stored values, in the order of kAll; none for an absent one.
std::vector<std::optional<std::int32_t>> Stored(const Settings& s) {
    std::vector<std::optional<std::int32_t>> values;
    // Get() and not Value(): Value() puts the default in place of an absent setting, and the tests
    // could no longer tell the two apart.
    for (const Setting setting : kAll)
        values.push_back(s.Get(setting));
    return values;
}

// The place of a setting in what Stored() gives.
std::size_t At(Setting s) {
    // No search, just the enum's number: At(Setting::WindowWidth) is 2, the third entry of kAll.
    return static_cast<std::size_t>(s);
}

// The expected result when nothing is stored. Tests also fill in single places through At() and
// compare the whole vector, so that a value turning up where none belongs fails too.
std::vector<std::optional<std::int32_t>> NoneStored() {
    return std::vector<std::optional<std::int32_t>>(std::size(kAll));
}

TEST_F(SettingsTest, NamesGroupsAndDefaults) {
    struct Case {
        Setting setting;
        const char* group;
        const char* name;
        std::int32_t defaultValue;
    };
    // Written out by hand and not taken from kSettings, so that a changed key or default shows up
    // here. Group and name are what stands in the file: after a renaming, values stored under the
    // old key would no longer be found.
    const Case cases[] = {
        {Setting::WindowX, "Display", "x", 0},
        {Setting::WindowY, "Display", "y", 0},
        {Setting::WindowWidth, "Display", "Width", 100},
        {Setting::WindowHeight, "Display", "Height", 100},
        {Setting::SaveLastPosition, "Display", "SaveLastPosition", 0},
        {Setting::TabPosition, "Display", "TabPosition", 0},
        {Setting::ShowFileName, "Display", "ShowFileName", 1},
        {Setting::RecycleWindow, "Display", "RecycleWindow", 0},
        {Setting::ShowHeaders, "Display", "ShowHeaders", 1},
        {Setting::ViewToolBar, "ToolBar", "ViewToolBar", 1},
    };
    // Both lengths are tied to kSettings first. The loops below run over the local tables, so a
    // setting added to kSettings alone would otherwise go unnoticed.
    ASSERT_EQ(std::size(cases), kSettings.size());
    ASSERT_EQ(std::size(kAll), kSettings.size());
    // At() and each expected vector rest on this: the enum's number is the index in kAll.
    for (std::size_t i = 0; i < std::size(kAll); ++i)
        EXPECT_EQ(At(kAll[i]), i);
    // Made without Load(), so it holds no values: Get() gives nullopt and Value() falls back to
    // the default.
    const Settings none;
    for (const auto& c : cases) {
        // EXPECT_STREQ compares the characters; EXPECT_EQ on two char pointers would compare
        // addresses.
        EXPECT_STREQ(InfoOf(c.setting).group, c.group) << c.name;
        EXPECT_STREQ(InfoOf(c.setting).name, c.name);
        EXPECT_EQ(InfoOf(c.setting).defaultValue, c.defaultValue) << c.name;
        EXPECT_EQ(none.Get(c.setting), std::nullopt) << c.name;
        EXPECT_EQ(none.Value(c.setting), c.defaultValue) << c.name;
    }
}

TEST_F(SettingsTest, FirstStartReadsDefaultsAndWritesNothing) {
    EXPECT_EQ(Stored(Load()), NoneStored());
    // Reading must not create even the folder.
    EXPECT_FALSE(fs::exists(StoreFolder()));
    // An update that changes nothing writes nothing either.
    ASSERT_TRUE(Update([](Settings&) {}));
    // Only the file is looked for; whether such an update may leave an empty folder behind stays
    // open here.
    EXPECT_FALSE(fs::exists(StoreFile()));
}

TEST_F(SettingsTest, AbsentAndPresentValuesAreTold) {
    ASSERT_TRUE(Update([](Settings& s) { s.Set(Setting::RecycleWindow, 1); }));
    // The whole text is compared: one value set gives one group and one line, and the other nine
    // settings are not written out with their defaults.
    EXPECT_EQ(ReadStore(), "[Display]\nRecycleWindow=1\n");
    const Settings s = Load();
    auto expected = NoneStored();
    expected[At(Setting::RecycleWindow)] = 1;
    EXPECT_EQ(Stored(s), expected);
    // A value stored as its default is present all the same.
    ASSERT_TRUE(Update([](Settings& s) { s.Set(Setting::ShowFileName, 1); }));
    // The default of ShowFileName is 1, so Value() would give 1 either way. Get() is what shows
    // that it was stored.
    EXPECT_EQ(Load().Get(Setting::ShowFileName), 1);
    EXPECT_EQ(Load().Get(Setting::SaveLastPosition), std::nullopt);
    EXPECT_EQ(Load().Value(Setting::WindowWidth), 100);
}

TEST_F(SettingsTest, ValuesWrittenByHand) {
    struct Case {
        const char* text;
        std::optional<std::int32_t> expected;
    };
    // What counts as a number is an optional sign and decimal digits, with blanks around them
    // allowed, that fit 32 bits. 2147483647 is read; 2147483648 is one too many and counts as
    // absent, neither cut down to the limit nor wrapped to a negative number. The dword notation
    // belongs to the earlier file and is no number here.
    const Case cases[] = {
        {"800", 800},
        {"-1", -1},
        {"+5", 5},
        {"007", 7},
        {"  42  ", 42},
        {"2147483647", INT32_MAX},
        {"-2147483648", INT32_MIN},
        {"2147483648", std::nullopt},
        {"-2147483649", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {"0x10", std::nullopt},
        {"1.5", std::nullopt},
        {"1e3", std::nullopt},
        {"12abc", std::nullopt},
        {"abc", std::nullopt},
        {"true", std::nullopt},
        {"dword:0000012c", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // ViewToolBar=0 follows the line being tried and differs from its default of 1: reading it
        // back shows that a bad value does not spoil what comes after it.
        WriteStore("[Display]\nWidth="s + c.text + "\n[ToolBar]\nViewToolBar=0\n");
        const Settings s = Load();
        EXPECT_EQ(s.Get(Setting::WindowWidth), c.expected);
        // 100 is the default of Width: "800" gives 800 from both calls, "1.5" gives nullopt and
        // 100.
        EXPECT_EQ(s.Value(Setting::WindowWidth), c.expected.value_or(100));
        EXPECT_EQ(s.Get(Setting::ViewToolBar), 0);
    }
    // Names are exact: other spellings, groups and locales are other keys.
    WriteStore("[display]\nWidth=1\n[Display]\nwidth=2\nWidth[de]=3\n[ToolBar]\nx=4\n");
    // The x under [ToolBar] is not WindowX either, since the group is part of the key.
    EXPECT_EQ(Stored(Load()), NoneStored());
}

TEST_F(SettingsTest, NumbersRoundTrip) {
    struct Case {
        std::int32_t value;
        const char* line;
    };
    // The file is not reset between rounds, so each value replaces the one before. The last one,
    // 0, is the default of x and must be written out all the same.
    const Case cases[] = {
        {-1, "x=-1"},
        {-1920, "x=-1920"},
        {INT32_MIN, "x=-2147483648"},
        {INT32_MAX, "x=2147483647"},
        {300, "x=300"},
        {0, "x=0"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(Update([&](Settings& s) { s.Set(Setting::WindowX, c.value); }));
        EXPECT_TRUE(HasLine(c.line)) << c.line << "\n" << ReadStore();
        EXPECT_EQ(Load().Get(Setting::WindowX), c.value);
    }
}

TEST_F(SettingsTest, NonIntegerValueIsKeptUntilSetAndThenReplaced) {
    WriteStore("# kept\n[Display]\nx=left\nWidth=512\n");
    EXPECT_EQ(Load().Get(Setting::WindowX), std::nullopt);
    EXPECT_EQ(Load().Get(Setting::WindowWidth), 512);
    // A change to another value keeps it, and everything else, as it is.
    ASSERT_TRUE(Update([](Settings& s) { s.Set(Setting::WindowHeight, 5); }));
    // The writer puts a blank line before the group, which the text above did not have. x=left
    // passes through untouched, and Height joins the end of its group.
    EXPECT_EQ(ReadStore(), "# kept\n\n[Display]\nx=left\nWidth=512\nHeight=5\n");
    // An update that leaves it absent does not touch it either.
    ASSERT_TRUE(Update([](Settings& s) { EXPECT_EQ(s.Get(Setting::WindowX), std::nullopt); }));
    EXPECT_TRUE(HasLine("x=left"));
    // Setting it replaces it in its place.
    ASSERT_TRUE(Update([](Settings& s) { s.Set(Setting::WindowX, -7); }));
    // The new x stands where x=left stood, ahead of Width, and is not added at the end.
    EXPECT_EQ(ReadStore(), "# kept\n\n[Display]\nx=-7\nWidth=512\nHeight=5\n");
    EXPECT_EQ(Load().Get(Setting::WindowX), -7);
}

TEST_F(SettingsTest, WritingOneValueKeepsEveryOther) {
    // Holds much that no setting knows: comments, a key Future, a key with a locale and a whole
    // group. There is no [ToolBar] yet, so the update has to add it.
    WriteStore("# The user's notes.\n[Display]\n# about the width\nWidth=1\nFuture=yes\n"
               "Title[de]=Fenster\n\n[Elsewhere]\nk=77\n");
    // Ten different values in the order of kAll, so that two mixed-up settings would show: WindowX
    // gets 10, WindowWidth 12 and ViewToolBar 19.
    ASSERT_TRUE(Update([](Settings& s) {
        std::int32_t n = 10;
        for (const Setting setting : kAll)
            s.Set(setting, n++);
    }));
    ASSERT_TRUE(Update([](Settings& s) { s.Set(Setting::WindowWidth, -3); }));

    const Settings s = Load();
    std::int32_t n = 10;
    for (const Setting setting : kAll) {
        EXPECT_EQ(s.Get(setting), setting == Setting::WindowWidth ? -3 : n) << InfoOf(setting).name;
        // Counts on for WindowWidth too, which keeps the numbers in step with the first update.
        ++n;
    }
    for (const char* line :
         {"# The user's notes.", "# about the width", "Future=yes", "Title[de]=Fenster",
          "[Elsewhere]", "k=77", "[ToolBar]", "ViewToolBar=19", "Width=-3"})
        EXPECT_TRUE(HasLine(line)) << line << "\n" << ReadStore();
}

TEST_F(SettingsTest, EveryLoadAndUpdateSeesTheFileAsItIsNow) {
    ASSERT_TRUE(Update([](Settings& s) { s.Set(Setting::WindowX, 5); }));
    EXPECT_EQ(Load().Get(Setting::WindowX), 5);
    // Another copy of the program rewrites the file: the next read sees it.
    WriteStore("[Display]\nx=7\n");
    // WriteStore() goes past Update(), so 7 can come from the file alone; a value remembered from
    // the update would still be 5.
    EXPECT_EQ(Load().Get(Setting::WindowX), 7);
    ASSERT_TRUE(Update([](Settings& s) {
        // Update() reads the file before it runs the change, so the change works on the current 7.
        EXPECT_EQ(s.Get(Setting::WindowX), 7);
        s.Set(Setting::WindowY, 8);
    }));
    EXPECT_EQ(ReadStore(), "[Display]\nx=7\ny=8\n");
    // The file disappears: its values with it.
    fs::remove(StoreFile());
    EXPECT_EQ(Stored(Load()), NoneStored());
}

TEST_F(SettingsTest, TwoRunningCopiesWritingAtOnceKeepEverything) {
    constexpr int kCopies = 5;
    constexpr int kRounds = 25;
    // Every copy starts from nothing, and each update counts one up: a lost
    // update would lose a count.
    ASSERT_TRUE(RunInChildren(kCopies, [](int copy) {
        for (int i = 0; i < kRounds; ++i) {
            // The old value is read inside the change and not before Update(). Read outside, two
            // copies could both see 10 and both write 11, and one count would be lost.
            const bool ok = Update([&](Settings& s) {
                s.Set(Setting::WindowX, s.Value(Setting::WindowX) + 1);
                s.Set(Setting::WindowY, s.Value(Setting::WindowY) - 1);
                // Odd and even copies write to different groups, so the updates meet in both.
                s.Set(copy % 2 ? Setting::ViewToolBar : Setting::TabPosition, copy);
            });
            // A child tells of a failure by its result: a failed gtest check inside a child
            // process is recorded in that process and not in the parent.
            if (!ok)
                return false;
        }
        return true;
    }));
    const Settings s = Load();
    // 5 copies times 25 rounds is 125, and WindowY goes down to -125 in the same updates.
    EXPECT_EQ(s.Get(Setting::WindowX), kCopies * kRounds);
    EXPECT_EQ(s.Get(Setting::WindowY), -kCopies * kRounds);
    // Which copy wrote last is open, so only presence is checked: an optional that holds 0 is
    // still true.
    EXPECT_TRUE(s.Get(Setting::ViewToolBar));
    EXPECT_TRUE(s.Get(Setting::TabPosition));
    int displayGroups = 0;
    for (const auto& line : StoreLines())
        displayGroups += line == "[Display]";
    EXPECT_EQ(displayGroups, 1);
}

TEST_F(SettingsTest, DamagedFileGivesDefaultsAndStaysWritable) {
    // The s suffix keeps the length. The text starts with a zero byte, where a plain C string
    // would end.
    WriteStore("\x00\x13\x37[Displ"s);
    EXPECT_EQ(Stored(Load()), NoneStored());
    ASSERT_TRUE(Update([](Settings& s) { s.Set(Setting::WindowHeight, 480); }));
    EXPECT_EQ(Load().Get(Setting::WindowHeight), 480);
    EXPECT_EQ(ReadStore(), "[Display]\nHeight=480\n");
}

// `head` followed by lines made by `line` (from the line's number) up to
// exactly `size` bytes; the last line may be cut.
std::string Filled(std::string head, std::size_t size, std::string (*line)(std::size_t)) {
    head.reserve(size);
    // `line` has to give at least one byte per call, or this loop does not end. A head that
    // already has `size` bytes skips it.
    for (std::size_t i = 0; head.size() < size; ++i)
        head += line(i);
    // With the head of 59 bytes used below and lines of 4096, a size of 1048576 takes 255 whole
    // lines and the first 4037 bytes of one more.
    head.resize(size);
    return head;
}

// Bytes that are neither text nor line ends, the same for the same seed.
std::string Noise(std::size_t size, std::size_t seed) {
    std::string bytes(size, '\0');
    // Seed 0 starts from 1, and the first step gives 1103515245 + 12345 = 1103527590, whose top
    // eight bits are 65.
    auto x = static_cast<std::uint32_t>(seed * 2654435761u + 1);
    for (auto& c : bytes) {
        x = x * 1103515245u + 12345u;
        // The high bits are taken because the low ones of such a generator repeat after a short
        // period.
        c = static_cast<char>(x >> 24);
        if (c == '\n')
            c = '\x01';
    }
    return bytes;
}

TEST_F(SettingsTest, LargestDamagedFilesGiveWhatTheyHold) {
    constexpr std::size_t kSize = 1u << 20;
    // The good values come first, and the head closes by opening [Display] again, so the filling
    // falls into a known group. Neither that second header nor the bad lines after it may cost the
    // values already read.
    const std::string head = "[Display]\nx=16\nWidth=512\n[ToolBar]\nViewToolBar=0\n[Display]\n";
    auto salvaged = NoneStored();
    salvaged[At(Setting::WindowX)] = 16;
    salvaged[At(Setting::WindowWidth)] = 512;
    salvaged[At(Setting::ViewToolBar)] = 0;
    struct Case {
        const char* label;
        // A plain function pointer will do, as the lambdas capture nothing; kSize can be used in
        // them because it is a constant.
        std::string (*line)(std::size_t);
    };
    const Case cases[] = {
        {"long lines of noise", [](std::size_t i) { return Noise(4095, i) + "\n"; }},
        {"one line of noise", [](std::size_t i) { return Noise(kSize, i); }},
        {"values among bad lines",
         [](std::size_t i) {
             return (i % 10 == 9 ? "\x01"s : "v" + std::to_string(i) + "=1") + "\n";
         }},
        {"bad headers among values",
         [](std::size_t i) {
             return i % 2 ? "[g" + std::to_string(i) + "\n" : "v=" + std::to_string(i) + "\n";
         }},
        {"short bad lines", [](std::size_t i) { return "\x01" + std::to_string(i % 10) + "\n"; }},
        {"empty bad lines", [](std::size_t) { return "\x01\n"s; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        WriteStore(Filled(head, kSize, c.line));
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(Stored(Load()), salvaged);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        // Linear in the size: well under a second here; the bound leaves room
        // for a loaded or instrumented build.
        EXPECT_LT(took.count(), 5.0);
    }
}

TEST_F(SettingsTest, BlockedFolderGivesDefaultsAndLosesWrites) {
    // A regular file takes the folder's place. The temporary stream is closed at the end of the
    // statement, so the file is there before Load() runs.
    std::ofstream(StoreFolder()) << "in the way";
    EXPECT_EQ(Stored(Load()), NoneStored());
    bool ran = false;
    EXPECT_FALSE(Update([&](Settings& s) {
        ran = true;
        s.Set(Setting::WindowWidth, 1);
    }));
    // Update() gives up before it calls the change, so a caller cannot count on side effects of
    // the change when the result is false.
    EXPECT_FALSE(ran);
    EXPECT_TRUE(fs::is_regular_file(StoreFolder()));
}

TEST_F(SettingsTest, UnreadableFolderGivesDefaultsAndLosesWrites) {
    if (RunningAsRoot())
        GTEST_SKIP() << "permissions do not bind root";
    ASSERT_TRUE(Update([](Settings& s) { s.Set(Setting::WindowWidth, 640); }));
    // Read now, while the folder can still be entered.
    const std::string before = ReadStore();

    fs::permissions(StoreFolder(), fs::perms::none);
    EXPECT_EQ(Stored(Load()), NoneStored());
    EXPECT_FALSE(Update([](Settings& s) { s.Set(Setting::WindowWidth, 1); }));

    // Readable but not writable: reads work, writes fail and change nothing.
    fs::permissions(StoreFolder(), fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_EQ(Load().Get(Setting::WindowWidth), 640);
    EXPECT_FALSE(Update([](Settings& s) { s.Set(Setting::WindowWidth, 1); }));
    // The checks since the permissions were taken away are EXPECT and not ASSERT, so a failure
    // cannot skip this line and leave the folder locked.
    fs::permissions(StoreFolder(), fs::perms::owner_all);
    EXPECT_EQ(ReadStore(), before);
}

// The import of the earlier file.

const std::string kOldFile = "[Software\\Quor]\n"
                             "[Software\\Quor\\Pemblor]\n"
                             "Width=dword:00000001\n"
                             "[Software\\Quor\\Pemblor\\Display]\n"
                             "x=dword:ffffff88\n"
                             "y=dword:12c\n"
                             "Width=dword:000001F4\n"
                             "height=dword:00000190\n"
                             "TabPosition=hex(4):01,00,00,00\n"
                             "ShowFileName=hex:00\n"
                             "SaveLastPosition=dword:zz\n"
                             "Other=dword:00000005\n"
                             "[software\\quor\\pemblor\\toolbar]\n"
                             "ViewToolBar = dword:00000000 \n"
                             "[Software\\Quor\\Pemblor\\Display\\Deeper]\n"
                             "RecycleWindow=dword:00000001\n";

// What kOldFile must give. ffffff88 is a 32-bit two's complement number, 2^32 - 120, so x is -120;
// 12c is 300 though it has only three digits. Group and key names match in either case, unlike in
// the new file. Values of the hex kinds and the digits zz count as absent, and so do the Width of
// the parent group and the RecycleWindow of the deeper one.
std::vector<std::optional<std::int32_t>> OldValues() {
    auto values = NoneStored();
    values[At(Setting::WindowX)] = -120;
    values[At(Setting::WindowY)] = 300;
    values[At(Setting::WindowWidth)] = 500;
    values[At(Setting::WindowHeight)] = 400;
    values[At(Setting::ViewToolBar)] = 0;
    return values;
}

TEST_F(SettingsTest, EarlierFileIsImportedOnce) {
    WriteOld(kOldFile);
    EXPECT_EQ(Stored(Load()), OldValues());
    // Load() itself writes the new file. Only known settings go over: Other is left behind.
    EXPECT_EQ(ReadStore(), "[Display]\nx=-120\ny=300\nWidth=500\nHeight=400\n\n"
                           "[ToolBar]\nViewToolBar=0\n");
    // The earlier file stays as it was, for an earlier version.
    EXPECT_EQ(settings_test::ReadFileText(OldFile().string()), kOldFile);
    struct stat st {};
    ASSERT_EQ(::stat(StoreFile().c_str(), &st), 0);
    // The mask drops the file type from st_mode and leaves the permission bits: read and write for
    // the owner, nothing for others.
    EXPECT_EQ(st.st_mode & 07777, 0600u);

    // A second start reads the new file only, whatever an earlier version left.
    WriteOld("[Software\\Quor\\Pemblor\\Display]\nx=dword:00000001\n");
    ASSERT_TRUE(Update([](Settings& s) { s.Set(Setting::WindowY, 9); }));
    auto expected = OldValues();
    expected[At(Setting::WindowY)] = 9;
    // Had the earlier file been read again, x would be 1 here and not -120.
    EXPECT_EQ(Stored(Load()), expected);
    EXPECT_TRUE(fs::exists(OldFile()));
}

TEST_F(SettingsTest, FirstUpdateImportsBeforeItsChange) {
    WriteOld(kOldFile);
    ASSERT_TRUE(Update([](Settings& s) {
        // No Load() went before: Update() imports on its own, and the change already finds 500.
        EXPECT_EQ(s.Get(Setting::WindowWidth), 500);
        s.Set(Setting::WindowWidth, 640);
    }));
    auto expected = OldValues();
    expected[At(Setting::WindowWidth)] = 640;
    EXPECT_EQ(Stored(Load()), expected);
    EXPECT_EQ(settings_test::ReadFileText(OldFile().string()), kOldFile);
}

TEST_F(SettingsTest, DamagedEarlierFileGivesDefaults) {
    for (const std::string& text :
         {"\x00\x01[Software\\Quor\\Pemblor\\Disp\nx=dword:00000001\n\xff[[["s,
          "x=dword:00000001\n[Software\\Quor\\Pemblor\\Display\nWidth=dword:00000002\n"s,
          "[Software\\Quor\\Pemblor\\Display]\nx=dword:\nWidth=dword:123456789\n"
          "Height=dword:-1\ny=dword:0x1\n"s,
          ""s}) {
        SCOPED_TRACE(text);
        // The new file of the round before would keep this round's text from being imported.
        fs::remove_all(StoreFolder());
        WriteOld(text);
        EXPECT_EQ(Stored(Load()), NoneStored());
        // Imported all the same: the next start does not look at it again.
        EXPECT_TRUE(fs::is_regular_file(StoreFile()));
        EXPECT_EQ(settings_test::ReadFileText(OldFile().string()), text);
    }
}

TEST_F(SettingsTest, EarlierFileThatCannotBeReadIsLeftAlone) {
    struct Case {
        const char* label;
        // Puts the obstacle in place; false means that it cannot be made here, and the case is
        // left out.
        std::function<bool()> make;
    };
    const Case cases[] = {
        {"directory", [this] { return fs::create_directories(OldFile()); }},
        {"over 1 MiB",
         [this] {
             WriteOld(kOldFile + std::string(1u << 20, '#'));
             return true;
         }},
        {"unreadable",
         [this] {
             WriteOld(kOldFile);
             fs::permissions(OldFile(), fs::perms::owner_write);
             return !RunningAsRoot();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        fs::remove_all(StoreFolder());
        if (!c.make())
            continue;
        EXPECT_EQ(Stored(Load()), NoneStored());
        // Unlike a damaged file, one that cannot be read is not taken as imported, so no new file
        // is written.
        EXPECT_FALSE(fs::exists(StoreFile()));
        EXPECT_TRUE(fs::exists(OldFile()));
        // A later save starts from the defaults and leaves the earlier file.
        ASSERT_TRUE(Update([](Settings& s) { s.Set(Setting::WindowX, 3); }));
        EXPECT_EQ(ReadStore(), "[Display]\nx=3\n");
        EXPECT_TRUE(fs::exists(OldFile()));
    }
}

TEST_F(SettingsTest, ImportIntoAFolderThatCannotBeWrittenStillReadsTheValues) {
    if (RunningAsRoot())
        GTEST_SKIP() << "permissions do not bind root";
    WriteOld(kOldFile);
    fs::permissions(StoreFolder(), fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_EQ(Stored(Load()), OldValues());
    // The second call gives the same only by reading the earlier file afresh, since the first one
    // could not store its result.
    EXPECT_EQ(Stored(Load()), OldValues());
    fs::permissions(StoreFolder(), fs::perms::owner_all);
    EXPECT_FALSE(fs::exists(StoreFile()));
    EXPECT_EQ(settings_test::ReadFileText(OldFile()), kOldFile);
    // Once the folder can be written, the import happens.
    EXPECT_EQ(Stored(Load()), OldValues());
    EXPECT_TRUE(fs::exists(StoreFile()));
    EXPECT_FALSE(fs::exists(OldFile()));
}

TEST_F(SettingsTest, CopiesStartingAtOnceImportOnce) {
    WriteOld(kOldFile);
    // Each copy has to see imported values in its first read, then adds 1 to a setting the earlier
    // file does not give. An import run twice could wipe out counts, and the sum of 4 would not
    // come out.
    ASSERT_TRUE(RunInChildren(4, [](int) {
        return Load().Get(Setting::WindowWidth) == 500 && Update([](Settings& s) {
                   s.Set(Setting::RecycleWindow, s.Value(Setting::RecycleWindow) + 1);
               });
    }));
    auto expected = OldValues();
    expected[At(Setting::RecycleWindow)] = 4;
    EXPECT_EQ(Stored(Load()), expected);
    EXPECT_EQ(settings_test::ReadFileText(OldFile().string()), kOldFile);
}

} // namespace
