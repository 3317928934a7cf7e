// The template font: its alias to IPA P Gothic and the dialog base units measured
// from it.
#include "window_test_util.h"

namespace {

using namespace window_test;

// The same face serves the alias tests and the dialog base unit tests, so both depend on one
// spelling, full-width letters included.
constexpr const char* kTemplateFace = "ＭＳ Ｐゴシック";

// The font counts as installed only when a match for its own name gives that name back. Without it
// the matcher answers with some other family.
bool HasIpaPGothic() {
    return MatchFontFamily("IPAPGothic") == "IPAPGothic";
}

TEST(FontAliases, LoadedAtStartAndOnlyOnce) {
    // AfxWinInit has loaded them; nothing here has asked for them yet.
    if (HasIpaPGothic()) {
        // Guarded by a condition instead of a skip, so that the calls below are still checked on a
        // machine without the font.
        EXPECT_EQ(MatchFontFamily(kTemplateFace), "IPAPGothic");
    }
    EXPECT_TRUE(LoadFontAliases());
    EXPECT_TRUE(LoadFontAliases());
}

class FontAliasTest : public testing::TestWithParam<const char*> {};

TEST_P(FontAliasTest, ResolvesToIpaPGothic) {
    if (!HasIpaPGothic())
        GTEST_SKIP() << "IPAPGothic (fonts-ipafont-gothic) is not installed";
    EXPECT_EQ(MatchFontFamily(GetParam()), "IPAPGothic");
    // A second way to the family, this one with a point size, has to agree with the plain match.
    EXPECT_EQ(GetResolvedFontFamily(GetParam(), 9), "IPAPGothic");
}

INSTANTIATE_TEST_SUITE_P(Names, FontAliasTest, testing::Values(kTemplateFace, "MS PGothic"));

TEST(FontAliases, OtherFacesAreLeftAlone) {
    if (!HasIpaPGothic())
        GTEST_SKIP() << "IPAPGothic (fonts-ipafont-gothic) is not installed";
    // Only inequality is asked for, so DejaVu Sans itself need not be installed.
    EXPECT_NE(MatchFontFamily("DejaVu Sans"), "IPAPGothic");
}

TEST(DialogBaseUnits, NinePointsAtTheScreenResolution) {
    EXPECT_EQ(GetScreenDpi(), 96); // Xvfb reports none
    // 9 points * 96 dpi / 72 points per inch = 12 pixels, the size given to MeasureLetters below.
    EXPECT_EQ(PointsToPixels(9), 12);
}

// The base units measured here directly with Pango for the alias's target.
CSize MeasureLetters(const char* pszFamily, int nPixels) {
    PangoContext* context = gdk_pango_context_get();
    PangoFontDescription* desc = pango_font_description_new();
    pango_font_description_set_family(desc, pszFamily);
    // An absolute size is in device units, so the screen resolution is not applied to it a second
    // time.
    pango_font_description_set_absolute_size(desc, nPixels * PANGO_SCALE);
    PangoLayout* layout = pango_layout_new(context);
    pango_layout_set_font_description(layout, desc);
    pango_layout_set_text(layout, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz", -1);
    int cx = 0;
    int cy = 0;
    pango_layout_get_pixel_size(layout, &cx, &cy);
    g_object_unref(layout);
    pango_font_description_free(desc);
    g_object_unref(context);
    // The text has 52 letters, so cx / 26 is twice the average width, and adding 1 before halving
    // rounds it to the nearest pixel. For cx = 338 that is 13, then 14 / 2 = 7; for cx = 330 it is
    // 12, then 13 / 2 = 6.
    return CSize((cx / 26 + 1) / 2, cy);
}

TEST(DialogBaseUnits, FollowFromTheResolvedFont) {
    if (!HasIpaPGothic())
        GTEST_SKIP() << "IPAPGothic (fonts-ipafont-gothic) is not installed";
    const CSize units = GetDialogBaseUnits(kTemplateFace, 9);
    // Holds only if the alias leads to IPAPGothic and 9 points become 12 pixels, since the right
    // side uses neither step.
    EXPECT_EQ(units, MeasureLetters("IPAPGothic", 12));
    // A 12-pixel proportional font.
    EXPECT_GE(units.cx, 5);
    EXPECT_LE(units.cx, 8);
    EXPECT_GE(units.cy, 12);
    EXPECT_LE(units.cy, 16);
    // Twice the point size must give other units, so a result may not be reused for a face
    // regardless of its size.
    EXPECT_NE(units, GetDialogBaseUnits(kTemplateFace, 18));
}

struct MapCase {
    CRect rcUnits;
    CSize base;
    CRect rcPixels;
};

class MapDialogRectTest : public testing::TestWithParam<MapCase> {};

TEST_P(MapDialogRectTest, ConvertsEachEdge) {
    CRect rect = GetParam().rcUnits;
    // The rectangle is converted in place, hence the copy of the constant parameter.
    MapDialogRect(rect, GetParam().base);
    EXPECT_EQ(rect, GetParam().rcPixels);
}

INSTANTIATE_TEST_SUITE_P(Cases, MapDialogRectTest,
                         testing::Values(MapCase{{0, 0, 286, 372}, {7, 13}, {0, 0, 501, 605}},
                                         MapCase{{4, 37, 201, 145}, {7, 13}, {7, 60, 352, 236}},
                                         MapCase{{0, 0, 4, 8}, {6, 12}, {0, 0, 6, 12}},
                                         MapCase{{-4, -8, 0, 0}, {6, 12}, {-6, -12, 0, 0}}));

} // namespace
