// The trace hooks of the traced transform (spectrum_traced_fft, fft_traced.cpp):
// fft, src/fft.cpp itself, calls them once after every butterfly and once after
// every exchange of its reordering.  A program that links spectrum_traced_fft
// defines both, and gets that fft in place of spectrum_fft's.
#ifndef SPECTRUM_FFT_TRACE_HOOKS_H
#define SPECTRUM_FFT_TRACE_HOOKS_H

#include "fft.h"

// x[k] and x[p] have just been written: the sum and the twiddled difference.
void trace_butterfly(int span, int j, int k, int p, Complex twiddle, const Complex* x);

// x[i] and x[j] have just been exchanged.
void trace_exchange(int i, int j);

#endif
