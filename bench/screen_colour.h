#pragma once
// Colours read off an X screen, for benchmarks that time when a picture
// shows.

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace zemta_bench {

struct Rgb {
    int r = 0, g = 0, b = 0;
};

// Close enough to count as the same colour after scaling and blending.
inline bool near(const Rgb &a, const Rgb &b)
{
    const int dr = a.r - b.r, dg = a.g - b.g, db = a.b - b.b;
    return dr * dr + dg * dg + db * db < 4800;
}

// The average colour of the root window's size x size square at left, top
// (black when it cannot be read).
inline Rgb averageColour(Display *x, int left, int top, int size)
{
    Rgb average;
    XImage *image = XGetImage(x, DefaultRootWindow(x), left, top, size, size, AllPlanes, ZPixmap);
    if (!image)
        return average;
    long r = 0, g = 0, b = 0;
    for (int y = 0; y < size; ++y)
        for (int x0 = 0; x0 < size; ++x0) {
            const unsigned long pixel = XGetPixel(image, x0, y);
            r += long((pixel & image->red_mask) >> 16);
            g += long((pixel & image->green_mask) >> 8);
            b += long(pixel & image->blue_mask);
        }
    XDestroyImage(image);
    const long n = long(size) * size;
    average = {int(r / n), int(g / n), int(b / n)};
    return average;
}

} // namespace zemta_bench
