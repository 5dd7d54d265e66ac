// spectrum: synthesises three sine tones, transforms them with fft() and
// prints the first half of the spectrum as a comma-separated table.
#include "fft.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "test_signal.h"
#include "wide.h"

namespace {

constexpr int point_count = 1024;
constexpr int printed_bins = point_count / 2;

}  // namespace

Complex samples[point_count];
float magnitudes[point_count];

namespace {

// The reason of the first write that failed, 0 while all have succeeded.  A
// write error can clear before the end (a pipe that was full for a moment), so
// neither the final flush nor errno at the end is enough to know of it.
int first_write_error = 0;

// Call with errno cleared just before the write whose result is given.
void note_write(int result)
{
    if (result < 0 && first_write_error == 0) {
        first_write_error = errno != 0 ? errno : EIO;
    }
}

void print_report()
{
    errno = 0;
    note_write(std::fputs("No. Freq      Power           Real            Image  \n", stdout));
    for (int i = 0; i < printed_bins; ++i) {
        // The first square is held wider than double while the second is
        // computed; only their sum is rounded to double.
        const double power =
            narrow(wide(std::pow(samples[i].re, 2.0)) + std::pow(samples[i].im, 2.0));
        // Single-sided amplitude, stored in single precision: the printed value
        // carries that rounding (bin 500 prints 1999.9998, not 1999.9997).
        magnitudes[i] = static_cast<float>(std::sqrt(power) * 2.0 / point_count);
        const int frequency = static_cast<int>(i * static_cast<double>(sample_rate) / point_count);
        errno = 0;
        note_write(std::printf("%4d,%4d,%10.4f,%15.4f,%15.4f\n", i, frequency,
                               static_cast<double>(magnitudes[i]), samples[i].re, samples[i].im));
    }
}

// The report is only useful whole: a run whose output could not all be
// written (full disk, closed descriptor, a broken pipe) must not look like a
// success.
int check_output()
{
    errno = 0;
    note_write(std::fflush(stdout));
    if (first_write_error == 0 && std::ferror(stdout) != 0) {
        first_write_error = EIO;
    }
    if (first_write_error != 0) {
        std::fprintf(stderr, "spectrum: write error: %s\n", std::strerror(first_write_error));
        return 1;
    }
    return 0;
}

}  // namespace

int main()
{
    synthesise(program_tones, 3, samples, point_count);
    fft(samples, point_count);
    print_report();
    return check_output();
}
