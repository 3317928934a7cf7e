// Watches a band of a window's contents on the X server for the scroll
// benchmark: how long until the first text shows, and how long a wheel step
// takes to move what the band shows.
//   scroll-probe text WINDOW TIMEOUT_MS    ms until the band is no longer one colour
//   scroll-probe wheel WINDOW TIMEOUT_MS   ms from a wheel step down to the band changing
//   scroll-probe key WINDOW TIMEOUT_MS     ms from a Page Down key to the band changing
// WINDOW is an X window id (decimal or 0x hex). Prints the milliseconds, or -1
// when the timeout passed first; exit 2 on a usage or display error.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

struct DisplayCloser {
    void operator()(Display* display) const { XCloseDisplay(display); }
};

struct Band {
    int x = 0, y = 0, width = 0, height = 0; // in root coordinates
};

// The middle of the window: clear of menus, tool bars and tab strips above,
// and of the scroll bar at the right edge.
bool FindBand(Display* display, Window window, Band& band) {
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display, window, &attributes))
        return false;
    Window child = 0;
    int rootX = 0, rootY = 0;
    XTranslateCoordinates(display, window, attributes.root, 0, 0, &rootX, &rootY, &child);
    band.x = rootX + attributes.width / 10;
    band.y = rootY + attributes.height * 2 / 5;
    band.width = attributes.width * 7 / 10;
    band.height = attributes.height * 2 / 5;
    return band.width > 0 && band.height > 0;
}

std::vector<unsigned long> Grab(Display* display, const Band& band) {
    std::vector<unsigned long> pixels;
    XImage* image = XGetImage(display, DefaultRootWindow(display), band.x, band.y,
                              static_cast<unsigned>(band.width), static_cast<unsigned>(band.height),
                              AllPlanes, ZPixmap);
    if (!image)
        return pixels;
    pixels.reserve(static_cast<std::size_t>(band.width) * static_cast<std::size_t>(band.height));
    for (int y = 0; y < band.height; ++y)
        for (int x = 0; x < band.width; ++x)
            pixels.push_back(XGetPixel(image, x, y));
    XDestroyImage(image);
    return pixels;
}

bool OneColour(const std::vector<unsigned long>& pixels) {
    for (unsigned long p : pixels)
        if (p != pixels.front())
            return false;
    return true;
}

} // namespace

int main(int argc, char** argv) {
    const std::string mode = argc == 4 ? argv[1] : "";
    if (mode != "text" && mode != "wheel" && mode != "key") {
        std::fputs("Usage: scroll-probe text|wheel|key WINDOW TIMEOUT_MS\n", stderr);
        return 2;
    }
    const bool step = mode != "text";
    const Window window = std::strtoul(argv[2], nullptr, 0);
    const auto timeout = std::chrono::milliseconds(std::atol(argv[3]));
    std::unique_ptr<Display, DisplayCloser> display(XOpenDisplay(nullptr));
    Band band;
    if (!display || !FindBand(display.get(), window, band)) {
        std::fputs("scroll-probe: no display or no such window\n", stderr);
        return 2;
    }
    using Clock = std::chrono::steady_clock;
    std::vector<unsigned long> before = Grab(display.get(), band);
    auto start = Clock::now();
    if (step) {
        XTestFakeMotionEvent(display.get(), -1, band.x + band.width / 2, band.y + band.height / 2,
                             0);
        XSync(display.get(), False);
        before = Grab(display.get(), band);
        start = Clock::now();
        if (mode == "wheel") {
            XTestFakeButtonEvent(display.get(), 5, True, 0);
            XTestFakeButtonEvent(display.get(), 5, False, 0);
        } else {
            const KeyCode code = XKeysymToKeycode(display.get(), XK_Page_Down);
            XTestFakeKeyEvent(display.get(), code, True, 0);
            XTestFakeKeyEvent(display.get(), code, False, 0);
        }
        XSync(display.get(), False);
    }
    while (Clock::now() - start < timeout) {
        std::vector<unsigned long> now = Grab(display.get(), band);
        if (!now.empty() && (step ? now != before : !OneColour(now))) {
            const auto ms =
                std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
            std::printf("%lld\n", static_cast<long long>(ms.count()));
            return 0;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::puts("-1");
    return 0;
}
