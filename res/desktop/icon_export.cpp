// pemblor-icons: writes the desktop's icons of the program from its images
// res/icons/pemblor-16.png and pemblor-32.png, at build time.
//
//   pemblor-icons FOLDER NAME IMAGES
//
// writes FOLDER/SIZExSIZE/apps/NAME.png for 16, 32, 48 and 128 pixels and
// FOLDER/scalable/apps/NAME.svg from IMAGES/pemblor-16.png and
// IMAGES/pemblor-32.png. 16 and 32 are the two images as they are; 48 and 128 are the 32 image
// scaled without smoothing, so that the art stays sharp; the SVG draws the 32 image with one
// rectangle per run of equal pixels in a row.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib/gstdio.h>

namespace {

struct IconFile {
    int nSize;   // pixels
    int nSource; // the image it is made from
};
constexpr IconFile kFiles[] = {{16, 16}, {32, 32}, {48, 32}, {128, 32}};

std::string SizeFolder(const std::string& folder, const std::string& size) {
    return folder + "/" + size + "/apps";
}

bool WritePng(GdkPixbuf* source, int nSize, const std::string& path) {
    GdkPixbuf* image = gdk_pixbuf_scale_simple(source, nSize, nSize, GDK_INTERP_NEAREST);
    GError* error = nullptr;
    const bool ok = image && gdk_pixbuf_save(image, path.c_str(), "png", &error, nullptr);
    if (!ok) {
        std::fprintf(stderr, "pemblor-icons: %s: %s\n", path.c_str(),
                     error ? error->message : "cannot scale the image");
        g_clear_error(&error);
    }
    if (image)
        g_object_unref(image);
    return ok;
}

// One rectangle per run of equal opaque pixels in a row, its colour from the image.
std::string Svg(GdkPixbuf* image) {
    const int cx = gdk_pixbuf_get_width(image);
    const int cy = gdk_pixbuf_get_height(image);
    const int nStride = gdk_pixbuf_get_rowstride(image);
    const guchar* pixels = gdk_pixbuf_read_pixels(image);
    std::string svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
                      std::to_string(cx) + "\" height=\"" + std::to_string(cy) +
                      "\" viewBox=\"0 0 " + std::to_string(cx) + " " + std::to_string(cy) +
                      "\" shape-rendering=\"crispEdges\">\n";
    for (int y = 0; y < cy; ++y) {
        const guchar* row = pixels + y * nStride;
        for (int x = 0; x < cx;) {
            const guchar* p = row + x * 4;
            int n = 1;
            while (x + n < cx && std::memcmp(row + (x + n) * 4, p, 4) == 0)
                ++n;
            if (p[3] != 0) {
                char rect[96];
                std::snprintf(rect, sizeof rect,
                              "<rect x=\"%d\" y=\"%d\" width=\"%d\" height=\"1\" "
                              "fill=\"#%02x%02x%02x\"/>\n",
                              x, y, n, p[0], p[1], p[2]);
                svg += rect;
            }
            x += n;
        }
    }
    return svg + "</svg>\n";
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fputs("Usage: pemblor-icons FOLDER NAME IMAGES\n", stderr);
        return 2;
    }
    const std::string folder = argv[1];
    const std::string name = argv[2];
    const std::string images = argv[3];
    GdkPixbuf* small = gdk_pixbuf_new_from_file((images + "/pemblor-16.png").c_str(), nullptr);
    GdkPixbuf* large = gdk_pixbuf_new_from_file((images + "/pemblor-32.png").c_str(), nullptr);
    if (!small || !large) {
        std::fputs("pemblor-icons: the program's images are missing or damaged\n", stderr);
        return 1;
    }
    for (const IconFile& file : kFiles) {
        GdkPixbuf* source = file.nSource == 16 ? small : large;
        const std::string size = std::to_string(file.nSize) + "x" + std::to_string(file.nSize);
        const std::string dir = SizeFolder(folder, size);
        if (!source || gdk_pixbuf_get_width(source) != file.nSource ||
            g_mkdir_with_parents(dir.c_str(), 0755) != 0 ||
            !WritePng(source, file.nSize, dir + "/" + name + ".png")) {
            std::fprintf(stderr, "pemblor-icons: cannot write the %s icon\n", size.c_str());
            return 1;
        }
    }
    const std::string dir = SizeFolder(folder, "scalable");
    GError* error = nullptr;
    const std::string svg = Svg(large);
    if (g_mkdir_with_parents(dir.c_str(), 0755) != 0 ||
        !g_file_set_contents((dir + "/" + name + ".svg").c_str(), svg.c_str(),
                             static_cast<gssize>(svg.size()), &error)) {
        std::fprintf(stderr, "pemblor-icons: cannot write the scalable icon: %s\n",
                     error ? error->message : g_strerror(errno));
        g_clear_error(&error);
        return 1;
    }
    return 0;
}
