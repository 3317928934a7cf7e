// Fonts of the dialog templates: the face name aliases and the dialog base units
// that convert dialog units to pixels.
#pragma once

#include "wintypes.h"

#include <string>
#include <string_view>

namespace platform {

// Adds the resource module's fontconfig rules (res/fonts.conf) to the current
// fontconfig configuration and turns off its automatic rescans, which would drop
// them. Runs once; later calls return the first result. Call it before the first
// text is measured or drawn (AfxWinInit does).
bool LoadFontAliases();

// The family that fontconfig gives for a face name (the best match's first family
// name); empty when nothing matches.
std::string MatchFontFamily(std::string_view strFace);

// The family Pango uses for the face at nPointSize on the default screen.
std::string GetResolvedFontFamily(std::string_view strFace, int nPointSize);

// The default screen's resolution in dots per inch, 96 when it reports none.
int GetScreenDpi();

// The font's pixel height for a size in points: MulDiv(nPointSize, dpi, 72).
int PointsToPixels(int nPointSize);

// Dialog base units of a template font: cx is the average width of the 52 letters
// A-Z a-z, (width of all 52 / 26 + 1) / 2, and cy the height of one line, both
// in pixels and measured with Pango at PointsToPixels(nPointSize).
CSize GetDialogBaseUnits(std::string_view strFace, int nPointSize);

// Dialog units to pixels: x * cx / 4 and y * cy / 8, rounded (MulDiv).
inline int DialogUnitsToPixelsX(int x, CSize baseUnits) {
    return MulDiv(x, baseUnits.cx, 4);
}
inline int DialogUnitsToPixelsY(int y, CSize baseUnits) {
    return MulDiv(y, baseUnits.cy, 8);
}

// Converts the four edges of a rectangle in dialog units to pixels.
void MapDialogRect(CRect& rect, CSize baseUnits);

} // namespace platform
