#include "fft.h"
#include "transform_check.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace {

// Direct O(n^2) forward DFT with the full-precision pi, at extended precision.
std::vector<Complex> direct_dft(const std::vector<Complex>& x)
{
    const long double pi = std::acos(-1.0L);
    const std::size_t n = x.size();
    std::vector<long double> cosine(n);
    std::vector<long double> sine(n);
    for (std::size_t r = 0; r < n; ++r) {
        const long double angle =
            -2 * pi * static_cast<long double>(r) / static_cast<long double>(n);
        cosine[r] = std::cos(angle);
        sine[r] = std::sin(angle);
    }
    std::vector<Complex> bins(n);
    for (std::size_t k = 0; k < n; ++k) {
        long double re = 0;
        long double im = 0;
        for (std::size_t t = 0; t < n; ++t) {
            const std::size_t r = (k * t) % n;
            re += x[t].re * cosine[r] - x[t].im * sine[r];
            im += x[t].re * sine[r] + x[t].im * cosine[r];
        }
        bins[k] = {static_cast<double>(re), static_cast<double>(im)};
    }
    return bins;
}

bool same_bytes(const std::vector<Complex>& a, const std::vector<Complex>& b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(Complex)) == 0;
}

TEST(ComplexMul, ProductOfTwoComplexNumbers)
{
    const Complex product = complex_mul({1.0, 2.0}, {3.0, 4.0});
    EXPECT_EQ(product.re, -5.0);
    EXPECT_EQ(product.im, 10.0);
}

TEST(ComplexMul, EachComponentIsRoundedOnceNotPerProduct)
{
    // (1 + 2^-30)(1 - 2^-30) - 1 * 1 = -2^-60: rounding the first product to
    // double on its own would give exactly 0.
    const double tiny = std::ldexp(1.0, -30);
    const Complex product = complex_mul({1.0 + tiny, 1.0}, {1.0 - tiny, 1.0});
    EXPECT_EQ(product.re, -std::ldexp(1.0, -60));
    EXPECT_EQ(product.im, 2.0);
}

TEST(Fft, LengthTwoIsSumAndDifference)
{
    Complex x[2] = {{3.0, -1.0}, {1.5, 2.0}};
    fft(x, 2);
    EXPECT_EQ(x[0].re, 4.5);
    EXPECT_EQ(x[0].im, 1.0);
    EXPECT_EQ(x[1].re, 1.5);
    EXPECT_EQ(x[1].im, -3.0);
}

class FftLength : public testing::TestWithParam<int> {};

TEST_P(FftLength, ImpulseGivesOneInEveryBinExactly)
{
    const int n = GetParam();
    std::vector<Complex> x(static_cast<std::size_t>(n), Complex{0.0, 0.0});
    x[0] = {1.0, 0.0};
    fft(x.data(), n);
    for (int k = 0; k < n; ++k) {
        ASSERT_EQ(x[static_cast<std::size_t>(k)].re, 1.0) << "bin " << k;
        ASSERT_EQ(x[static_cast<std::size_t>(k)].im, 0.0) << "bin " << k;
    }
}

TEST_P(FftLength, ConstantGivesNInBinZeroAndExactZerosElsewhere)
{
    const int n = GetParam();
    std::vector<Complex> x(static_cast<std::size_t>(n), Complex{1.0, 0.0});
    fft(x.data(), n);
    EXPECT_EQ(x[0].re, n);
    EXPECT_EQ(x[0].im, 0.0);
    for (int k = 1; k < n; ++k) {
        ASSERT_EQ(x[static_cast<std::size_t>(k)].re, 0.0) << "bin " << k;
        ASSERT_EQ(x[static_cast<std::size_t>(k)].im, 0.0) << "bin " << k;
    }
}

TEST_P(FftLength, AgreesWithDirectDftInPlace)
{
    const int n = GetParam();
    const std::vector<Complex> signal = random_signal(n, static_cast<unsigned>(n));
    const std::vector<Complex> expected = direct_dft(signal);

    // The transform runs on a window of a larger buffer: the result must land
    // in the window itself, and the guard cells on either side stay as they were.
    constexpr std::size_t guard = 4;
    std::vector<Complex> buffer(signal.size() + 2 * guard, Complex{-7.0, 7.0});
    std::copy(signal.begin(), signal.end(), buffer.begin() + guard);
    fft(buffer.data() + guard, n);

    const std::vector<Complex> result(buffer.begin() + guard, buffer.end() - guard);
    EXPECT_LE(relative_error(result, expected), relative_error_bound(n));
    for (std::size_t g = 0; g < guard; ++g) {
        EXPECT_EQ(buffer[g].re, -7.0);
        EXPECT_EQ(buffer[g].im, 7.0);
        EXPECT_EQ(buffer[guard + signal.size() + g].re, -7.0);
        EXPECT_EQ(buffer[guard + signal.size() + g].im, 7.0);
    }
}

INSTANTIATE_TEST_SUITE_P(PowersOfTwo, FftLength,
                         testing::Values(2, 4, 8, 16, 32, 64, 128, 256, 512, 1024, 2048, 4096));

class FftInvalidLength : public testing::TestWithParam<int> {};

TEST_P(FftInvalidLength, LeavesArrayAndNeighboursUntouched)
{
    // Eight cells, the middle four handed to fft; for lengths past the
    // buffer the sanitizers also catch any access at all.
    std::vector<Complex> buffer = random_signal(8, 99);
    const std::vector<Complex> before = buffer;
    fft(buffer.data() + 2, GetParam());
    EXPECT_TRUE(same_bytes(buffer, before));
}

INSTANTIATE_TEST_SUITE_P(NotPowersOfTwoOfAtLeastTwo, FftInvalidLength,
                         testing::Values(INT_MIN, -1024, -2, -1, 0, 1, 3, 5, 6, 7, 12, 1000, 1023,
                                         1025, (1 << 30) + 1, INT_MAX));

}  // namespace
