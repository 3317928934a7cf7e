// Fixture for settings tests: a private XDG_CONFIG_HOME per test.
#pragma once

#include "scoped_env.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace settings_test {

namespace fs = std::filesystem;

using testing_support::ScopedEnv;

// Binary mode keeps line ends and zero bytes as they are. A file that cannot be opened gives an
// empty string, the same as an empty file.
inline std::string ReadFileText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The folder exists and the variable points to it before the test body runs, so settings code
// called in the body, or in a child process, finds its store below Home().
class ConfigHomeTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "pemblor-settings-XXXXXX").string();
        // mkdtemp writes the name it chose over the X's of the string itself, so tmpl holds the
        // real path afterwards.
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        m_home = tmpl;
        m_env.emplace("XDG_CONFIG_HOME", m_home.c_str());
    }
    void TearDown() override {
        m_env.reset();
        // Give back what a test took away, so that everything can be removed.
        std::error_code ec;
        // The walk below skips folders it cannot open, so the store folder gets its rights back
        // first. Errors are ignored, since a test may never have made the folder.
        fs::permissions(StoreFolder(), fs::perms::owner_all, fs::perm_options::add, ec);
        // The iterator enters a folder only when it is advanced, so rights added while it stands
        // on the folder come in time for the descent.
        for (auto it = fs::recursive_directory_iterator(
                 m_home, fs::directory_options::skip_permission_denied, ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
            if (it->is_directory(ec))
                fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
        }
        fs::remove_all(m_home, ec);
    }

    const fs::path& Home() const { return m_home; }
    fs::path StoreFolder() const { return m_home / "pemblor"; }
    fs::path StoreFile() const { return StoreFolder() / "pemblor.conf"; }
    // The file of earlier versions, imported when StoreFile() does not exist.
    fs::path OldFile() const { return StoreFolder() / "registry"; }

    std::string ReadStore() const { return ReadFileText(StoreFile()); }
    // A carriage return stays at the end of its line, and a missing store gives no lines.
    std::vector<std::string> StoreLines() const {
        std::vector<std::string> lines;
        std::ifstream in(StoreFile(), std::ios::binary);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
    bool HasLine(const std::string& line) const {
        for (const auto& l : StoreLines()) {
            if (l == line)
                return true;
        }
        return false;
    }
    void WriteStore(const std::string& bytes) const { WriteFile(StoreFile(), bytes); }
    void WriteOld(const std::string& bytes) const { WriteFile(OldFile(), bytes); }
    // Makes missing parent folders and replaces any old content. The stream is a temporary, so the
    // file is closed and complete when the call returns.
    static void WriteFile(const fs::path& path, const std::string& bytes) {
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    }

    // Permission bits do not stop root from reading, so a test that relies on them has to ask this
    // first.
    static bool RunningAsRoot() { return ::geteuid() == 0; }

    // Runs `work` in `count` child processes that start together; true when
    // every child returned true.
    template <typename Work> static bool RunInChildren(int count, Work work) {
        // Children block reading this pipe, to which nothing is written. They go on at end of
        // file, which comes once no process holds the write end open.
        int gate[2];
        if (::pipe(gate) != 0)
            return false;
        std::vector<pid_t> children;
        for (int i = 0; i < count; ++i) {
            const pid_t pid = ::fork();
            // Each child closes its copy of the write end, or the gate would never open. It leaves
            // through _exit, so it does not run on into the rest of the test program.
            if (pid == 0) {
                ::close(gate[1]);
                char c;
                while (::read(gate[0], &c, 1) < 0) {
                }
                ::_exit(work(i) ? 0 : 1);
            }
            if (pid > 0)
                children.push_back(pid);
        }
        ::close(gate[0]);
        ::close(gate[1]); // opens the gate: every read returns 0
        // A failed fork leaves fewer children than asked for and counts as a failure, though the
        // children that did start are still run and waited for.
        bool ok = static_cast<int>(children.size()) == count;
        for (pid_t pid : children) {
            int status = 0;
            if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status))
                ok = false;
        }
        return ok;
    }

private:
    fs::path m_home;
    // Optional so that it can begin in SetUp, when the folder's name is known, and end in TearDown
    // before the folder is removed.
    std::optional<ScopedEnv> m_env;
};

} // namespace settings_test
