// The report of spectrum computed with FFTW: the same three-tone signal,
// columns and format, for comparing the two programs as a whole.  FFTW uses
// the full-precision pi, so its peaks show real parts near 0 and amplitudes
// of 1000, 2000 and 3000.
#include <fftw3.h>

#include <cmath>
#include <cstdio>

namespace {

constexpr int point_count = 1024;
constexpr double sample_rate = 5120.0;
constexpr double two_pi = 6.28318530717959;

}  // namespace

int main()
{
    fftw_complex* x = fftw_alloc_complex(point_count);
    const fftw_plan plan = fftw_plan_dft_1d(point_count, x, x, FFTW_FORWARD, FFTW_ESTIMATE);
    for (int i = 0; i < point_count; ++i) {
        const double turn = i * two_pi;
        x[i][0] = std::sin(turn * (50 / sample_rate)) * 1000.0 +
                  std::sin(turn * (2500 / sample_rate)) * 2000.0 +
                  std::sin(turn * (2550 / sample_rate)) * 3000.0;
        x[i][1] = 0.0;
    }
    fftw_execute(plan);

    std::fputs("No. Freq      Power           Real            Image  \n", stdout);
    for (int i = 0; i < point_count / 2; ++i) {
        const float amplitude = static_cast<float>(
            std::sqrt(x[i][0] * x[i][0] + x[i][1] * x[i][1]) * 2.0 / point_count);
        const int frequency = static_cast<int>(i * sample_rate / point_count);
        std::printf("%4d,%4d,%10.4f,%15.4f,%15.4f\n", i, frequency, static_cast<double>(amplitude),
                    x[i][0], x[i][1]);
    }
    fftw_destroy_plan(plan);
    fftw_free(x);
    return std::fflush(stdout) == 0 && std::ferror(stdout) == 0 ? 0 : 1;
}
