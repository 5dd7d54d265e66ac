#include "report.h"

#include <cerrno>
#include <cmath>

#include "synthesis.h"
#include "wide.h"

namespace {

// Call with errno cleared just before the call whose result is given.  The
// error flag counts as much as the result: on an unbuffered stream glibc's
// printf returns success for a write that failed and only sets the flag.  The
// first failure is the one kept: a write error can clear before the end (a
// non-blocking pipe that was full for a moment), and a later one may have
// another reason.
void note_write(std::FILE* out, int result, int& first_error)
{
    if (first_error == 0 && (result < 0 || std::ferror(out) != 0)) {
        first_error = errno != 0 ? errno : EIO;
    }
}

// Decimals that k * 5120 / n needs for n a power of two: 5120 is 5 * 2^10,
// so n = 2^(10 + d) gives multiples of 5 / 2^d, which d decimals show exactly.
int frequency_decimals(int n)
{
    int decimals = 0;
    for (long long whole_hertz_length = 1024; whole_hertz_length < n; whole_hertz_length *= 2) {
        ++decimals;
    }
    return decimals;
}

}  // namespace

int write_report(std::FILE* out, const Complex* bins, int n, double weight_sum, float* magnitudes)
{
    const int decimals = frequency_decimals(n);
    int first_error = 0;
    errno = 0;
    note_write(out, std::fputs(report_header, out), first_error);
    for (int i = 0; i < n / 2; ++i) {
        // The sum of the two squares is rounded to double once.
        const double power = narrow(wide(std::pow(bins[i].re, 2.0)) + std::pow(bins[i].im, 2.0));
        // Single-sided amplitude, stored in single precision: the printed value
        // carries that rounding (bin 500 prints 1999.9998, not 1999.9997).
        magnitudes[i] = static_cast<float>(std::sqrt(power) * 2.0 / weight_sum);
        const double exact_frequency = i * static_cast<double>(sample_rate) / n;
        errno = 0;
        if (decimals == 0) {
            // Whole hertz: the cast drops nothing.
            const int frequency = static_cast<int>(exact_frequency);
            note_write(out,
                       std::fprintf(out, REPORT_LINE_FORMAT, i, frequency,
                                    static_cast<double>(magnitudes[i]), bins[i].re, bins[i].im),
                       first_error);
        } else {
            note_write(out,
                       std::fprintf(out, REPORT_LINE_FORMAT_FRACTIONAL_HZ, i, 5 + decimals,
                                    decimals, exact_frequency, static_cast<double>(magnitudes[i]),
                                    bins[i].re, bins[i].im),
                       first_error);
        }
    }
    errno = 0;
    note_write(out, std::fflush(out), first_error);
    return first_error;
}
