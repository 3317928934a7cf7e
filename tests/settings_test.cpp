// The settings key wrapper and the product key.
#include "settings_key.h"
#include "settings_keys.h"

#include "settings_env.h"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace settings;
using namespace std::string_literals;
using settings_test::ConfigHomeTest;
namespace fs = std::filesystem;

using SettingsTest = ConfigHomeTest;

// Opens the product key anew, as a start of the program does. Tests call it again to show that a
// value comes from the file and not from an object still in memory.
SettingsRoot OpenRoot() {
    return SettingsRoot(kMakerName, kProductName);
}

constexpr std::uint32_t kStringType = 1;
constexpr std::uint32_t kQwordType = 11;

// Stores a value of any type in the key, as another program may have.
bool StoreValue(const SettingsKey& key, const char* name, std::uint32_t type,
                std::vector<std::uint8_t> data) {
    // Goes below WriteDword, which stores four bytes of the number type, so type and length can be
    // chosen freely. The data is moved out inside the callback and is good for one call.
    return UpdateStore([&](KeyStore& store) {
        return store.PutValue(key.Path(), name, StoredValue{type, std::move(data)});
    });
}

TEST_F(SettingsTest, NamesAndDefaults) {
    struct Case {
        DwordSetting setting;
        const char* name;
        std::int32_t defaultValue;
    };
    // Names and defaults are spelled out here on purpose: they are what existing files contain,
    // and a renamed setting would lose its stored value.
    const Case cases[] = {
        {kWindowX, "x", 0},
        {kWindowY, "y", 0},
        {kWindowWidth, "Width", 100},
        {kWindowHeight, "Height", 100},
        {kSaveLastPosition, "SaveLastPosition", 0},
        {kTabPosition, "TabPosition", 0},
        {kShowFileName, "ShowFileName", 1},
        {kRecycleWindow, "RecycleWindow", 0},
        {kViewToolBar, "ViewToolBar", 1},
    };
    for (const auto& c : cases) {
        EXPECT_STREQ(c.setting.name, c.name);
        EXPECT_EQ(c.setting.defaultValue, c.defaultValue) << c.name;
    }
    // ViewToolBar is not in this list, as it belongs to the "ToolBar" key. Other tests give
    // expected values by position and depend on this order.
    const char* order[] = {"x",
                           "y",
                           "Width",
                           "Height",
                           "SaveLastPosition",
                           "TabPosition",
                           "ShowFileName",
                           "RecycleWindow"};
    // Stops the test on a mismatch, because the loop below uses the same index for both arrays.
    ASSERT_EQ(kDisplaySettings.size(), std::size(order));
    for (std::size_t i = 0; i < kDisplaySettings.size(); ++i)
        EXPECT_STREQ(kDisplaySettings[i].name, order[i]);
}

TEST_F(SettingsTest, FirstStartLeavesAnEmptyProductKey) {
    {
        const SettingsRoot root = OpenRoot();
        ASSERT_TRUE(root.IsOpen());
        // The restore opens its subkeys without creating them.
        EXPECT_FALSE(root.OpenSubKey(kDisplayKey, false).IsOpen());
        EXPECT_FALSE(root.OpenSubKey(kToolBarKey, false).IsOpen());
    }
    const auto lines = StoreLines();
    EXPECT_TRUE(HasLine("[Software\\Quor\\Pemblor]"));
    EXPECT_TRUE(HasLine("[Software\\Quor]"));
    // A value line contains '=', so its absence shows that opening wrote keys but no defaults.
    for (const auto& line : lines) {
        EXPECT_EQ(line.find('='), std::string::npos) << line;
        EXPECT_EQ(line.find("Display"), std::string::npos) << line;
        EXPECT_EQ(line.find("ToolBar"), std::string::npos) << line;
    }
    // A second start finds the keys and changes nothing.
    const std::string before = ReadStore();
    EXPECT_TRUE(OpenRoot().IsOpen());
    EXPECT_EQ(ReadStore(), before);
}

TEST_F(SettingsTest, DisplayWithOnlyRecycleWindowAppliesTheDefaults) {
    ASSERT_TRUE(OpenRoot().OpenSubKey(kDisplayKey, true).WriteDword(kRecycleWindow, 1));

    const SettingsRoot root = OpenRoot();
    const SettingsKey display = root.OpenSubKey(kDisplayKey, false);
    ASSERT_TRUE(display.IsOpen());
    // In the order of kDisplaySettings. The last 1 is the stored RecycleWindow, whose default is
    // 0; the 1 before it is the default of ShowFileName.
    const std::int32_t expected[] = {0, 0, 100, 100, 0, 0, 1, 1};
    for (std::size_t i = 0; i < kDisplaySettings.size(); ++i)
        EXPECT_EQ(display.ReadDword(kDisplaySettings[i]), expected[i]) << kDisplaySettings[i].name;
    EXPECT_FALSE(root.OpenSubKey(kToolBarKey, false).IsOpen());
}

TEST_F(SettingsTest, ShortValuesOverlayTheDefaultAndLongOnesGiveIt) {
    struct Case {
        const char* label;
        std::uint32_t type;
        std::vector<std::uint8_t> data;
        std::int32_t defaultValue;
        std::int32_t expected;
    };
    // Up to four stored bytes replace the low bytes of the default, lowest first, whatever the
    // type. The default 0x12345678 lies in memory as 78 56 34 12; 'A' 'B' (41 42) make it 41 42 34
    // 12, which is 0x12344241. With more than four bytes the default comes back whole, and no part
    // of the value is used.
    const Case cases[] = {
        {"two-byte string", kStringType, {'A', 'B'}, 100, 0x00004241},
        {"two bytes over high bytes", kStringType, {'A', 'B'}, 0x12345678, 0x12344241},
        {"one byte", kBinaryType, {0x7f}, -1, static_cast<std::int32_t>(0xffffff7fu)},
        {"three bytes", kBinaryType, {1, 2, 3}, 0x7f000000, 0x7f030201},
        {"no bytes", kBinaryType, {}, 100, 100},
        {"four bytes of another type", kBinaryType, {1, 2, 3, 4}, 100, 0x04030201},
        {"five bytes", kBinaryType, {1, 2, 3, 4, 5}, 100, 100},
        {"eight bytes", kQwordType, {1, 2, 3, 4, 5, 6, 7, 8}, -5, -5},
        {"long string", kStringType, {'1', '2', '3', '4', '5', 0}, 7, 7},
    };
    const SettingsKey display = OpenRoot().OpenSubKey(kDisplayKey, true);
    ASSERT_TRUE(display.IsOpen());
    for (const auto& c : cases) {
        // The cases share one name, so a new case replaces the type and length of the one before.
        ASSERT_TRUE(StoreValue(display, "Width", c.type, c.data)) << c.label;
        EXPECT_EQ(display.ReadDword("Width", c.defaultValue), c.expected) << c.label;
    }
    EXPECT_EQ(display.ReadDword("Missing", 123), 123);
}

TEST_F(SettingsTest, NegativeCoordinatesRoundTrip) {
    struct Case {
        std::int32_t value;
        const char* line;
    };
    // Negative numbers are stored as their 32-bit two's complement: 1920 is 0x780, and 0x100000000
    // - 0x780 is 0xfffff880.
    const Case cases[] = {
        {-1, "x=dword:ffffffff"},        {-1920, "x=dword:fffff880"},
        {INT32_MIN, "x=dword:80000000"}, {INT32_MAX, "x=dword:7fffffff"},
        {300, "x=dword:0000012c"},       {0, "x=dword:00000000"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(OpenRoot().OpenSubKey(kDisplayKey, true).WriteDword(kWindowX, c.value));
        EXPECT_TRUE(HasLine(c.line)) << c.line << "\n" << ReadStore();
        EXPECT_EQ(OpenRoot().OpenSubKey(kDisplayKey, false).ReadDword(kWindowX), c.value);
    }
    // Written values carry the number type and four bytes.
    const auto stored = OpenRoot().OpenSubKey(kDisplayKey, false).ReadValue("x");
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->type, kDwordType);
    // Zero bytes because the last case above wrote 0; adding a case at the end changes what is
    // expected here.
    EXPECT_EQ(stored->data, (std::vector<std::uint8_t>{0, 0, 0, 0}));
}

TEST_F(SettingsTest, WritingOneValueKeepsEveryOther) {
    {
        const SettingsRoot root = OpenRoot();
        const SettingsKey display = root.OpenSubKey(kDisplayKey, true);
        // The display settings get 10, 11, 12 and so on, so that two values that changed places
        // would show.
        std::int32_t n = 10;
        for (const auto& s : kDisplaySettings)
            ASSERT_TRUE(display.WriteDword(s, n++));
        ASSERT_TRUE(root.OpenSubKey(kToolBarKey, true).WriteDword(kViewToolBar, 0));
        ASSERT_TRUE(root.OpenSubKey("Other\\Deeper", true).WriteDword("k", 77));
    }
    ASSERT_TRUE(OpenRoot().OpenSubKey(kDisplayKey, true).WriteDword(kWindowWidth, -3));

    const SettingsRoot root = OpenRoot();
    const SettingsKey display = root.OpenSubKey(kDisplayKey, false);
    std::int32_t n = 10;
    for (const auto& s : kDisplaySettings) {
        // Width is third and had 12; after the single write it must be -3 while its neighbours
        // keep their numbers.
        const std::int32_t expected = std::strcmp(s.name, kWindowWidth.name) == 0 ? -3 : n;
        // The default passed here is a number no test step wrote, so a lost value cannot pass for
        // a stored one.
        EXPECT_EQ(display.ReadDword(s.name, INT32_MIN), expected) << s.name;
        ++n;
    }
    EXPECT_EQ(root.OpenSubKey(kToolBarKey, false).ReadDword(kViewToolBar), 0);
    EXPECT_EQ(root.OpenSubKey("Other\\Deeper", false).ReadDword("k", 0), 77);
}

TEST_F(SettingsTest, KeysAreValuesThatSeeTheFileAsItIsNow) {
    // Held in an optional so that the root can be destroyed in the middle of the test, while keys
    // opened from it live on.
    std::optional<SettingsRoot> root;
    root.emplace(kMakerName, kProductName);
    const SettingsKey display = root->OpenSubKey(kDisplayKey, true);
    SettingsKey copy = display;
    root.reset();
    // A key outlives the key it was opened from; its copies name the same key.
    ASSERT_TRUE(display.WriteDword(kWindowX, 5));
    EXPECT_EQ(copy.ReadDword(kWindowX), 5);
    EXPECT_EQ(copy.Path(), "Software\\Quor\\Pemblor\\Display");
    // Another copy of the program rewrites the file: the next read sees it.
    WriteStore("[Software\\Quor\\Pemblor\\Display]\nx=dword:00000007\n");
    EXPECT_EQ(display.ReadDword(kWindowX), 7);
    // Assigning an empty key closes this copy alone; the key it was copied from stays open.
    copy = SettingsKey();
    EXPECT_FALSE(copy.IsOpen());
    EXPECT_TRUE(display.IsOpen());
}

TEST_F(SettingsTest, NamesThatCannotBeStoredFailAndChangeNothing) {
    const SettingsRoot root = OpenRoot();
    const SettingsKey display = root.OpenSubKey(kDisplayKey, true);
    ASSERT_TRUE(display.WriteDword("x", 1));
    const std::string before = ReadStore();
    // In the text file such names could be taken for a group header, a separator or a trimmed
    // blank, or are not plain ASCII. The cast gives the null pointer the type of the other
    // entries, which the list needs.
    for (const char* name : {"", "a=b", "[x]", "x[de]", "#c", " lead", "trail ", "tab\there",
                             "\xe3\x81\x82", static_cast<const char*>(nullptr)}) {
        EXPECT_FALSE(display.WriteDword(name, 7)) << (name ? name : "(null)");
        EXPECT_EQ(display.ReadDword(name, -2), -2) << (name ? name : "(null)");
    }
    // Empty parts at the start, in the middle and at the end of a path, then characters that would
    // break the header line.
    for (const char* path : {"\\Display", "Display\\\\Deeper", "Display\\", "a[b]", "new\nline"}) {
        EXPECT_FALSE(root.OpenSubKey(path, true).IsOpen()) << path;
        EXPECT_FALSE(root.OpenSubKey(path, false).IsOpen()) << path;
    }
    EXPECT_EQ(ReadStore(), before);
    // A relative path of several parts is fine.
    EXPECT_TRUE(root.OpenSubKey("Display\\Deeper", true).IsOpen());
    EXPECT_TRUE(HasLine("[Software\\Quor\\Pemblor\\Display\\Deeper]"));
}

TEST_F(SettingsTest, KeyThatIsNotOpen) {
    const SettingsKey key;
    EXPECT_FALSE(key.IsOpen());
    // This form takes the default from the setting, 100 for the width; the next line passes its
    // own.
    EXPECT_EQ(key.ReadDword(kWindowWidth), 100);
    EXPECT_EQ(key.ReadDword("x", -7), -7);
    EXPECT_FALSE(key.WriteDword("x", 1));
    EXPECT_FALSE(key.ReadValue("x"));
    EXPECT_FALSE(key.OpenSubKey(kDisplayKey, true).IsOpen());
    // A key that is not open must not touch the disk, even when it is asked to write or to create.
    EXPECT_FALSE(fs::exists(StoreFolder()));
}

TEST_F(SettingsTest, TwoRunningCopiesWritingAtOnceKeepEverything) {
    constexpr int kCopies = 5;
    constexpr int kValues = 25;
    // Every copy starts from nothing: all of them create the same keys at once.
    ASSERT_TRUE(RunInChildren(kCopies, [](int copy) {
        for (int i = 0; i < kValues; ++i) {
            // Opened again on each pass, so that creating the keys and writing to them overlap
            // between the processes.
            const SettingsRoot root(kMakerName, kProductName);
            // Name and number both carry the copy and the pass: copy 3, pass 7 writes c3_7 as 307
            // under "Display" and as -307 under "ToolBar".
            const std::string name = "c" + std::to_string(copy) + "_" + std::to_string(i);
            if (!root.OpenSubKey(kDisplayKey, true).WriteDword(name.c_str(), copy * 100 + i) ||
                !root.OpenSubKey(kToolBarKey, true).WriteDword(name.c_str(), -(copy * 100 + i)))
                return false;
        }
        return true;
    }));
    const SettingsRoot root = OpenRoot();
    const SettingsKey display = root.OpenSubKey(kDisplayKey, false);
    const SettingsKey toolBar = root.OpenSubKey(kToolBarKey, false);
    for (int copy = 0; copy < kCopies; ++copy) {
        for (int i = 0; i < kValues; ++i) {
            const std::string name = "c" + std::to_string(copy) + "_" + std::to_string(i);
            // If two processes read the same old file and the later one wrote over the earlier, a
            // value would be missing and INT32_MIN would show up here.
            EXPECT_EQ(display.ReadDword(name.c_str(), INT32_MIN), copy * 100 + i) << name;
            EXPECT_EQ(toolBar.ReadDword(name.c_str(), INT32_MIN), -(copy * 100 + i)) << name;
        }
    }
    // Each key is one group, however many copies created it.
    int displayGroups = 0;
    for (const auto& line : StoreLines())
        displayGroups += line == "[Software\\Quor\\Pemblor\\Display]";
    EXPECT_EQ(displayGroups, 1);
}

TEST_F(SettingsTest, DamagedFileGivesDefaultsAndStaysWritable) {
    // The `s` suffix keeps the length of the literal; as a plain C string it would end at the
    // leading zero byte. The header breaks off before its closing bracket, so it names no group.
    WriteStore("\x00\x13\x37[Software\\Quor\\Pemblor\\Disp"s);
    {
        const SettingsRoot root = OpenRoot();
        ASSERT_TRUE(root.IsOpen());
        const SettingsKey display = root.OpenSubKey(kDisplayKey, false);
        EXPECT_FALSE(display.IsOpen());
        for (const auto& s : kDisplaySettings)
            EXPECT_EQ(display.ReadDword(s), s.defaultValue) << s.name;
        EXPECT_TRUE(root.OpenSubKey(kDisplayKey, true).WriteDword(kWindowHeight, 480));
    }
    EXPECT_EQ(OpenRoot().OpenSubKey(kDisplayKey, false).ReadDword(kWindowHeight), 480);
    // 480 is 0x1e0, written with eight digits.
    EXPECT_TRUE(HasLine("Height=dword:000001e0"));
}

// What the window reads at its start: the product key, "Display" with all of
// its values, "ToolBar" with its one. The values read, in that order.
std::vector<std::int32_t> ReadAtStart() {
    std::vector<std::int32_t> values;
    const SettingsRoot root = OpenRoot();
    const SettingsKey display = root.OpenSubKey(kDisplayKey, false);
    // A key that is not there adds nothing, so a file that yields no keys gives an empty list
    // instead of a list of defaults.
    if (display.IsOpen()) {
        for (const auto& s : kDisplaySettings)
            values.push_back(display.ReadDword(s));
    }
    const SettingsKey toolBar = root.OpenSubKey(kToolBarKey, false);
    if (toolBar.IsOpen())
        values.push_back(toolBar.ReadDword(kViewToolBar));
    return values;
}

// `head` followed by lines made by `line` (from the line's number) up to
// exactly `size` bytes; the last line may be cut.
std::string Filled(std::string head, std::size_t size, std::string (*line)(std::size_t)) {
    // Reserved up front because the text grows to 64 MiB here; the last line can run over `size`
    // and is cut off below.
    head.reserve(size);
    for (std::size_t i = 0; head.size() < size; ++i)
        head += line(i);
    head.resize(size);
    return head;
}

// Bytes that are neither text nor line ends, the same for the same seed.
std::string Noise(std::size_t size, std::size_t seed) {
    std::string bytes(size, '\0');
    // The seed is spread by a multiplication and cut to 32 bits, so neighbouring line numbers
    // start far apart.
    auto x = static_cast<std::uint32_t>(seed * 2654435761u + 1);
    for (auto& c : bytes) {
        x = x * 1103515245u + 12345u;
        // The top byte is taken because the low bits of this kind of generator repeat after a few
        // steps.
        c = static_cast<char>(x >> 24);
        // A line end inside the noise would split the line, and the caller fixes the line lengths.
        if (c == '\n')
            c = '\x01';
    }
    return bytes;
}

TEST_F(SettingsTest, LargeDamagedFileIsReadOncePerStart) {
    constexpr std::size_t kSize = 64u << 20;
    // The head ends by opening "Display" a second time, so value lines that follow belong to that
    // group and not to "ToolBar".
    const std::string head = "[Software\\Quor\\Pemblor\\Display]\nx=dword:00000010\n"
                             "Width=dword:00000200\n[Software\\Quor\\Pemblor\\ToolBar]\n"
                             "ViewToolBar=dword:00000000\n[Software\\Quor\\Pemblor\\Display]\n";
    // In the order of ReadAtStart: x is 0x10 = 16, Width is 0x200 = 512, and the last 0 is the
    // stored ViewToolBar, whose default is 1. The others are defaults.
    const std::vector<std::int32_t> salvaged = {16, 0, 512, 100, 0, 0, 1, 0, 0};
    struct Case {
        const char* label;
        std::string (*line)(std::size_t);
        // What a start reads: the head's values, or nothing for a file too
        // large in lines or in group headers.
        bool readable;
    };
    const Case cases[] = {
        {"long lines of noise", [](std::size_t i) { return Noise(4095, i) + "\n"; }, true},
        {"one line of noise", [](std::size_t i) { return Noise(kSize, i); }, true},
        {"long values among bad lines",
         [](std::size_t i) {
             // Every tenth line is a bad one; the padding of 2000 blanks keeps the number of lines
             // low, so this file is large in bytes alone.
             return (i % 10 == 9 ? "\x01"s : "v" + std::to_string(i) + "=dword:1") +
                    std::string(2000, ' ') + "\n";
         },
         true},
        {"bad headers among values",
         [](std::size_t i) {
             // Odd numbers give a header without its closing bracket. It must not start a group,
             // or the values after it would go elsewhere.
             return i % 2 ? "[g" + std::to_string(i) + "\n"
                          : "v=dword:" + std::to_string(i) + std::string(4000, ' ') + "\n";
         },
         true},
        {"many long group names",
         [](std::size_t i) { return "[g" + std::to_string(i) + std::string(1100, 'n') + "]\n"; },
         false},
        {"too many short lines", [](std::size_t i) { return "\x01" + std::to_string(i) + "\n"; },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        WriteStore(Filled(head, kSize, c.line));
        // The count runs on for the whole process, so the check below uses the difference.
        const std::size_t parses = ParseCount();
        const auto start = std::chrono::steady_clock::now();
        const auto values = ReadAtStart();
        EXPECT_EQ(values, c.readable ? salvaged : std::vector<std::int32_t>{});
        // A second start in the same process must give the same values from the unchanged file.
        EXPECT_EQ(ReadAtStart(), values);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        // Two starts add a single parse, although each opens several keys and reads many values. A
        // file that is too large in lines or headers is turned away without adding to the count.
        EXPECT_EQ(ParseCount(), parses + (c.readable ? 1 : 0));
        // A start waits for the file once, in linear time: well under a second
        // here; the bound leaves room for a loaded or instrumented build.
        EXPECT_LT(took.count(), 5.0);
    }
}

TEST_F(SettingsTest, BlockedFolderGivesDefaultsAndLosesWrites) {
    // An ordinary file stands where the store folder belongs, so the folder cannot be created.
    // This works for root too, unlike a missing permission.
    std::ofstream(StoreFolder()) << "in the way";
    const SettingsRoot root = OpenRoot();
    EXPECT_FALSE(root.IsOpen());
    const SettingsKey display = root.OpenSubKey(kDisplayKey, true);
    EXPECT_FALSE(display.IsOpen());
    EXPECT_EQ(display.ReadDword(kWindowWidth), 100);
    EXPECT_FALSE(display.WriteDword(kWindowWidth, 1));
    EXPECT_FALSE(root.WriteDword(kWindowWidth, 1));
}

TEST_F(SettingsTest, UnreadableFolderGivesDefaultsAndLosesWrites) {
    if (RunningAsRoot())
        GTEST_SKIP() << "permissions do not bind root";
    // Stored while the folder is still open to us, so that the end of the test can tell a kept
    // value from a default.
    ASSERT_TRUE(OpenRoot().OpenSubKey(kDisplayKey, true).WriteDword(kWindowWidth, 640));

    fs::permissions(StoreFolder(), fs::perms::none);
    {
        const SettingsRoot root = OpenRoot();
        EXPECT_FALSE(root.IsOpen());
        const SettingsKey display = root.OpenSubKey(kDisplayKey, true);
        EXPECT_FALSE(display.IsOpen());
        EXPECT_EQ(display.ReadDword(kWindowWidth), 100);
        EXPECT_FALSE(display.WriteDword(kWindowWidth, 1));
    }
    // Must come before the last read, which would otherwise give the default again.
    fs::permissions(StoreFolder(), fs::perms::owner_all);
    // 640 shows that the failed write of 1 left the file as it was.
    EXPECT_EQ(OpenRoot().OpenSubKey(kDisplayKey, false).ReadDword(kWindowWidth), 640);
}

} // namespace
