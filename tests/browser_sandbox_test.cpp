// Which folders the web sandbox may read, for the layouts desktops have, and
// the engine's sandbox records.
#include "browser_support.h"
#include "scoped_env.h"
#include "web_sandbox.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Layout {
    const char* name;
    const char* pageFolder; // below the scratch folder
    std::vector<const char*> others;
    const char* runtime;
    std::vector<const char*> expected; // empty: no safe set
};

class SandboxFoldersTest : public ::testing::TestWithParam<Layout> {
protected:
    browser_test::ScratchDir m_dir;
    std::string Path(const char* relative) const { return m_dir.Path() + "/" + relative; }
};

TEST_P(SandboxFoldersTest, NeverHoldTheEnginesRuntimeFolder) {
    const Layout& layout = GetParam();
    for (const char* folder : {"tmp", "tmp/rt", "tmp/rt/inside", "tmp/pages", "home", "home/Mail",
                               "home/.cache", "run/user/1000"})
        fs::create_directories(Path(folder));
    std::vector<std::string> others;
    for (const char* other : layout.others)
        others.push_back(Path(other));
    const std::vector<std::string> folders = platform::SafeSandboxFolders(
        Path(layout.pageFolder), others, {Path(layout.runtime)}, Path("home"));
    std::vector<std::string> expected;
    for (const char* folder : layout.expected)
        expected.push_back(Path(folder));
    EXPECT_EQ(folders, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, SandboxFoldersTest,
    ::testing::Values(
        // The runtime folder in /run/user: the page folder and the rest are safe.
        Layout{
            "desktop", "tmp", {"tmp", "home/Mail", "home"}, "run/user/1000", {"tmp", "home/Mail"}},
        // The runtime folder under the page folder: no safe set.
        Layout{"runtimeInTmp", "tmp", {"home/Mail"}, "tmp/rt", {}},
        Layout{"tmpdirIsRuntime", "tmp/rt", {"tmp"}, "tmp/rt", {}},
        // No XDG_RUNTIME_DIR, the home in the page folder: its cache is the runtime folder.
        Layout{"cacheAsRuntime", ".", {}, "home/.cache", {}},
        // Other folders that hold it, or lie in it, are left out alone.
        Layout{"pagesBeside",
               "tmp/pages",
               {"tmp", "tmp/rt/inside", "home/Mail"},
               "tmp/rt",
               {"tmp/pages", "home/Mail"}},
        Layout{"startedInRuntime", "tmp/pages", {"tmp/rt"}, "tmp/rt", {"tmp/pages"}},
        Layout{"missingFolder", "tmp", {"nowhere", "tmp"}, "run/user/1000", {"tmp"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SandboxFolders, SystemTreesAndTheHomeAreNeverBound) {
    const std::string home = g_get_home_dir();
    const std::vector<std::string> folders = platform::SafeSandboxFolders(
        "/tmp", {"/", "/proc", "/sys/kernel", "/dev", home, "/root", "/home"}, {"/run/user/4242"},
        home);
    EXPECT_EQ(folders, std::vector<std::string>{fs::canonical("/tmp").string()});
}

// The records of sandboxes whose program is gone are removed, those of live
// programs stay, and only the engine's own file goes with a record.
TEST(SandboxRecords, OnlyThoseOfEndedProgramsGo) {
    browser_test::ScratchDir dir;
    const testing_support::ScopedEnv runtimeEnv("XDG_RUNTIME_DIR", dir.Path());
    const fs::path records = fs::path(dir.Path()) / ".flatpak";
    // A process that has ended: its PID is free until reused.
    const pid_t child = fork();
    if (child == 0)
        _exit(0);
    waitpid(child, nullptr, 0);
    const std::string dead = "webkit-" + std::to_string(child) + "-4";
    const std::string alive = "webkit-" + std::to_string(getppid()) + "-13";
    const std::string planted = "webkit-" + std::to_string(child) + "-5";
    for (const std::string& name : {dead, alive, planted}) {
        fs::create_directories(records / name);
        std::ofstream(records / name / "bwrapinfo.json") << "{}";
    }
    std::ofstream(records / planted / "other-file") << "kept";
    fs::create_directories(records / "not-a-record");

    platform::RemoveSandboxRecords(true);
    EXPECT_FALSE(fs::exists(records / dead));
    EXPECT_TRUE(fs::exists(records / alive / "bwrapinfo.json"));
    EXPECT_TRUE(fs::exists(records / planted / "other-file"));
    EXPECT_TRUE(fs::exists(records / "not-a-record"));

    const std::string own = "webkit-" + std::to_string(getpid()) + "-13";
    fs::create_directories(records / own);
    std::ofstream(records / own / "bwrapinfo.json") << "{}";
    platform::RemoveSandboxRecords(false);
    EXPECT_FALSE(fs::exists(records / own));
    EXPECT_TRUE(fs::exists(records / alive));
}

} // namespace
