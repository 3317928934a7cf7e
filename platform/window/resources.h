// Run-time access to the program's resources: strings, images and icons.
#pragma once

#include "gobject_ref.h"
#include "resource_types.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The string with id nID into rString; false (and rString empty) when there is none.
bool AfxLoadString(UINT nID, std::string& rString);

// Part iSubString (counting from 0) of strFull split at chSep into rString; false
// (and rString empty) when strFull has fewer parts.
bool AfxExtractSubString(std::string& rString, std::string_view strFull, int iSubString,
                         char chSep = '\n');

// The tooltip of a command: the part of its string after the first line feed.
// Empty for id 0 (a separator), for an id without a string and for a string
// without a line feed.
std::string LoadToolTipText(UINT nID);

// The image as an RGBA pixbuf; null when its rows do not match its size or hold
// a character outside the palette. With bFaceTransparent, light gray (index 7)
// becomes transparent as well.
GRef<GdkPixbuf> CreateImage(const ImageTemplate& image, bool bFaceTransparent = false);

// Bitmap nID: its tiles side by side; null when there is no such bitmap.
GRef<GdkPixbuf> LoadBitmap(UINT nID, bool bFaceTransparent = false);

// An icon: one image per size.
class CIcon {
public:
    explicit CIcon(std::vector<GRef<GdkPixbuf>> images) : m_images(std::move(images)) {}

    // The square image of nSize pixels, else the smallest larger one, else the
    // largest; null for an icon without images.
    GdkPixbuf* GetImage(int nSize) const;
    const std::vector<GRef<GdkPixbuf>>& GetImages() const { return m_images; }

private:
    std::vector<GRef<GdkPixbuf>> m_images;
};

using HICON = std::shared_ptr<const CIcon>;

// Icon nID from the resources; null when there is none.
HICON AfxLoadIcon(UINT nID);

} // namespace platform
