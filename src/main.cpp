// spectrum: synthesises three sine tones, transforms them with fft() and
// prints the first half of the spectrum as a comma-separated table.
#include <cstdio>
#include <cstring>

#include "fft.h"
#include "report.h"
#include "synthesis.h"

namespace {

constexpr int point_count = program_sample_count;

}  // namespace

Complex samples[point_count];
float magnitudes[point_count];

int main()
{
    synthesise(program_tones, program_tone_count, samples, point_count);
    fft(samples, point_count);
    // The report is only useful whole: a run whose output could not all be
    // written (full disk, closed descriptor, a broken pipe) must not look like
    // a success.
    const int write_error = write_report(stdout, samples, point_count, point_count, magnitudes);
    if (write_error != 0) {
        std::fprintf(stderr, "spectrum: write error: %s\n", std::strerror(write_error));
        return 1;
    }
    return 0;
}
