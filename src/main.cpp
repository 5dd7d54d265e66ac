// spectrum: synthesises three sine tones, transforms them with fft() and
// prints the first half of the spectrum as a comma-separated table.
#include "fft.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "wide.h"

namespace {

constexpr int point_count = 1024;
constexpr int printed_bins = point_count / 2;

// The sample rate, amplitudes and the third tone's ratio are single-precision
// constants, widened to double or wider in every product.
constexpr float sample_rate = 5120.0f;

// 2*pi to fifteen significant digits, 6.28318530717959: four units in the last
// place above the correctly rounded 6.283185307179586.  The report's digits
// depend on this exact value.
constexpr double two_pi = 6.28318530717959;

// 2550 / 5120, held as a stored constant rather than divided at run time.
constexpr float tone3_ratio = 0.498046875f;

}  // namespace

Complex samples[point_count];
float magnitudes[point_count];

namespace {

void synthesise_signal()
{
    // 50 / 5120 and 2500 / 5120 are exact in binary, so the ratios are too.
    const float tone1_ratio = 50 / sample_rate;
    const float tone2_ratio = 2500 / sample_rate;

    for (int i = 0; i < point_count; ++i) {
        // Each phase is the exact product i * 2pi * ratio rounded once to double,
        // not reduced to one period.  Every ratio is k / 512 with k < 512 and
        // i < 1024, so i * ratio is exact and the one rounding is the product's.
        const double phase1 = i * static_cast<double>(tone1_ratio) * two_pi;
        const double phase2 = i * static_cast<double>(tone2_ratio) * two_pi;
        const double phase3 = i * static_cast<double>(tone3_ratio) * two_pi;

        // Each tone's term and its addition are carried wider than double; the
        // running sum is rounded to double after every tone.
        samples[i].re = narrow(wide(std::sin(phase1)) * 1000.0f);
        samples[i].re = narrow(wide(std::sin(phase2)) * 2000.0f + samples[i].re);
        samples[i].re = narrow(wide(std::sin(phase3)) * 3000.0f + samples[i].re);
        samples[i].im = 0.0;
    }
}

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
    synthesise_signal();
    fft(samples, point_count);
    print_report();
    return check_output();
}
