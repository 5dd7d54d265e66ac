// The report of spectrum with FFTW's transform in place of fft: the program's
// own samples and its own report, so that the two programs differ in the
// transform alone.  FFTW uses the full-precision pi, so its peaks show real
// parts near 0 and amplitudes of 1000, 2000 and 3000.
#include <fftw3.h>

#include <cstdio>
#include <cstring>

#include "report.h"
#include "synthesis.h"

namespace {

constexpr int point_count = program_sample_count;

Complex samples[point_count];
float magnitudes[point_count];

}  // namespace

int main()
{
    synthesise(program_tones, program_tone_count, samples, point_count);
    // Complex and fftw_complex are both two doubles, real part first.
    fftw_complex* x = fftw_alloc_complex(point_count);
    const fftw_plan plan = fftw_plan_dft_1d(point_count, x, x, FFTW_FORWARD, FFTW_ESTIMATE);
    std::memcpy(x, samples, sizeof samples);
    fftw_execute(plan);
    std::memcpy(samples, x, sizeof samples);
    fftw_destroy_plan(plan);
    fftw_free(x);

    const int write_error = write_report(stdout, samples, point_count, point_count, magnitudes);
    if (write_error != 0) {
        std::fprintf(stderr, "fftw_spectrum: write error: %s\n", std::strerror(write_error));
        return 1;
    }
    return 0;
}
