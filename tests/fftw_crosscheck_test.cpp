// fft() against FFTW's forward transform, an independent reference.
#include <fftw3.h>
#include <gtest/gtest.h>

#include <vector>

#include "fft.h"
#include "transform_check.h"

namespace {

// Leaves x as it was: the transform runs in place in a buffer from FFTW's own allocator, and the
// bins are copied out before that is freed.
std::vector<Complex> fftw_forward(const std::vector<Complex>& x)
{
    const int n = static_cast<int>(x.size());
    fftw_complex* data = fftw_alloc_complex(x.size());
    // FFTW_FORWARD has the exponent's sign negative and does not scale by 1/n, so the bins compare
    // with fft's directly. Fill data only after planning: flags such as FFTW_MEASURE overwrite it.
    const fftw_plan plan = fftw_plan_dft_1d(n, data, data, FFTW_FORWARD, FFTW_ESTIMATE);
    for (std::size_t t = 0; t < x.size(); ++t) {
        data[t][0] = x[t].re;
        data[t][1] = x[t].im;
    }
    fftw_execute(plan);
    std::vector<Complex> bins(x.size());
    for (std::size_t k = 0; k < x.size(); ++k) {
        bins[k] = {data[k][0], data[k][1]};
    }
    fftw_destroy_plan(plan);
    fftw_free(data);
    return bins;
}

class FftwCrossCheck : public testing::TestWithParam<int> {};

TEST_P(FftwCrossCheck, AgreesWithFftwForward)
{
    const int n = GetParam();
    for (unsigned seed = 1; seed <= 3; ++seed) {
        std::vector<Complex> x = random_signal(n, seed * 7919u + static_cast<unsigned>(n));
        const std::vector<Complex> expected = fftw_forward(x);
        fft(x.data(), n);
        // A bound, not equal bits: fft's twiddles take pi as 3.14159f, FFTW's the full value.
        EXPECT_LE(relative_error(x, expected), relative_error_bound(n)) << "seed " << seed;
    }
}

std::vector<int> lengths()
{
    std::vector<int> result;
    // Sixteen lengths, 2 to 65536; n stops at 131072, well within int.
    for (int n = 2; n <= 1 << 16; n *= 2) {
        result.push_back(n);
    }
    return result;
}

INSTANTIATE_TEST_SUITE_P(PowersOfTwo, FftwCrossCheck, testing::ValuesIn(lengths()), LengthName());

}  // namespace
