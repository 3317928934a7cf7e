// A private temporary folder for a test, removed with everything in it.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace testing_support {

class TempDir {
public:
    // A new folder in the temporary directory, or in `base`.
    explicit TempDir(const std::filesystem::path& base = {}) {
        std::string tmpl =
            ((base.empty() ? std::filesystem::temp_directory_path() : base) / "pemblor-test-XXXXXX")
                .string();
        if (char* made = ::mkdtemp(tmpl.data()))
            m_path = made;
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    // The folder with a trailing slash, as the temporary directory is given.
    std::string prefix() const { return m_path.string() + "/"; }

    std::string Write(const std::string& name, const std::string& bytes) const {
        const auto p = m_path / name;
        std::ofstream(p, std::ios::binary) << bytes;
        return p.string();
    }

private:
    std::filesystem::path m_path;
};

inline std::string ReadAll(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Source folder of the fixtures.
inline std::string DataPath(const std::string& name) {
    return std::string(PEMBLOR_TEST_DATA) + "/" + name;
}

} // namespace testing_support
