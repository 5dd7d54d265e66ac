// Windows for the samples before the transform, each the periodic form over
// the n samples of the record, as scipy.signal.get_window(name, n) gives it
// (fftbins=True): a cosine sum
//
//   w[i] = a0 - a1 cos(2 pi i / n) + a2 cos(4 pi i / n) - a3 cos(6 pi i / n) + ...
//
//   apply_window(Window::hann, x, 1024);   // x[i] *= 0.5 - 0.5 cos(2 pi i / 1024)
//
// rectangular leaves the samples as they are: the program's own analysis.
// hann (0.5, 0.5), hamming (0.54, 0.46), blackman (0.42, 0.5, 0.08) and
// flattop (five terms) have their coefficients and where they come from in
// window.cpp.  The cosines use the full-precision pi; both parts of each
// sample are weighted.  Every weight but flat-top's lies in 0 to 1; flat-top's
// dip below zero (to -0.0706 at 1024 samples) and reach 1.000000003 at the
// centre, the sum of its coefficients.
#ifndef SPECTRUM_WINDOW_H
#define SPECTRUM_WINDOW_H

#include "fft.h"

enum class Window { rectangular, hann, hamming, blackman, flattop };

// The weight w[i] of sample i of n, for 0 <= i < n and n >= 2.  Each is
// within a few units of 2^-53 of scipy's (which gives a window of one sample
// the weight 1, not the formula's).
double window_weight(Window window, int i, int n);

void apply_window(Window window, Complex* samples, int n);

// The sum of the window's n weights as exact arithmetic gives it from the
// coefficients (the computed weights add up to it within rounding).  The
// cosines of k whole periods add up to zero over the n samples unless n
// divides k, when each is 1: so the sum is n * a0 once n is at least the
// number of terms (n for rectangular, n / 2 for hann, odd n included), and
// for a shorter window n times the signed sum of a0 and each a_k with k a
// multiple of n.  A tone of amplitude A on a bin gives |X[k]| = A * sum / 2,
// so 2 |X[k]| / sum is A again.
double window_weight_sum(Window window, int n);

#endif
