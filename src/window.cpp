#include "window.h"

#include <cmath>

#include "pi.h"

void apply_window(Window window, Complex* samples, int n)
{
    if (window == Window::rectangular) {
        return;
    }
    // The window is for looking at a spectrum, not part of the program's
    // fixed report: it uses pi to double precision.
    for (int i = 0; i < n; ++i) {
        const double weight = 0.5 - 0.5 * std::cos(2.0 * double_pi * i / n);
        samples[i].re *= weight;
        samples[i].im *= weight;
    }
}

double window_weight_sum(Window window, int n)
{
    return window == Window::rectangular ? n : n / 2.0;
}
