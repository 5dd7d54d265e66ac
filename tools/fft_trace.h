// What the hooks of the traced transform (fft_traced.cpp) call: once after
// every butterfly of fft, and once after every exchange of its reordering.
#ifndef SPECTRUM_FFT_TRACE_H
#define SPECTRUM_FFT_TRACE_H

#include "fft.h"

// x[k] and x[p] have just been written: the sum and the twiddled difference.
void trace_butterfly(int span, int j, int k, int p, Complex twiddle, const Complex* x);

// x[i] and x[j] have just been exchanged.
void trace_exchange(int i, int j);

#endif
