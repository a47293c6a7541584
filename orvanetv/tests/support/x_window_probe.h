// What the X server says of a window, asked on a connection of the test's
// own (Xlib's names stay out of the tests that include this).
#pragma once

namespace x_window_probe {

enum class Parent { Root, Other, Gone, NoDisplay };

// Where the window with the id stands in the server's tree now.
Parent parentOf(unsigned long window);

} // namespace x_window_probe
