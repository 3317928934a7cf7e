/*
 * Answers font questions for dialog templates through fontconfig and Pango: which family a face
 * name resolves to, how many pixels a point size takes, and how large a dialog unit is. Pango
 * lookups and measurements share MakeContext and MakeFontDesc, which size text through
 * PointsToPixels and so follow the screen's resolution. LoadFontAliases has to run before anything
 * is measured, because GetDialogBaseUnits keeps its results for the life of the process and would
 * go on returning units taken without the aliases.
 */
#include "fonts.h"

#include "gobject_ref.h"
#include "resource_types.h"

#include <fontconfig/fontconfig.h>
#include <gtk/gtk.h>

#include <cmath>
#include <map>
#include <memory>
#include <utility>

namespace platform {

namespace {

constexpr const char* kLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

struct FontDescDeleter {
    void operator()(PangoFontDescription* p) const { pango_font_description_free(p); }
};
using FontDescPtr = std::unique_ptr<PangoFontDescription, FontDescDeleter>;

FontDescPtr MakeFontDesc(std::string_view strFace, int nPointSize) {
    FontDescPtr desc(pango_font_description_new());
    const std::string face(strFace);
    pango_font_description_set_family(desc.get(), face.c_str());
    // An absolute size is in device units, so Pango does not apply the resolution a second time.
    // At 96 dpi, 9 points give 12 pixels, passed as 12 * PANGO_SCALE.
    pango_font_description_set_absolute_size(desc.get(), PointsToPixels(nPointSize) * PANGO_SCALE);
    return desc;
}

GRef<PangoContext> MakeContext() {
    // Without a default screen the cairo font map still supplies a context, so text can be
    // measured with no display open.
    if (GdkScreen* screen = gdk_screen_get_default())
        return GRef<PangoContext>::Adopt(gdk_pango_context_get_for_screen(screen));
    return GRef<PangoContext>::Adopt(
        pango_font_map_create_context(pango_cairo_font_map_get_default()));
}

} // namespace

bool LoadFontAliases() {
    static const bool bLoaded = [] {
        const std::string_view strRules = GetResourceTable().strFontConfig;
        FcConfig* pConfig = FcConfigGetCurrent();
        if (!pConfig || strRules.empty())
            return false;
        // The parser needs a terminated string, which a string_view does not promise.
        const std::string rules(strRules);
        const bool bOk =
            FcConfigParseAndLoadFromMemory(pConfig, reinterpret_cast<const FcChar8*>(rules.c_str()),
                                           FcTrue) == FcTrue;
        FcConfigSetRescanInterval(pConfig, 0);
        return bOk;
    }();
    return bLoaded;
}

std::string MatchFontFamily(std::string_view strFace) {
    const std::string face(strFace);
    FcPattern* pPattern = FcPatternCreate();
    FcPatternAddString(pPattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(face.c_str()));
    // The configuration's rules, including the loaded aliases, must be applied before the defaults
    // and the match; without this step an alias has no effect.
    FcConfigSubstitute(nullptr, pPattern, FcMatchPattern);
    FcDefaultSubstitute(pPattern);
    FcResult result = FcResultNoMatch;
    FcPattern* pMatch = FcFontMatch(nullptr, pPattern, &result);
    std::string strFamily;
    FcChar8* pFamily = nullptr;
    // pFamily points into pMatch, so the name is copied before the pattern is destroyed.
    if (pMatch && FcPatternGetString(pMatch, FC_FAMILY, 0, &pFamily) == FcResultMatch)
        strFamily = reinterpret_cast<const char*>(pFamily);
    if (pMatch)
        FcPatternDestroy(pMatch);
    FcPatternDestroy(pPattern);
    return strFamily;
}

std::string GetResolvedFontFamily(std::string_view strFace, int nPointSize) {
    GRef<PangoContext> context = MakeContext();
    FontDescPtr desc = MakeFontDesc(strFace, nPointSize);
    auto font = GRef<PangoFont>::Adopt(pango_context_load_font(context.get(), desc.get()));
    if (!font)
        return {};
    FontDescPtr used(pango_font_describe(font.get()));
    const char* pFamily = pango_font_description_get_family(used.get());
    return pFamily ? pFamily : "";
}

int GetScreenDpi() {
    GdkScreen* screen = gdk_screen_get_default();
    const double dpi = screen ? gdk_screen_get_resolution(screen) : -1.0;
    return dpi > 0 ? static_cast<int>(std::lround(dpi)) : 96;
}

int PointsToPixels(int nPointSize) {
    return MulDiv(nPointSize, GetScreenDpi(), 72);
}

CSize GetDialogBaseUnits(std::string_view strFace, int nPointSize) {
    static std::map<std::pair<std::string, int>, CSize> s_cache;
    // Keyed by pixel height rather than points, so a changed resolution gets its own entry.
    const auto key = std::make_pair(std::string(strFace), PointsToPixels(nPointSize));
    if (auto it = s_cache.find(key); it != s_cache.end())
        return it->second;
    GRef<PangoContext> context = MakeContext();
    FontDescPtr desc = MakeFontDesc(strFace, nPointSize);
    auto layout = GRef<PangoLayout>::Adopt(pango_layout_new(context.get()));
    pango_layout_set_font_description(layout.get(), desc.get());
    pango_layout_set_text(layout.get(), kLetters, -1);
    int cx = 0;
    int cy = 0;
    pango_layout_get_pixel_size(layout.get(), &cx, &cy);
    // cx / 26 is twice the average width of the 52 letters; adding 1 before halving rounds up. A
    // width of 338 gives 13, then 14 / 2 = 7.
    const CSize units((cx / 26 + 1) / 2, cy);
    s_cache.emplace(key, units);
    return units;
}

// Each edge is rounded by itself, so rectangles that share an edge still meet. The size can differ
// from a converted length: with cy 13, top 1 and bottom 2 become 2 and 3, a height of 1, while a
// height of 1 alone converts to 2.
void MapDialogRect(CRect& rect, CSize baseUnits) {
    rect.left = DialogUnitsToPixelsX(rect.left, baseUnits);
    rect.right = DialogUnitsToPixelsX(rect.right, baseUnits);
    rect.top = DialogUnitsToPixelsY(rect.top, baseUnits);
    rect.bottom = DialogUnitsToPixelsY(rect.bottom, baseUnits);
}

} // namespace platform
