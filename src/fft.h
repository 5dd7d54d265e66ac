// In-place radix-2 decimation-in-frequency FFT.
//
//   Complex x[8] = {...};
//   fft(x, 8);            // x[k] now holds bin k
//
// Contract:
//   - forward transform: X[k] = sum over t of x[t] * exp(-2*pi*i*k*t/n);
//   - no scaling (an impulse gives 1 in every bin, a constant c gives n*c in bin 0);
//   - input and output in natural order, in the same array x[0] ... x[n-1];
//   - n must be a power of two, 2 <= n <= 2^30;
//   - any other n (0, 1, negative, not a power of two) returns at once and leaves
//     x untouched; for n == 1 that is also the transform.
// The twiddle angles use pi = 3.14159 in single precision, so results differ
// from the exact transform by about 6e-6 of the spectrum's norm at n = 1024 and
// 1.5e-5 at n = 2^24 (measured on random data), not by double-precision rounding.
// For many transforms of one length, fft_plan.h makes the twiddles once, with
// the same bits.
#ifndef SPECTRUM_FFT_H
#define SPECTRUM_FFT_H

#include "wide.h"

struct Complex {
    double re;
    double im;
};

// a * b, each component one expression carried wider than double and rounded
// to double when it is stored (src/wide.h says how wide, on each target); safe
// to store over an operand.  Defined here so that the butterfly's call is
// inlined.
inline Complex complex_mul(Complex a, Complex b)
{
    Complex product;
    product.re = narrow(wide(a.re) * b.re - wide(a.im) * b.im);
    product.im = narrow(wide(a.re) * b.im + wide(a.im) * b.re);
    return product;
}

// One butterfly of the transform: x[k] + x[p] into x[k], (x[k] - x[p]) times
// the twiddle into x[p].  fft and the planned transform (fft_plan.h) both call
// it, so that their arithmetic is one.
inline void butterfly(Complex* x, int k, int p, Complex twiddle)
{
    const Complex a = x[k];
    x[k].re = a.re + x[p].re;
    x[k].im = a.im + x[p].im;
    const Complex difference = {a.re - x[p].re, a.im - x[p].im};
    x[p] = complex_mul(difference, twiddle);
}

// pi as a single-precision 3.14159 (exactly 3.141590118408203125), not the
// full 3.14159265...: the report's bytes depend on it.  It shifts every
// twiddle angle by about 8e-7 of itself; the report's small real parts at the
// peaks come from here.
constexpr float transform_pi = 3.14159f;

void fft(Complex* x, int n);

// fft with the twiddle angles computed from the given pi instead: fft(x, n) is
// fft_with_pi(x, n, 3.14159f).  Same contract otherwise.
void fft_with_pi(Complex* x, int n, double pi);

#endif
