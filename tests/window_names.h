// Every window by scipy.signal.get_window's name of it, for the window tests
// and window_weights, which prints a window's weights for the scipy test.
#ifndef SPECTRUM_WINDOW_NAMES_H
#define SPECTRUM_WINDOW_NAMES_H

#include "window.h"

struct NamedWindow {
    const char* name;
    Window window;
};

constexpr NamedWindow scipy_windows[] = {{"boxcar", Window::rectangular},
                                         {"hann", Window::hann},
                                         {"hamming", Window::hamming},
                                         {"blackman", Window::blackman},
                                         {"flattop", Window::flattop}};

#endif
