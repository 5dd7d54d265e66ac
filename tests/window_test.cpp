// The windows on their own contract: lengths other than the program's 1024,
// odd ones too, and samples that are not the synthesis's (whose first value
// is always a zero).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "transform_check.h"
#include "window.h"
#include "window_names.h"

namespace {

// Samples with no zero among them, the first included.
std::vector<Complex> ramp(int n)
{
    std::vector<Complex> x(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        x[static_cast<std::size_t>(i)] = {1.5 + i, -2.0 - 0.25 * i};
    }
    return x;
}

// The periodic Hann weight in another closed form: 0.5 - 0.5 cos(2t) is
// sin(t)^2.
double hann_weight(int i, int n)
{
    const double s = std::sin(std::acos(-1.0) * i / n);
    return s * s;
}

class WindowLength : public testing::TestWithParam<int> {};

TEST_P(WindowLength, RectangularLeavesEverySampleAsItIs)
{
    const int n = GetParam();
    std::vector<Complex> x = ramp(n);
    const std::vector<Complex> before = x;
    apply_window(Window::rectangular, x.data(), n);
    EXPECT_EQ(std::memcmp(x.data(), before.data(), x.size() * sizeof(Complex)), 0);
}

// Each weight from both parts of its sample, to 2^-50 (the formula's
// cancellation near i = 0 costs a few units of 2^-53).  The first weight is
// exactly zero.
TEST_P(WindowLength, HannWeighsBothPartsOfEverySample)
{
    const int n = GetParam();
    const std::vector<Complex> before = ramp(n);
    std::vector<Complex> x = before;
    apply_window(Window::hann, x.data(), n);
    EXPECT_EQ(x[0].re, 0.0) << "x[0] is not weighted by 0";
    EXPECT_EQ(x[0].im, 0.0) << "x[0] is not weighted by 0";
    for (int i = 0; i < n; ++i) {
        const auto at = static_cast<std::size_t>(i);
        const double expected = hann_weight(i, n);
        ASSERT_NEAR(x[at].re / before[at].re, expected, 0x1p-50) << "re of sample " << i;
        ASSERT_NEAR(x[at].im / before[at].im, expected, 0x1p-50) << "im of sample " << i;
    }
}

// apply_window multiplies both parts of each sample by window_weight, the
// weight that tests/window_weights_test.py holds against scipy's.
TEST_P(WindowLength, EveryWindowWeighsBothPartsByItsWeight)
{
    const int n = GetParam();
    const std::vector<Complex> before = ramp(n);
    for (const NamedWindow& named : scipy_windows) {
        std::vector<Complex> x = before;
        apply_window(named.window, x.data(), n);
        for (int i = 0; i < n; ++i) {
            const auto at = static_cast<std::size_t>(i);
            const double weight = window_weight(named.window, i, n);
            ASSERT_EQ(x[at].re, before[at].re * weight) << named.name << ", re of sample " << i;
            ASSERT_EQ(x[at].im, before[at].im * weight) << named.name << ", im of sample " << i;
        }
    }
}

// window_weight_sum against the weights that apply_window gives, added up
// exactly enough (within n * 2^-50) to tell n / 2 from (n - 1) / 2, and, at
// the short lengths, n * a0 from the sum with the terms that n divides.
TEST_P(WindowLength, WeightSumIsTheSumOfTheWeights)
{
    const int n = GetParam();
    for (const NamedWindow& named : scipy_windows) {
        std::vector<Complex> ones(static_cast<std::size_t>(n), Complex{1.0, 1.0});
        apply_window(named.window, ones.data(), n);
        double sum = 0;
        for (const Complex& weight : ones) {
            sum += weight.re;
        }
        EXPECT_NEAR(window_weight_sum(named.window, n), sum, n * 0x1p-50) << named.name;
    }
    EXPECT_EQ(window_weight_sum(Window::rectangular, n), n);
}

INSTANTIATE_TEST_SUITE_P(Lengths, WindowLength,
                         testing::Values(2, 3, 4, 5, 8, 17, 255, 1000, 1023, 1024, 4096),
                         LengthName());

}  // namespace
