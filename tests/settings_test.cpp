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
using platform::DWORD;
using settings_test::ConfigHomeTest;
namespace fs = std::filesystem;

using SettingsTest = ConfigHomeTest;

SettingsRoot OpenRoot() {
    return SettingsRoot(kMakerName, kProductName);
}

TEST_F(SettingsTest, NamesAndDefaults) {
    struct Case {
        DwordSetting setting;
        const char* name;
        std::int32_t defaultValue;
    };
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
    const char* order[] = {"x",
                           "y",
                           "Width",
                           "Height",
                           "SaveLastPosition",
                           "TabPosition",
                           "ShowFileName",
                           "RecycleWindow"};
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
    const std::int32_t expected[] = {0, 0, 100, 100, 0, 0, 1, 1};
    for (std::size_t i = 0; i < kDisplaySettings.size(); ++i)
        EXPECT_EQ(display.ReadDword(kDisplaySettings[i]), expected[i]) << kDisplaySettings[i].name;
    EXPECT_FALSE(root.OpenSubKey(kToolBarKey, false).IsOpen());
}

TEST_F(SettingsTest, ShortValuesOverlayTheDefaultAndLongOnesGiveIt) {
    struct Case {
        const char* label;
        DWORD type;
        std::vector<std::uint8_t> data;
        std::int32_t defaultValue;
        std::int32_t expected;
    };
    const Case cases[] = {
        {"two-byte string", platform::REG_SZ, {'A', 'B'}, 100, 0x00004241},
        {"two bytes over high bytes", platform::REG_SZ, {'A', 'B'}, 0x12345678, 0x12344241},
        {"one byte", platform::REG_BINARY, {0x7f}, -1, static_cast<std::int32_t>(0xffffff7fu)},
        {"three bytes", platform::REG_BINARY, {1, 2, 3}, 0x7f000000, 0x7f030201},
        {"no bytes", platform::REG_BINARY, {}, 100, 100},
        {"four bytes of another type", platform::REG_BINARY, {1, 2, 3, 4}, 100, 0x04030201},
        {"five bytes", platform::REG_BINARY, {1, 2, 3, 4, 5}, 100, 100},
        {"eight bytes", platform::REG_QWORD, {1, 2, 3, 4, 5, 6, 7, 8}, -5, -5},
        {"long string", platform::REG_SZ, {'1', '2', '3', '4', '5', 0}, 7, 7},
    };
    const SettingsKey display = OpenRoot().OpenSubKey(kDisplayKey, true);
    ASSERT_TRUE(display.IsOpen());
    for (const auto& c : cases) {
        ASSERT_TRUE(
            display.SetValue("Width", c.type, c.data.data(), static_cast<DWORD>(c.data.size())))
            << c.label;
        EXPECT_EQ(display.ReadDword("Width", c.defaultValue), c.expected) << c.label;
    }
    EXPECT_EQ(display.ReadDword("Missing", 123), 123);
}

TEST_F(SettingsTest, NegativeCoordinatesRoundTrip) {
    struct Case {
        std::int32_t value;
        const char* line;
    };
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
    // Written values carry the type REG_DWORD and four bytes.
    DWORD type = platform::REG_NONE;
    DWORD size = 0;
    EXPECT_EQ(OpenRoot().OpenSubKey(kDisplayKey, false).QueryValue("x", &type, nullptr, &size),
              platform::ERROR_SUCCESS);
    EXPECT_EQ(type, platform::REG_DWORD);
    EXPECT_EQ(size, 4u);
}

TEST_F(SettingsTest, WritingOneValueKeepsEveryOther) {
    {
        const SettingsRoot root = OpenRoot();
        const SettingsKey display = root.OpenSubKey(kDisplayKey, true);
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
        const std::int32_t expected = std::strcmp(s.name, kWindowWidth.name) == 0 ? -3 : n;
        EXPECT_EQ(display.ReadDword(s.name, INT32_MIN), expected) << s.name;
        ++n;
    }
    EXPECT_EQ(root.OpenSubKey(kToolBarKey, false).ReadDword(kViewToolBar), 0);
    EXPECT_EQ(root.OpenSubKey("Other\\Deeper", false).ReadDword("k", 0), 77);
}

TEST_F(SettingsTest, CopiesShareOneOpenKey) {
    const std::size_t base = platform::RegOpenHandleCount();
    std::optional<SettingsRoot> root;
    root.emplace(kMakerName, kProductName);
    ASSERT_TRUE(root->IsOpen());
    EXPECT_EQ(root->ShareCount(), 1);
    EXPECT_EQ(platform::RegOpenHandleCount(), base + 1);
    {
        const SettingsKey copy(*root);
        EXPECT_EQ(root->ShareCount(), 2);
        EXPECT_EQ(copy.Handle(), root->Handle());
        EXPECT_EQ(platform::RegOpenHandleCount(), base + 1);
    }
    // Releasing one copy leaves the key open for the other.
    EXPECT_EQ(root->ShareCount(), 1);
    EXPECT_TRUE(root->IsOpen());
    EXPECT_EQ(platform::RegOpenHandleCount(), base + 1);
    EXPECT_TRUE(root->WriteDword("probe", 5));

    // The copy may outlive the original; the last one closes the key.
    std::optional<SettingsKey> survivor;
    survivor.emplace(*root);
    root.reset();
    EXPECT_TRUE(survivor->IsOpen());
    EXPECT_EQ(survivor->ShareCount(), 1);
    EXPECT_EQ(survivor->ReadDword("probe", 0), 5);
    EXPECT_EQ(platform::RegOpenHandleCount(), base + 1);
    survivor.reset();
    EXPECT_EQ(platform::RegOpenHandleCount(), base);
}

TEST_F(SettingsTest, AssignmentSharesTheOtherAndReleasesItsOwn) {
    const std::size_t base = platform::RegOpenHandleCount();
    const SettingsRoot root = OpenRoot();
    SettingsKey a = root.OpenSubKey(kDisplayKey, true);
    const SettingsKey b = root.OpenSubKey(kToolBarKey, true);
    ASSERT_TRUE(a.IsOpen());
    ASSERT_TRUE(b.IsOpen());
    EXPECT_EQ(platform::RegOpenHandleCount(), base + 3);

    a = b; // a held the last copy of "Display": that key is closed
    EXPECT_EQ(platform::RegOpenHandleCount(), base + 2);
    EXPECT_EQ(a.Handle(), b.Handle());
    EXPECT_EQ(b.ShareCount(), 2);

    const SettingsKey& alias = a;
    a = alias;
    EXPECT_EQ(b.ShareCount(), 2);
    EXPECT_TRUE(a.IsOpen());

    a = SettingsKey();
    EXPECT_FALSE(a.IsOpen());
    EXPECT_EQ(a.ShareCount(), 1);
    EXPECT_EQ(b.ShareCount(), 1);
    EXPECT_TRUE(b.IsOpen());
    EXPECT_EQ(platform::RegOpenHandleCount(), base + 2);
}

TEST_F(SettingsTest, CloseClosesTheKeyForEveryCopy) {
    const std::size_t base = platform::RegOpenHandleCount();
    SettingsRoot root = OpenRoot();
    const SettingsKey copy(root);
    root.Close();
    EXPECT_FALSE(copy.IsOpen());
    EXPECT_FALSE(root.IsOpen());
    EXPECT_EQ(platform::RegOpenHandleCount(), base);
    root.Close();
    EXPECT_EQ(copy.ReadDword("x", 42), 42);
    EXPECT_FALSE(copy.WriteDword("x", 1));
}

TEST_F(SettingsTest, KeyThatIsNotOpen) {
    const SettingsKey key;
    EXPECT_FALSE(key.IsOpen());
    EXPECT_EQ(key.ShareCount(), 1);
    EXPECT_EQ(key.ReadDword(kWindowWidth), 100);
    EXPECT_EQ(key.ReadDword("x", -7), -7);
    EXPECT_FALSE(key.WriteDword("x", 1));
    const std::uint8_t byte = 1;
    EXPECT_FALSE(key.SetValue("x", platform::REG_BINARY, &byte, 1));
    DWORD size = 0;
    EXPECT_NE(key.QueryValue("x", nullptr, nullptr, &size), platform::ERROR_SUCCESS);
    EXPECT_FALSE(key.OpenSubKey(kDisplayKey, true).IsOpen());
    EXPECT_FALSE(fs::exists(StoreFolder()));
}

TEST_F(SettingsTest, QueryValueGivesTheCallersBufferSize) {
    const SettingsKey display = OpenRoot().OpenSubKey(kDisplayKey, true);
    const std::uint8_t stored[] = {1, 2, 3, 4, 5, 6};
    ASSERT_TRUE(display.SetValue("v", platform::REG_BINARY, stored, sizeof stored));

    DWORD type = platform::REG_NONE;
    DWORD size = 0;
    EXPECT_EQ(display.QueryValue("v", &type, nullptr, &size), platform::ERROR_SUCCESS);
    EXPECT_EQ(type, platform::REG_BINARY);
    EXPECT_EQ(size, sizeof stored);

    // A 4-byte buffer inside a larger one: nothing past its end is touched.
    std::uint8_t buffer[12];
    std::memset(buffer, 0xAA, sizeof buffer);
    size = 4;
    EXPECT_EQ(display.QueryValue("v", &type, buffer, &size), platform::ERROR_MORE_DATA);
    for (std::uint8_t b : buffer)
        EXPECT_EQ(b, 0xAA);

    size = sizeof buffer;
    EXPECT_EQ(display.QueryValue("v", &type, buffer, &size), platform::ERROR_SUCCESS);
    EXPECT_EQ(size, sizeof stored);
    EXPECT_EQ(std::memcmp(buffer, stored, sizeof stored), 0);
    EXPECT_EQ(buffer[sizeof stored], 0xAA);

    EXPECT_EQ(display.QueryValue("absent", &type, buffer, &size), platform::ERROR_FILE_NOT_FOUND);
}

TEST_F(SettingsTest, TwoRunningCopiesWritingAtOnceKeepEverything) {
    constexpr int kCopies = 5;
    constexpr int kValues = 25;
    // Every copy starts from nothing: all of them create the same keys at once.
    ASSERT_TRUE(RunInChildren(kCopies, [](int copy) {
        for (int i = 0; i < kValues; ++i) {
            const SettingsRoot root(kMakerName, kProductName);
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
    EXPECT_TRUE(HasLine("Height=dword:000001e0"));
}

// What the window reads at its start: the product key, "Display" with all of
// its values, "ToolBar" with its one. The values read, in that order.
std::vector<std::int32_t> ReadAtStart() {
    std::vector<std::int32_t> values;
    const SettingsRoot root = OpenRoot();
    const SettingsKey display = root.OpenSubKey(kDisplayKey, false);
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
    head.reserve(size);
    for (std::size_t i = 0; head.size() < size; ++i)
        head += line(i);
    head.resize(size);
    return head;
}

// Bytes that are neither text nor line ends, the same for the same seed.
std::string Noise(std::size_t size, std::size_t seed) {
    std::string bytes(size, '\0');
    auto x = static_cast<std::uint32_t>(seed * 2654435761u + 1);
    for (auto& c : bytes) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 24);
        if (c == '\n')
            c = '\x01';
    }
    return bytes;
}

TEST_F(SettingsTest, LargeDamagedFileIsReadOncePerStart) {
    constexpr std::size_t kSize = 64u << 20;
    const std::string head = "[Software\\Quor\\Pemblor\\Display]\nx=dword:00000010\n"
                             "Width=dword:00000200\n[Software\\Quor\\Pemblor\\ToolBar]\n"
                             "ViewToolBar=dword:00000000\n[Software\\Quor\\Pemblor\\Display]\n";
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
             return (i % 10 == 9 ? "\x01"s : "v" + std::to_string(i) + "=dword:1") +
                    std::string(2000, ' ') + "\n";
         },
         true},
        {"bad headers among values",
         [](std::size_t i) {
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
        const std::size_t parses = platform::RegStoreParseCount();
        const auto start = std::chrono::steady_clock::now();
        const auto values = ReadAtStart();
        EXPECT_EQ(values, c.readable ? salvaged : std::vector<std::int32_t>{});
        EXPECT_EQ(ReadAtStart(), values);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(platform::RegStoreParseCount(), parses + (c.readable ? 1 : 0));
        // A start waits for the file once, in linear time: well under a second
        // here; the bound leaves room for a loaded or instrumented build.
        EXPECT_LT(took.count(), 5.0);
    }
}

TEST_F(SettingsTest, BlockedFolderGivesDefaultsAndLosesWrites) {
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
    fs::permissions(StoreFolder(), fs::perms::owner_all);
    EXPECT_EQ(OpenRoot().OpenSubKey(kDisplayKey, false).ReadDword(kWindowWidth), 640);
}

} // namespace
