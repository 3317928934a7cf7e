// The window in the user's language: the menus, the toolbar's tooltips, the
// pane's labels and the error pages follow the locale.
#include "locale_env.h"
#include "viewer_test_util.h"

namespace viewer_test {
namespace {

using testing_support::ScopedLanguage;

// One language setup with the answer it must give: the settings put in force before the window
// opens, and which of the two sets of texts the window must then show.
struct LanguageCase {
    const char* name;
    std::vector<std::string> settings;
    bool japanese;
};

class ViewerLanguageTest : public ViewerTest, public ::testing::WithParamInterface<LanguageCase> {};

TEST_P(ViewerLanguageTest, WindowSpeaksTheUsersLanguage) {
    const LanguageCase& c = GetParam();
    // Set before Open, so the window is built under this language. It is declared before the
    // window, so the window is destroyed first.
    const ScopedLanguage language(c.settings);
    ASSERT_TRUE(language.Applied()) << "missing locale: bash scripts/setup-deps.sh makes them";
    WriteSettings("[Display]\nShowHeaders=1\n");
    // From and Subject are the headers given here, which is why the label list further down is
    // compared whole, with two entries in that order.
    auto dlg = Open({Mail("m.eml", "From: a@example.org\r\nSubject: s\r\n"
                                   "Content-Type: text/plain\r\n\r\nx\r\n")});
    const bool ja = c.japanese;
    // Menus with their mnemonics, the same keys in both languages.
    for (const std::vector<const char*>& path :
         {ja ? std::vector<const char*>{"ﾌｧｲﾙ(_F)", "開く(_O)..."}
             : std::vector<const char*>{"_File", "_Open..."},
          ja ? std::vector<const char*>{"ﾌｧｲﾙ(_F)", "ﾊﾞｰｼﾞｮﾝ情報(_A)"}
             : std::vector<const char*>{"_File", "_About Pemblor"},
          ja ? std::vector<const char*>{"表示(_V)", "タブの位置(_P)", "下(_B)"}
             : std::vector<const char*>{"_View", "Tab _Position", "_Bottom"},
          ja ? std::vector<const char*>{"表示(_V)", "ｳｨﾝﾄﾞｳをﾘｻｲｸﾙする(_C)"}
             : std::vector<const char*>{"_View", "Reuse _Window"},
          ja ? std::vector<const char*>{"表示(_V)", "ヘッダーと添付ファイル(_H)"}
             : std::vector<const char*>{"_View", "_Headers and Attachments"}})
        EXPECT_NE(MenuItem(*dlg, path), nullptr) << path.back();
    // GTK hands back a newly allocated copy, so the test frees it. EXPECT_STREQ copes with a null
    // tip, and so does g_free.
    gchar* tip = gtk_widget_get_tooltip_text(GTK_WIDGET(ToolButton(*dlg, "refresh")));
    EXPECT_STREQ(tip, ja ? "表示の更新" : "Reload the page");
    g_free(tip);
    std::vector<std::string> labels;
    for (const auto& line : dlg->GetMessagePane().GetHeaderLines())
        labels.push_back(line.label);
    const std::vector<std::string> expected = ja ? std::vector<std::string>{"差出人", "件名"}
                                                 : std::vector<std::string>{"From", "Subject"};
    EXPECT_EQ(labels, expected);

    // The not-found page: Shift-JIS or ASCII.
    dlg->ShowFile(m_mails.prefix() + "missing.eml");
    ASSERT_EQ(dlg->GetPageCount(), 1);
    const std::string page = testing_support::ReadAll(dlg->GetPagePath(0));
    // Spelled as bytes because this source is UTF-8 and the Japanese page is not; a plain literal
    // would not match.
    EXPECT_NE(page.find(ja ? "\x82\xAA\x8C\xA9\x82\xC2\x82\xA9\x82\xE8\x82\xDC\x82\xB9\x82\xF1"
                           : "was not found"),
              std::string::npos)
        << page;
}

// LANGUAGE outranks LANG for gettext, so the LanguageList case turns Japanese under an English
// LANG. With LANGUAGE=de the window falls back to the English texts. LC_MESSAGES outranks LANG as
// well, so MessagesOnly is English although LANG is Japanese.
INSTANTIATE_TEST_SUITE_P(
    Locales, ViewerLanguageTest,
    ::testing::Values(LanguageCase{"Japanese", {"LANG=ja_JP.UTF-8"}, true},
                      LanguageCase{"English", {"LANG=en_US.UTF-8"}, false},
                      LanguageCase{"NoCatalog", {"LANG=en_US.UTF-8", "LANGUAGE=de"}, false},
                      LanguageCase{"LanguageList", {"LANG=en_US.UTF-8", "LANGUAGE=ja"}, true},
                      LanguageCase{
                          "MessagesOnly", {"LANG=ja_JP.UTF-8", "LC_MESSAGES=en_US.UTF-8"}, false}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace viewer_test
