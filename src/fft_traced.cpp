// The program's own transform, src/fft.cpp itself, compiled again with its
// hooks reporting every butterfly and exchange.  Nothing here computes.
#include "fft_trace_hooks.h"

#define FFT_TRACE_BUTTERFLY(span, j, k, p, twiddle, x) trace_butterfly(span, j, k, p, twiddle, x)
#define FFT_TRACE_EXCHANGE(i, j) trace_exchange(i, j)

#include "fft.cpp"
