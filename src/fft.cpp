#include "fft.h"

#include <cmath>

// Hooks for tools that show the transform at work: src/fft_traced.cpp
// compiles this file again with them defined.  In the library they are empty.
#ifndef FFT_TRACE_BUTTERFLY
#define FFT_TRACE_BUTTERFLY(span, j, k, p, twiddle, x)
#endif
#ifndef FFT_TRACE_EXCHANGE
#define FFT_TRACE_EXCHANGE(i, j)
#endif

namespace {

bool is_valid_length(int n)
{
    // n >= 2 first: n & (n - 1) is also 0 for n == 0 and n == INT_MIN.
    return n >= 2 && (n & (n - 1)) == 0;
}

void swap_records(Complex& a, Complex& b)
{
    const Complex held = a;
    a = b;
    b = held;
}

}  // namespace

void fft(Complex* x, int n)
{
    fft_with_pi(x, n, static_cast<double>(transform_pi));
}

void fft_with_pi(Complex* x, int n, double pi)
{
    if (!is_valid_length(n)) {
        return;
    }

    int stage_count = 1;
    for (int t = n / 2; t != 1; t /= 2) {
        ++stage_count;
    }

    // Stages from the widest span (pairs n/2 apart) down to span 2.
    for (int stage = stage_count; stage >= 1; --stage) {
        // Rounded, not truncated: pow need not return 2^stage exactly, and a
        // result one unit in the last place low would truncate to 2^stage - 1.
        const int span = static_cast<int>(std::lround(std::pow(2.0, stage)));
        const int half_span = span / 2;
        for (int j = 0; j < half_span; ++j) {
            // stride = n / span; angle = 2*pi*j / span, computed afresh for every j.
            // A pow one unit off here moves the angle, and so the twiddle, in
            // its last bits only: the bins' last bits move, the report keeps its
            // bytes (tests/fft_shifted_pow_test.cpp).
            const double stride = std::pow(2.0, stage_count - stage);
            const double arg = stride * j;
            // Exact in double for fft's pi: 2 * pi (24 bits) / n is a power-of-two
            // scaling, and arg < n / 2 <= 2^29 adds at most 29 bits, 53 in all.
            const double angle = 2.0 * pi / n * arg;
            const Complex twiddle = {std::cos(angle), -std::sin(angle)};

            for (int k = j; k <= n - 1; k += span) {
                const int p = k + half_span;
                butterfly(x, k, p, twiddle);
                FFT_TRACE_BUTTERFLY(span, j, k, p, twiddle, x);
            }
        }
    }

    // The stages leave bin bit-reverse(r) at index r; put every bin at its own
    // index.  x[0] and x[n - 1] are their own reverses and never move.
    int j = n / 2;
    for (int i = 1; i <= n - 2; ++i) {
        if (i < j) {
            swap_records(x[i], x[j]);
            FFT_TRACE_EXCHANGE(i, j);
        }
        int k = n / 2;
        while (j >= k) {
            j -= k;
            k /= 2;
        }
        j += k;
    }
}
