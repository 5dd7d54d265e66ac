// Windows for the samples before the transform.
//
//   apply_window(Window::hann, x, 1024);   // x[i] *= 0.5 - 0.5 cos(2 pi i / 1024)
//
// rectangular leaves the samples as they are: the program's own analysis.
// hann is the periodic Hann window, w[i] = 0.5 - 0.5 cos(2 pi i / n), with
// the full-precision pi: its weights add up to n / 2, so a windowed tone on a
// bin shows half its amplitude, and its skirts fall far faster than the
// rectangular window's.  Both parts of each sample are weighted.
#ifndef SPECTRUM_WINDOW_H
#define SPECTRUM_WINDOW_H

#include "fft.h"

enum class Window { rectangular, hann };

void apply_window(Window window, Complex* samples, int n);

// The sum of the window's n weights as exact arithmetic gives it (the computed
// weights add up to it within rounding): n for rectangular, n / 2 for
// hann, odd n included (the cosines of a whole period add up to zero, for
// n >= 2).  A tone of amplitude A
// on a bin gives |X[k]| = A * sum / 2, so 2 |X[k]| / sum is A again.
double window_weight_sum(Window window, int n);

#endif
