// Gaussian white noise that is the same bits on every platform, from a 64-bit
// seed:
//
//   GaussianNoise noise(seed);
//   for (double& x : samples) x += sigma * noise.next();
//
// Neither the generator nor the transformation is the library's: the
// standard leaves std::normal_distribution's algorithm to each library, and
// log, exp and cos differ in their last bit between glibc, mingw-w64 and
// wasi-libc.  The bits come from xoshiro256**, its state seeded through
// splitmix64 (Blackman and Vigna, "Scrambled linear pseudorandom number
// generators", 2018, and their reference code).  Marsaglia's polar method
// (Marsaglia and Bray, 1964) makes two normal values of each accepted pair of
// uniform ones, with natural_log below and sqrt, which IEEE 754 rounds
// correctly everywhere.  Every step is a basic operation rounded to double:
// the build forbids contraction into fused multiply-adds and, on 32-bit x86,
// computes in SSE2 rather than the x87's wider registers.
#ifndef SPECTRUM_NOISE_H
#define SPECTRUM_NOISE_H

#include <cstdint>

class GaussianNoise {
public:
    explicit GaussianNoise(std::uint64_t seed);

    // The next value of a normal distribution of mean 0 and variance 1.
    double next();

    // The generator's next 64 bits (xoshiro256**).
    std::uint64_t next_bits();

private:
    std::uint64_t state_[4];
    bool have_spare_ = false;
    double spare_ = 0.0;
};

// The natural logarithm of x, within 1 ulp, from + - * / and the bits of x
// alone: fdlibm's e_log.c (Sun Microsystems, 1993), the exponent split off
// and log(1 + f) taken from a minimax polynomial in s = f / (2 + f).
// natural_log(0) is -infinity, a negative x or NaN gives NaN, infinity
// itself.
double natural_log(double x);

#endif
