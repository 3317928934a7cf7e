// The fixture mails of tests/data, one per fault found in real mail: each
// X.eml is loaded and its pages (label, charset, bytes) are compared with
// X.expected beside it (error pages in Japanese). PEMBLOR_UPDATE_FIXTURES=1 writes the expected
// files afresh instead (check them by eye before committing).
#include "locale_env.h"
#include "page_builder.h"
#include "scoped_env.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using testing_support::ReadAll;
using testing_support::TempDir;

namespace {

namespace fs = std::filesystem;

class Pages : public render::PageList {
public:
    void AddPage(render::PageInfo page) override {
        text += "page " + page.label + " charset=" + page.charset;
        const std::string bytes = ReadAll(page.path);
        text += " bytes=" + std::to_string(bytes.size()) + "\n" + bytes + "\n";
        ++m_nCount;
    }
    int GetPageCount() const override { return m_nCount; }
    std::string text;

private:
    int m_nCount = 0;
};

std::vector<std::string> FixtureNames() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(PEMBLOR_TEST_DATA))
        if (entry.path().extension() == ".eml")
            names.push_back(entry.path().stem().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The mail is loaded by its name from inside its folder, so that an error
// page shows the same path wherever the sources are; under a Japanese locale,
// so that the error pages have the specified bytes.
std::string LoadPages(const std::string& name) {
    const testing_support::ScopedLanguage japanese({"LANG=ja_JP.UTF-8"});
    TempDir pagesDir;
    const testing_support::ScopedEnv tmpEnv("TMPDIR", pagesDir.path().string());
    const fs::path oldCwd = fs::current_path();
    fs::current_path(PEMBLOR_TEST_DATA);
    Pages pages;
    std::uint16_t nextText = 1;
    std::uint16_t nextHtml = 1;
    render::LoadMailFile(name + ".eml", pages, nextText, nextHtml);
    fs::current_path(oldCwd);
    return pages.text;
}

class FixtureMailTest : public testing::TestWithParam<std::string> {};

TEST_P(FixtureMailTest, PagesAreTheExpectedOnes) {
    const std::string name = GetParam();
    const std::string pages = LoadPages(name);
    const fs::path expected = fs::path(PEMBLOR_TEST_DATA) / (name + ".expected");
    if (std::getenv("PEMBLOR_UPDATE_FIXTURES")) {
        std::ofstream(expected, std::ios::binary) << pages;
        GTEST_SKIP() << "wrote " << expected;
    }
    ASSERT_TRUE(fs::exists(expected)) << expected;
    EXPECT_EQ(pages, ReadAll(expected));
}

INSTANTIATE_TEST_SUITE_P(Data, FixtureMailTest, testing::ValuesIn(FixtureNames()),
                         [](const testing::TestParamInfo<std::string>& info) {
                             std::string id;
                             for (const char c : info.param)
                                 id += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             return id;
                         });

} // namespace
