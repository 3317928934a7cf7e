// Resources: arithmetic, the string table, tooltips, images, icons, templates,
// dropped-file lists and mnemonic labels.
#include "window_internal.h"
#include "window_test_util.h"

#include <glib/gstdio.h>

#include <array>
#include <climits>

namespace {

using namespace window_test;

// Checks the lookups and conversions that the windows draw on, without creating a window. Case
// structs feed rows to the parameterised tests through GetParam, while the plain tests query the
// resource tables with fixed ids. A failed lookup is expected to show as a false, null or empty
// result, and several tests preset the output variable so that clearing it becomes visible. Images
// are compared pixel by pixel after loading. The last groups turn dropped text into local paths
// and menu text into GTK labels.
struct MulDivCase {
    int nNumber, nNumerator, nDenominator, nExpected;
};

class MulDivTest : public testing::TestWithParam<MulDivCase> {};

// The product is divided and rounded to the nearest integer, and a half moves away from zero in
// both directions: 3 * 1 / 2 = 1.5 gives 2, and -3 * 1 / 2 = -1.5 gives -2.
TEST_P(MulDivTest, RoundsHalfAwayFromZero) {
    const MulDivCase& c = GetParam();
    EXPECT_EQ(MulDiv(c.nNumber, c.nNumerator, c.nDenominator), c.nExpected);
}

// 286 * 7 / 4 = 500.5 becomes 501, while 37 * 13 / 8 = 60.125 drops to 60. The sign may come from
// any operand: 5 * 3 / -2 = -7.5 gives -8. A zero denominator and a result that does not fit an
// int both yield -1. INT_MAX * 2 / 2 must still give INT_MAX, so the product has to be held in
// something wider than int.
INSTANTIATE_TEST_SUITE_P(Cases, MulDivTest,
                         testing::Values(MulDivCase{286, 7, 4, 501}, MulDivCase{372, 13, 8, 605},
                                         MulDivCase{37, 13, 8, 60}, MulDivCase{3, 1, 2, 2},
                                         MulDivCase{-3, 1, 2, -2}, MulDivCase{7, -1, 2, -4},
                                         MulDivCase{5, 3, -2, -8}, MulDivCase{0, 9, 4, 0},
                                         MulDivCase{1, 1, 0, -1}, MulDivCase{INT_MAX, 2, 1, -1},
                                         MulDivCase{INT_MAX, 2, 2, INT_MAX}));

struct StringCase {
    UINT nID;
    const char* pszPrompt;
    const char* pszTip;
};

class StringTableTest : public testing::TestWithParam<StringCase> {};

TEST_P(StringTableTest, PromptLineFeedTooltip) {
    const StringCase& c = GetParam();
    std::string text;
    ASSERT_TRUE(AfxLoadString(c.nID, text));
    // The stored string is prompt, line feed, tip. For 32777 the prompt is "ﾌｧｲﾙ名" and the tooltip
    // is only what follows the line feed, so swapping the halves in the table would fail here.
    EXPECT_EQ(text, std::string(c.pszPrompt) + "\n" + c.pszTip);
    EXPECT_EQ(LoadToolTipText(c.nID), c.pszTip);
}

INSTANTIATE_TEST_SUITE_P(
    All, StringTableTest,
    testing::Values(StringCase{32770, "ﾊﾞｰｼﾞｮﾝ情報の表示", "ﾊﾞｰｼﾞｮﾝ情報"},
                    StringCase{32771, "表示の更新", "表示の更新"},
                    StringCase{32772, "ﾌｫﾝﾄｻｲｽﾞ変更", "ﾌｫﾝﾄｻｲｽﾞ変更"},
                    StringCase{32773, "終了時のウィンドウの状態を保存する", "終了時の状態を保存"},
                    StringCase{32774, "現在のウィンドウの状態を保存する", "現在の状態を保存"},
                    StringCase{32775, "ﾀﾌﾞを上部に表示", "ﾀﾌﾞを上部に表示"},
                    StringCase{32776, "ﾀﾌﾞを下部に表示", "ﾀﾌﾞを下部に表示"},
                    StringCase{32777, "ﾌｧｲﾙ名", "ﾌｧｲﾙ名の表示/非表示"},
                    StringCase{32788, "ｳｨﾝﾄﾞｳをﾘｻｲｸﾙする", "ｳｨﾝﾄﾞｳﾘｻｲｸﾙ"},
                    StringCase{57665, "Pemblorを終了", "終了"},
                    StringCase{59392, "ﾂｰﾙ ﾊﾞｰの表示/非表示", "ﾂｰﾙ ﾊﾞｰの表示/非表示"}));

TEST(StringTable, HoldsExactlyTheProgramsStrings) {
    // Eleven is also the number of rows in the suite above, so a string added to the table needs a
    // new row there and a new count here.
    EXPECT_EQ(GetResourceTable().strings.size(), 11u);
    // The preset text proves that a failed load empties the caller's string instead of leaving the
    // old content.
    std::string text = "left over";
    EXPECT_FALSE(AfxLoadString(32778, text));
    EXPECT_EQ(text, "");
}

TEST(StringTable, ToolTipOfSeparatorOrMissingStringIsEmpty) {
    // Toolbar separators carry command id 0, so this lookup has to yield an empty string like an
    // unknown id does.
    EXPECT_EQ(LoadToolTipText(0), "");
    EXPECT_EQ(LoadToolTipText(12345), "");
}

struct SubStringCase {
    const char* pszFull;
    int iSub;
    bool bFound;
    const char* pszExpected;
};

class ExtractSubStringTest : public testing::TestWithParam<SubStringCase> {};

TEST_P(ExtractSubStringTest, SplitsAtLineFeeds) {
    const SubStringCase& c = GetParam();
    // Must be overwritten even when the part is not found, since the failing rows expect an empty
    // string.
    std::string part = "stale";
    EXPECT_EQ(AfxExtractSubString(part, c.pszFull, c.iSub), c.bFound);
    EXPECT_EQ(part, c.pszExpected);
}

// The return value tells an empty part from a missing one. "a\n" has an empty part 1 and gives
// true, while "only" has no part 1 and gives false, both with an empty result. An empty string
// still has part 0, and a negative index is refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExtractSubStringTest,
    testing::Values(SubStringCase{"a\nb", 0, true, "a"}, SubStringCase{"a\nb", 1, true, "b"},
                    SubStringCase{"a\nb\nc", 1, true, "b"}, SubStringCase{"a\n", 1, true, ""},
                    SubStringCase{"only", 1, false, ""}, SubStringCase{"", 0, true, ""},
                    SubStringCase{"a\nb", -1, false, ""}));

TEST(Images, ToolBarBitmapIsFiveButtonImagesSideBySide) {
    GRef<GdkPixbuf> strip = LoadBitmap(IDR_TOOLBAR);
    ASSERT_TRUE(strip);
    // Five images of 21 pixels make 105, so image n starts at x = n * 21.
    EXPECT_EQ(gdk_pixbuf_get_width(strip.get()), 105);
    EXPECT_EQ(gdk_pixbuf_get_height(strip.get()), 16);
    const ToolBarTemplate* pToolBar = FindToolBarTemplate(IDR_TOOLBAR);
    ASSERT_NE(pToolBar, nullptr);
    EXPECT_EQ(pToolBar->cxButton, 21);
    EXPECT_EQ(pToolBar->cyButton, 16);
}

// The colour at (x, y): r, g, b, a.
std::array<int, 4> PixelAt(GdkPixbuf* pixbuf, int x, int y) {
    // Rows are stepped by the rowstride because GdkPixbuf may pad them beyond width * 4. The
    // factor 4 requires an image with an alpha channel, also for the opaque variant.
    const guchar* p = gdk_pixbuf_get_pixels(pixbuf) + y * gdk_pixbuf_get_rowstride(pixbuf) + x * 4;
    return {p[0], p[1], p[2], p[3]};
}

// Loads one strip twice to compare the two treatments of the face colour. Drawn pixels must keep
// their colour and full alpha in the transparent variant. The fifth image starts at 4 * 21 = 84,
// which is the base of the last coordinate.
TEST(Images, ButtonFaceIsLightGrayOrTransparent) {
    GRef<GdkPixbuf> opaque = LoadBitmap(IDR_TOOLBAR, false);
    GRef<GdkPixbuf> clear = LoadBitmap(IDR_TOOLBAR, true);
    ASSERT_TRUE(opaque && clear);
    EXPECT_EQ(PixelAt(opaque.get(), 0, 0), (std::array<int, 4>{192, 192, 192, 255}));
    // Only alpha is compared, since the colour of a fully transparent pixel is never seen.
    EXPECT_EQ(PixelAt(clear.get(), 0, 0)[3], 0);
    // The refresh page's outline stays black, its arrows green.
    EXPECT_EQ(PixelAt(clear.get(), 4, 0), (std::array<int, 4>{0, 0, 0, 255}));
    EXPECT_EQ(PixelAt(clear.get(), 9, 5), (std::array<int, 4>{0, 128, 0, 255}));
    // The last image is a yellow question mark.
    EXPECT_EQ(PixelAt(clear.get(), 84 + 8, 1), (std::array<int, 4>{255, 255, 0, 255}));
}

TEST(Images, IconHasBothSizes) {
    HICON hIcon = AfxLoadIcon(IDR_MAINFRAME);
    ASSERT_TRUE(hIcon);
    ASSERT_EQ(hIcon->GetImages().size(), 2u);
    // Size, a pixel of the envelope's outline, a transparent corner.
    const struct {
        int nSize;
        CPoint ptOpaque, ptClear;
    } cases[] = {{32, {1, 30}, {31, 31}}, {16, {0, 15}, {15, 15}}};
    for (const auto& c : cases) {
        GdkPixbuf* image = hIcon->GetImage(c.nSize);
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(gdk_pixbuf_get_width(image), c.nSize);
        EXPECT_EQ(gdk_pixbuf_get_height(image), c.nSize);
        EXPECT_EQ(PixelAt(image, c.ptOpaque.x, c.ptOpaque.y), (std::array<int, 4>{0, 0, 0, 255}));
        EXPECT_EQ(PixelAt(image, c.ptClear.x, c.ptClear.y)[3], 0);
    }
    // Neither 24 nor 48 exists as an image. 24 lies 8 away from both 16 and 32 and gets the larger
    // one; 48 gets the largest there is.
    EXPECT_EQ(gdk_pixbuf_get_width(hIcon->GetImage(24)), 32);
    EXPECT_EQ(gdk_pixbuf_get_width(hIcon->GetImage(48)), 32);
    EXPECT_EQ(AfxLoadIcon(129), nullptr);
}

TEST(Images, EnvelopeIsYellowAndPageWhite) {
    HICON hIcon = AfxLoadIcon(IDR_MAINFRAME);
    ASSERT_TRUE(hIcon);
    GdkPixbuf* big = hIcon->GetImage(32);
    EXPECT_EQ(PixelAt(big, 5, 27), (std::array<int, 4>{255, 255, 0, 255}));
    EXPECT_EQ(PixelAt(big, 12, 2), (std::array<int, 4>{255, 255, 255, 255}));
    EXPECT_EQ(PixelAt(big, 10, 7), (std::array<int, 4>{0, 0, 255, 255})); // the H of HTML
}

// A template is width, height and one string per row with one character per pixel. The rows here
// differ from the good pair in one respect at a time: a second row of one character instead of
// two, a character outside the accepted digits, and a height of 3 with only two rows.
TEST(Images, MalformedImagesAreRefused) {
    constexpr std::string_view kGood[] = {"0F", "F0"};
    constexpr std::string_view kShortRow[] = {"0F", "F"};
    constexpr std::string_view kBadChar[] = {"0F", "FG"};
    EXPECT_TRUE(CreateImage(ImageTemplate{2, 2, kGood}));
    EXPECT_FALSE(CreateImage(ImageTemplate{2, 2, kShortRow}));
    EXPECT_FALSE(CreateImage(ImageTemplate{2, 2, kBadChar}));
    EXPECT_FALSE(CreateImage(ImageTemplate{2, 3, kGood}));
}

TEST(Templates, MainWindowTemplate) {
    const DialogTemplate* p = FindDialogTemplate(IDD_PEMBLOR_DIALOG);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->dwStyle, 0x90CF0040u);
    EXPECT_EQ(p->dwExStyle, 0x00040000u);
    // The rectangle only serves to compare four numbers at once; the last two are width and
    // height, not right and bottom.
    EXPECT_EQ(CRect(p->x, p->y, p->cx, p->cy), CRect(0, 0, 286, 372));
    EXPECT_EQ(p->nPointSize, 9);
    EXPECT_EQ(p->strFaceName, "ＭＳ Ｐゴシック");
    EXPECT_EQ(p->strCaption, "Pemblor");
    EXPECT_EQ(p->nMenuID, IDR_MENU);
    // Fatal on purpose, because the lines below index the items. Their order is part of what is
    // checked.
    ASSERT_EQ(p->items.size(), 3u);
    EXPECT_EQ(p->items[0].nID, IDC_BROWSER);
    EXPECT_EQ(p->items[0].strClass, "{EAB22AC3-30C1-11CF-A7EB-0000C05BAE0B}");
    EXPECT_EQ(p->items[1].nID, IDC_TABS);
    EXPECT_EQ(p->items[2].nID, IDC_FILENAME);
    EXPECT_EQ(p->items[2].dwStyle, 0x4002120Cu);
}

TEST(Templates, AboutBoxTemplate) {
    const DialogTemplate* p = FindDialogTemplate(IDD_ABOUTBOX);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->dwStyle, WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT);
    EXPECT_EQ(p->cx, 193);
    EXPECT_EQ(p->strCaption, "ﾊﾞｰｼﾞｮﾝ情報 Pemblor");
    EXPECT_EQ(p->strFaceName, "ＭＳ Ｐゴシック");
    ASSERT_EQ(p->items.size(), 3u);
    int nBottom = 0;
    for (const DialogItemTemplate& item : p->items)
        nBottom = std::max(nBottom, item.y + item.cy);
    // The lowest edge of the three items is at 28, and the dialog must be strictly taller so that
    // nothing is cut off.
    EXPECT_EQ(nBottom, 28);
    EXPECT_GT(p->cy, nBottom);
    // The static control type is a value inside a bit field, so it is masked out before comparing.
    EXPECT_EQ(p->items[0].dwStyle & SS_TYPEMASK, SS_ICON);
    EXPECT_EQ(p->items[0].nImageID, IDR_MAINFRAME);
    EXPECT_EQ(p->items[1].strText, "Pemblor Version 2.0");
    EXPECT_EQ(p->items[2].nID, static_cast<UINT>(IDOK));
    EXPECT_EQ(p->items[2].strText, "OK");
    EXPECT_NE(p->items[2].dwStyle & BS_DEFPUSHBUTTON, 0u);
}

struct UriCase {
    const char* pszList;
    std::vector<std::string> paths;
};

class UriListTest : public testing::TestWithParam<UriCase> {};

TEST_P(UriListTest, GivesLocalPathsInOrder) {
    EXPECT_EQ(UriListToLocalPaths(GetParam().pszList), GetParam().paths);
}

// Lines end in CR LF, but the last one may lack it. Comment lines, other schemes and files on
// another host are skipped without ending the scan; localhost counts as this machine. Percent
// escapes are decoded to UTF-8 bytes, so %20 becomes a space.
INSTANTIATE_TEST_SUITE_P(
    Cases, UriListTest,
    testing::Values(
        UriCase{"file:///tmp/a%20b.eml\r\n", {"/tmp/a b.eml"}},
        UriCase{"file:///x/1.eml\r\nfile:///x/2.eml\r\nfile:///x/3.eml\r\n",
                {"/x/1.eml", "/x/2.eml", "/x/3.eml"}},
        UriCase{"# a comment\r\nhttp://example.org/a.html\r\nfile:///m.eml", {"/m.eml"}},
        UriCase{"file://localhost/l.eml\r\nfile://elsewhere.invalid/r.eml\r\n", {"/l.eml"}},
        UriCase{"file:///%E3%83%A1%E3%83%BC%E3%83%AB.eml", {"/メール.eml"}}, UriCase{"", {}}));

TEST(TextDrop, GivesTheLinesThatNameLocalFiles) {
    // A writable array, since mkdtemp replaces the X characters in place.
    char dir[] = "/tmp/pemblor-text-drop-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string a = std::string(dir) + "/a b.eml";
    const std::string b = std::string(dir) + "/b.eml";
    for (const std::string& p : {a, b})
        g_file_set_contents(p.c_str(), "x", 1, nullptr);
    gchar* uri = g_filename_to_uri(b.c_str(), nullptr, nullptr);
    // Of the lines, "words", the relative name, the missing file and the blank one are dropped.
    // What remains is a, b from its file URI, and a again, so order and duplicates are kept, and
    // the final line needs no line end. The missing file shows that existence matters, which is
    // why a and b are really created.
    const std::string text = "words\n" + a + "\r\nrelative.eml\n" + std::string(dir) +
                             "/missing.eml\n" + uri + "\n\n" + a;
    g_free(uri);
    EXPECT_EQ(TextToLocalPaths(text), (std::vector<std::string>{a, b, a}));
    EXPECT_TRUE(TextToLocalPaths("").empty());
    EXPECT_TRUE(TextToLocalPaths("http://example.org/m.eml").empty());
    g_remove(a.c_str());
    g_remove(b.c_str());
    // Works only on an empty directory, so both files are removed first.
    g_rmdir(dir);
}

struct LabelCase {
    const char* pszText;
    const char* pszLabel;
};

class MnemonicLabelTest : public testing::TestWithParam<LabelCase> {};

TEST_P(MnemonicLabelTest, AmpersandsBecomeUnderscores) {
    EXPECT_EQ(detail::ToMnemonicLabel(GetParam().pszText), GetParam().pszLabel);
}

// GTK marks the mnemonic with an underscore, so a literal one has to be doubled: "a_b" becomes
// "a__b". A doubled ampersand stands for one literal ampersand, and a lone one at the end marks
// nothing and disappears.
INSTANTIATE_TEST_SUITE_P(Cases, MnemonicLabelTest,
                         testing::Values(LabelCase{"ﾌｧｲﾙ(&F)", "ﾌｧｲﾙ(_F)"},
                                         LabelCase{"A&&B", "A&B"}, LabelCase{"a_b", "a__b"},
                                         LabelCase{"end&", "end"}, LabelCase{"OK", "OK"}));

} // namespace
