#include "fft.h"
#include "transform_check.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace {

// Direct O(n^2) forward DFT with the full-precision pi: the exact transform,
// to double precision.
std::vector<Complex> direct_dft(const std::vector<Complex>& x)
{
    const double pi = std::acos(-1.0);
    const std::size_t n = x.size();
    std::vector<double> cosine(n);
    std::vector<double> sine(n);
    for (std::size_t r = 0; r < n; ++r) {
        const double angle = -2 * pi * static_cast<double>(r) / static_cast<double>(n);
        cosine[r] = std::cos(angle);
        sine[r] = std::sin(angle);
    }
    std::vector<Complex> bins(n);
    for (std::size_t k = 0; k < n; ++k) {
        double re = 0;
        double im = 0;
        for (std::size_t t = 0; t < n; ++t) {
            const std::size_t r = (k * t) % n;
            re += x[t].re * cosine[r] - x[t].im * sine[r];
            im += x[t].re * sine[r] + x[t].im * cosine[r];
        }
        bins[k] = {re, im};
    }
    return bins;
}

// The transform as its butterflies define it, summed directly.  Input t
// reaches bin k through one butterfly per stage; the stage of span 2^L feeds
// the bin's bit m - L.  Where that bit is 1 the path takes the difference
// output, a factor (-1)^(bit L-1 of t) times the twiddle of angle
// 2*pi_f * (t mod 2^(L-1)) / 2^L; where it is 0, the sum output, a factor 1.
// With the exact pi the phases add up to 2*pi*k*t/n.  Here only the twiddles
// carry pi_f = 3.14159f, while each sign is an exact e^(-i*pi), so this
// matches the transform to rounding error, where the DFT with pi_f in every
// angle would differ from it by about 1e-6 of the norm.
std::vector<Complex> transform_pi_dft(const std::vector<Complex>& x)
{
    const std::size_t n = x.size();
    std::size_t stages = 0;
    while ((std::size_t{1} << stages) < n) {
        ++stages;
    }
    // The phase of a path is 2*pi_f * units / n, units < stages * n / 2.
    const double two_pi_f = 2.0 * static_cast<double>(3.14159f);
    std::vector<double> cosine(stages * n / 2 + 1);
    std::vector<double> sine(cosine.size());
    for (std::size_t units = 0; units < cosine.size(); ++units) {
        // Exact: units < 2^17 and two_pi_f has 24 bits; / n is a power of two.
        const double angle = two_pi_f * static_cast<double>(units) / static_cast<double>(n);
        cosine[units] = std::cos(angle);
        sine[units] = -std::sin(angle);
    }

    std::vector<Complex> bins(n, Complex{0.0, 0.0});
    std::vector<std::size_t> units(n);
    std::vector<unsigned> flips(n);
    for (std::size_t t = 0; t < n; ++t) {
        // Bit b of k selects the stage of span 2^(stages - b); each k adds its
        // lowest set bit's share to that of k without it.
        units[0] = 0;
        flips[0] = 0;
        for (std::size_t k = 1; k < n; ++k) {
            std::size_t bit = 0;
            while (((k >> bit) & 1) == 0) {
                ++bit;
            }
            const std::size_t stage = stages - bit;
            const std::size_t rest = k & (k - 1);
            units[k] = units[rest] + ((t & ((std::size_t{1} << (stage - 1)) - 1)) << bit);
            flips[k] = flips[rest] + static_cast<unsigned>((t >> (stage - 1)) & 1);
        }
        for (std::size_t k = 0; k < n; ++k) {
            const double sign = flips[k] % 2 == 0 ? 1.0 : -1.0;
            const double c = sign * cosine[units[k]];
            const double s = sign * sine[units[k]];
            bins[k].re += x[t].re * c - x[t].im * s;
            bins[k].im += x[t].re * s + x[t].im * c;
        }
    }
    return bins;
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

// Against the transform's own definition the two differ by rounding alone,
// about 2e-15 of the norm at n = 4096, nearly all of it the direct sum's own
// (fft itself is within 2.2e-16 of the same butterflies in binary128).  Using
// the full pi, or cos and sin in single precision, errs by 1e-7 and more.
TEST_P(FftLength, AgreesWithItsButterfliesSummedDirectly)
{
    const int n = GetParam();
    std::vector<Complex> x = random_signal(n, 3 * static_cast<unsigned>(n) + 1);
    const std::vector<Complex> expected = transform_pi_dft(x);
    fft(x.data(), n);
    EXPECT_LE(relative_error(x, expected), 1e-13);
}

INSTANTIATE_TEST_SUITE_P(PowersOfTwo, FftLength,
                         testing::Values(2, 4, 8, 16, 32, 64, 128, 256, 512, 1024, 2048, 4096),
                         LengthName());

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
                         testing::ValuesIn(invalid_lengths), LengthName());

}  // namespace
