// Pi to double precision, for what is not the program's fixed report: the
// Hann window, the lab's and the page's --pi exact, the butterflies page's
// preset inputs.  The program's own report keeps its two pis: 3.14159 in
// single precision in the twiddles (fft.cpp) and 2 pi to fifteen digits in
// the synthesis (synthesis.cpp).
#ifndef SPECTRUM_PI_H
#define SPECTRUM_PI_H

// The double nearest to pi, 0x1.921fb54442d18p+1: the value of M_PI, which
// the C++ standard does not promise (std::numbers::pi is C++20).
constexpr double double_pi = 3.141592653589793;

#endif
