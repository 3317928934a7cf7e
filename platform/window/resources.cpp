/*
 * Looks resources up by id in the program's resource table and turns them into strings, pixbufs
 * and icons. Each lookup is a scan of one span of GetResourceTable(). Images take one path:
 * CreateImage decodes rows of characters into an RGBA pixbuf, LoadBitmap joins such pixbufs into a
 * strip, and AfxLoadIcon gathers them in a shared CIcon. A malformed image makes the whole bitmap
 * or icon null, so callers get no half-filled result. MulDiv is plain arithmetic and uses none of
 * this.
 */
#include "resources.h"

#include <algorithm>
#include <climits>
#include <cstdint>

namespace platform {

// The product is formed in 64 bits, where two ints cannot overflow it. The result -1 reports a
// zero divisor or a result outside int, but it can also be a genuine quotient, as for MulDiv(-1,
// 1, 1).
int MulDiv(int nNumber, int nNumerator, int nDenominator) {
    if (nDenominator == 0)
        return -1;
    std::int64_t product = std::int64_t{nNumber} * nNumerator;
    std::int64_t divisor = nDenominator;
    if (divisor < 0) {
        product = -product;
        divisor = -divisor;
    }
    // Half the divisor is added to the magnitude because integer division drops the fraction. 7 *
    // 1 / 2 gives (7 + 1) / 2 = 4 and -7 * 1 / 2 gives -4, so halves round away from zero.
    const std::int64_t half = divisor / 2;
    const std::int64_t result =
        product >= 0 ? (product + half) / divisor : -((-product + half) / divisor);
    // Reached even without a large factor: INT_MIN * 1 / -1 is 2147483648, one more than INT_MAX.
    if (result > INT_MAX || result < INT_MIN)
        return -1;
    return static_cast<int>(result);
}

namespace {

// The first entry wins when ids repeat. The pointer refers to the table's own storage, so it
// outlives the span passed by value.
template <class T> const T* FindById(std::span<const T> table, UINT nID) {
    auto it = std::find_if(table.begin(), table.end(), [nID](const T& t) { return t.nID == nID; });
    return it == table.end() ? nullptr : &*it;
}

// The standard 16-colour palette.
constexpr std::uint8_t kPalette[16][3] = {
    {0, 0, 0},     {128, 0, 0},     {0, 128, 0},     {128, 128, 0},   {0, 0, 128}, {128, 0, 128},
    {0, 128, 128}, {192, 192, 192}, {128, 128, 128}, {255, 0, 0},     {0, 255, 0}, {255, 255, 0},
    {0, 0, 255},   {255, 0, 255},   {0, 255, 255},   {255, 255, 255},
};
// Must stay the position of {192, 192, 192} in kPalette.
constexpr int kFaceIndex = 7;

// Gives 0 to 15 for a colour, -1 for a transparent pixel and -2 for an invalid character,
// lower-case letters included. Test for -2 before treating a negative value as transparent.
int PaletteIndex(char ch) {
    if (ch >= '0' && ch <= '9')
        return ch - '0';
    if (ch >= 'A' && ch <= 'F')
        return ch - 'A' + 10;
    if (ch == '.')
        return -1;
    return -2;
}

} // namespace

const DialogTemplate* FindDialogTemplate(UINT nID) {
    return FindById(GetResourceTable().dialogs, nID);
}
const MenuTemplate* FindMenuTemplate(UINT nID) {
    return FindById(GetResourceTable().menus, nID);
}
const ToolBarTemplate* FindToolBarTemplate(UINT nID) {
    return FindById(GetResourceTable().toolBars, nID);
}
const BitmapTemplate* FindBitmapTemplate(UINT nID) {
    return FindById(GetResourceTable().bitmaps, nID);
}
const IconTemplate* FindIconTemplate(UINT nID) {
    return FindById(GetResourceTable().icons, nID);
}

// A string that is present but empty still returns true; only the result tells it from a missing
// id.
bool AfxLoadString(UINT nID, std::string& rString) {
    const StringTemplate* pString = FindById(GetResourceTable().strings, nID);
    if (!pString) {
        rString.clear();
        return false;
    }
    rString.assign(pString->strText);
    return true;
}

// strFull must not view the characters of rString, which is cleared before strFull is read.
bool AfxExtractSubString(std::string& rString, std::string_view strFull, int iSubString,
                         char chSep) {
    rString.clear();
    if (iSubString < 0)
        return false;
    std::size_t start = 0;
    for (int i = 0; i < iSubString; ++i) {
        const std::size_t sep = strFull.find(chSep, start);
        if (sep == std::string_view::npos)
            return false;
        start = sep + 1;
    }
    // For "Open\nOpen file" and part 1, start is 5 and no further separator follows, so the rest,
    // "Open file", is taken. After a trailing separator start equals the length, which gives an
    // empty part and true.
    const std::size_t end = strFull.find(chSep, start);
    rString.assign(strFull.substr(start, end == std::string_view::npos ? end : end - start));
    return true;
}

std::string LoadToolTipText(UINT nID) {
    std::string strFull;
    std::string strTip;
    // The result of the extraction can be ignored because a failure leaves strTip empty. Text
    // after a second line feed is not part of the tip.
    if (nID != 0 && AfxLoadString(nID, strFull))
        AfxExtractSubString(strTip, strFull, 1, '\n');
    return strTip;
}

GRef<GdkPixbuf> CreateImage(const ImageTemplate& image, bool bFaceTransparent) {
    if (image.cx <= 0 || image.cy <= 0 || image.rows.size() != static_cast<std::size_t>(image.cy))
        return {};
    auto pixbuf =
        GRef<GdkPixbuf>::Adopt(gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, image.cx, image.cy));
    if (!pixbuf)
        return {};
    guchar* pixels = gdk_pixbuf_get_pixels(pixbuf.get());
    // Rows may be padded, so each row's start is computed from the stride and not from cx * 4.
    const int nStride = gdk_pixbuf_get_rowstride(pixbuf.get());
    for (int y = 0; y < image.cy; ++y) {
        const std::string_view row = image.rows[y];
        if (row.size() != static_cast<std::size_t>(image.cx))
            return {};
        guchar* p = pixels + y * nStride;
        for (int x = 0; x < image.cx; ++x, p += 4) {
            const int index = PaletteIndex(row[x]);
            if (index == -2)
                return {};
            const bool bClear = index < 0 || (bFaceTransparent && index == kFaceIndex);
            // A '.' pixel has no palette entry and borrows black; its alpha of 0 keeps that from
            // showing.
            const std::uint8_t* rgb = kPalette[index < 0 ? 0 : index];
            p[0] = rgb[0];
            p[1] = rgb[1];
            p[2] = rgb[2];
            p[3] = bClear ? 0 : 255;
        }
    }
    return pixbuf;
}

GRef<GdkPixbuf> LoadBitmap(UINT nID, bool bFaceTransparent) {
    const BitmapTemplate* pBitmap = FindBitmapTemplate(nID);
    if (!pBitmap || pBitmap->tiles.empty())
        return {};
    int cx = 0;
    const int cy = pBitmap->tiles.front().cy;
    std::vector<GRef<GdkPixbuf>> tiles;
    for (const ImageTemplate& tile : pBitmap->tiles) {
        GRef<GdkPixbuf> image = CreateImage(tile, bFaceTransparent);
        // Equal heights let the copy below take cy rows from each tile, and let the tiles cover
        // the strip, whose new pixels are not initialised.
        if (!image || tile.cy != cy)
            return {};
        cx += tile.cx;
        tiles.push_back(std::move(image));
    }
    auto strip = GRef<GdkPixbuf>::Adopt(gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, cx, cy));
    if (!strip)
        return {};
    int x = 0;
    for (const GRef<GdkPixbuf>& tile : tiles) {
        const int w = gdk_pixbuf_get_width(tile.get());
        gdk_pixbuf_copy_area(tile.get(), 0, 0, w, cy, strip.get(), x, 0);
        x += w;
    }
    return strip;
}

// Compares widths only. With images of 16, 32 and 48 pixels, 24 gives 32 and 64 gives 48. The
// pointer is borrowed from m_images and no reference is added for the caller.
GdkPixbuf* CIcon::GetImage(int nSize) const {
    GdkPixbuf* pBest = nullptr;
    int nBest = 0;
    GdkPixbuf* pLargest = nullptr;
    int nLargest = 0;
    for (const GRef<GdkPixbuf>& image : m_images) {
        const int w = gdk_pixbuf_get_width(image.get());
        if (w == nSize)
            return image.get();
        if (w > nSize && (!pBest || w < nBest)) {
            pBest = image.get();
            nBest = w;
        }
        if (w > nLargest) {
            pLargest = image.get();
            nLargest = w;
        }
    }
    return pBest ? pBest : pLargest;
}

// An icon template without images still gives a non-null icon, whose GetImage then returns null.
HICON AfxLoadIcon(UINT nID) {
    const IconTemplate* pIcon = FindIconTemplate(nID);
    if (!pIcon)
        return nullptr;
    std::vector<GRef<GdkPixbuf>> images;
    for (const ImageTemplate& image : pIcon->images) {
        GRef<GdkPixbuf> pixbuf = CreateImage(image);
        if (!pixbuf)
            return nullptr;
        images.push_back(std::move(pixbuf));
    }
    return std::make_shared<const CIcon>(std::move(images));
}

} // namespace platform
