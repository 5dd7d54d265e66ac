// Helpers shared by the tests that compare fft() with a reference transform,
// and by the benchmarks for their input.
#ifndef SPECTRUM_TRANSFORM_CHECK_H
#define SPECTRUM_TRANSFORM_CHECK_H

#include "fft.h"

#include <cmath>
#include <cstddef>
#include <random>
#include <string>
#include <vector>

inline std::vector<Complex> random_signal(int n, unsigned seed)
{
    std::mt19937 generator(seed);
    std::uniform_real_distribution<double> value(-1.0, 1.0);
    std::vector<Complex> x(static_cast<std::size_t>(n));
    for (Complex& c : x) {
        c.re = value(generator);
        c.im = value(generator);
    }
    return x;
}

// Names a test whose parameter is a length: n1024, n_minus_2.  Takes
// GoogleTest's TestParamInfo; a template, so that the benchmarks need no gtest.
struct LengthName {
    template <typename ParamInfo>
    std::string operator()(const ParamInfo& info) const
    {
        const int n = info.param;
        return n >= 0 ? "n" + std::to_string(n)
                      : "n_minus_" + std::to_string(-static_cast<long long>(n));
    }
};

inline double norm(const std::vector<Complex>& x)
{
    double sum = 0;
    for (const Complex& c : x) {
        sum += c.re * c.re + c.im * c.im;
    }
    return std::sqrt(sum);
}

// |got - expected| / |expected|, with the Euclidean norm over all bins.
inline double relative_error(const std::vector<Complex>& got, const std::vector<Complex>& expected)
{
    std::vector<Complex> error(got.size());
    for (std::size_t k = 0; k < got.size(); ++k) {
        error[k] = {got[k].re - expected[k].re, got[k].im - expected[k].im};
    }
    return norm(error) / norm(expected);
}

// The transform's pi of 3.14159 turns each twiddle by at most
// 2*pi * |3.14159f - pi| / pi (5.1e-6 rad).  A butterfly scales the norm of
// the data, and of any error in it, by exactly sqrt(2), so after log2(n)
// stages the error's norm is at most log2(n) * 5.1e-6 of the spectrum's norm,
// sqrt(n) * |x|.  A wrong sign, order or scale errs by the order of 1.
inline double relative_error_bound(int n)
{
    const double pi = std::acos(-1.0);
    const double twiddle_error = 2 * pi * std::fabs(static_cast<double>(3.14159f) - pi) / pi;
    return std::log2(static_cast<double>(n)) * twiddle_error + 1e-13;
}

#endif
